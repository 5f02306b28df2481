#pragma once

#include "app/korstyle.h"

#include <QtGui/QFont>
#include <QtWidgets/QApplication>

// The program's own style and font, as main and the application object set
// them, for windows checked and photographed as the user sees them: the
// default style's metrics hide cut labels. Only for tests that link the
// program's shell.
inline void useProgramStyle()
{
    QApplication::setStyle(new KorStyle);
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);
}
