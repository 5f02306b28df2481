/*
 * Exercises the undoable commands that change surfaces, visuals, media inputs and fixture sliders,
 * and checks what they record, announce, merge, log and restore. Small probe commands derived from
 * the shared templates give tests an observable setter or a chosen id, and two in-memory media
 * sources let visuals work without real files. Each test function builds its own Document, pushes
 * commands directly or through the document's slots, then compares the undo stack, the values and
 * the signals after undo and redo. Merging depends on elapsed time, so tests about it create a
 * ManualClock and advance it by hand; a gap of 200 ms still merges and 201 ms does not. Spies,
 * recorders and log captures are created after the setup, so that they hold what the tested steps
 * cause and not the insertions.
 */
#include "core/log.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "media/mediatimeline.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"
#include "undo/appearancecommands.h"
#include "undo/changevaluecommand.h"
#include "undo/parametercommands.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes the row before the surface, while insertSurface takes it last. Callers pass a surface
// fresh from new and do not delete it, except after taking it out again with _removeSurface.
void insert(Document &document, int row, Surface *surface, const QString &name)
{
    insertSurface(document, surface, name, row);
}

// Rows are counted from 0, so this expects a document without surfaces; a count of 3 gives q0, q1
// and q2 at rows 0, 1 and 2.
void fillQuads(Document &document, int count)
{
    for (int row = 0; row < count; ++row)
        insert(document, row, new Quad, QStringLiteral("q%1").arg(row));
}

// Keeps one message type, so the LogMsg lines written for skipped rows do not get into exact
// comparisons of the command log.
QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// Takes the flags of the whole list and not just of the edited row, so comparing two snapshots
// also shows a change that reached a wrong row.
QVector<bool> visibility(const Document &document)
{
    QVector<bool> flags;
    for (const Surface *surface : document.surfaces())
        flags.append(surface->isVisible());
    return flags;
}

// A value read by value and set through a virtual setter, announced by the
// item model only (no change signal of its own).
class RotationProbeCommand : public ChangeValueCommand<Document, double, Surface>
{
public:
    // The template reads the old value through the getter while the command is being built, so the
    // surface must already be in its starting state here. No announcer is chosen, which leaves the
    // item model as the one to report the change.
    RotationProbeCommand(Document *document, int row, double rotation)
        : ChangeValueCommand<Document, double, Surface>(document, row, rotation, &Surface::rotation,
            &Surface::setRotation)
    {
    }
    // QUndoStack offers two commands for merging just when their ids are equal and not -1, so a
    // fixed id makes successive rotation probes candidates.
    int id() const override { return 4242; }
};

// The input points of polygon surfaces only.
class PolygonUvsProbeCommand : public ChangeValueCommand<Document, QPolygonF, K4::Polygon>
{
public:
    PolygonUvsProbeCommand(Document *document, int row, const QPolygonF &uvs)
        : ChangeValueCommand<Document, QPolygonF, K4::Polygon>(document, row, uvs, &K4::Polygon::polygonUvs,
            &K4::Polygon::setUvsLinked)
    {
        // Selects the announcement of the UvX field. Tests that expect a UvX spy to stay at zero
        // depend on it: without it the spy would be silent whether or not the row was skipped.
        m_announce = &ValueCommandSupport::announceField<SurfaceField::UvX>;
    }
    // Differs from the rotation probe's id, so a rotation followed at once by a change of points
    // remains two steps.
    int id() const override { return 4343; }
};

// Another class with the visible command's id: the two must never merge.
class VisibleTwinCommand : public ChangeValueCommand<Document, bool, Surface>
{
public:
    VisibleTwinCommand(Document *document, int row, bool visible)
        : ChangeValueCommand<Document, bool, Surface>(document, row, visible, &Surface::isVisible,
            &Surface::setVisible)
    {
    }
    // Equal ids mean QUndoStack does ask for a merge, so the refusal has to come from the
    // command's own check of its class.
    int id() const override { return 66692; }
};

// The visual parameter template with a setter that records what it is asked
// to do, so that its merging can be watched without any media behind it.
struct SetterCalls {
    // Pairs of visual id and value, in the order the setter was called. Commands keep a plain
    // pointer to this object, so it must still exist whenever one of them is redone or undone.
    QVector<QPair<int, int>> calls;
};

class VisualProbeCommand : public ChangeVisualParamCommand<int>
{
public:
    // KVVisual::type serves as the getter because a record alone can set it: a visual added with
    // type 1 gives an old value of 1. The setter only records, so the visual itself stays
    // unchanged and a later probe on it reads the same old value. The default id equals that of
    // the speed command.
    VisualProbeCommand(Document *document, const KVVisual *visual, int value, SetterCalls *calls, int id = 71001)
        : ChangeVisualParamCommand<int>(document, visual, value, &KVVisual::type,
            [calls](Document &, int visualId, const int &v) { calls->calls.append(qMakePair(visualId, v)); },
            nullptr)
        , m_id(id)
    {
    }
    int id() const override { return m_id; }

private:
    int m_id;
};

// Inherits the id and the behaviour unchanged, leaving the class as the one difference. If a merge
// with the base probe is refused, the class must be the reason.
class OtherVisualProbeCommand : public VisualProbeCommand
{
public:
    using VisualProbeCommand::VisualProbeCommand;
};

// Adds a visual without attaching a source. The type matters beyond the record, since the probe
// commands read it back as their old value.
KVVisual *addVisual(Document &document, int id, int type)
{
    VisualRecord record;
    record.id = id;
    record.type = type;
    record.name = QStringLiteral("v%1").arg(id);
    record.url = QStringLiteral("/nonexistent/v%1.png").arg(id);
    return document.mediaModel()->addVisualFromRecord(record);
}

} // namespace

namespace {

// A movie player without a file: the timeline's attributes over ten seconds,
// applying what an editor sets in them as a player does.
class TestMovieSource : public MediaSource, public MediaWithTimeline
{
public:
    // These ten seconds are the numbers the tests count on: the loop end starts at 10, and a
    // requested loop start of 12 is clamped to 10.
    TestMovieSource() : MediaSource("clip", "/media/clip.mov", VisualMedia, "TestPlayer")
    {
        addTimelineAttributes(*this);
        setDuration(10.0);
        setLoopRange(0.0, 10.0);
    }

