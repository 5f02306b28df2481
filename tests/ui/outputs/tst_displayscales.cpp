// Outputs on displays of different scales, as a desktop hands them to Qt
// (QT_SCREEN_SCALE_FACTORS, set for this test by its CMake lines): the
// control display DUMMY0 and the projector DUMMY2 at 1, the projector DUMMY1
// at 2, each 1024 x 768 pixels side by side on one X screen (Xorg's dummy
// driver). A full-screen output moved between them fills the new display
// with its whole picture; a desktop window has the output's size in pixels
// of the screen it is on.
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "tests/ui/outputs/displaywindow.h"

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>
#include <QtWidgets/QSpinBox>

using namespace DisplayWindow;

namespace {

const QSize kMode(1024, 768);

QVector<XDisplays::Monitor> monitors()
{
    return {{QStringLiteral("DUMMY0"), kMode, QPoint(0, 0), true},
        {QStringLiteral("DUMMY1"), kMode, QPoint(1024, 0), false},
        {QStringLiteral("DUMMY2"), kMode, QPoint(2048, 0), false}};
}

// The monitor's rectangle in pixels of the X screen.
QRect pixelRect(const QString &connector)
{
    for (const XDisplays::Monitor &monitor : monitors())
        if (monitor.output == connector)
            return QRect(monitor.position, monitor.mode);
    return QRect();
}

QScreen *screenNamed(const QString &connector)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == connector)
            return screen;
    return nullptr;
}

// The output's picture: four colours, one a quarter (top left, top right,
// bottom left, bottom right).
const QColor kQuarters[] = {QColor(230, 40, 40), QColor(40, 200, 60), QColor(40, 60, 220), QColor(240, 220, 30)};

// The quarters of a rectangle, in the order of kQuarters.
QVector<QRect> quarters(const QRect &rect)
{
    const int w = rect.width() / 2;
    const int h = rect.height() / 2;
    return {QRect(rect.left(), rect.top(), w, h), QRect(rect.left() + w, rect.top(), w, h),
        QRect(rect.left(), rect.top() + h, w, h), QRect(rect.left() + w, rect.top() + h, w, h)};
}

// The main window with its one output over a picture of four colours.
void setUpPicture(Window &w)
{
    w.makeOutputs(1);
    w.addColour(kQuarters[0], {-1.4, 0.0, 0.0, 1.0});
    w.addColour(kQuarters[1], {0.0, 0.0, 1.4, 1.0});
    w.addColour(kQuarters[2], {-1.4, -1.0, 0.0, 0.0});
    w.addColour(kQuarters[3], {0.0, -1.0, 1.4, 0.0});
    w.placeOutput(0, QPointF(0.0, 0.0), QSizeF(1.2, 0.9));
}

// Whether each quarter of the rectangle (pixels of the X screen) shows its
// colour, nearly alone; the words say what they show.
bool showsPicture(const QRect &rect, QString *words)
{
    const QVector<QRect> parts = quarters(rect);
    bool all = true;
    QStringList said;
    for (int i = 0; i < 4; ++i) {
        all = all && shareOf(0, parts.at(i), kQuarters[i]) > 0.98;
        said << shownColour(0, parts.at(i));
    }
    *words = QStringLiteral("quarters show ") + said.join(QStringLiteral(", "));
    return all;
}

// The smallest rectangle of the X screen's pixels within `within` that holds
// every pixel of the picture's colours.
QRect pictureBounds(const QRect &within)
{
    const QImage image = XDisplays::rootPixels(0, within).convertToFormat(QImage::Format_RGB32);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            for (const QColor &colour : kQuarters)
                if ((line[x] | 0xff000000u) == colour.rgb())
                    bounds |= QRect(within.left() + x, within.top() + y, 1, 1);
    }
    return bounds;
}

} // namespace

