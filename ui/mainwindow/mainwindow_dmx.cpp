#include "ui/mainwindow/mainwindow.h"

#include "core/applicationservices.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/windowgeometry.h"
#include "document/document.h"
#include "dmx/dmxrouter.h"
#include "dmx/dmxtransmitter.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/control/seekslider.h"
#include "ui/control/slider.h"
#include "ui/dmx/dmxtabledialog.h"
#include "ui/fixtures/fixturewidget.h"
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

void MainWindow::artNetTransmitterChanged()
{
    const ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    DMXTransmitter *transmitter = application ? application->dmxTransmitterIfActive() : nullptr;
    const bool active = transmitter != nullptr;
    // The fixture panel's preview follows the transmits, and says when the
    // output stops. Unique: the same transmitter is set up again and again.
    if (transmitter && m_fixtureWidget) {
        const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
        connect(transmitter, &DMXTransmitter::artnetUpdated, m_fixtureWidget,
            &FixtureWidget::updateFixturePreviewWithDelay, unique);
        connect(transmitter, &DMXTransmitter::artnetStopping, m_fixtureWidget, &FixtureWidget::checkDMXOutputType,
            unique);
        connect(transmitter, &DMXTransmitter::artnetStopping, m_fixtureWidget,
            &FixtureWidget::changePreviewToNotConfigured, unique);
    }
    // The monitor shows the values of the transmitter it was opened on.
    if (!active && m_dmxTableDialog)
        showHideDMXOutput();
}

void MainWindow::showHideDMXOutput()
{
    if (m_dmxTableDialog) {
        delete m_dmxTableDialog.data();
        m_dmxTableDialog = nullptr;
        m_dmxMonitorAction->setChecked(false);
        return;
    }

    const ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    if (application && application->dmxTransmitterIfActive()) {
        m_dmxTableDialog = new DMXTableDialog(m_document, DMXTableDialog::UniverseMode, nullptr);
        // Sized before it is placed: grown after showing, it reached past the
        // screen's edge.
        m_dmxTableDialog->setFixedSize(986, 532);
        QRect place(QPoint(0, 0), m_dmxTableDialog->size());
        place.moveCenter(frameGeometry().center());
        m_dmxTableDialog->move(place.topLeft());
        keepWindowOnScreen(m_dmxTableDialog);
        m_dmxTableDialog->show();
        // Queued: the dialog is deleted by the slot, not inside its own signal.
        connect(m_dmxTableDialog.data(), &QDialog::finished, this, &MainWindow::showHideDMXOutput,
            Qt::QueuedConnection);
        return;
    }

    Dialogs::information(this, QStringLiteral("DMX Output not activated"),
        QStringLiteral("DMX Output must be activated in Preferences to view the DMX Table"), QMessageBox::Ok,
        QMessageBox::Ok);
    m_dmxMonitorAction->setChecked(false);
}
