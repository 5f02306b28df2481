#pragma once

#include "control/mapping/mappablewidget.h"

class QEvent;
class QObject;
class QPaintEvent;
class QPoint;
class QWidget;

// The Qt side of a mappable control: the host widget filters its own events
// through handleMappingMouseEvent (learn selection, Control-click trigger,
// mapping menu, mouse suspended in learn modes), paints the overlay at the end
// of its paintEvent and opens the mapping menu.
class QMappableWidget : public MappableWidget
{
public:
    // Installs the host as its own event filter, so the host's eventFilter
    // sees each of its events first.
    explicit QMappableWidget(QWidget *host);
    ~QMappableWidget() override;

    // "Widget: " and the host's object name.
    std::string name() const override;
    // Repaints the host.
    void refreshMappingDisplay() override;

    virtual void paintOverlay(QPaintEvent *event, QWidget *widget, QPainter *painter, int textFlags);
    // Nothing when unbound.
    virtual void showMappingMenu(const QPoint &globalPos);
    // True when the event is consumed.
    virtual bool handleMappingMouseEvent(QEvent *event);

    // The body of the hosts' QObject::eventFilter overrides.
    bool eventFilter(QObject *watched, QEvent *event);

    QWidget *hostWidget() const { return m_hostWidget; }

private:
    QWidget *m_hostWidget = nullptr;
};