    KorBitmap *thumbnail() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    // No clock runs behind this source, so the media time is simply the position held by the
    // timeline.
    double currentMediaTime() const override { return position(); }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override {}
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}
    // Hands the changed keys to the timeline, which links an attribute such as SPEED to the
    // playback value it governs. A media input edit relies on this path to show up in speed() and
    // in the playback signals.
    void onAttributesChanged(const std::vector<std::string> &keys) override { applyTimelineAttributes(keys); }

protected:
    // Opening and activating report success without looking at the path, so the missing file does
    // not count as a failure.
    bool open() override { return true; }
    bool activate() override { return true; }
    void deactivate() override {}
    void close() override {}
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// A still image's source: none of the movie values.
class TestStillSource : public MediaSource
{
public:
    // Derives from MediaSource alone and adds no timeline attributes, which is what makes the
    // movie parameters inapplicable to a visual that uses it.
    TestStillSource() : MediaSource("still", "/media/still.png", VisualMedia, "TestPlayer") {}

    KorBitmap *thumbnail() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    bool open() override { return true; }
    bool activate() override { return true; }
    void deactivate() override {}
    void close() override {}
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// A movie visual (its file is missing) with a test player attached.
KVVisual *addMovie(Document &document, int id, std::shared_ptr<TestMovieSource> source = nullptr)
{
    VisualRecord record;
    record.id = id;
    // The movies in these tests are records of type 0; the still image in
    // movieParametersOnMoviesOnly uses 1 and is not reported as a movie.
    record.type = 0;
    record.name = QStringLiteral("movie%1").arg(id);
    record.url = QStringLiteral("/nonexistent/movie%1.mov").arg(id);
    KVVisual *visual = document.mediaModel()->addVisualFromRecord(record);
    // Without a source from the caller a new one is made for each visual, so two movies in a
    // document do not share playback state.
    visual->setSource(source ? source : std::make_shared<TestMovieSource>(), false);
    return visual;
}

// Test tables carry these as int and cast them back. allParams lists them in the same order, and
// the literal final state in visualUndoWalk is written in that order too.
enum Param { Speed, Playing, Looping, LoopStart, LoopEnd, AudioEnabled, AudioLevel };

// Wraps each value in a QVariant so that one test body can compare doubles, flags and modes
// against its table.
QVariant current(const KVVisual &visual, Param param)
{
    switch (param) {
    case Speed: return visual.speed();
    case Playing: return visual.isPlaying();
    // The cast makes the QVariant hold an int, like the 0 and 1 in the tables it is compared with.
    case Looping: return int(visual.loopingMode());
    case LoopStart: return visual.loopStart();
    case LoopEnd: return visual.loopEnd();
    case AudioEnabled: return visual.audioEnabled();
    case AudioLevel: return visual.audioLevel();
    }
    return QVariant();
}

// Goes through the slots that push an undo command when the value differs from the one held. The
// QVariant is converted to the type each slot takes.
void setThroughSlot(Document &document, Param param, int id, const QVariant &value)
{
    switch (param) {
    case Speed: document.setVisualSpeed(id, value.toDouble()); break;
    case Playing: document.setVisualPlaying(id, value.toBool()); break;
    case Looping: document.setVisualLoopingMode(id, value.toInt()); break;
    case LoopStart: document.setVisualLoopStart(id, value.toDouble()); break;
    case LoopEnd: document.setVisualLoopEnd(id, value.toDouble()); break;
    case AudioEnabled: document.setVisualAudioEnabled(id, value.toBool()); break;
    case AudioLevel: document.setVisualAudioLevel(id, value.toDouble()); break;
    }
}

// Counterpart of setThroughSlot that calls the setters without involving the undo stack. It shows
// that a setter is itself silent for a value already held, apart from the check made in the slot.
void setDirectly(Document &document, Param param, int id, const QVariant &value)
{
    switch (param) {
    case Speed: document._setVisualSpeed(id, value.toDouble()); break;
    case Playing: document._setVisualPlaying(id, value.toBool()); break;
    case Looping: document._setVisualLoopingMode(id, value.toInt()); break;
    case LoopStart: document._setVisualLoopStart(id, value.toDouble()); break;
    case LoopEnd: document._setVisualLoopEnd(id, value.toDouble()); break;
    case AudioEnabled: document._setVisualAudioEnabled(id, value.toBool()); break;
    case AudioLevel: document._setVisualAudioLevel(id, value.toDouble()); break;
    }
}

// A QSignalSpy records from its construction on, so call this after the visual is set up. The
// signals carry the visual id first and the new value second, which is how the tests index the
// recorded arguments.
std::unique_ptr<QSignalSpy> spyFor(Document &document, Param param)
{
    switch (param) {
    case Speed: return std::make_unique<QSignalSpy>(&document, &Document::visualSpeedChanged);
    case Playing: return std::make_unique<QSignalSpy>(&document, &Document::visualPlayingChanged);
    case Looping: return std::make_unique<QSignalSpy>(&document, &Document::visualLoopingModeChanged);
    case LoopStart: return std::make_unique<QSignalSpy>(&document, &Document::visualLoopStartChanged);
    case LoopEnd: return std::make_unique<QSignalSpy>(&document, &Document::visualLoopEndChanged);
    case AudioEnabled: return std::make_unique<QSignalSpy>(&document, &Document::visualAudioEnabledChanged);
    case AudioLevel: return std::make_unique<QSignalSpy>(&document, &Document::visualAudioLevelChanged);
    }
    return nullptr;
}

// Snapshots all seven values together, so a command that also disturbs a neighbouring one, say the
// loop end while changing the loop start, fails the comparison.
QVariantList allParams(const KVVisual &visual)
{
    QVariantList values;
    for (Param param : {Speed, Playing, Looping, LoopStart, LoopEnd, AudioEnabled, AudioLevel})
        values.append(current(visual, param));
    return values;
}

// Every playback and input signal of the document, as text, in order.
QStringList *recordVisualSignals(Document &document, QObject *context)
{
    // The lambdas append through a plain pointer to this list, and the caller owns it;
    // mediaInputSignals puts it into a unique_ptr. Connected are the input signal and those for
    // speed, looping mode and loop start. One shared list, instead of a spy per signal, is what
    // preserves the order between different signals.
    auto *order = new QStringList;
    QObject::connect(&document, &Document::mediaInputValueChanged, context,
        [order](int id, const QString &key, const QVariant &value) {
            // The two-argument form of arg replaces both markers in one pass, so a percent sign in
            // the key would not be taken for a marker. Id 9001, key SPEED and value 2.0 give
            // "input 9001 SPEED 2".
            order->append(QStringLiteral("input %1 %2 %3").arg(id).arg(key, value.toString()));
        });
    QObject::connect(&document, &Document::visualSpeedChanged, context,
        [order](int id, double value) { order->append(QStringLiteral("speed %1 %2").arg(id).arg(value)); });
    QObject::connect(&document, &Document::visualLoopingModeChanged, context,
        [order](int id, int value) { order->append(QStringLiteral("looping %1 %2").arg(id).arg(value)); });
    QObject::connect(&document, &Document::visualLoopStartChanged, context,
        [order](int id, double value) { order->append(QStringLiteral("loop start %1 %2").arg(id).arg(value)); });
    return order;
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared, and calls a slot ending in _data
// first to fill the table for the slot of the same name. A new test must therefore be declared
// here to run at all. No members are kept, so nothing carries over from one test to the next.
class TestParameters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void visibleSignalsInOrder();
    void visibleTextAndId_data();
    void visibleTextAndId();
    void valueRecordedAtConstruction();
    void mergeWindow_data();
    void mergeWindow();
    void mergeWindowSlides();
    void mergeCollectsRows();
    void showThenHideIsOneShowStep();
    void neverMergesWithAnotherClass();
    void logLines();
    void byValueGetterAndDataChangedOnly();
    void wrongKindIsLeftOut();
    void rowThatChangedKindIsSkipped();
    void undoWalk();

    void visualParamMerging_data();
    void visualParamMerging();
    void visualParamWithoutVisual();

    void visualCommandRoundTrip_data();
    void visualCommandRoundTrip();
    void visualMergeThroughSlots_data();
    void visualMergeThroughSlots();
    void removedVisualIsSkipped();
    void movieParametersOnMoviesOnly();
    void visualUndoWalk();

    void mediaInputSignals_data();
    void mediaInputSignals();
    void mediaInputMerging_data();
    void mediaInputMerging();
    void mediaInputUnchangedPushesNothing();
    void mediaInputLackingAttribute();
    void mediaInputUndoWithoutSourceKeepsValue();

    void fixtureSliderMerging_data();
    void fixtureSliderMerging();
    void fixtureSliderSignalsAndLog();
    void fixtureSliderWithoutFixture();
};

// --- ChangeValueCommand -----------------------------------------------------------------------

void TestParameters::visibleSignalsInOrder()
{
    Document document;
    fillQuads(document, 3);
    QStringList order;
    // Both listeners write into one list, which makes the order between the surface's own signal
    // and the model's dataChanged checkable.
    onSurfaceChange(&document, SurfaceField::Visible, this,
        [&order](int row) { order.append(QStringLiteral("visible %1").arg(row)); });
    connect(&document, &QAbstractItemModel::dataChanged, this,
        [&order](const QModelIndex &first, const QModelIndex &last, const QVector<int> &roles) {
            order.append(QStringLiteral("data %1-%2 col %3 roles %4")
                             .arg(first.row())
                             .arg(last.row())
                             .arg(first.column())
                             .arg(roles.size()));
        });

    // Pushing performs the change at once and yields the first two entries; undo yields the same
    // two again. The empty roles list means, by Qt's convention, that any role may have changed.
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {1}, false));
    QVERIFY(!document.surfaceAt(1)->isVisible());
    document.undo();
    QVERIFY(document.surfaceAt(1)->isVisible());
    QCOMPARE(order, (QStringList{"visible 1", "data 1-1 col 0 roles 0", "visible 1", "data 1-1 col 0 roles 0"}));
}

