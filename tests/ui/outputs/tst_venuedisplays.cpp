// The program on a venue's several displays, as the window system changes
// them under a running show: a projector switched off and on again, a
// projector made the desktop's primary display, a show opened while a
// projector is missing, projectors of one model switched off and on in pairs.
// Each output stays on its display (the one the operator chose, or the one
// the program gave the first output itself) for as long as that display is
// there, an output whose display has gone takes none from another, and
// nothing is put over the control screen. The root window's pixels tell which
// output each display shows.
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "tests/support/xdisplays.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/outputs/outputlistwidget.h"
#include "ui/outputs/outputwidget.h"

#include <QtCore/QHash>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <memory>

namespace {

using XDisplays::Monitor;

// The control screen, and two projectors of different modes.
const Monitor kControl{QStringLiteral("DUMMY0"), QSize(1280, 800), QPoint(0, 0), true};
const Monitor kWide{QStringLiteral("DUMMY1"), QSize(1920, 1080), QPoint(1280, 0), false};
const Monitor kSmall{QStringLiteral("DUMMY2"), QSize(1024, 768), QPoint(3200, 0), false};

// The usual rig: three projectors of one model and mode beside the control
// screen.
QVector<Monitor> sameProjectors()
{
    QVector<Monitor> projectors;
    for (int i = 1; i <= 3; ++i)
        projectors.append(Monitor{QStringLiteral("DUMMY%1").arg(i), QSize(1024, 768), QPoint(1280 + (i - 1) * 1024, 0), false});
    return projectors;
}

// Generous bounds: a loaded machine's X server and software renderer may
// take long to switch a monitor and draw a frame.
const int kTimeoutMs = 90000;

// The share of a display its output's full-screen picture covers at least:
// the whole display but for the renderer's edge pixels. An output view that
// kept a stale scroll offset (made once the main window is up, then resized
// to its display) drew its picture 112 by 84 pixels off its window's corner,
// covering 79 % of a 1024x768 display.
const double kShown = 0.98;
// The share of the control screen an output's picture may take: its picture
// in the main window's preview takes about 1 %; a desktop window of the
// output's size over it would take over a third.
const double kOnControl = 0.2;

QRect frameOf(const Monitor &monitor)
{
    return QRect(monitor.position, monitor.mode);
}

// A picture of one colour reaches the screen unchanged.
bool same(const QColor &a, const QColor &b)
{
    return a.isValid() && b.isValid() && a.rgb() == b.rgb();
}

// The share of the image's pixels that have the colour.
double shareOf(const QImage &image, const QColor &colour)
{
    if (image.isNull() || !colour.isValid())
        return 0.0;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour.rgb();
    qint64 count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            count += (line[x] | 0xff000000u) == wanted ? 1 : 0;
    }
    return double(count) / (qint64(pixels.width()) * pixels.height());
}

QString describe(const QColor &colour, double share)
{
    return QStringLiteral("%1 on %2 %").arg(colour.name()).arg(qRound(share * 100));
}

// One show on the three displays: the main window on the control screen,
// "Main Projector" on the small projector and the next output on the wide
// one, each chosen by the operator in the Output tab, full screen.
class Venue
{
public:
    // The displays each output was given, which are on now, and every
    // projector of the venue.
    QHash<QString, Monitor> home;
    QVector<Monitor> on;
    QVector<Monitor> projectors;
    QTemporaryDir folder;
    DialogResponder responder;
    std::unique_ptr<MainWindow> window;

    OutputModel *outputs() const { return window->document()->outputModel(); }

    Output *output(const QString &name) const
    {
        for (Output *candidate : outputs()->outputs())
            if (candidate->name() == name)
                return candidate;
        return nullptr;
    }

    // The colour of the output's picture, by its file.
    QColor colourOf(const Output *output) const
    {
        return output ? m_colours.value(output->maskFileName()) : QColor();
    }

