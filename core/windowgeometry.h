#pragma once

#include <QtCore/QByteArray>

class QWidget;

// Puts a top-level window back where QWidget::saveGeometry() left it: the
// window's own rectangle as saved (the window system adds its frame around it
// as it did then), moved and if need be shrunk onto a screen that exists now.
// A maximised or full-screen state is left to Qt. Returns false, leaving the
// window as it is, for an empty or unreadable state.
bool restoreWindowGeometry(QWidget *window, const QByteArray &state);

// Moves (and if need be shrinks) a window so that it lies on the screen that
// holds most of it, or on the primary screen when none does.
void keepWindowOnScreen(QWidget *window);