void TestParameters::visibleTextAndId_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::newRow("show") << true << "Show Surface";
    QTest::newRow("hide") << false << "Hide Surface";
}

// The command is built on the stack and is not pushed, so both the text and the id must already be
// settled by the constructor.
void TestParameters::visibleTextAndId()
{
    QFETCH(bool, visible);
    QFETCH(QString, text);
    Document document;
    fillQuads(document, 1);
    ChangeSurfaceValuesCommand command(&document, SurfaceField::Visible, {0}, visible);
    QCOMPARE(command.text(), text);
    QCOMPARE(command.id(), 66692);
}

void TestParameters::valueRecordedAtConstruction()
{
    // The old value is read when the command is made, not when it is pushed.
    Document document;
    fillQuads(document, 1);
    auto *command = new RotationProbeCommand(&document, 0, 90.0);
    // Changes the rotation between construction and push. The command recorded 0 when it was made,
    // so the push sets 90 and undo goes back to 0 and not to this 30.
    document.surfaceAt(0)->setRotation(30.0);
    document.pushCommand(command);
    QCOMPARE(document.surfaceAt(0)->rotation(), 90.0);
    document.undo();
    QCOMPARE(document.surfaceAt(0)->rotation(), 0.0);
}

// The two rows sit on either side of the limit: a gap of exactly 200 ms is still inside the
// window.
void TestParameters::mergeWindow_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("steps");
    QTest::newRow("200 ms apart merge") << 200 << 1;
    QTest::newRow("201 ms apart do not") << 201 << 2;
}

void TestParameters::mergeWindow()
{
    QFETCH(int, gap);
    QFETCH(int, steps);
    // With real time the result would depend on how fast the test runs; the manual clock makes the
    // gap exact.
    ManualClock clock;
    Document document;
    fillQuads(document, 2);
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {0}, false));
    clock.advanceMs(gap);
    // Another row than the first command's. Surface commands of one class merge across rows, so
    // the gap alone decides between one step and two.
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {1}, false));
    QCOMPARE(document.undoStack()->count(), steps);
}

void TestParameters::mergeWindowSlides()
{
    // Pushes at 0, 150 and 300 ms: each within the window of the one before.
    ManualClock clock;
    Document document;
    fillQuads(document, 1);
    for (double rotation : {10.0, 20.0, 30.0}) {
        document.pushCommand(new RotationProbeCommand(&document, 0, rotation));
        clock.advanceMs(150);
    }
    // The third push comes 300 ms after the first but 150 ms after the second. One step shows that
    // a merge moves the start of the window on to the newer command; measured from the first push,
    // 300 would exceed 200 and leave two steps.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.surfaceAt(0)->rotation(), 30.0);
    // Undo returns to 0, the value the first command recorded, and skips the 10 and 20 in between.
    document.undo();
    QCOMPARE(document.surfaceAt(0)->rotation(), 0.0);
}