    QString picture(const QString &name, const QColor &colour, const QSize &size)
    {
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path);
        m_colours.insert(path, colour);
        return path;
    }

    // What differs from the venue's state, empty when all is as it should
    // be: first what the window system and the program hold (Qt's screens,
    // the program's displays, each output's display and window), then, once
    // that holds, what the displays show, read from the root window.
    QString problems() const
    {
        const QString state = stateProblems();
        return state.isEmpty() ? pixelProblems() : state;
    }

    QString stateProblems() const
    {
        const QString screens = screensProblem();
        if (!screens.isEmpty())
            return screens;
        const OutputDeviceModel &devices = outputs()->deviceModel();
        if (devices.displays().size() != on.size())
            return QStringLiteral("the program has %1 displays, the desktop %2")
                .arg(devices.displays().size())
                .arg(on.size());
        for (const Monitor &monitor : on) {
            const OutputDisplay *display = displayOf(monitor.output);
            if (!display || display->geometry() != frameOf(monitor) || display->isMain() != monitor.primary)
                return QStringLiteral("the program does not yet have %1 as the desktop has it").arg(monitor.output);
        }

        QStringList found;
        for (auto it = home.constBegin(); it != home.constEnd(); ++it) {
            const Output *target = output(it.key());
            if (!target) {
                found << QStringLiteral("no output %1").arg(it.key());
                continue;
            }
            const OutputScreen *screen = target->screen();
            const OutputDisplay *shownOn = screen ? screen->display() : nullptr;
            const QString own = it.value().output;
            if (isOn(own)) {
                const QFrame *fullScreen = target->fullScreenWindow();
                if (!shownOn || shownOn->connector() != own)
                    found << QStringLiteral("%1 is on %2, not on its own %3")
                                 .arg(it.key(), shownOn ? shownOn->connector() : QStringLiteral("no display"), own);
                else if (!fullScreen || !fullScreen->isVisible() || fullScreen->geometry() != frameOf(it.value()))
                    found << QStringLiteral("%1 is not full screen on %2").arg(it.key(), own);
            } else if (shownOn) {
                // Its display has gone: it takes no other.
                found << QStringLiteral("%1 took %2 while its own %3 is off").arg(it.key(), shownOn->connector(), own);
            }
        }
        const QRect control = frameOf(kControl);
        for (const Output *target : outputs()->outputs()) {
            const QFrame *fullScreen = target->fullScreenWindow();
            if (fullScreen && fullScreen->isVisible() && fullScreen->geometry().intersects(control))
                found << QStringLiteral("%1 is full screen over the control screen").arg(target->name());
        }
        if (!window->isVisible() || !control.contains(window->frameGeometry()))
            found << QStringLiteral("the main window has left the control screen");
        return found.join(QStringLiteral("; "));
    }

    // Each display that is on shows its own output's picture over all of it;
    // the control screen shows none of them.
    QString pixelProblems() const
    {
        QStringList found;
        for (auto it = home.constBegin(); it != home.constEnd(); ++it) {
            if (!isOn(it.value().output))
                continue;
            const QColor expected = colourOf(output(it.key()));
            double share = 0.0;
            const QColor shown = XDisplays::dominantColour(XDisplays::rootPixels(0, frameOf(it.value())), &share);
            if (!same(shown, expected) || share < kShown)
                found << QStringLiteral("%1 shows %2, not %3 of %4")
                             .arg(it.value().output, describe(shown, share), expected.name(), it.key());
        }
        const QImage control = XDisplays::rootPixels(0, frameOf(kControl));
        for (auto it = home.constBegin(); it != home.constEnd(); ++it)
            if (shareOf(control, colourOf(output(it.key()))) >= kOnControl)
                found << QStringLiteral("the control screen shows %1").arg(it.key());
        return found.join(QStringLiteral("; "));
    }

    const OutputDisplay *displayOf(const QString &connector) const
    {
        for (const OutputDisplay *display : outputs()->deviceModel().displays())
            if (display->connector() == connector)
                return display;
        return nullptr;
    }

    bool isOn(const QString &connector) const
    {
        for (const Monitor &monitor : on)
            if (monitor.output == connector)
                return true;
        return false;
    }

    // Whether Qt has heard of the monitors as they are now.
    QString screensProblem() const
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (screens.size() != on.size())
            return QStringLiteral("Qt has %1 screens, the desktop %2").arg(screens.size()).arg(on.size());
        for (const Monitor &monitor : on) {
            const QScreen *match = nullptr;
            for (const QScreen *screen : screens)
                if (screen->name() == monitor.output)
                    match = screen;
            if (!match || match->geometry() != frameOf(monitor))
                return QStringLiteral("Qt has not yet placed %1").arg(monitor.output);
            if ((QGuiApplication::primaryScreen() == match) != monitor.primary)
                return QStringLiteral("Qt does not yet have the primary display on %1").arg(monitor.output);
        }
        return QString();
    }

    void setPrimary(const QString &connector)
    {
        for (Monitor &monitor : on)
            monitor.primary = monitor.output == connector;
    }

    Monitor projector(const QString &connector) const
    {
        for (const Monitor &monitor : projectors)
            if (monitor.output == connector)
                return monitor;
        return Monitor{};
    }

    void switchOff(const QString &connector)
    {
        for (int i = 0; i < on.size(); ++i)
            if (on.at(i).output == connector)
                on.removeAt(i--);
    }

