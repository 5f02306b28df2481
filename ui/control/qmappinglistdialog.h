#pragma once

#include "core/namedobject.h"
#include "core/observers.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QItemDelegate>
#include <QtWidgets/QTableWidgetItem>

#include <string>

class ControlNode;
class ControlNodeMapping;
class ControlNodeRegistry;
class MappingEditionModeVariable;
class MappingTable;
class QMenu;
class QTableWidget;

namespace Ui {
class QMappingListDialog;
}

// The Name cell: the row's mapping.
class QTableWidgetItemWithCNM : public QTableWidgetItem
{
public:
    static constexpr int Type = 1000;
    QTableWidgetItemWithCNM(const QString &text, ControlNodeMapping *cellMapping)
        : QTableWidgetItem(text, Type), mapping(cellMapping)
    {
    }
    ControlNodeMapping *mapping = nullptr;
};

// A Min or Max cell: a fraction 0..1 of the node's range.
class QTableWidgetItemPourcent : public QTableWidgetItem
{
public:
    static constexpr int MinType = 1001;
    static constexpr int MaxType = 1002;
    QTableWidgetItemPourcent(int type, double cellValue, ControlNodeMapping *cellMapping);
    double value = 0.0;
    ControlNodeMapping *mapping = nullptr;
};

// The Filter cell.
class QTableWidgetItemCheck : public QTableWidgetItem
{
public:
    static constexpr int Type = 1003;
    QTableWidgetItemCheck(bool cellChecked, ControlNodeMapping *cellMapping);
    bool checked = false;
    ControlNodeMapping *mapping = nullptr;
};

// The value of a Min or Max cell in the node's own units: "%lf" for a real,
// the rounded integer, "true"/"false", the label of a choice ("-" outside its
// list), a text, four colour components.
QString mappingRangeText(const ControlNodeMapping &mapping, double fraction);

// Paints the Min and Max cells as bars with their value, and the Filter cell
// as "YES", "NO" or "-". It reads the cells of its own table.
class QMTItemDelegate : public QItemDelegate
{
public:
    explicit QMTItemDelegate(QTableWidget *table) : QItemDelegate(table), m_table(table) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QTableWidget *m_table = nullptr;
};

// "Controls List": one row per mapping of the project, with the source
// channel, the parameter's path and name, the target range as two bars that
// can be dragged, and the filter switch. Every change goes through the
// undoable mapping edits; the rows follow the table's notifications.
class QMappingListDialog : public QDialog,
                           public CFNamedObject,
                           public CFObjectObserver<MappingEditionModeVariable>,
                           public CFContainerObserver<ControlNode, ControlNode>,
                           public CFContainerObserver<MappingTable, ControlNodeMapping>
{
    Q_OBJECT

public:
    QMappingListDialog(QWidget *parent, ControlNodeRegistry *registry);
    ~QMappingListDialog() override;

    std::string name() const override { return "MappingEditionDialog"; }

    virtual void onMappingAdded(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void onMappingChanged(const MappingTable &table, ControlNodeMapping &mapping);
    virtual void onMappingRemoved(const MappingTable &table, ControlNodeMapping &mapping);

    int rowOfMapping(const ControlNodeMapping *mapping) const;
    ControlNodeMapping *mappingAtRow(int row) const;
    QTableWidgetItem *item(int row, int column) const;
    void reloadMappings();
    void editMapping(ControlNodeMapping *mapping);
    void fillAddControlMenu(QMenu *menu, ControlNode *node);

    Ui::QMappingListDialog *form() const { return ui; }
    QTableWidget *table() const;
    QMenu *addControlMenu() const { return m_addControlMenu; }
    QMenu *contextMenu() const { return m_contextMenu; }
    QTableWidgetItemPourcent *dragItem() const { return m_dragItem; }

    bool eventFilter(QObject *watched, QEvent *event) override;

    void on_okButton_clicked();
    void onAddMapping(ControlNode *node);
    void onInvertRange(ControlNodeMapping *mapping);

public Q_SLOTS:
    void on_AboutToShowMappingMenu();
    void on_removeMappingButton_clicked();
    void on_mappingsTable_currentItemChanged(QTableWidgetItem *current, QTableWidgetItem *previous);
    void onSearchTextChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Whether the learn mode lets the mapping into the list.
    bool passesModeFilter(const ControlNodeMapping &mapping) const;
    // Cells, colours, height and flags of a row that exists.
    void fillRow(int row, ControlNodeMapping &mapping);
    void setRowCells(int row, ControlNodeMapping &mapping);
    void setRowBackground(int row, const ControlNodeMapping &mapping);
    void onControlNodeChanged(const ControlNode &owner, ControlNode &node);
    void onControlNodeRemoved(const ControlNode &owner, ControlNode &node);
    void onEditionModeChanged(MappingEditionModeVariable &variable);
    bool viewportEvent(QEvent *event);
    bool isListed(const ControlNodeMapping *mapping) const;
    void selectRow(int row);

    Ui::QMappingListDialog *ui = nullptr;
    QTableWidgetItemPourcent *m_dragItem = nullptr;
    ControlNodeRegistry *m_registry = nullptr;
    MappingTable *m_mappingTable = nullptr;
    QMenu *m_addControlMenu = nullptr;
    QMenu *m_contextMenu = nullptr;
};