class TestDisplayScales : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        // Pictures become textures as in the program.
        installMediaServices();
        // The scales the desktop handed over, by connector name.
        const QList<qreal> ratios{1.0, 2.0, 1.0};
        for (int i = 0; i < 3; ++i) {
            const QString connector = QStringLiteral("DUMMY%1").arg(i);
            QScreen *screen = screenNamed(connector);
            QVERIFY2(screen, qPrintable(connector));
            QCOMPARE(screen->devicePixelRatio(), ratios.at(i));
            QCOMPARE(QRect(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio()),
                pixelRect(connector));
        }
    }

    void init() { QSettings().clear(); }

    // Full screen on one projector, then put on the other in the Output tab.
    void fullScreenMovedToAnotherScale_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("from scale 1 to scale 2") << QStringLiteral("DUMMY2") << QStringLiteral("DUMMY1");
        QTest::newRow("from scale 2 to scale 1") << QStringLiteral("DUMMY1") << QStringLiteral("DUMMY2");
    }

    void fullScreenMovedToAnotherScale()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Window w(QRect(40, 40, 940, 680));
        setUpPicture(w);
        if (QTest::currentTestFailed())
            return;
        auto onConnector = [&w](const QString &connector) {
            return w.displayRow([connector](const OutputDisplay *d) { return d->connector() == connector; });
        };

        w.chooseDisplay(0, onConnector(from));
        if (QTest::currentTestFailed())
            return;
        w.chooseOutputMode(QStringLiteral("Full Screen Mode"));
        QString words;
        QTRY_VERIFY2_WITH_TIMEOUT(showsPicture(pixelRect(from), &words), qPrintable(from + ": " + words), kTimeoutMs);

        w.chooseDisplay(0, onConnector(to));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(showsPicture(pixelRect(to), &words), qPrintable(to + ": " + words), kTimeoutMs);
        // Nothing of it stays on the display it left.
        const QRect left = pixelRect(from);
        QTRY_VERIFY_WITH_TIMEOUT(pictureBounds(left).isEmpty(), kTimeoutMs);
        TestArtifacts::saveScreen(QStringLiteral("ui_outputs_displayscales_control"));
        saveXScreen(0, QRect(QPoint(0, 0), QSize(3072, 768)),
            QStringLiteral("ui_outputs_displayscales_%1_to_%2").arg(from, to));
    }

    // The output's desktop window on a display, its size typed in the Output
    // tab: the window takes that size in the display's own pixels.
    void desktopWindowInPixelsOfItsScreen_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::newRow("control display at scale 1") << QStringLiteral("DUMMY0");
        QTest::newRow("projector at scale 2") << QStringLiteral("DUMMY1");
    }

    void desktopWindowInPixelsOfItsScreen()
    {
        QFETCH(QString, connector);
        // The main window stands on the third display, out of the way of the
        // desktop window.
        Window w(QRect(2048 + 40, 40, 940, 680));
        setUpPicture(w);
        if (QTest::currentTestFailed())
            return;
        Output *output = w.output(0);
        QTRY_VERIFY_WITH_TIMEOUT(output->desktopWindow() && output->desktopWindow()->isVisible(), kTimeoutMs);
        QFrame *window = output->desktopWindow();
        const QRect display = pixelRect(connector);
        // Moved to the display's corner, as the user drags it there.
        window->move(screenNamed(connector)->geometry().topLeft() + QPoint(20, 20));

        w.selectOutput(0);
        if (QTest::currentTestFailed())
            return;
        QSpinBox *width = w.tab()->outputSizeWidthSpinBox;
        QSpinBox *height = w.tab()->outputSizeHeightSpinBox;
        // A size that keeps the output within the stage (a size edit keeps
        // its top-left corner), so that its picture fills its window.
        const QSize typed(480, 300);
        for (auto [box, value] : {std::pair<QSpinBox *, int>(width, typed.width()),
                 std::pair<QSpinBox *, int>(height, typed.height())}) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QString::number(value));
            QTest::keyClick(box, Qt::Key_Return);
        }
        QCOMPARE(QSize(width->value(), height->value()), typed);
        const QRect expected(display.topLeft() + QPoint(20, 20), typed);
        QTRY_COMPARE_WITH_TIMEOUT(pictureBounds(display), expected, kTimeoutMs);
        TestArtifacts::saveScreen(QStringLiteral("ui_outputs_displayscales_desktop_%1").arg(connector));
        saveXScreen(0, QRect(QPoint(0, 0), QSize(3072, 768)),
            QStringLiteral("ui_outputs_displayscales_desktop_%1_all").arg(connector));

        // Shown again (the output mode chosen anew), it keeps that size.
        w.chooseOutputMode(QStringLiteral("Desktop Mode"));
        QTRY_COMPARE_WITH_TIMEOUT(pictureBounds(display).size(), typed, kTimeoutMs);
    }
};

// Qt gives the scales of QT_SCREEN_SCALE_FACTORS to the screens there are when
// the application starts: the monitors are switched on before.
int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    bool monitorsOn = false;
    QString error;
    {
        QCoreApplication setup(argc, argv);
        monitorsOn = XDisplays::setMonitors(monitors(), &error);
    }
    if (!monitorsOn) {
        std::fprintf(stderr, "FAIL: the monitors could not be switched on: %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TestDisplayScales tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_displayscales.moc"