void TestParameters::mergeCollectsRows()
{
    ManualClock clock;
    Document document;
    fillQuads(document, 6);
    // Set without a command, so that the two rows start from different values and an old value
    // stored under the wrong row would be noticed.
    document.surfaceAt(5)->setRotation(5.0);
    document.pushCommand(new RotationProbeCommand(&document, 2, 20.0));
    clock.advanceMs(100);
    document.pushCommand(new RotationProbeCommand(&document, 5, 50.0));
    clock.advanceMs(100);
    document.pushCommand(new RotationProbeCommand(&document, 2, 22.0));
    QCOMPARE(document.undoStack()->count(), 1);

    // The count of 1 checked above makes entry 0 the merged command, and as only rotation probes
    // were pushed the cast is valid.
    const auto *merged = static_cast<const RotationProbeCommand *>(document.undoCommand(0));
    QCOMPARE(merged->targets(), (QSet<int>{2, 5}));
    // A row in both: the older command's old value, the newer one's new value.
    QCOMPARE(merged->oldValues(), (QMap<int, double>{{2, 0.0}, {5, 5.0}}));
    // Row 2 goes from 0 to 20 and then to 22. The third command itself recorded 20 as its old
    // value, but the merged step keeps 0 and 22. Row 5 appears in one command and keeps its 5 and
    // 50.
    QCOMPARE(merged->newValues(), (QMap<int, double>{{2, 22.0}, {5, 50.0}}));

    document.undo();
    QCOMPARE(document.surfaceAt(2)->rotation(), 0.0);
    QCOMPARE(document.surfaceAt(5)->rotation(), 5.0);
    document.undoStack()->redo();
    QCOMPARE(document.surfaceAt(2)->rotation(), 22.0);
    QCOMPARE(document.surfaceAt(5)->rotation(), 50.0);
}

void TestParameters::showThenHideIsOneShowStep()
{
    ManualClock clock;
    Document document;
    fillQuads(document, 1);
    // Hidden directly, so the first command really changes something and records false as the old
    // value.
    document.surfaceAt(0)->setVisible(false);
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {0}, true));
    clock.advanceMs(50);
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {0}, false));
    // The merged step holds false as both old and new value, yet it stays on the stack with the
    // first command's text. Undo and redo therefore both leave the surface hidden.
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Show Surface"));
    QVERIFY(!document.surfaceAt(0)->isVisible());
    document.undo();
    QVERIFY(!document.surfaceAt(0)->isVisible());
    document.undoStack()->redo();
    QVERIFY(!document.surfaceAt(0)->isVisible());
}

void TestParameters::neverMergesWithAnotherClass()
{
    ManualClock clock;
    Document document;
    fillQuads(document, 1);
    // The clock does not move during these three pushes and the ids are equal, so neither can
    // account for the three steps. The sequence tries both directions: the twin on top of the
    // original, then the original on top of the twin.
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {0}, false));
    document.pushCommand(new VisibleTwinCommand(&document, 0, true));
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {0}, false));
    QCOMPARE(document.undoStack()->count(), 3);
}

void TestParameters::logLines()
{
    Document document;
    fillQuads(document, 3);
    // The polygon probe needs a row whose surface is a K4::Polygon. A mask qualifies, while the
    // quads in rows 0 to 2 do not.
    insert(document, 3, new Mask, QStringLiteral("m"));
    LogCapture log;
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {1}, false));
    document.undo();
    document.pushCommand(new RotationProbeCommand(&document, 2, 45.0));
    document.pushCommand(new PolygonUvsProbeCommand(&document, 3, QPolygonF({{0, 0}, {1, 0}, {1, 1}})));
    // The visible command logs its rows and the values it applies: false on redo, true on undo.
    // The template commands log just the set of rows. The full signatures are part of the text, so
    // renaming the template parameters DM, T or C, or changing the base class, makes this
    // comparison fail.
    QCOMPARE(infoLines(log),
        (QStringList{"INFO: virtual void ChangeSurfaceValuesCommand::redo() Hide Surface QVector(1) (false)",
            "INFO: virtual void ChangeSurfaceValuesCommand::undo() Hide Surface QVector(1) (true)",
            "INFO: virtual void ChangeValueCommand<Document, double, Surface>::redo() "
            "[DM = Document, T = double, C = Surface] QSet(2)",
            "INFO: virtual void ChangeValueCommand<Document, QPolygonF, K4::Polygon>::redo() "
            "[DM = Document, T = QPolygonF, C = K4::Polygon] QSet(3)"}));
}

void TestParameters::byValueGetterAndDataChangedOnly()
{
    // Without a change signal of its own, the item model announces the row.
    Document document;
    fillQuads(document, 2);
    QSignalSpy rowChanges(&document, &QAbstractItemModel::dataChanged);
    SurfaceChangeSpy rotation(&document, SurfaceField::Rot);
    document.pushCommand(new RotationProbeCommand(&document, 1, 15.0));
    QCOMPARE(rowChanges.count(), 1);
    QCOMPARE(rowChanges.at(0).at(0).toModelIndex(), document.index(1, 0));
    // The rotation does change, but the probe selects no announcer, so the field's own change
    // channel stays quiet and the model's signal is the single report.
    QCOMPARE(rotation.count(), 0);
}

void TestParameters::wrongKindIsLeftOut()
{
    // A quad holds no polygon surface: nothing to record, and the stack drops
    // the command that would change nothing.
    Document document;
    fillQuads(document, 1);
    LogCapture log;
    SurfaceChangeSpy uvs(&document, SurfaceField::UvX);
    document.pushCommand(new PolygonUvsProbeCommand(&document, 0, QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 1)})));
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(uvs.count(), 0);
    // The row left out must be reported as a LogMsg line that names it. The scan accepts the line
    // at any position, so other messages do not disturb the test.
    bool logged = false;
    for (const LogCapture::Line &line : log.lines())
        logged = logged || (line.type == QLog::LogMsg && line.text.contains(QLatin1String("row 0")));
    QVERIFY(logged);

    // Out of the list as well.
    document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {7}, false));
    // Row 7 does not exist in a document with one quad, and a command left without a valid row
    // does not stay on the stack.
    QCOMPARE(document.undoStack()->count(), 0);
}

void TestParameters::rowThatChangedKindIsSkipped()
{
    ManualClock clock;
    Document document;
    insert(document, 0, new Mask, QStringLiteral("m"));
    const QPolygonF uvs({{0, 0}, {1, 0}, {0.5, 1}});
    document.pushCommand(new PolygonUvsProbeCommand(&document, 0, uvs));
    // Confirms that the command worked on the mask, so that the undo below really has a recorded
    // value for row 0.
    QCOMPARE(static_cast<Mask *>(document.surfaceAt(0))->polygonUvs(), uvs);

    // The row now holds a quad: undo passes it by instead of crashing.
    document.beginSurfaceRemoval(0);
    // _removeSurface returns the surface and the test deletes it, between the calls that open and
    // close the removal. None of this goes through the undo stack, so the command there still
    // targets row 0.
    delete document._removeSurface(0, false);
    document.endSurfaceRemoval();
    insert(document, 0, new Quad, QStringLiteral("q"));
    SurfaceChangeSpy changed(&document, SurfaceField::UvX);
    document.undo();
    QCOMPARE(changed.count(), 0);
}