private:
    QHash<QString, QColor> m_colours;
};

// Clicks the button of the side panel's Output page.
void showOutputTab(Venue &venue)
{
    QWidget *page = venue.window->outputWidget();
    QWidget *parent = page->parentWidget();
    while (parent && !qobject_cast<TabWidget *>(parent))
        parent = parent->parentWidget();
    auto *tabs = qobject_cast<TabWidget *>(parent);
    QVERIFY(tabs);
    auto *pages = tabs->findChild<QStackedWidget *>();
    auto *buttons = tabs->findChild<QButtonGroup *>();
    QVERIFY(pages && buttons);
    QAbstractButton *button = buttons->button(pages->indexOf(page));
    QVERIFY(button);
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), kTimeoutMs);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), kTimeoutMs);
}

// Clicks the row of the list view: as the operator picks an output.
void clickRow(QAbstractItemView *view, const QModelIndex &index)
{
    const QRect rect = view->visualRect(index);
    // Off the row's on-off button at its left end.
    const QPoint at(rect.left() + rect.width() * 2 / 3, rect.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Picks the display on the connector in the Output tab's destination box
// for the selected output: opens the box, clicks the display's row.
void chooseDisplay(Venue &venue, const QString &connector)
{
    OutputWidget *tab = venue.window->outputWidget();
    QComboBox *box = tab->outputComboBox;
    OutputDeviceModel &devices = venue.outputs()->deviceModel();
    const OutputDisplay *display = venue.displayOf(connector);
    QVERIFY2(display, qPrintable(connector));
    const QModelIndex row = devices.index(display->rowInParent(), 0);
    QVERIFY(row.isValid());

    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), kTimeoutMs);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QAbstractItemView *popup = box->view();
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), kTimeoutMs);
    popup->scrollTo(row);
    QTRY_VERIFY_WITH_TIMEOUT(popup->visualRect(row).isValid(), kTimeoutMs);
    const QPoint at = popup->visualRect(row).center();
    QTest::mouseMove(popup->viewport(), at);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), kTimeoutMs);
}

// The menu bar's title of the menu holding the entry.
QString menuHolding(QMenuBar *bar, const QString &entry)
{
    for (QAction *top : bar->actions())
        if (top->menu())
            for (QAction *candidate : top->menu()->actions())
                if (candidate->text() == entry)
                    return top->text();
    return QString();
}

