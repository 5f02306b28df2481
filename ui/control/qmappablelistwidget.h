#pragma once

#include "ui/control/qmappablewidget.h"

#include <QtWidgets/QListWidget>

// A list item that stands for its own control nodes; its list widget paints
// its overlay and routes its learn clicks and menu.
class QMappableListWidgetItem : public QListWidgetItem, public MappableWidget
{
public:
    explicit QMappableListWidgetItem(const QString &text);
    ~QMappableListWidgetItem() override;

    virtual void paintOverlay(QPaintEvent *event, QWidget *viewport, QPainter *painter);
    // "Widget: " and the object name of the list widget holding it.
    std::string name() const override;
    // Repaints the list widget holding it.
    void refreshMappingDisplay() override;
};

// A list widget whose QMappableListWidgetItems each carry their own nodes. It
// follows the learn mode from construction to destruction, whether or not it
// has nodes of its own.
class QMappableListWidget : public QListWidget, public QMappableWidget
{
    Q_OBJECT
public:
    explicit QMappableListWidget(QWidget *parent = nullptr);
    ~QMappableListWidget() override;

    // The learn clicks and the menu work on the item under the pointer.
    bool handleMappingMouseEvent(QEvent *event) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