void TestParameters::undoWalk()
{
    ManualClock clock;
    Document document;
    fillQuads(document, 4);
    // Entry 0 is the state before any edit and entry n the state after edit n, so five edits give
    // six snapshots.
    QVector<QVector<bool>> states{visibility(document)};
    const QVector<QPair<int, bool>> edits{{0, false}, {2, false}, {0, true}, {3, false}, {2, true}};
    for (const auto &edit : edits) {
        // Well past the 200 ms window. Without this pause the edits would merge and the stack
        // would hold fewer steps than there are edits.
        clock.advanceMs(1000);
        document.pushCommand(new ChangeSurfaceValuesCommand(&document, SurfaceField::Visible, {edit.first}, edit.second));
        states.append(visibility(document));
    }
    QCOMPARE(document.undoStack()->count(), edits.size());
    // Undoing the edit at index step must return to the snapshot taken just before it: the first
    // undo, with step 4, is compared with states[4].
    for (int step = edits.size() - 1; step >= 0; --step) {
        document.undo();
        QCOMPARE(visibility(document), states.at(step));
    }
    // Redo number n must arrive at the snapshot taken after edit n, so this loop starts at 1 and
    // runs up to and including the number of edits.
    for (int step = 1; step <= edits.size(); ++step) {
        document.undoStack()->redo();
        QCOMPARE(visibility(document), states.at(step));
    }
}

// --- ChangeVisualParamCommand ------------------------------------------------------------------

void TestParameters::visualParamMerging_data()
{
    // The last two rows use 50 ms, well inside the window, so the different visual or the
    // different class must be what keeps the steps apart.
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("otherVisual");
    QTest::addColumn<bool>("otherClass");
    QTest::addColumn<int>("steps");
    QTest::newRow("same visual 150 ms apart: one step") << 150 << false << false << 1;
    QTest::newRow("same visual 200 ms apart: one step") << 200 << false << false << 1;
    QTest::newRow("same visual 201 ms apart: two steps") << 201 << false << false << 2;
    QTest::newRow("two visuals: two steps") << 50 << true << false << 2;
    QTest::newRow("another class with the same id: two steps") << 50 << false << true << 2;
}

void TestParameters::visualParamMerging()
{
    QFETCH(int, gap);
    QFETCH(bool, otherVisual);
    QFETCH(bool, otherClass);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    const KVVisual *first = addVisual(document, 901, 1);
    // Has type 0 against the first visual's 1, which makes the old values of the two visuals
    // distinguishable.
    const KVVisual *second = addVisual(document, 902, 0);
    SetterCalls setter;

    document.pushCommand(new VisualProbeCommand(&document, first, 10, &setter));
    clock.advanceMs(gap);
    if (otherClass)
        document.pushCommand(new OtherVisualProbeCommand(&document, first, 20, &setter));
    else
        document.pushCommand(new VisualProbeCommand(&document, otherVisual ? second : first, 20, &setter));
    QCOMPARE(document.undoStack()->count(), steps);

    // Undo of the whole goes back to the value before the first change, for
    // the first visual's value read at construction.
    setter.calls.clear();
    while (document.undoStack()->canUndo())
        document.undo();
    // The first command is undone last, so the final call carries its visual and old value: 901
    // and the type 1. When the commands have merged, a single undo must make a single setter call.
    QCOMPARE(setter.calls.last(), qMakePair(901, 1));
    if (steps == 1)
        QCOMPARE(setter.calls.size(), 1);
    document.undoStack()->redo();
    // One redo replays the first entry of the stack. If the commands merged, it holds the second
    // value, 20; otherwise it is the first command alone with 10.
    QCOMPARE(setter.calls.last(), qMakePair(901, steps == 1 ? 20 : 10));
}

void TestParameters::visualParamWithoutVisual()
{
    Document document;
    SetterCalls setter;
    auto *command = new VisualProbeCommand(&document, nullptr, 5, &setter);
    QCOMPARE(command->visualId(), -1);
    document.pushCommand(command);
    document.undo();
    // With no visual the id is -1, and there is no old value to read. Undo then passes the new
    // value 5 again, so the setter sees the same pair twice. The setter is still called, which
    // leaves it to deal with an id that matches no visual.
    QCOMPARE(setter.calls, (QVector<QPair<int, int>>{{-1, 5}, {-1, 5}}));
}

// --- Visual parameter commands through the document ---------------------------------------------

void TestParameters::visualCommandRoundTrip_data()
{
    // The "before" column is the state of a newly added movie, not something the test sets.
    // Changing the starting values in TestMovieSource, such as the loop end of 10, means changing
    // this table too.
    QTest::addColumn<int>("param");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("speed") << int(Speed) << QVariant(1.0) << QVariant(2.0) << "Change movie speed" << 71001;
    QTest::newRow("looping mode") << int(Looping) << QVariant(0) << QVariant(1) << "Change movie looping mode"
                                  << 71002;
    QTest::newRow("loop start") << int(LoopStart) << QVariant(0.0) << QVariant(2.5) << "Change movie loop start"
                                << 71003;
    QTest::newRow("loop end") << int(LoopEnd) << QVariant(10.0) << QVariant(7.5) << "Change movie loop end" << 71004;
    QTest::newRow("audio track") << int(AudioEnabled) << QVariant(false) << QVariant(true)
                                 << "Change visual audio track status" << 71005;
    QTest::newRow("audio level") << int(AudioLevel) << QVariant(1.0) << QVariant(0.25) << "Change visual audio level"
                                 << 71006;
    QTest::newRow("play state") << int(Playing) << QVariant(true) << QVariant(false) << "Play/pause movie" << 71007;
}

void TestParameters::visualCommandRoundTrip()
{
    QFETCH(int, param);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(QString, text);
    QFETCH(int, id);
    const Param p = Param(param);
    ManualClock clock;
    Document document;
    KVVisual *movie = addMovie(document, 9001);
    // Checks the starting value first: if it already equalled "after", the slot would push nothing
    // and the checks below would mislead.
    QCOMPARE(current(*movie, p), before);
    LogCapture log;
    std::unique_ptr<QSignalSpy> spy = spyFor(document, p);

    setThroughSlot(document, p, 9001, after);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), text);
    QCOMPARE(document.undoCommand(0)->id(), id);
    QCOMPARE(current(*movie, p), after);
    QCOMPARE(spy->count(), 1);
    QCOMPARE(spy->at(0).at(0).toInt(), 9001);
    QCOMPARE(spy->at(0).at(1), after);

    // The value held already: the slot pushes nothing, the setter announces nothing.
    clock.advanceMs(1000);
    // The clock has just moved past the merge window, so a command pushed here in error would show
    // up as a second step and not disappear into the first.
    setThroughSlot(document, p, 9001, after);
    setDirectly(document, p, 9001, after);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(spy->count(), 1);

    // Undo and redo each announce exactly once, raising the count from 1 to 2 and then 3, and the
    // signal carries the value just restored.
    document.undo();
    QCOMPARE(current(*movie, p), before);
    QCOMPARE(spy->count(), 2);
    QCOMPARE(spy->at(1).at(1), before);
    document.undoStack()->redo();
    QCOMPARE(current(*movie, p), after);
    QCOMPARE(spy->count(), 3);
    QCOMPARE(spy->at(2).at(1), after);

    // Only the fixture slider command logs.
    QCOMPARE(infoLines(log), QStringList());
}

