#include "ui/mainwindow/mainwindow.h"

#include "document/document.h"
#include "dmx/dmxrouter.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/control/seekslider.h"
#include "ui/control/slider.h"
#include "ui/mainwindow/masterwidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"

#include <QtWidgets/QAction>

// The router's commands reach what a user would touch for them: the media
// panel's transport, list and position, the master fade, the output actions,
// and the document's presets. The router may emit on the thread its DMX input
// notifies on; the automatic connections bring every command to the main
// thread.
void MainWindow::connectDmxRouter()
{
    DmxRouter *router = m_dmxRouter;
    MediaWidget *media = m_mediaWidget;
    connect(router, &CommandRouter::play, media, &MediaWidget::playSelected);
    connect(router, &CommandRouter::pause, media, &MediaWidget::pauseSelected);
    connect(router, &CommandRouter::gotoBeginning, media->gotoBeginToolButton, &QAbstractButton::click);
    // Looping on or off is a press of the loop or the play-once button, as
    // the user gives it: checking the loop button alone would show a looping
    // mode the media does not have, and in its exclusive group it cannot be
    // unchecked.
    connect(router, &CommandRouter::loop, media,
        [media](bool on) { (on ? media->loopToolButton : media->playOnceToolButton)->click(); });
    // The scrub is a fraction of the media's duration: the position slider
    // counts seconds.
    connect(router, &CommandRouter::scrub, media->seekSlider, &SeekSlider::setNormalizedValue);
    connect(router, &CommandRouter::selectMedia, media->mediaListWidget, &MediaListWidget::itemAssign);
    // The fade goes through the master tab's slider, which feeds the master
    // fade as the user's hand on it would.
    connect(router, &CommandRouter::masterFade, m_masterWidget->fadeToBlackSlider,
        QOverload<double>::of(&Slider::setValue));
    connect(router, &CommandRouter::showTestPattern, m_testCardAction, &QAction::setChecked);
    connect(router, &CommandRouter::highlightBackground, m_highlightBackgroundAction, &QAction::setChecked);
    connect(router, &CommandRouter::selectPreset, m_document, &Document::dmxRouterSelectPreset);
}
