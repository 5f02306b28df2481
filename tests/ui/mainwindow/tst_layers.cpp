// The layer commands of the DMX router: each is one undoable edit of the
// surface at a row, guarded against rows out of range, surfaces locked
// themselves and codes the router does not send; and the switch to the
// Surface tab on a click in the preview.
#include "dmx/dmxrouter.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtWidgets/QUndoStack>

#include <cmath>

namespace {

// Appends at the end, so rows handed out earlier stay valid and the returned row is the new
// surface's. A parentRow of -1 puts the surface at the top level; otherwise it is the row of the
// group that takes it.
int insertInto(Document &document, Surface *surface, const QString &name, int parentRow)
{
    const int row = document.rowCount();
    surface->setName(name);
    // The announcement needs the row before the surface is there, and the end call must follow the
    // insertion, so these three calls stay together and in this order.
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, parentRow, surface);
    document.endSurfaceInsertion();
    return row;
}

// Travels through the data table as an int, because the column is declared as int, and is cast
// back for the two switches in the test.
enum Command { Visible, Opacity, BlendMode, Flip, Red, Green, Blue };

// Rows: 0 A, 1 B, 2 C locked itself, 3 group G locked, 4 D inside G.
void buildLayers(Document &document)
{
    // The order of these calls fixes the row numbers that the data table uses. Five surfaces take
    // rows 0 to 4, so row 5 is the first one out of range.
    insertInto(document, new Quad, QStringLiteral("A"), -1);
    insertInto(document, new Quad, QStringLiteral("B"), -1);
    const int locked = insertInto(document, new Quad, QStringLiteral("C"), -1);
    document.surfaceAt(locked)->setLocked(true);
    const int group = insertInto(document, new SurfaceGroup(false), QStringLiteral("G"), -1);
    document.surfaceAt(group)->setLocked(true);
    // D's own lock is never set; only its parent is locked. The table relies on this to tell a
    // surface's own lock from an inherited one.
    insertInto(document, new Quad, QStringLiteral("D"), group);
}

} // namespace