void TestParameters::visualMergeThroughSlots_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("steps");
    QTest::newRow("speed twice 200 ms apart: one step") << 200 << "speed" << 1;
    QTest::newRow("speed twice 201 ms apart: two steps") << 201 << "speed" << 2;
    // Loop start has another command id than speed, 71003 against 71001, so QUndoStack does not
    // even offer the merge.
    QTest::newRow("speed then loop start: two steps") << 50 << "loop start" << 2;
    // Both commands have the speed id here, so they must themselves compare the visuals and
    // refuse.
    QTest::newRow("speed of two visuals: two steps") << 50 << "other visual" << 2;
}

void TestParameters::visualMergeThroughSlots()
{
    QFETCH(int, gap);
    QFETCH(QString, second);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    KVVisual *a = addMovie(document, 9001);
    KVVisual *b = addMovie(document, 9002);
    // Snapshots of both movies, taken even when the second change goes to the first movie, so that
    // an effect on the wrong visual is caught.
    const QVariantList startA = allParams(*a);
    const QVariantList startB = allParams(*b);

    document.setVisualSpeed(9001, 2.0);
    clock.advanceMs(gap);
    if (second == QLatin1String("speed"))
        document.setVisualSpeed(9001, 3.0);
    else if (second == QLatin1String("loop start"))
        document.setVisualLoopStart(9001, 4.0);
    else
        document.setVisualSpeed(9002, 3.0);
    QCOMPARE(document.undoStack()->count(), steps);
    const QVariantList endA = allParams(*a);
    const QVariantList endB = allParams(*b);

    // Emptying the stack instead of counting steps lets the same code serve the rows with one step
    // and with two.
    while (document.undoStack()->canUndo())
        document.undo();
    QCOMPARE(allParams(*a), startA);
    QCOMPARE(allParams(*b), startB);
    while (document.undoStack()->canRedo())
        document.undoStack()->redo();
    QCOMPARE(allParams(*a), endA);
    QCOMPARE(allParams(*b), endB);
}

void TestParameters::removedVisualIsSkipped()
{
    ManualClock clock;
    Document document;
    addMovie(document, 9001);
    document.setVisualSpeed(9001, 2.0);
    clock.advanceMs(1000);
    document.setVisualAudioLevel(9001, 0.5);
    QCOMPARE(document.undoStack()->count(), 2);

    // The visual goes away outside the undo stack, so both commands remain and refer to an id that
    // no longer resolves.
    document.mediaModel()->removeVisualById(9001);
    QSignalSpy speed(&document, &Document::visualSpeedChanged);
    QSignalSpy level(&document, &Document::visualAudioLevelChanged);
    // Each command is run in both directions against the missing visual. It must do nothing and
    // emit nothing, but the steps themselves stay on the stack.
    document.undo();
    document.undo();
    document.undoStack()->redo();
    document.undoStack()->redo();
    QCOMPARE(speed.count(), 0);
    QCOMPARE(level.count(), 0);

    // No visual of that id: nothing to push.
    document.setVisualSpeed(9001, 3.0);
    document.setVisualAudioEnabled(9001, true);
    QCOMPARE(document.undoStack()->count(), 2);
}

void TestParameters::movieParametersOnMoviesOnly()
{
    // A still image whose source publishes none of the movie values.
    ManualClock clock;
    Document document;
    VisualRecord record;
    record.id = 9100;
    record.type = 1;
    record.url = QStringLiteral("/nonexistent/still.png");
    KVVisual *visual = document.mediaModel()->addVisualFromRecord(record);
    visual->setSource(std::make_shared<TestStillSource>(), false);
    QVERIFY(!visual->isMovie());
    const int card = visual->id();

    QSignalSpy speed(&document, &Document::visualSpeedChanged);
    QSignalSpy playing(&document, &Document::visualPlayingChanged);
    document.setVisualSpeed(card, 2.0);
    document.setVisualPlaying(card, false);
    document.setVisualLoopStart(card, 1.0);
    // Calls the setters as well, to show that they refuse a visual that is no movie even when the
    // check in the slots is passed by.
    document._setVisualSpeed(card, 2.0);
    document._setVisualPlaying(card, false);
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(speed.count(), 0);
    QCOMPARE(playing.count(), 0);
    // Play was asked to stop twice, once by slot and once by setter, and neither changed the flag.
    QVERIFY(visual->isPlaying());

    // The audio parameters belong to every visual.
    QSignalSpy level(&document, &Document::visualAudioLevelChanged);
    document.setVisualAudioLevel(card, 0.5);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(visual->audioLevel(), 0.5);
    QCOMPARE(level.count(), 1);
    document.undo();
    QCOMPARE(visual->audioLevel(), 1.0);
}

void TestParameters::visualUndoWalk()
{
    ManualClock clock;
    Document document;
    KVVisual *movie = addMovie(document, 9001);
    QVector<QVariantList> states{allParams(*movie)};
    // Covers all seven parameters, with speed and play state changed a second time, so undo must
    // go through an intermediate value and not straight back to the start.
    const QVector<QPair<Param, QVariant>> edits{{Speed, 2.0}, {Playing, false}, {LoopStart, 2.5}, {Looping, 1},
        {LoopEnd, 7.5}, {AudioEnabled, true}, {AudioLevel, 0.25}, {Speed, 0.5}, {Playing, true}};
    // The pause keeps each edit a step of its own, as the count after the loop requires.
    for (const auto &edit : edits) {
        clock.advanceMs(1000);
        setThroughSlot(document, edit.first, 9001, edit.second);
        states.append(allParams(*movie));
    }
    QCOMPARE(document.undoStack()->count(), edits.size());
    // In the order of allParams: speed, playing, looping mode, loop start, loop end, audio
    // enabled, audio level. Speed and playing show their second edit.
    QCOMPARE(states.last(), (QVariantList{0.5, true, 1, 2.5, 7.5, true, 0.25}));
    for (int step = edits.size() - 1; step >= 0; --step) {
        document.undo();
        QCOMPARE(allParams(*movie), states.at(step));
    }
    for (int step = 1; step <= edits.size(); ++step) {
        document.undoStack()->redo();
        QCOMPARE(allParams(*movie), states.at(step));
    }
}

