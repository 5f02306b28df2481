#pragma once

#include "core/observers.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

class MappingEditionModeVariable;
class QLabel;
class QStatusBar;

// Why nothing can be learned from devices of a kind now: which of them are
// offline and why ("OSC:Korvalite: Offline: OSC port 8000 is already in
// use"). Empty when one of them can receive input.
QString learnInputProblem(int kind);

// The learn mode's warning in a main window's status bar: while a learn mode
// is on and no device of its kind can receive input, a permanent label says
// so and why, so that nobody waits for a message that cannot arrive. It is
// checked again every second while learning (a port freed or taken, a
// device plugged in or out). Main thread only.
class LearnModeNotice : public QObject, public CFObjectObserver<MappingEditionModeVariable>
{
    Q_OBJECT

public:
    // The label becomes a permanent widget of the bar, hidden while there
    // is nothing to say.
    LearnModeNotice(QStatusBar *bar, QObject *parent);
    ~LearnModeNotice() override;

    QLabel *label() const;

private:
    void refresh();

    // A child of the bar, which may go first.
    QPointer<QLabel> m_label;
    QTimer m_timer;
};
