// The zoom buttons above the editor views on displays of different scales,
// as a desktop hands them to Qt (QT_SCREEN_SCALE_FACTORS, set for this test
// by its CMake lines): the control screen DUMMY0 at 1 and a projector DUMMY1
// at 2, side by side on one X screen of Xorg's dummy driver. The real main
// window at 1280 x 800 in the program's style on the control screen: its zoom
// icons are drawn at 16 pixels of the display it is on, whatever the other
// display's scale. The root window's pixels tell.
#include "media/bitmap/bitmaptotexture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "tests/support/xdisplays.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <cstdio>
#include <memory>

namespace {

// Bounds for a loaded machine's X server; nothing waits this long when all
// is well.
const int kTimeoutMs = 60000;

const QSize kWindowSize(1280, 800);

// The control screen, and a projector whose 2560 x 1600 pixels are 1280 x 800
// at its scale of 2: the main window fits on either.
QVector<XDisplays::Monitor> monitors()
{
    return {{QStringLiteral("DUMMY0"), QSize(1280, 800), QPoint(0, 0), true},
        {QStringLiteral("DUMMY1"), QSize(2560, 1600), QPoint(1280, 0), false}};
}

QScreen *screenNamed(const QString &connector)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == connector)
            return screen;
    return nullptr;
}

// A rectangle of the screen's device-independent pixels in pixels of the X
// screen: the screen keeps its corner there and scales what lies within.
QRect pixelRect(const QScreen *screen, const QRect &rect)
{
    const QPoint corner = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(corner + (rect.topLeft() - corner) * ratio, rect.size() * ratio);
}

// The pictures of the four zoom buttons of each bar, in their order, as
// drawn at 16 pixels.
const char *const kIcons[] = {":zoomin.png", ":zoomout.png", ":zoomfit.png", ":zoomselsurf.png"};

// The size of the part of a picture that paints something.
QSize paintedSize(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds.size();
}

// Whether a pixel on the screen stands out from the background: by more than
// a faint edge of the picture, blended half into the bar, does.
bool standsOut(QRgb pixel, QRgb background)
{
    const int most = qMax(qAbs(qRed(pixel) - qRed(background)),
        qMax(qAbs(qGreen(pixel) - qGreen(background)), qAbs(qBlue(pixel) - qBlue(background))));
    return most > 48;
}

// The size of the part of a button's pixels on the screen that stands out
// from its background (the colour of its corner).
QSize drawnSize(const QImage &shown)
{
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return QSize();
    const QRgb background = image.pixel(0, 0);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (standsOut(image.pixel(x, y), background))
                bounds |= QRect(x, y, 1, 1);
    return bounds.size();
}

// Whether two sizes differ by at most a pixel each way: the faint edge of an
// icon may blend into the bar's colour.
bool nearly(const QSize &a, const QSize &b)
{
    return qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1;
}

// What differs from a zoom bar whose icons are drawn at 16 pixels of the
// window's screen; empty when nothing does.
QString iconProblems(MainWindow &window)
{
    const QScreen *screen = window.windowHandle() ? window.windowHandle()->screen() : nullptr;
    if (!screen)
        return QStringLiteral("the window is on no screen");
    const qreal ratio = screen->devicePixelRatio();
    QStringList found;
    for (const QString &name : {QStringLiteral("UvToolbar"), QStringLiteral("PreviewToolbar")}) {
        auto *bar = window.findChild<QToolBar *>(name);
        if (!bar || !bar->isVisible()) {
            found << QStringLiteral("%1 is not shown").arg(name);
            continue;
        }
        const QList<QAction *> actions = bar->actions();
        for (int i = 0; i < 4 && i < actions.size(); ++i) {
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(actions.at(i)));
            if (!button || !button->isVisible()) {
                found << QStringLiteral("%1's button %2 is not shown").arg(name).arg(i + 1);
                continue;
            }
            const QSize pixels = button->iconSize() * ratio;
            if (pixels != QSize(16, 16))
                found << QStringLiteral("%1's button %2 has icons of %3 x %4 pixels")
                             .arg(name)
                             .arg(i + 1)
                             .arg(pixels.width())
                             .arg(pixels.height());
            const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QSize drawn = drawnSize(XDisplays::rootPixels(0, pixelRect(screen, global)));
            const QSize expected = paintedSize(QImage(QString::fromLatin1(kIcons[i])));
            if (!nearly(drawn, expected))
                found << QStringLiteral("%1's button %2 shows %3 x %4 pixels of its picture of %5 x %6")
                             .arg(name)
                             .arg(i + 1)
                             .arg(drawn.width())
                             .arg(drawn.height())
                             .arg(expected.width())
                             .arg(expected.height());
        }
    }
    return found.join(QStringLiteral("; "));
}

} // namespace

class TestViewToolBars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        // Pictures become textures as in the program.
        installMediaServices();
        // The scales the desktop handed over, by connector name.
        QScreen *control = screenNamed(QStringLiteral("DUMMY0"));
        QScreen *projector = screenNamed(QStringLiteral("DUMMY1"));
        QVERIFY(control && projector);
        QCOMPARE(control->devicePixelRatio(), 1.0);
        QCOMPARE(projector->devicePixelRatio(), 2.0);
        QCOMPARE(control->geometry().size(), kWindowSize);
        QCOMPARE(projector->geometry().size(), kWindowSize);
        // The application's ratio is the largest of them.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void init() { QSettings().clear(); }

    // The window on the control screen, the projector beside it at 2.
    void iconsKeepTheirSizeOnTheControlScreen()
    {
        QScreen *control = screenNamed(QStringLiteral("DUMMY0"));
        QVERIFY(control);
        MainWindow window;
        window.setGeometry(QRect(control->geometry().topLeft(), kWindowSize));
        showAndActivate(&window);
        QTRY_COMPARE_WITH_TIMEOUT(window.windowHandle()->screen(), control, kTimeoutMs);
        // Off the buttons, which would show their hover frame.
        QCursor::setPos(control->geometry().center());
        QTRY_VERIFY2_WITH_TIMEOUT(iconProblems(window).isEmpty(), qPrintable(iconProblems(window)), kTimeoutMs);
        const QString name = QStringLiteral("ui_mainwindow_viewtoolbars_control_screen");
        TestArtifacts::saveScreen(name);
        const QString path = TestArtifacts::picturePath(name + QStringLiteral("_desktop"));
        if (!path.isEmpty())
            QVERIFY(XDisplays::rootPixels(0, QRect(0, 0, 3840, 1600)).save(path));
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
        // The dummy driver lists no mode beyond 2048 x 1536: the projector's
        // is given (reduced blanking, 60 Hz), named by its size as the
        // monitors' modes are.
        const QStringList mode{"--newmode", "2560x1600", "268.50", "2560", "2608", "2640", "2720", "1600", "1603",
            "1609", "1646", "+hsync", "-vsync"};
        monitorsOn = XDisplays::xrandr(mode, &error) && XDisplays::setMonitors(monitors(), &error);
    }
    if (!monitorsOn) {
        std::fprintf(stderr, "FAIL: the monitors could not be switched on: %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TestViewToolBars tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_viewtoolbars.moc"
