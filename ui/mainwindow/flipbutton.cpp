/*
 * Keeps one flip state and the icon that shows it. A click arrives through the base class's signal
 * and goes on to setState, the one place after construction that changes state and icon together
 * and then emits stateChanged.
 */
#include "ui/mainwindow/flipbutton.h"

#include <QtGui/QPainter>

FlipButton::FlipButton(QWidget *parent)
    : QToolButton(parent)
    , m_noFlip(QStringLiteral(":noflip.png"))
    , m_xFlip(QStringLiteral(":xflip.png"))
    , m_yFlip(QStringLiteral(":yflip.png"))
    , m_xyFlip(QStringLiteral(":xyflip.png"))
{
    // The base class's released() is a signal; this class's slot of the same
    // name advances the state.
    connect(this, &QAbstractButton::released, this, &FlipButton::released);
    m_state = 0;
    setIcon(m_noFlip);
}

QSize FlipButton::sizeHint() const
{
    return QSize(32, 32);
}

void FlipButton::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    switch (state) {
    case 1: setIcon(m_xFlip); break;
    case 2: setIcon(m_yFlip); break;
    case 3: setIcon(m_xyFlip); break;
    default: setIcon(m_noFlip); break;
    }
    Q_EMIT stateChanged(state);
}

void FlipButton::released()
{
    // Wraps after the last flip: 3 + 1 = 4, and 4 % 4 = 0.
    setState((m_state + 1) % 4);
}

void FlipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    icon().paint(&painter, QRect(0, 0, width() - 1, height() - 1), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}
