// A lighting desk drives the real window through the virtual DMX input: the
// router the window owns takes its settings at start-up and its commands
// reach the media panel, the master tab, the output actions and the document.
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/devices/controldevicekind.h"
#include "dmx/dmxdevice.h"
#include "dmx/dmxrouter.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/movieplayer.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/plaindmxinput.h"
#include "tests/support/testmain.h"
#include "tests/support/screenshots.h"
#include "ui/control/slider.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QDir>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// A movie of the test's own length that decodes nothing: the transport moves
// its timeline only.
class TestMovie : public MoviePlayer
{
public:
    explicit TestMovie(double duration) : MoviePlayer("/media/desk.mov", "TestPlayer")
    {
        m_fpsAttribute->setValue(25.0);
        m_codecNameAttribute->setValue("mpeg4");
        widthAttribute()->setValue(64);
        heightAttribute()->setValue(48);
        setDuration(duration);
        setLoopRange(0.0, duration);
    }
    double currentMediaTime() const override { return position(); }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override {}
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// What the application has made before its window: the virtual input "Dmx
// Input", open, pointed at the desk.
struct Rig {
    PlainDmxInput desk;
    VirtualDmxInputDevice input{"Dmx Input"};

    Rig()
    {
        input.open();
        input.start();
        input.setAliasedDevice(&desk);
    }
    ~Rig() { input.close(); }
};

void showAndWait(MainWindow &window)
{
    window.setGeometry(40, 40, 1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

Slider *fadeSlider(const MainWindow &window)
{
    return window.findChild<Slider *>(QStringLiteral("fadeToBlackSlider"));
}

int addQuad(Document &document, const QString &name, const QRectF &r)
{
    auto *quad = new Quad(QString());
    quad->setPositions(QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()}));
    quad->setPosition(quad->center(false));
    return insertSurface(document, quad, name);
}

void storePreset(Document &document, const QString &name)
{
    Preset preset = document.createPreset();
    preset.name = name;
    PresetModel *model = document.presetModel();
    const int row = model->rowCount();
    model->beginPresetInsertion(row);
    model->insertPreset(row, preset);
    model->endPresetInsertion();
}

using TestArtifacts::saveScreen;

} // namespace

class TestDmxRouterWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().clear(); }

    // With "dmxFixtureActive" the window's router hears the desk: the
    // command channels move the master fade, the background highlight, the
    // transport buttons, assign media to the selected surfaces as one
    // undoable step, and recall a preset without one.
    void deskDrivesTheWindow()
    {
        QSettings().setValue(QStringLiteral("dmxFixtureActive"), true);
        Rig rig;
        MainWindow window;
        showAndWait(window);
        DmxRouter *router = window.dmxRouter();
        QVERIFY(router);
        QVERIFY(router->isActive());
        QCOMPARE(router->sniffedDevices(), std::vector<DmxDevice *>{&rig.input});

        Document *document = window.document();
        const int a = addQuad(*document, QStringLiteral("A"), QRectF(0.1, 0.1, 0.3, 0.3));
        const int b = addQuad(*document, QStringLiteral("B"), QRectF(0.5, 0.5, 0.3, 0.3));
        document->selectionModel()->select(document->index(a, 0), QItemSelectionModel::Select);
        document->selectionModel()->select(document->index(b, 0), QItemSelectionModel::Select);
        storePreset(*document, QStringLiteral("two quads"));
        addQuad(*document, QStringLiteral("C"), QRectF(0.2, 0.6, 0.2, 0.2));

        // Master fade, channel 1.
        Slider *fade = fadeSlider(window);
        QVERIFY(fade);
        rig.desk.receive(1, 0);
        QCOMPARE(fade->doubleValue(), 0.0);
        rig.desk.receive(1, 255);
        QCOMPARE(fade->doubleValue(), 1.0);

        // Background highlight, channel 2: the action and the scene follow.
        QAction *highlight = actionWithText(window, QStringLiteral("Highlight &Background"));
        QVERIFY(highlight);
        rig.desk.receive(2, 255);
        QVERIFY(highlight->isChecked());
        QVERIFY(window.positionScene()->highlightBackground());
        rig.desk.receive(2, 0);
        QVERIFY(!highlight->isChecked());
        QVERIFY(!window.positionScene()->highlightBackground());
        QCOMPARE(document->undoStack()->count(), 0);

        // The transport acts on the media panel's current media, a movie of
        // ten seconds: play and pause on channel 5, looping on channel 7,
        // the scrub halves on channels 8 and 9, rewind on channel 6. The
        // edits are undoable, as the panel's buttons make them.
        auto source = std::make_shared<TestMovie>(10.0);
        auto *movie = new KVVisual(source);
        movie->setName(QStringLiteral("Desk movie"));
        document->mediaModel()->addVisual(movie);
        MediaWidget *media = window.mediaWidget();
        media->activateVisual(movie->id());
        QCOMPARE(media->currentVisual(), movie);
        const int before = document->undoStack()->count();

        rig.desk.receive(5, 255);
        QVERIFY(movie->isPlaying());
        QVERIFY(media->playForwardToolButton->isChecked());
        rig.desk.receive(5, 0);
        QVERIFY(!movie->isPlaying());
        QVERIFY(media->pauseToolButton->isChecked());

        rig.desk.receive(7, 0);
        QCOMPARE(movie->loopingMode(), MediaWithTimeline::PlayOnce);
        QVERIFY(media->playOnceToolButton->isChecked());
        QVERIFY(!media->loopToolButton->isChecked());
        rig.desk.receive(7, 255);
        QCOMPARE(movie->loopingMode(), MediaWithTimeline::Loop);
        QVERIFY(media->loopToolButton->isChecked());
        // Edits of one kind in a row merge into one step.
        QCOMPARE(document->undoStack()->count(), before + 2);
        QCOMPARE(document->undoStack()->text(before), QStringLiteral("Play/pause movie"));
        QCOMPARE(document->undoStack()->text(before + 1), QStringLiteral("Change movie looping mode"));

        // Coarse 128 of 255, then fine 255: a fraction of the duration (the
        // position slider's range ends a hair past it).
        rig.desk.receive(8, 128);
        QVERIFY(std::abs(source->position() - 10.0 * 128.0 / 255.0) < 1e-6);
        rig.desk.receive(9, 255);
        QVERIFY(std::abs(source->position() - 10.0 * (128.0 / 255.0 + 1.0 / 255.0)) < 1e-6);
        rig.desk.receive(6, 0);
        QVERIFY(source->position() > 5.0);
        rig.desk.receive(6, 255);
        QCOMPARE(source->position(), 0.0);
        const int steps = document->undoStack()->count();

        // Media, channel 4: the media at that position of the list goes to
        // the two selected quads, in one step.
        MediaListWidget *list = media->mediaListWidget;
        QVERIFY(list->visibleCount() >= 2);
        int position = 0;
        int visualId = -1;
        for (; position < list->visibleCount(); ++position) {
            const QModelIndex row = list->model()->index(list->rowOfVisibleIndex(position), 0);
            visualId = row.data(MediaListWidget::MediaIdRole).toInt();
            if (visualId != document->surfaceAt(a)->visualId())
                break;
        }
        QVERIFY(position < list->visibleCount());
        rig.desk.receive(4, position);
        QCOMPARE(document->surfaceAt(a)->visualId(), visualId);
        QCOMPARE(document->surfaceAt(b)->visualId(), visualId);
        QCOMPARE(document->undoStack()->count(), steps + 1);
        QCOMPARE(document->undoStack()->text(steps), QStringLiteral("Change surface media"));
        saveScreen(QStringLiteral("ui_mainwindow_dmxrouter_desk.png"));

        // Preset, channel 10: value 0 recalls nothing, value 1 the first
        // preset, with the document's rows as they were stored and no step.
        rig.desk.receive(10, 0);
        QCOMPARE(document->rowCount(), 3);
        rig.desk.receive(10, 1);
        QCOMPARE(document->rowCount(), 2);
        QCOMPARE(document->undoStack()->count(), steps + 1);
        rig.desk.receive(10, 2);
        QCOMPARE(document->rowCount(), 2);
    }

    void settingsAtStartUp_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("startChannel");
        QTest::addColumn<int>("lastLayer");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<int>("fadeChannel");
        QTest::addColumn<bool>("heard");

        QTest::newRow("inactive") << false << 1 << 0 << false << 1 << false;
        QTest::newRow("active from channel 1") << true << 1 << 0 << false << 1 << true;
        QTest::newRow("start 100, fade on 100") << true << 100 << 3 << true << 100 << true;
        QTest::newRow("start 100, channel 1 unheard") << true << 100 << 0 << false << 1 << false;
    }

    // The four router keys are applied when the window reads its settings.
    void settingsAtStartUp()
    {
        QFETCH(bool, active);
        QFETCH(int, startChannel);
        QFETCH(int, lastLayer);
        QFETCH(bool, advanced);
        QFETCH(int, fadeChannel);
        QFETCH(bool, heard);

        QSettings settings;
        settings.setValue(QStringLiteral("dmxFixtureActive"), active);
        settings.setValue(QStringLiteral("dmxStartChannel"), startChannel);
        settings.setValue(QStringLiteral("dmxLastLayer"), lastLayer);
        settings.setValue(QStringLiteral("dmxAdvancedFixture"), advanced);
        Rig rig;
        MainWindow window;
        DmxRouter *router = window.dmxRouter();
        QCOMPARE(router->isActive(), active);
        QCOMPARE(router->startChannel(), startChannel);
        QCOMPARE(router->lastLayer(), lastLayer);
        QCOMPARE(router->advancedFixture(), advanced);

        Slider *fade = fadeSlider(window);
        const double before = fade->doubleValue();
        const int value = before == 1.0 ? 0 : 255;
        rig.desk.receive(fadeChannel, value);
        QCOMPARE(fade->doubleValue(), heard ? value / 255.0 : before);
    }
};

KORVALITE_TEST_MAIN(TestDmxRouterWindow)
#include "tst_dmxrouter.moc"
