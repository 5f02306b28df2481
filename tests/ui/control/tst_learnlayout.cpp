// Learn mode in the main window, switched from the Controls menu as a user
// does: the surface panel's controls stay where the pointer was aimed, a
// click on one learns that one, and when the mode ends the surface list
// shows its rows without the learn overlays.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/slider.h"
#include "ui/inspector/surfacedelegate.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <memory>

namespace {

// What the display shows of a widget, read back from the screen.
QImage onScreen(QWidget *widget)
{
    // grabWindow on window 0 takes a piece of the whole screen, so the widget's corner is first
    // turned into global coordinates. Whatever really lies on the display at that spot is
    // captured, stale pixels included, which a fresh drawing would hide.
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The widget drawn afresh in its present state.
QImage drawnNow(QWidget *widget)
{
    // Renders through the widget's own painting, whatever the display shows. Both helpers convert
    // to RGB32 because images of different formats do not compare equal even when they look the
    // same.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // The filter sees events before the widget does. Create the counter before the action whose
    // repaint is to be counted, since earlier paints are not seen.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget; returning true would swallow the
        // paint and leave the widget undrawn.
        return false;
    }
    int paints = 0;
};


// A one-second clip made by the ffmpeg tool.
QString writeClip(const QString &path)
{
    QProcess process;
    // The source is ffmpeg's generated test pattern, 25 frames of 320x240 for one second, so no
    // sample file is needed. The -y flag overwrites an existing file instead of asking, which
    // would hang the wait below.
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1", "-c:v",
            "mpeg4", "-pix_fmt", "yuv420p", path});
    // waitForFinished also fails when the tool cannot be started. That, a timeout or a non-zero
    // exit code gives an empty string, which the caller has to check before importing.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return path;
}