// Each data row builds its own MainWindow and document, so rows share nothing but the stored
// settings.
class TestLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Runs before each data row. Without it, the auto_surface_switch written by one row would
        // still be set in the next.
        QSettings().clear();
    }

    void layerCommands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("layer");
        QTest::addColumn<double>("value");
        // Undo steps the command must leave on the stack: 0 when it is refused or changes nothing,
        // 1 otherwise.
        QTest::addColumn<int>("steps");
        // The surface's value afterwards (visible, opacity, blend mode, UV
        // flip or colour component), -1 when nothing is checked beyond the steps.
        QTest::addColumn<double>("expected");

        QTest::newRow("visible on a visible surface") << int(Visible) << 0 << 1.0 << 0 << 1.0;
        QTest::newRow("hidden") << int(Visible) << 1 << 0.0 << 1 << 0.0;
        // Unlike the visibility command above, setting the opacity it already has still makes a
        // step.
        QTest::newRow("same opacity again") << int(Opacity) << 0 << 1.0 << 1 << 1.0;
        QTest::newRow("half opacity") << int(Opacity) << 1 << 0.5 << 1 << 0.5;
        QTest::newRow("blend ignore alpha") << int(BlendMode) << 1 << 0.0 << 1 << 0.0;
        QTest::newRow("blend add") << int(BlendMode) << 1 << 1.0 << 1 << 1.0;
        QTest::newRow("blend over premultiplied") << int(BlendMode) << 0 << 3.0 << 1 << 3.0;
        // A new quad blends Over (2); codes outside 0 to 3 leave it so.
        QTest::newRow("blend multiply ignored") << int(BlendMode) << 1 << 4.0 << 0 << 2.0;
        QTest::newRow("blend negative ignored") << int(BlendMode) << 1 << -1.0 << 0 << 2.0;
        QTest::newRow("flip x") << int(Flip) << 1 << 1.0 << 1 << 1.0;
        // The code sent is not the value stored: 1 is stored as 1, 2 as 3 and 3 as 2.
        QTest::newRow("flip 2 is both ways") << int(Flip) << 1 << 2.0 << 1 << 3.0;
        QTest::newRow("flip 3 is y") << int(Flip) << 1 << 3.0 << 1 << 2.0;
        QTest::newRow("flip 4 ignored") << int(Flip) << 1 << 4.0 << 0 << 0.0;
        QTest::newRow("red") << int(Red) << 0 << 0.25 << 1 << 0.25;
        QTest::newRow("green") << int(Green) << 0 << 0.5 << 1 << 0.5;
        QTest::newRow("blue") << int(Blue) << 1 << 0.75 << 1 << 0.75;
        // No surface exists at this row to read back, hence the -1 that ends the test after the
        // step count.
        QTest::newRow("layer -1") << int(Opacity) << -1 << 0.5 << 0 << -1.0;
        QTest::newRow("layer at the row count") << int(Opacity) << 5 << 0.5 << 0 << -1.0;
        // Refused, so the opacity keeps its initial 1.0 and the stack stays empty.
        QTest::newRow("locked surface") << int(Opacity) << 2 << 0.5 << 0 << 1.0;
        QTest::newRow("locked group itself") << int(Visible) << 3 << 0.0 << 0 << 1.0;
        QTest::newRow("member of a locked group") << int(Opacity) << 4 << 0.5 << 1 << 0.5;
    }

    // Each command reaches the window as the router sends it.
    void layerCommands()
    {
        QFETCH(int, command);
        QFETCH(int, layer);
        QFETCH(double, value);
        QFETCH(int, steps);
        QFETCH(double, expected);

        MainWindow window;
        Document &document = *window.document();
        buildLayers(document);
        // Leaves the stack empty, so that the count below is the command's steps alone.
        document.clearUndoStack();
        DmxRouter *router = window.dmxRouter();
        // The signals are emitted on the window's own router, which tests its connections too. The
        // stack is read straight afterwards without running the event loop, so the window has to
        // handle them synchronously.
        switch (Command(command)) {
        case Visible:
            emit router->layerVisible(layer, value != 0.0);
            break;
        case Opacity:
            emit router->layerOpacity(layer, value);
            break;
        case BlendMode:
            emit router->layerBlendMode(layer, int(value));
            break;
        case Flip:
            emit router->layerFlip(layer, int(value));
            break;
        case Red:
            emit router->layerRed(layer, value);
            break;
        case Green:
            emit router->layerGreen(layer, value);
            break;
        case Blue:
            emit router->layerBlue(layer, value);
            break;
        }
        QCOMPARE(document.undoStack()->count(), steps);
        // Must come before surfaceAt(), which would be asked for row -1 or 5.
        if (expected < 0)
            return;
        const Surface *surface = document.surfaceAt(layer);
        QVERIFY(surface);
        double actual = 0.0;
        const QColor colour = surface->modulationColor();
        switch (Command(command)) {
        case Visible:
            actual = surface->isVisible() ? 1.0 : 0.0;
            break;
        case Opacity:
            actual = colour.alphaF();
            break;
        case BlendMode:
            actual = surface->blendMode();
            break;
        case Flip:
            actual = surface->uvFlip();
            break;
        case Red:
            actual = colour.redF();
            break;
        case Green:
            actual = colour.greenF();
            break;
        case Blue:
            actual = colour.blueF();
            break;
        }
        // Colour components are stored as integers, so 0.25 does not come back exactly. The
        // tolerance absorbs that, yet still separates neighbouring mode and flip codes, which
        // differ by 1.
        QVERIFY2(std::abs(actual - expected) < 0.01, qPrintable(QString::number(actual)));
        // The step undoes.
        if (steps > 0) {
            document.undoStack()->undo();
            QVERIFY(document.undoStack()->canRedo());
        }
    }

    void clickSwitchesToTheSurfaceTab_data()
    {
        QTest::addColumn<bool>("autoSwitch");
        QTest::addColumn<bool>("onTheSurface");
        // Tabs after the Surface tab: 2 the presets (surfaces mode), 3 the outputs.
        QTest::addColumn<int>("fromTab");
        QTest::addColumn<bool>("switched");
        // The switch needs the setting, a hit and the surfaces mode together. The second row has
        // all three; each other row takes one away.
        QTest::newRow("setting unset") << false << true << 2 << false;
        QTest::newRow("setting on") << true << true << 2 << true;
        QTest::newRow("click beside it") << true << false << 2 << false;
        QTest::newRow("outputs mode") << true << true << 3 << false;
    }

    // The user clicks a surface in the preview while another page of the
    // left panel is shown.
    void clickSwitchesToTheSurfaceTab()
    {
        QFETCH(bool, autoSwitch);
        QFETCH(bool, onTheSurface);
        QFETCH(int, fromTab);
        QFETCH(bool, switched);
        if (autoSwitch)
            QSettings().setValue(QStringLiteral("auto_surface_switch"), true);
        MainWindow window;
        window.resize(1280, 800);
        Document &document = *window.document();
        auto *quad = new Quad;
        // The square spans -0.6 to 0.2 across and -0.2 to 0.6 upwards. Its centre (-0.2, 0.2) is
        // the point clicked for a hit, while (0.7, -0.7) lies well outside.
        quad->setPositions(QPolygonF({QPointF(-0.6, 0.6), QPointF(0.2, 0.6), QPointF(0.2, -0.2), QPointF(-0.6, -0.2)}));
        quad->setPosition(quad->center(false));
        insertInto(document, quad, QStringLiteral("A"), -1);
        showAndActivate(&window);
        TabWidget *tabs = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
        QVERIFY(tabs);
        // The window is expected to open on the Surface tab; the fromTab offsets count from here.
        const int surfaceTab = tabs->currentIndex();
        tabs->setCurrentIndex(surfaceTab + fromTab);
        QCOMPARE(document.selectionMode() == Document::SurfacesSelectionMode, fromTab == 2);

        GraphicsView *preview = window.previewView();
        const QPointF normalized = onTheSurface ? QPointF(-0.2, 0.2) : QPointF(0.7, -0.7);
        // From normalized to scene to viewport pixels. It depends on the view's final size, so it
        // comes after the window is shown, and the click goes to the viewport, whose coordinates
        // these are.
        const QPoint at = preview->mapFromScene(window.positionScene()->mapFromNormalized(normalized));
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Proves that the click landed as intended, so an unchanged tab below cannot come from a
        // missed click.
        if (fromTab == 2)
            QCOMPARE(document.surfacesSelectionModel()->hasSelection(), onTheSurface);
        QCOMPARE(tabs->currentIndex() == surfaceTab, switched);
        TestArtifacts::saveScreen(QStringLiteral("layers-click-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

KORVALITE_TEST_MAIN(TestLayers)
#include "tst_layers.moc"
