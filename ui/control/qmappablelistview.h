#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QListView>

class ControlNode;

// The item data role through which a QMappableListView tells its model the
// current learn mode (an int), so that delegates can draw rows accordingly.
constexpr int MappingEditionModeRole = 577;

// A list view that stands for a subtree of control nodes: each row is the
// node whose path below the root is the row's display text. In learn modes the
// rows are covered with their nodes' overlays, a click makes a row's node the
// learn target and a right click opens its mapping menu.
class QMappableListView : public QListView, public QMappableWidget
{
public:
    explicit QMappableListView(QWidget *parent = nullptr);
    ~QMappableListView() override;

    // Binds the view to a subtree (not owned); null unbinds. A new root
    // replaces the old one and its mapping table.
    void setControlNode(ControlNode *root);
    void clearControlNode();
    ControlNode *rootNode() const { return m_root; }
    // The node a row stands for, or null.
    MappableControlNode *rowNode(const QModelIndex &index) const;

    // Writes the learn mode into every top-level index under
    // MappingEditionModeRole, then repaints.
    virtual void refreshMappingRole();
    void refreshMappingDisplay() override;
    void onMappingAdded(const MappingTable &table, ControlNodeMapping &mapping) override;
    void onMappingChanged(const MappingTable &table, ControlNodeMapping &mapping) override;
    void onMappingRemoved(const MappingTable &table, ControlNodeMapping &mapping) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshIfBelowRoot(const ControlNodeMapping &mapping);

    ControlNode *m_root = nullptr;
};