// The whole desktop of the three displays, beside the control screen's
// picture that saveScreen takes.
void saveDesktop(const QString &name)
{
    const QString path = TestArtifacts::picturePath(name);
    if (path.isEmpty())
        return;
    QRect all;
    for (const QScreen *screen : QGuiApplication::screens())
        all |= screen->geometry();
    const QImage image = XDisplays::rootPixels(0, all);
    QVERIFY2(!image.isNull() && image.save(path), qPrintable(path));
}

// The venue's displays switched on (the control screen alone first, so that
// Qt lists the projectors in the same order in every row, whatever the last
// row left on), the real main window on the control screen with the Output
// tab showing.
void openVenue(Venue &venue, const QVector<Monitor> &projectors)
{
    QString error;
    venue.projectors = projectors;
    venue.on = {kControl};
    QVERIFY2(XDisplays::setMonitors(venue.on, &error), qPrintable(error));
    QTRY_VERIFY2_WITH_TIMEOUT(venue.screensProblem().isEmpty(), qPrintable(venue.screensProblem()), kTimeoutMs);
    venue.on << projectors;
    QVERIFY2(XDisplays::setMonitors(venue.on, &error), qPrintable(error));
    QTRY_VERIFY2_WITH_TIMEOUT(venue.screensProblem().isEmpty(), qPrintable(venue.screensProblem()), kTimeoutMs);

    venue.window = std::make_unique<MainWindow>();
    venue.window->setGeometry(frameOf(kControl));
    showAndActivate(venue.window.get());
    showOutputTab(venue);
}

// Output > Full Screen Mode, from the menu bar.
void chooseFullScreenMode(Venue &venue)
{
    QMenuBar *bar = venue.window->menuBar();
    const QString menu = menuHolding(bar, QStringLiteral("Full Screen Mode"));
    QVERIFY(!menu.isEmpty());
    clickMenuEntry(bar, menu, QStringLiteral("Full Screen Mode"));
}

// One output more, added with the output list's button.
void addOutput(Venue &venue)
{
    QToolButton *add = venue.window->outputWidget()->outputList->findChild<QToolButton *>(QStringLiteral("addOutputButton"));
    QVERIFY(add);
    QTRY_VERIFY_WITH_TIMEOUT(add->isVisible(), kTimeoutMs);
    const int rows = venue.outputs()->rowCount();
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(venue.outputs()->rowCount(), rows + 1);
}

// The output's row clicked in the list and its display picked in the
// destination box, as the operator places it.
void placeOutput(Venue &venue, int row, const Monitor &monitor)
{
    QListView *list = venue.window->outputWidget()->outputList->listView();
    clickRow(list, venue.outputs()->index(row));
    QTRY_COMPARE_WITH_TIMEOUT(venue.outputs()->selectedRow(), row, kTimeoutMs);
    chooseDisplay(venue, monitor.output);
    if (QTest::currentTestFailed())
        return;
    const OutputScreen *screen = venue.outputs()->output(row)->screen();
    QVERIFY(screen && screen->display());
    QCOMPARE(screen->display()->connector(), monitor.output);
    QVERIFY(venue.outputs()->output(row)->manuallySetup());
}

// An output window draws its own mask over everything else: a picture of
// the output's shape, which keeps its ratio as one opened in the panel does
// (the ratio choice is not saved), and fills the output and so its display.
void paintOutput(Venue &venue, int row, const QColor &colour)
{
    const Output *output = venue.outputs()->output(row);
    const QSize shape = QSizeF(output->scaledWidth(), output->scaledHeight()).scaled(1024, 1024, Qt::KeepAspectRatio).toSize();
    venue.outputs()->changeOutputMask(row, venue.picture(output->name(), colour, shape), true);
}