// --- ChangeMediaInputCommand --------------------------------------------------------------------

void TestParameters::mediaInputSignals_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("onRedo");
    QTest::addColumn<QStringList>("onUndo");
    // The input signal comes first and the matching playback signal second, for redo as well as
    // undo.
    QTest::newRow("speed: the value read back") << "SPEED" << QVariant(2.0)
        << QStringList{"input 9001 SPEED 2", "speed 9001 2"} << QStringList{"input 9001 SPEED 1", "speed 9001 1"};
    // The loop range is clamped to the movie's ten seconds: the playback
    // signal reports what the movie took.
    QTest::newRow("loop start beyond the end: the clamped value") << "LOOP_START" << QVariant(12.0)
        << QStringList{"input 9001 LOOP_START 12", "loop start 9001 10"}
        << QStringList{"input 9001 LOOP_START 0", "loop start 9001 0"};
    // The input takes the name of the entry, while the playback signal reports the mode as a
    // number: PLAY_ONCE arrives as 1 and LOOP as 0.
    QTest::newRow("looping mode by its entry") << "LOOPING_MODE" << QVariant(QStringLiteral("PLAY_ONCE"))
        << QStringList{"input 9001 LOOPING_MODE PLAY_ONCE", "looping 9001 1"}
        << QStringList{"input 9001 LOOPING_MODE LOOP", "looping 9001 0"};
    QTest::newRow("another input: no playback signal") << "POSITION" << QVariant(3.0)
        << QStringList{"input 9001 POSITION 3"} << QStringList{"input 9001 POSITION 0"};
}

void TestParameters::mediaInputSignals()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QStringList, onRedo);
    QFETCH(QStringList, onUndo);
    ManualClock clock;
    Document document;
    addMovie(document, 9001);
    // Connected after the movie is added, so signals from attaching its source cannot get into the
    // list.
    std::unique_ptr<QStringList> order(recordVisualSignals(document, this));
    LogCapture log;

    document.setMediaInputValue(9001, key, value);
    QCOMPARE(document.undoStack()->count(), 1);
    // Unlike the visual parameter commands, this one has no text, so nothing names the step for
    // the user.
    QCOMPARE(document.undoStack()->text(0), QString());
    QCOMPARE(document.undoCommand(0)->id(), 8670);
    QCOMPARE(*order, onRedo);
    order->clear();
    document.undo();
    QCOMPARE(*order, onUndo);
    QCOMPARE(infoLines(log), QStringList());
}

void TestParameters::mediaInputMerging_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("secondVisual");
    QTest::addColumn<QString>("secondKey");
    QTest::addColumn<int>("steps");
    QTest::newRow("same input 200 ms apart: one step") << 200 << 9001 << "SPEED" << 1;
    QTest::newRow("same input 201 ms apart: two steps") << 201 << 9001 << "SPEED" << 2;
    // The merge candidates in this table share the id 8670, so the command has to compare both the
    // visual and the input key itself.
    QTest::newRow("two inputs: two steps") << 50 << 9001 << "LOOP_END" << 2;
    QTest::newRow("two visuals: two steps") << 50 << 9002 << "SPEED" << 2;
}

void TestParameters::mediaInputMerging()
{
    QFETCH(int, gap);
    QFETCH(int, secondVisual);
    QFETCH(QString, secondKey);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    KVVisual *a = addMovie(document, 9001);
    KVVisual *b = addMovie(document, 9002);

    document.setMediaInputValue(9001, QStringLiteral("SPEED"), 2.0);
    clock.advanceMs(gap);
    // 3.0 suits both inputs in the table: it is a usable speed and lies within the ten seconds
    // allowed for the loop end.
    document.setMediaInputValue(secondVisual, secondKey, 3.0);
    QCOMPARE(document.undoStack()->count(), steps);
    while (document.undoStack()->canUndo())
        document.undo();
    // Whatever the number of steps, undoing them all must bring both movies back to a speed of 1
    // and the first movie's loop end back to 10.
    QCOMPARE(a->speed(), 1.0);
    QCOMPARE(a->loopEnd(), 10.0);
    QCOMPARE(b->speed(), 1.0);
}

void TestParameters::mediaInputUnchangedPushesNothing()
{
    ManualClock clock;
    Document document;
    addMovie(document, 9001);
    QSignalSpy inputs(&document, &Document::mediaInputValueChanged);
    // 1.0 is the speed a new movie already has, so the slot finds no difference.
    document.setMediaInputValue(9001, QStringLiteral("SPEED"), 1.0);
    QCOMPARE(document.undoStack()->count(), 0);

    // The first call changes 1.0 to 1.5 and is announced; the second finds 1.5 in place and stays
    // silent. Hence one signal for two calls.
    document._setMediaInputValue(9001, QStringLiteral("SPEED"), 1.5);
    document._setMediaInputValue(9001, QStringLiteral("SPEED"), 1.5);
    QCOMPARE(inputs.count(), 1);

    // A visual id that no visual has: a step that changes nothing.
    document.setMediaInputValue(4242, QStringLiteral("SPEED"), 2.0);
    // This differs from setVisualSpeed, which pushes nothing for an unknown id. Here the step is
    // kept, and its undo must not emit a signal either.
    QCOMPARE(document.undoStack()->count(), 1);
    document.undo();
    QCOMPARE(inputs.count(), 1);
}

void TestParameters::mediaInputLackingAttribute()
{
    ManualClock clock;
    Document document;
    addMovie(document, 9001);
    // The test movie publishes no GAIN input, so reading it gives an invalid QVariant. That
    // differs from 0.5, and the slot therefore pushes a step whose old value is invalid.
    QCOMPARE(document.mediaInputValue(9001, QStringLiteral("GAIN")), QVariant());
    document.setMediaInputValue(9001, QStringLiteral("GAIN"), 0.5);
    QCOMPARE(document.undoStack()->count(), 1);
    const auto *command = static_cast<const ChangeMediaInputCommand *>(document.undoCommand(0));
    QVERIFY(!command->oldValue().isValid());
    QCOMPARE(command->newValue(), QVariant(0.5));

    QSignalSpy inputs(&document, &Document::mediaInputValueChanged);
    LogCapture log;
    document.undo();
    // The invalid old value cannot be put back, so undo announces nothing and leaves a message in
    // the log instead.
    QCOMPARE(inputs.count(), 0);
    QVERIFY(!log.lines().isEmpty());
}

