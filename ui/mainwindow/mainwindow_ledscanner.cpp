/*
 * Runs the LED scanner dialog and turns the strips it finds into fixtures of the document. The
 * command first checks that there is an output to send DMX through, then stops the refresh timer
 * for the life of the dialog. Accepted results go one by one to placeScannedFixture inside a
 * single macro, so one undo takes back the entire scan. That helper adds each fixture unrotated
 * and turns it afterwards, because the document addresses the rotation by row.
 */
#include "ui/mainwindow/mainwindow.h"

#include "core/applicationservices.h"
#include "core/dialogs.h"
#include "core/installable.h"
#include "core/log.h"
#include "dmx/dmxtransmitter.h"
#include "document/document.h"
#include "editor/graphicssceneuv.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "ui/led/ledscannerdialog.h"

#include <QtCore/QLineF>

#include <cmath>
#include <memory>

namespace {

// Turns one strip the scanner found into a fixture on the input side: 3
// stage units thick (a unit is 1 / stage width across x, 1 / stage height
// across y), as long as the strip, centred on it and turned along it; a
// one-pixel fixture is a 3 x 3 units square.
void placeScannedFixture(Document &document, const QRectF &stage, const LEDScanResult &strip)
{
    // Without an installed library, or without a definition for the strip's name, this strip is
    // skipped and the loop goes on with the next one.
    FixtureDefinitionsLibrary *library = CFInstallable<FixtureDefinitionsLibrary>::installed();
    FixtureDefinition *definition = library ? library->setDefaultDefinition(strip.definitionName) : nullptr;
    if (!definition)
        return;
    const double w = stage.width();
    const double h = stage.height();
    const QPointF start(strip.firstX, strip.firstY);
    const QPointF end(strip.lastX, strip.lastY);
    const QPointF v = end - start;
    const double length = std::hypot(v.x(), v.y());
    const QPointF centre = (start + end) / 2.0;
    const int columns = definition->width();
    const int rows = definition->height();

    // The side with several pixels takes the strip's length: a 16 x 1 definition is as wide as the
    // strip, a 1 x 16 one as high. On a stage 600 units high the 16 x 1 fixture is 3 / 600 = 0.005
    // thick.
    QSizeF size;
    if (columns >= 2)
        size = QSizeF(length, 3.0 / h);
    else if (rows >= 2)
        size = QSizeF(3.0 / w, length);
    else if (columns == 1 && rows == 1)
        size = QSizeF(3.0 / w, 3.0 / h);
    else
        return;

    auto fixture = std::make_unique<Fixture>(definition, 0, strip.subnet, strip.universe, strip.startChannel);
    // The name must be unique: after addFixture it is the key that finds the new row.
    const QString name = document.generateUniqueSurfaceName(MainWindow::tr("Fixture 1"));
    fixture->setName(name);
    const QPointF topLeft = centre - QPointF(size.width() / 2.0, size.height() / 2.0);
    fixture->setUvs(QPolygonF(QVector<QPointF>{topLeft, topLeft + QPointF(size.width(), 0.0),
        topLeft + QPointF(size.width(), size.height()), topLeft + QPointF(0.0, size.height())}));
    fixture->setVisualId(document.editedVisualId());
    document.addFixture(fixture.release(), false);

    if (columns == 1 && rows == 1)
        return;
    // A strip of zero length has no direction, and the divisions below would give NaN.
    const int row = document.surfaceIndexByName(name);
    if (row < 0 || length <= 0.0)
        return;
    const double nx = v.x() / length;
    const double ny = v.y() / length;
    // An arcsine alone cannot tell a direction from its mirror image, so the sign of the other
    // component picks the branch. For a row, (0.866, 0.5) gives 360 - 30 = 330 degrees and
    // (-0.866, 0.5) gives 180 + 30 = 210. A column is measured from (0, -1), which gives 360,
    // while (0, 1) gives 180.
    double angle = 0.0;
    if (columns >= 2)
        angle = nx > 0.0 ? 2.0 * M_PI - std::asin(ny) : M_PI + std::asin(ny);
    else
        angle = ny < 0.0 ? 2.0 * M_PI - std::asin(nx) : M_PI + std::asin(nx);
    document.setRotationUv(row, double(float(angle * 180.0 / M_PI)));
}

} // namespace

void MainWindow::showLedScanner()
{
    qLogMsg() << "void MainWindow::showLedScanner()";
    const ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    const DMXTransmitter *transmitter = application ? application->dmxTransmitterIfActive() : nullptr;
    if (!transmitter || (!transmitter->outputDevice() && !transmitter->artnetInterface())) {
        Dialogs::warning(nullptr, tr("LED Scanner"),
            tr("No active DMX device or ArtNet interface, please go to preferences / DMX Output and select one "
               "first."));
        return;
    }

    // No frame is drawn while the scanner owns the DMX output; every way
    // out below starts the tick again.
    m_refreshTimer.stop();
    {
        LEDScannerDialog dialog(m_document->mediaModel(), nullptr);
        // The definitions come before the camera, so no camera is started when there is nothing to
        // scan for.
        if (!dialog.fillFixtureDefinitionList()) {
            Dialogs::warning(nullptr, tr("LED Scanner"),
                tr("Could not find any fixture definition that fits for LED Scanner. LED Scanner only accepts single "
                   "dimension definitions (fixture must have at least width or height set to one fixture)."));
        } else if (!dialog.openCamera()) {
            Dialogs::warning(nullptr, tr("LED Scanner"), tr("Could not start any camera device."));
        } else if (dialog.exec() == QDialog::Accepted) {
            const QRectF stage = m_uvScene->stageRectangleItemRect();
            m_document->beginMacro(tr("LED Scan"));
            for (const LEDScanResult &strip : dialog.results)
                placeScannedFixture(*m_document, stage, strip);
            m_document->endMacro();
        }
    }
    // The inner scope has destroyed the dialog by now; a stopped timer still knows its interval.
    m_refreshTimer.start(m_refreshTimer.interval());
}
