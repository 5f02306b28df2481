/*
 * Restores the resize cursor of a splitter handle shortly after the pointer enters it;
 * createHandle makes the splitter build these handles.
 */
#include "ui/mainwindow/korsplitter.h"

#include <QtCore/QTimer>

KorSplitterHandle::KorSplitterHandle(Qt::Orientation orientation, QSplitter *parent)
    : QSplitterHandle(orientation, parent)
{
}

void KorSplitterHandle::enterEvent(QEvent *event)
{
    QSplitterHandle::enterEvent(event);
    QTimer::singleShot(1, this, &KorSplitterHandle::forceMouseCursorUpdate);
}

void KorSplitterHandle::forceMouseCursorUpdate()
{
    // Copied before unsetCursor drops it, so that the same cursor can be set again.
    const QCursor current = cursor();
    unsetCursor();
    setCursor(current);
}

KorSplitter::KorSplitter(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
}

KorSplitter::KorSplitter(QWidget *parent)
    : QSplitter(parent)
{
}

QSplitterHandle *KorSplitter::createHandle()
{
    return new KorSplitterHandle(orientation(), this);
}
