#pragma once

#include <QtCore/QObject>

// Keeps the value widgets of a long scrolling panel from eating the wheel:
// installed on a widget, it hands each wheel event on to the widget's parent
// (in the parent's coordinates, in a later turn of the event loop) so that the
// surrounding scroll area scrolls, and the widget never sees it. A filtered
// parent passes it on again. Owned by its QObject parent, usually the panel.
class WheelFilter : public QObject
{
    Q_OBJECT
public:
    explicit WheelFilter(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