// Changes the displays step by step as the window system and the operator
// do during a show ("off DUMMY1", "on DUMMY1", "primary DUMMY1", "save",
// "new", "open"); after every step each output is on its own display when
// that is on, full screen, and on none when it is off.
void runSteps(Venue &venue, const QStringList &steps)
{
    QString error;
    const QString show = venue.folder.filePath(QStringLiteral("venue.kor"));
    QHash<QString, Monitor> saved;
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString what = words.first();
        const QString connector = words.value(1);
        if (what == QLatin1String("off")) {
            QVERIFY2(XDisplays::switchOff(connector, &error), qPrintable(error));
            venue.switchOff(connector);
        } else if (what == QLatin1String("on")) {
            const Monitor monitor = venue.projector(connector);
            QVERIFY2(XDisplays::switchOn(monitor, &error), qPrintable(error));
            venue.on.append(monitor);
        } else if (what == QLatin1String("primary")) {
            QVERIFY2(XDisplays::makePrimary(connector, &error), qPrintable(error));
            venue.setPrimary(connector);
        } else if (what == QLatin1String("save")) {
            venue.responder.queue(QStringList{show});
            QVERIFY(venue.window->saveAs());
        } else if (what == QLatin1String("new")) {
            // A show of its own, whose outputs are none of these.
            saved = venue.home;
            venue.home.clear();
            venue.window->newFile();
        } else if (what == QLatin1String("open")) {
            venue.home = saved;
            const int asked = venue.responder.fileRequests.size();
            venue.responder.queue(QStringList{show});
            venue.window->open();
            QCOMPARE(venue.responder.fileRequests.size(), asked + 1);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(venue.problems().isEmpty(),
            qPrintable(QStringLiteral("after \"%1\": %2").arg(step, venue.problems())), kTimeoutMs);
    }
}

// The control screen and the whole desktop, named after the test's row
// (after the prefix); and nothing asked the operator anything meanwhile: no
// notice, no question.
void finishVenue(Venue &venue, const QString &prefix)
{
    const QString picture = QStringLiteral("ui_outputs_venuedisplays_%1%2")
                                .arg(prefix, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    TestArtifacts::saveScreen(picture);
    saveDesktop(picture + QStringLiteral("_desktop"));
    QCOMPARE(venue.responder.messages.size(), 0);
}

} // namespace

