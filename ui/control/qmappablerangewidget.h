#pragma once

#include "ui/control/qmappablewidget.h"
#include "ui/control/qrangewidget.h"

// A range widget whose minimum and maximum can each be bound to control nodes.
// In learn modes a click on a bound's text box selects that bound's nodes; the
// widget handles learn modes in its own mouse handlers, not through the
// mapping event filter.
class QMappableRangeWidget : public QRangeWidget, public QMappableWidget
{
public:
    explicit QMappableRangeWidget(QWidget *parent = nullptr);
    ~QMappableRangeWidget() override;

    virtual void setControlNodes(MappableControlNode *minNode, MappableControlNode *maxNode);
    virtual void setControlNodes(const NodeList &minNodes, const NodeList &maxNodes);
    // Takes the node out of both lists.
    void removeControlNode(MappableControlNode *node) override;

    // Nodes are bound only through the two-list form: these do nothing.
    void setControlNode(MappableControlNode *node) override;
    void setControlNodes(const NodeList &nodes) override;

    const NodeList &minNodes() const { return m_minNodes; }
    const NodeList &maxNodes() const { return m_maxNodes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    NodeList m_minNodes;
    NodeList m_maxNodes;
};
