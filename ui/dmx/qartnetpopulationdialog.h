#pragma once

#include <QtWidgets/QDialog>

class ArtNetPopulation;

namespace Ui {
class QArtNetPopulationDialog;
}

// "ArtNet Unicast routing table": a window around one routing table editor.
// Everything the user changes goes straight into the interface's table, so
// the window has no buttons; it is closed with the window's close control or
// Escape. Several may be open on the same table at once.
class QArtNetPopulationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QArtNetPopulationDialog(QWidget *parent = nullptr);
    ~QArtNetPopulationDialog() override;

    // Binds the editor to the named interface and its routing table (not
    // owned; it must outlive the dialog or the next call).
    void setArtNetInterface(const QString &interfaceName, ArtNetPopulation *population);

    Ui::QArtNetPopulationDialog *form() const { return ui; }

private:
    Ui::QArtNetPopulationDialog *ui = nullptr;
};