class TestVenueDisplays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
    }

    void init()
    {
        QSettings().clear();
    }

    // Two outputs the operator placed: "Main Projector" on the small
    // projector and the next output on the wide one, both in Full Screen Mode.
    void outputsKeepTheirDisplays_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("projector switched off") << QStringList{"off DUMMY1"};
        QTest::newRow("projector switched off and on again") << QStringList{"off DUMMY1", "on DUMMY1"};
        QTest::newRow("last projector switched off and on again") << QStringList{"off DUMMY2", "on DUMMY2"};
        QTest::newRow("projector made primary and back") << QStringList{"primary DUMMY1", "primary DUMMY0"};
        // The projector goes while another show is open; the saved one is
        // opened without it, and it comes back.
        QTest::newRow("show opened with a projector missing")
            << QStringList{"save", "new", "off DUMMY1", "open", "on DUMMY1"};
    }

    void outputsKeepTheirDisplays()
    {
        QFETCH(QStringList, steps);
        Venue venue;
        openVenue(venue, {kWide, kSmall});
        if (QTest::currentTestFailed())
            return;
        chooseFullScreenMode(venue);
        if (QTest::currentTestFailed())
            return;
        addOutput(venue);
        if (QTest::currentTestFailed())
            return;
        const QString mainName = venue.outputs()->output(0)->name();
        const QString otherName = venue.outputs()->output(1)->name();
        QCOMPARE(mainName, QStringLiteral("Main Projector"));
        venue.home.insert(mainName, kSmall);
        venue.home.insert(otherName, kWide);

        // Each output's display chosen in the destination box, and a
        // picture of its own colour that fills it.
        const QColor colours[] = {QColor(220, 40, 40), QColor(40, 180, 60)};
        for (int row = 0; row < 2; ++row) {
            placeOutput(venue, row, venue.home.value(venue.outputs()->output(row)->name()));
            if (QTest::currentTestFailed())
                return;
            paintOutput(venue, row, colours[row]);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(venue.problems().isEmpty(), qPrintable(venue.problems()), kTimeoutMs);

        runSteps(venue, steps);
        if (QTest::currentTestFailed())
            return;
        finishVenue(venue, QString());
    }

    // A new show on the usual rig: the program puts "Main Projector" on the
    // first projector itself and the operator leaves it there; two more
    // outputs are placed on the other two projectors, then Full Screen Mode.
    // The projectors are switched off and on, one by one and in pairs, and
    // come back in either order. The output the program placed keeps its
    // projector as the operator's do, and none takes another's when its own
    // has gone.
    void placedByTheProgramKeepsItsDisplay_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("each projector switched off and on again")
            << QStringList{"off DUMMY1", "on DUMMY1", "off DUMMY2", "on DUMMY2", "off DUMMY3", "on DUMMY3"};
        QTest::newRow("first and second, the first back while the second is off")
            << QStringList{"off DUMMY1", "off DUMMY2", "on DUMMY1", "on DUMMY2"};
        QTest::newRow("second and first, the second back while the first is off")
            << QStringList{"off DUMMY2", "off DUMMY1", "on DUMMY2", "on DUMMY1"};
        QTest::newRow("first and third, the third back while the first is off")
            << QStringList{"off DUMMY1", "off DUMMY3", "on DUMMY3", "on DUMMY1"};
        QTest::newRow("second and third") << QStringList{"off DUMMY2", "off DUMMY3", "on DUMMY2", "on DUMMY3"};
        QTest::newRow("third and second, the third back while the second is off")
            << QStringList{"off DUMMY3", "off DUMMY2", "on DUMMY3", "on DUMMY2"};
    }

    void placedByTheProgramKeepsItsDisplay()
    {
        QFETCH(QStringList, steps);
        Venue venue;
        const QVector<Monitor> projectors = sameProjectors();
        openVenue(venue, projectors);
        if (QTest::currentTestFailed())
            return;

        // The program put the first output on a projector of its own accord
        // (the first the window system lists), and the Output tab says so.
        Output *first = venue.outputs()->output(0);
        QCOMPARE(first->name(), QStringLiteral("Main Projector"));
        QVERIFY(!first->manuallySetup());
        const OutputScreen *given = first->screen();
        QVERIFY(given && given->display());
        const Monitor firstHome = venue.projector(given->display()->connector());
        QVERIFY2(!firstHome.output.isEmpty(), qPrintable(given->display()->connector()));
        clickRow(venue.window->outputWidget()->outputList->listView(), venue.outputs()->index(0));
        QTRY_COMPARE_WITH_TIMEOUT(venue.outputs()->selectedRow(), 0, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(venue.window->outputWidget()->outputComboBox->currentText(), given->display()->name(), kTimeoutMs);
        venue.home.insert(first->name(), firstHome);

        // Two more, each placed on one of the other projectors.
        QVector<Monitor> others;
        for (const Monitor &monitor : projectors)
            if (monitor.output != firstHome.output)
                others.append(monitor);
        for (int row = 1; row <= 2; ++row) {
            addOutput(venue);
            if (QTest::currentTestFailed())
                return;
            placeOutput(venue, row, others.at(row - 1));
            if (QTest::currentTestFailed())
                return;
            venue.home.insert(venue.outputs()->output(row)->name(), others.at(row - 1));
        }
        const QColor colours[] = {QColor(220, 40, 40), QColor(40, 180, 60), QColor(40, 80, 220)};
        for (int row = 0; row < 3; ++row)
            paintOutput(venue, row, colours[row]);
        chooseFullScreenMode(venue);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(venue.problems().isEmpty(), qPrintable(venue.problems()), kTimeoutMs);

        runSteps(venue, steps);
        if (QTest::currentTestFailed())
            return;
        // It is still the program's choice, not the operator's.
        QVERIFY(!first->manuallySetup());
        finishVenue(venue, QStringLiteral("automatic_"));
    }
};

KORVALITE_TEST_MAIN(TestVenueDisplays)
#include "tst_venuedisplays.moc"