// Brings the side panel's tab of that name to the front with a click.
bool showTab(MainWindow &window, const QString &text)
{
    auto *tabs = window.findChild<TabWidget *>(QStringLiteral("leftWidget"));
    const QStackedWidget *pages = tabs ? tabs->findChild<QStackedWidget *>() : nullptr;
    for (QToolButton *button : tabs ? tabs->findChildren<QToolButton *>() : QList<QToolButton *>()) {
        // A button inside the pages may carry the same text as a tab, so those under the stacked
        // widget are passed over. The first match is clicked; with no tab widget or no match the
        // result is false.
        if (button->text() == text && !(pages && pages->isAncestorOf(button))) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Where each shown widget of a panel sits in the window, but for those of
// the rows learn mode shows.
QMap<QString, QRect> placesOf(QWidget *panel, QWidget *window, const QList<QWidget *> &learnRows)
{
    QMap<QString, QRect> places;
    const QList<QWidget *> widgets = panel->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Places are keyed by object name, so unnamed widgets cannot be tracked, and Qt's own
        // helper widgets, named with the qt_ prefix, are left out. If two shown widgets share a
        // name, the one found later replaces the earlier entry.
        if (!widget->isVisible() || widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // A learn row is skipped along with everything inside it, since its appearing and
        // disappearing is expected and must not count as movement.
        if (std::any_of(learnRows.cbegin(), learnRows.cend(),
                [widget](QWidget *row) { return row == widget || row->isAncestorOf(widget); }))
            continue;
        // Window coordinates make a shift of any parent between the widget and the window show up
        // too, which the widget's own position in its parent would miss.
        places.insert(widget->objectName(), QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
    }
    return places;
}

// The widgets whose place changed, and where they went.
QStringList moved(const QMap<QString, QRect> &before, const QMap<QString, QRect> &after)
{
    QStringList moved;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // A name missing afterwards yields a default QRect, so a widget that was hidden or removed
        // is reported as gone to 0,0 0x0. Widgets that appear only in the second map are not
        // reported.
        const QRect now = after.value(it.key());
        if (now != it.value())
            moved << QStringLiteral("%1 from %2,%3 %4x%5 to %6,%7 %8x%9")
                         .arg(it.key())
                         .arg(it.value().x()).arg(it.value().y()).arg(it.value().width()).arg(it.value().height())
                         .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height());
    }
    return moved;
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each data row, and pairs a
// test with the slot of the same name ending in _data. The helper in the plain private section is
// not a slot, so it is not run as a test.
class TestLearnLayout : public QObject
{
    Q_OBJECT

private:
    void frame(Document &document)
    {
        // One pass by hand, in this order: the devices are triggered, then the learned channel is
        // processed, then pending values are applied. The keyboard row repeats it while polling
        // for its mapping.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        MappingManager::instance()->processLearnedChannel();
        document.mappingTable()->applyPendingValues();
    }

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init()
    {
        // Stored settings would carry over from one row to the next and could change how the
        // window is laid out, so each row starts without them.
        QSettings().clear();
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
        QVERIFY(m_keyboard->start());
    }

    void cleanup()
    {
        // A failed check returns from the test at once, possibly with learn mode still on. The
        // mode is shared by the whole process, so it is switched off here before the next row
        // begins.
        MappingManager::instance()->setEditionMode(0);
        m_keyboard.reset();
    }

    void learnModeLeavesThePanelWhereItIs_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("mode");
        // The number is the value expected in the edition mode variable once the entry is clicked;
        // 2 also selects the key press step of the test. The row name ends up in the screenshot
        // names, as in learnmode-panel-MIDI.
        QTest::newRow("keyboard") << "Edit &Keyboard Controls" << 2;
        QTest::newRow("MIDI") << "Edit &MIDI Controls" << 1;
    }

    void learnModeLeavesThePanelWhereItIs()
    {
        QFETCH(QString, entry);
        QFETCH(int, mode);
        MainWindow window;
        Document &document = *window.document();
        insertSurface(document, new Quad, QStringLiteral("Quad 1"));
        auto *panel = window.findChild<SurfaceWidget *>();
        QVERIFY(panel);
        SurfaceListView *list = panel->surfaceListView;
        // The quad is picked before the window shows: the panel is laid out
        // for it from the start.
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        window.setGeometry(0, 0, 1280, 800);
        showAndActivate(&window);
        Slider *opacity = panel->opacitySlider;
        // The slider must have its control nodes before the first of them is taken below; front()
        // on an empty container is undefined.
        QTRY_VERIFY_WITH_TIMEOUT(opacity->isVisible() && !opacity->controlNodes().empty(), 60000);
        QWidget *target = panel->controlsDestinationWidget;
        // The destination row has to start hidden. Its appearance is what could push the controls
        // down, so a row already shown would make the later comparison prove nothing.
        QVERIFY(!target->isVisible());
        // Both the aim and the rectangle are recorded before the switch, in window coordinates,
        // and are not recomputed afterwards. That is what ties the later click to the old
        // position.
        const QPoint aimed = opacity->mapTo(&window, opacity->rect().center());
        const QRect placed(opacity->mapTo(&window, QPoint(0, 0)), opacity->size());
        MappableControlNode *node = opacity->controlNodes().front();

        // What the list shows on the display is what it draws.
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(list->viewport()) == drawnNow(list->viewport()), 60000);
        // This is the reference for the list without overlays. It is compared with the screen
        // during learn mode and with a fresh drawing after it.
        const QImage plain = drawnNow(list->viewport());

        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), entry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, mode);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), 60000);
        QCOMPARE(panel->label->text(), QStringLiteral("Controls target:"));
        // Showing the row posts layout requests; they have to be handled before the slider's
        // rectangle is read, or a shift could go unnoticed.
        QApplication::processEvents();
        QCOMPARE(QRect(opacity->mapTo(&window, QPoint(0, 0)), opacity->size()), placed);

        // The click aimed before the switch learns the control it was aimed at.
        QWidget *under = window.childAt(aimed);
        // childAt finds whatever now lies under the old aim, which may be a child of the slider.
        // Clicking that widget, with the point mapped into it, lets a control that slid into the
        // spot take the click, and the node comparison then fails.
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(&window, aimed));
        QCOMPARE(MappingManager::instance()->selectedNodes(), std::vector<MappableControlNode *>{node});
        // In learn mode the rows carry their overlays.
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(list->viewport()) != plain, 60000);
        TestArtifacts::saveScreen(QStringLiteral("learnmode-panel-%1").arg(QString::fromLatin1(QTest::currentDataTag())));

        // Only the keyboard row goes on to learn an actual channel. The key is sent to the native
        // window rather than to a widget, and each poll runs a frame before looking for the node's
        // mapping.
        if (mode == 2) {
            QTest::keyClick(window.windowHandle(), 'k');
            QTRY_VERIFY_WITH_TIMEOUT((frame(document), document.mappingTable()->findMapping(node, ControlDeviceKey)),
                60000);
        }

        // The mode ends: the list shows its rows as they are drawn now.
        PaintCounter paints(list->viewport());
        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), entry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, 0);
        // The wait for a paint must come before drawnNow is called again, because grabbing the
        // viewport sends it a paint event that the counter would count as well.
        QTRY_VERIFY_WITH_TIMEOUT(paints.paints > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(list->viewport()) == drawnNow(list->viewport()), 60000);
        // The screen matching the present drawing is not enough, as both could still carry
        // overlays. Comparing with the earlier picture shows the rows are back as they were, in
        // the keyboard row even with a key learned.
        QCOMPARE(drawnNow(list->viewport()), plain);
        QVERIFY(!target->isVisible());
        QCOMPARE(QRect(opacity->mapTo(&window, QPoint(0, 0)), opacity->size()), placed);
        TestArtifacts::saveScreen(QStringLiteral("learnmode-ended-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    // The media panel with a clip picked and the fixture panel with a
    // fixture picked: switching learn mode on and off moves none of their
    // controls, a click aimed at a slider before the switch learns that
    // slider, and the row's caption shows whole.
    void learnModeLeavesTheMediaAndFixturePanelsWhereTheyAre_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("media") << "media";
        QTest::newRow("fixture") << "fixture";
    }

    void learnModeLeavesTheMediaAndFixturePanelsWhereTheyAre()
    {
        QFETCH(QString, panel);
        const QString entry = QStringLiteral("Edit &MIDI Controls");
        MainWindow window;
        Document &document = *window.document();
        window.setGeometry(0, 0, 1280, 800);
        showAndActivate(&window);
        // Each branch below fills these four, and the shared checks after it use nothing else of
        // the panel. The first entry of learnRows must be the row that holds the caption.
        QWidget *shown = nullptr;
        Slider *slider = nullptr;
        QList<QWidget *> learnRows;
        QLabel *caption = nullptr;
        QTemporaryDir folder;
        std::unique_ptr<FixtureDefinition> definition;
        if (panel == QLatin1String("media")) {
            const QString path = writeClip(folder.filePath(QStringLiteral("clip.mp4")));
            QVERIFY(!path.isEmpty());
            KVVisual *visual = document.mediaModel()->importVisual(path);
            QVERIFY(visual);
            QVERIFY(showTab(window, QStringLiteral("Media")));
            MediaWidget *media = window.mediaWidget();
            MediaListWidget *list = media->mediaListWidget;
            const int row = list->rowOfVisual(visual->id());
            QVERIFY(row >= 0);
            // The row is scrolled into view first, since visualRect is in viewport coordinates and
            // a click outside the viewport would miss it.
            list->scrollTo(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                list->visualRect(list->model()->index(row, 0)).center() + QPoint(40, 0));
            QTRY_COMPARE_WITH_TIMEOUT(media->mediaStackedWidget->currentWidget()->objectName(), QStringLiteral("moviePage"), 60000);
            shown = media;
            slider = media->speedSlider;
            learnRows = {media->controlsDestinationWidget, media->previousNextMediaWidget};
            caption = media->label;
        } else {
            definition = std::make_unique<FixtureDefinition>();
            definition->setWidth(4);
            definition->setHeight(1);
            // Four cells in one row, three channels apart: x = 0, 1, 2, 3 get channels 0, 3, 6 and
            // 9.
            for (int x = 0; x < 4; ++x)
                definition->setChannel(x, 0, x * 3);
            auto *fixture = new Fixture(definition.get(), 0, 0, 0, 1);
            insertSurface(document, fixture, QStringLiteral("Fixture 1"));
            QVERIFY(showTab(window, QStringLiteral("Fixture")));
            FixtureWidget *fixtures = window.fixtureWidget();
            QAbstractItemView *list = fixtures->surfaceListView;
            QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() == 1, 60000);
            const QModelIndex index = list->model()->index(0, 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
            shown = fixtures;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    // The search runs anew at each poll, because sliders may be shown or given
                    // their nodes only after the click is handled. The first one that is visible
                    // and has nodes is kept for the checks below.
                    for (Slider *s : fixtures->findChildren<Slider *>())
                        if (s->isVisible() && !s->controlNodes().empty()) {
                            slider = s;
                            return true;
                        }
                    return false;
                }(),
                60000);
            learnRows = {fixtures->controlsDestinationFixtureWidget};
            caption = fixtures->controlsDestinationFixtureWidget->findChild<QLabel *>();
        }
        QVERIFY(slider && caption);
        QTRY_VERIFY_WITH_TIMEOUT(slider->isVisible() && !slider->controlNodes().empty(), 60000);
        // Handling one layout request can post another for a nested layout, so several passes are
        // made before positions are read.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // Scrolled to where the pointer reaches it, as on a short screen.
        QScrollArea *area = nullptr;
        // Climbs to the nearest enclosing scroll area; area stays null when the slider has none,
        // and the step below then just waits.
        for (QWidget *up = slider->parentWidget(); up && !area; up = up->parentWidget())
            area = qobject_cast<QScrollArea *>(up);
        // Each poll scrolls, handles the events this causes, and then tests whether the slider's
        // centre is inside the window. The scrolling has to be finished before the places are
        // recorded, or it would itself count as movement.
        QTRY_VERIFY_WITH_TIMEOUT(
            (area ? area->ensureWidgetVisible(slider) : void(), QApplication::processEvents(),
                window.rect().contains(slider->mapTo(&window, slider->rect().center()))),
            60000);
        MappableControlNode *node = slider->controlNodes().front();
        const QPoint aimed = slider->mapTo(&window, slider->rect().center());
        QVERIFY2(window.rect().contains(aimed), qPrintable(QStringLiteral("%1,%2 in %3x%4").arg(aimed.x()).arg(aimed.y()).arg(window.width()).arg(window.height())));
        const QMap<QString, QRect> before = placesOf(shown, &window, learnRows);
        // placesOf leaves out hidden and unnamed widgets. Without this check a slider dropped that
        // way would be missing from the comparison and the test would pass without looking at it.
        QVERIFY(before.contains(slider->objectName()));

        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), entry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, 1);
        QTRY_VERIFY_WITH_TIMEOUT(learnRows.front()->isVisible() && caption->isVisible(), 60000);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const QStringList movedOn = moved(before, placesOf(shown, &window, learnRows));
        QVERIFY2(movedOn.isEmpty(), qPrintable(movedOn.join(QLatin1Char('\n'))));
        QCOMPARE(caption->text(), QStringLiteral("Controls target:"));
        // A label narrower than its size hint cuts its text, though text() still returns the whole
        // string.
        QVERIFY2(caption->width() >= caption->sizeHint().width(),
            qPrintable(QStringLiteral("the caption has %1 px of the %2 it needs").arg(caption->width()).arg(caption->sizeHint().width())));
        // Nothing of the row lies over the caption or past the row's end.
        QWidget *row = learnRows.front();
        // Only direct children are taken because geometry() is relative to the parent, and just
        // for these is that the row itself. Parts that merely touch do not intersect: one covering
        // x 0 to 99 and a neighbour starting at 100 pass.
        for (QWidget *part : row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!part->isVisible())
                continue;
            QVERIFY2(row->rect().contains(part->geometry()), qPrintable(part->objectName() + QStringLiteral(" runs past the row")));
            QVERIFY2(part == caption || !part->geometry().intersects(caption->geometry()),
                qPrintable([&] {
                    QStringList parts;
                    for (QWidget *w : row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                        parts << QStringLiteral("%1 %2+%3 min %4 hint %5").arg(w->objectName()).arg(w->x()).arg(w->width())
                                     .arg(w->minimumSizeHint().width()).arg(w->sizeHint().width());
                    return parts.join(QStringLiteral("; ")) + QStringLiteral(" in %1 spacing %2").arg(row->width()).arg(row->layout()->spacing());
                }()));
        }
        TestArtifacts::saveScreen(QStringLiteral("learnmode-%1-panel").arg(panel));

        QWidget *under = window.childAt(aimed);
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(&window, aimed));
        QCOMPARE(MappingManager::instance()->selectedNodes(), std::vector<MappableControlNode *>{node});

        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), entry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!caption->isVisible(), 60000);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // Compared with the places from before learn mode, not with those during it, so a shift
        // that only happens on leaving the mode is found too.
        const QStringList movedOff = moved(before, placesOf(shown, &window, learnRows));
        QVERIFY2(movedOff.isEmpty(), qPrintable(movedOff.join(QLatin1Char('\n'))));
        document.mappingTable()->clear();
    }

private:
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
};

// The class with Q_OBJECT is defined in this source file, so the generated moc file has to be
// included after it; without that the meta-object code would be missing.
KORVALITE_TEST_MAIN(TestLearnLayout)
#include "tst_learnlayout.moc"
