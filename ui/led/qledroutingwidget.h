#pragma once

#include <QtWidgets/QWidget>

class LedRoutingTable;
class QKeyEvent;
class QLabel;
class QLedRouterTableWidget;
class QPushButton;

// The LED routing panel: the table editor over the live routing table, rows
// added and deleted, the LED devices set up, and ".korled" files imported and
// exported. Every edit reaches the live table at once; storing the table in
// the settings is the owner's business. The table is not owned and must be
// attached before the panel is shown.
class QLedRoutingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QLedRoutingWidget(QWidget *parent = nullptr);
    ~QLedRoutingWidget() override;

    void setLedRoutingTable(LedRoutingTable *table);
    LedRoutingTable *ledRoutingTable() const { return m_table; }
    QLedRouterTableWidget *tableEditor() const { return m_tableEditor; }

public Q_SLOTS:
    void onAddButtonClicked();
    void onDeleteButtonClicked();
    void onSetupDevicesButtonClicked();
    void onCurrentItemChanged();
    void onImportButtonClicked();
    void onExportButtonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    LedRoutingTable *m_table = nullptr;
    QLabel *m_caption = nullptr;
    QLedRouterTableWidget *m_tableEditor = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_setupDevicesButton = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_exportButton = nullptr;
};
