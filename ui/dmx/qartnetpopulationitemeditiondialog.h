#pragma once

#include <QtWidgets/QDialog>

#include <memory>

class ArtNetPopulationItem;

namespace Ui {
class QArtNetPopulationItemEditionDialog;
}

// "ArtNet Device": a form over one routing table entry, held as the dialog's
// own copy. The caller loads an entry with setItem, runs the dialog and reads
// item() once it is accepted; the dialog never touches a routing table.
// Accepting checks the address ("Malformed IP address") and then the long
// name, and keeps the dialog open while either is wrong.
class QArtNetPopulationItemEditionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QArtNetPopulationItemEditionDialog(QWidget *parent = nullptr);
    ~QArtNetPopulationItemEditionDialog() override;

    void setItem(const ArtNetPopulationItem &item);
    const ArtNetPopulationItem &item() const { return *m_item; }

    Ui::QArtNetPopulationItemEditionDialog *form() const { return ui; }

public Q_SLOTS:
    void done(int r) override;
    // Names that are empty or still the default follow the typed address.
    void ipEdited(const QString &text);
    void onRemapCheckBoxToggled(bool on);
    // For a discovered entry, remapping follows whether the target differs
    // from the source.
    void onArtNetAddressChange();

private:
    std::unique_ptr<ArtNetPopulationItem> m_item;
    Ui::QArtNetPopulationItemEditionDialog *ui = nullptr;
};
