#pragma once

#include <QtWidgets/QWidget>

class ArtNetInterface;
class ArtNetPopulation;
class QArtNetPopulationTableWidget;
class QLabel;
class QPushButton;
class QSearchBox;
class QTableWidgetItem;

// The editor of one interface's Art-Net unicast routing table: the
// interface's name, a search box, the rows, and buttons to add a row and to
// import or export the table as a ".korart" file. Backspace removes the
// current row, unless it is a node that answered within the last ten
// seconds. The routing table and the interface are not owned; the interface
// is acquired while the widget is bound to it, which keeps its sockets open.
class QArtNetPopulationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QArtNetPopulationWidget(QWidget *parent = nullptr);
    ~QArtNetPopulationWidget() override;

    // Binds the editor to a routing table and to the interface of that name
    // (looked up in the registry; the label reads "UNINITIALIZED" when none
    // has it). Releases the interface bound before.
    void setArtNetInterface(const QString &interfaceName, ArtNetPopulation *population);

    ArtNetPopulation *population() const { return m_population; }
    ArtNetInterface *artNetInterface() const { return m_interface; }
    QArtNetPopulationTableWidget *table() const { return m_table; }
    QSearchBox *searchBox() const { return m_searchBox; }
    QLabel *interfaceLabel() const { return m_interfaceLabel; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *importButton() const { return m_importButton; }
    QPushButton *exportButton() const { return m_exportButton; }

public Q_SLOTS:
    void onSearchTextChanged(const QString &text);
    void onAddButtonClicked();
    void onRemoveButtonClicked();
    void onCurrentItemChanged(QTableWidgetItem *current, QTableWidgetItem *previous);
    void onImportButtonClicked();
    void onExportButtonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void releaseInterface();

    ArtNetPopulation *m_population = nullptr;
    ArtNetInterface *m_interface = nullptr;
    QArtNetPopulationTableWidget *m_table = nullptr;
    QSearchBox *m_searchBox = nullptr;
    QLabel *m_interfaceLabel = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_exportButton = nullptr;
};