void TestParameters::mediaInputUndoWithoutSourceKeepsValue()
{
    // Changed while the movie has no source: the old value is invalid, and
    // undo must not store it, or the next source would get a speed of 0.
    ManualClock clock;
    Document document;
    VisualRecord record;
    record.id = 9003;
    record.type = 0;
    record.url = QStringLiteral("/nonexistent/movie9003.mov");
    KVVisual *movie = document.mediaModel()->addVisualFromRecord(record);
    // The absence of a source is the point of the test: it leaves the command no current value to
    // record.
    QVERIFY(!movie->source());
    document.setMediaInputValue(9003, QStringLiteral("SPEED"), 2.0);
    document.undo();
    // Looks at every stored value, because an invalid one would go unnoticed until a source is
    // attached; the key is printed if the check fails.
    for (auto it = movie->storedValues().constBegin(); it != movie->storedValues().constEnd(); ++it)
        QVERIFY2(it.value().isValid(), qPrintable(it.key()));

    auto source = std::make_shared<TestMovieSource>();
    movie->setSource(source, false);
    // An invalid QVariant converts to 0.0, so a stored one would appear here as a speed of zero.
    QVERIFY(source->speed() != 0.0);
}

// --- ChangeFixtureSliderCommand ---------------------------------------------------------------

void TestParameters::fixtureSliderMerging_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("steps");
    QTest::newRow("two sliders 200 ms apart: one step") << 200 << 1;
    QTest::newRow("two sliders 201 ms apart: two steps") << 201 << 2;
}

void TestParameters::fixtureSliderMerging()
{
    QFETCH(int, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    insert(document, 0, new Fixture, QStringLiteral("f"));
    // The row was filled with a Fixture just above, which makes the cast valid, and the surface
    // stays in the document for the whole test.
    auto *fixture = static_cast<Fixture *>(document.surfaceAt(0));

    document.setFixtureSliderValue(0, 1, 0.5f);
    clock.advanceMs(gap);
    document.setFixtureSliderValue(0, 2, 0.75f);
    clock.advanceMs(gap);
    document.setFixtureSliderValue(0, 1, 0.25f);
    // The column says 2 for "does not merge", but there are three pushes with the same gap between
    // them, so unmerged they make three steps. At 200 ms the last push comes 400 ms after the
    // first and still joins, since the window moves along. Different sliders merge here, unlike
    // different media inputs.
    QCOMPARE(document.undoStack()->count(), steps == 1 ? 1 : 3);
    QCOMPARE(document.undoStack()->text(0), QString());
    QCOMPARE(fixture->sliderValue(1), 0.25f);
    QCOMPARE(fixture->sliderValue(2), 0.75f);

    while (document.undoStack()->canUndo())
        document.undo();
    // The merged step keeps the old value of each slider from its first change, so slider 1
    // returns to 0 and not to the 0.5 set in between.
    QCOMPARE(fixture->sliderValue(1), 0.0f);
    QCOMPARE(fixture->sliderValue(2), 0.0f);
    while (document.undoStack()->canRedo())
        document.undoStack()->redo();
    QCOMPARE(fixture->sliderValue(1), 0.25f);
    QCOMPARE(fixture->sliderValue(2), 0.75f);
}

void TestParameters::fixtureSliderSignalsAndLog()
{
    Document document;
    // A quad in row 0 puts the fixture in row 1, so a command that mixed up the row and the slider
    // number, or assumed row 0, would be noticed.
    insert(document, 0, new Quad, QStringLiteral("q"));
    insert(document, 1, new Fixture, QStringLiteral("f"));
    QStringList order;
    onSurfaceChange(&document, SurfaceField::FixtureSliders, this,
        [&order](int row, uint component) { order.append(QStringLiteral("slider %1 %2").arg(row).arg(component)); });
    connect(&document, &QAbstractItemModel::dataChanged, this,
        [&order](const QModelIndex &first, const QModelIndex &) { order.append(QStringLiteral("data %1").arg(first.row())); });
    LogCapture log;

    document.setFixtureSliderValue(1, 3, 0.5f);
    document.undo();
    // The slider signal names the row and the slider, followed by the model's signal for the row,
    // and undo repeats the pair.
    QCOMPARE(order, (QStringList{"slider 1 3", "data 1", "slider 1 3", "data 1"}));
    // The log identifies what changed by pairs of row and slider, so (1,3) is slider 3 of the
    // fixture in row 1; the values are not logged.
    QCOMPARE(infoLines(log), (QStringList{"INFO: virtual void ChangeFixtureSliderCommand::redo() QSet(QPair(1,3))",
                                 "INFO: virtual void ChangeFixtureSliderCommand::undo() QSet(QPair(1,3))"}));

    // The value held already.
    order.clear();
    // The undo above brought the slider back to 0, so setting 0 changes nothing and must not be
    // announced.
    document._setFixtureSliderValue(1, 3, 0.0f);
    QCOMPARE(order, QStringList());
}

void TestParameters::fixtureSliderWithoutFixture()
{
    ManualClock clock;
    Document document;
    insert(document, 0, new Quad, QStringLiteral("q"));
    insert(document, 1, new Fixture, QStringLiteral("f"));
    SurfaceChangeSpy sliders(&document, SurfaceField::FixtureSliders);
    LogCapture log;

    // A quad, and a row outside the list: no step.
    document.setFixtureSliderValue(0, 1, 0.5f);
    document.setFixtureSliderValue(7, 1, 0.5f);
    document._setFixtureSliderValue(0, 1, 0.5f);
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(sliders.count(), 0);
    // One message at least for each of the three refused calls, including the direct setter.
    QVERIFY(log.lines().size() >= 3);

    // The fixture's row now holds a quad: undo passes it by.
    document.setFixtureSliderValue(1, 1, 0.5f);
    // Records the signal of the successful change; the same count after the undo shows that the
    // undo announced nothing.
    QCOMPARE(sliders.count(), 1);
    document.beginSurfaceRemoval(1);
    delete document._removeSurface(1, false);
    document.endSurfaceRemoval();
    insert(document, 1, new Quad, QStringLiteral("q2"));
    // Drops the earlier messages, so that a line naming row 1 can come only from the undo that
    // follows.
    log.clear();
    document.undo();
    QCOMPARE(sliders.count(), 1);
    bool skipped = false;
    for (const LogCapture::Line &line : log.lines())
        skipped = skipped || (line.type == QLog::LogMsg && line.text.contains(QLatin1String("row 1")));
    QVERIFY(skipped);
}

// The include after this macro brings in the code moc generates for the class. A Q_OBJECT class
// defined in a .cpp file needs it there, after the class definition, or the program does not link.
KORVALITE_TEST_MAIN(TestParameters)
#include "tst_parameters.moc"
