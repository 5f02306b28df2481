/*
 * Drives a document's stage settings through their undoable setters and, for some, the underscore
 * setters that leave no undo step. The tests compare the held value, the undo steps and the
 * signals sent, then often undo and redo to see that the right state returns. Most picture tests
 * run twice, for background and mask, by way of Side. Where steps should merge or stay apart, a
 * ManualClock is moved by hand, so the result does not hang on real time. The last tests clear the
 * mapping table as one undoable step.
 */
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <limits>

namespace {

// Milliseconds between two edits that must stay separate undo steps. The merging tests use gaps of
// 100 and 120, far below this.
const qint64 Apart = 1000;

// File names in row order. Row 0 is the built-in entry, so callers drop it with mid(1) and compare
// the user pictures alone.
QStringList paths(const FileListModel<BackgroundFilePath> *list)
{
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row)
        names.append(list->entry(row).fileName());
    return names;
}

// The background and mask sides of the stage, so that one test covers both.
struct Side {
    bool mask = false;

    FileListModel<BackgroundFilePath> *list(Document &d) const { return mask ? d.stageMasks() : d.stageBackgrounds(); }
    QString image(const Document &d) const { return mask ? d.stageMaskImage() : d.stageBackgroundImage(); }
    void setImage(Document &d, const QString &file) const
    {
        if (mask)
            d.setStageMaskImage(file);
        else
            d.setStageBackgroundImage(file);
    }
    void remove(Document &d, int row) const
    {
        if (mask)
            d.removeMaskImage(row);
        else
            d.removeBackgroundImage(row);
    }
    void reload(Document &d, int row) const
    {
        if (mask)
            d.reloadMaskImage(row);
        else
            d.reloadBackgroundImage(row);
    }
    // The spy of the image signal.
    QSignalSpy *spy(Document &d) const
    {
        // The caller owns the new spy; the tests hold it in a QScopedPointer. It counts from here
        // on, so where it is created decides which signals are seen.
        return mask ? new QSignalSpy(&d, &Document::stageMaskChanged) : new QSignalSpy(&d, &Document::stageBackgroundChanged);
    }
    QString macro() const
    {
        return mask ? QStringLiteral("Remove Stage Mask Image") : QStringLiteral("Remove Stage Background Image");
    }
};

// Kind 1 gets the MIDI address and any other kind the OSC one, so kinds 1 and 2 differ in url as
// well as in device kind.
MappingSettings mappingSettings(int kind, double targetMax)
{
    MappingSettings settings;
    settings.channelInfos.url = kind == 1 ? "midi://1/cc7" : "osc://in/fader";
    settings.channelInfos.device.kind = kind;
    settings.targetMax = targetMax;
    return settings;
}

// Each mapping of the table as "node path kind targetMax", in table order.
QStringList mappingList(const MappingTable &table)
{
    QStringList list;
    for (const ControlNodeMapping *mapping : table.mappings()) {
        list.append(QStringLiteral("%1 %2 %3")
                        .arg(QString::fromStdString(mapping->node()->path()))
                        .arg(mapping->settings().channelInfos.device.kind)
                        .arg(mapping->settings().targetMax));
    }
    // Sorted text makes the comparison independent of the table's own order, so an undo may put
    // the mappings back in another order and still match.
    list.sort();
    return list;
}

// Three mappings on nodes at different depths of the tree, two of them on the
// same node for two device kinds.
void addMappings(Document &document)
{
    ControlNode *root = document.controlNodeRegistry()->root();
    MappableControlNode *level = root->addMappableChildNode("audioInputLevel", "audioInputLevel", CFValue(), false);
    // Under the surface controller's branch, which every document has.
    ControlNode *surfaces = root->findNode("surfaces");
    if (!surfaces)
        surfaces = root->addChildNode("surfaces", "surfaces");
    ControlNode *surface = surfaces->addChildNode("q0", "q0");
    MappableControlNode *visible = surface->addMappableChildNode("visible", "visible", CFValue(), false);
    MappingTable *table = document.mappingTable();
    table->setMapping(level, mappingSettings(1, 0.25));
    table->setMapping(visible, mappingSettings(1, 0.5));
    // Same node as the line before, but another device kind, so it adds a third mapping rather
    // than replacing the second; clearAllMappings counts on 3.
    table->setMapping(visible, mappingSettings(2, 0.75));
}

// Three user pictures a, b, c after the built-in "None".
void fill(Document &document, const Side &side)
{
    // Appending to the list itself leaves no undo step, so tests can count steps from 0.
    // Afterwards rows 1, 2 and 3 hold a, b and c, for a rowCount of 4.
    for (const char *name : {"/pictures/a.png", "/pictures/b.png", "/pictures/c.png"})
        side.list(document)->appendEntry(BackgroundFilePath(QString::fromLatin1(name), true));
}

} // namespace

// Lets Side be a column type for QTest::addColumn and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Side)

class TestDocumentStage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stageSizeUnchangedPushesNothing();
    void stageSize_data();
    void stageSize();
    void imageUnchangedPushesNothing_data();
    void imageUnchangedPushesNothing();
    void directImageSetterAlwaysAnnounces_data();
    void directImageSetterAlwaysAnnounces();
    void imageUndoAnnouncesPrevious_data();
    void imageUndoAnnouncesPrevious();
    void removeCurrentPicture_data();
    void removeCurrentPicture();
    void removeOtherPicture_data();
    void removeOtherPicture();
    void removeRefusesBuiltInRow();
    void reload_data();
    void reload();
    void opacityDragIsOneStep();
    void opacityNaN();
    void audioLevel();
    void mediaRatioAlwaysPushes();
    void clearAllMappings();
    void clearAllMappingsLeavesQueuedMacro();
    void clearAllMappingsWithNone();
};

void TestDocumentStage::stageSizeUnchangedPushesNothing()
{
    Document document;
    QSignalSpy spy(&document, &Document::stageSizeChanged);
    // 1024 by 768 is the size a new document holds, so both calls change nothing. The direct
    // setter must stay quiet too, unlike the direct picture setters further down.
    document.setStageSize(1024, 768);
    document._setStageSize(1024, 768);
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(spy.count(), 0);
}

void TestDocumentStage::stageSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("full HD") << QSize(1920, 1080);
    // A zero side is kept as given, neither refused nor raised to 1, and must survive a redo.
    QTest::newRow("zero width") << QSize(0, 768);
    QTest::newRow("zero height") << QSize(1024, 0);
    QTest::newRow("empty") << QSize(0, 0);
}

void TestDocumentStage::stageSize()
{
    QFETCH(QSize, size);
    Document document;
    QSignalSpy spy(&document, &Document::stageSizeChanged);
    document.setStageSize(size.width(), size.height());
    QCOMPARE(document.stageSize(), size);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Stage Size"));

    document.undo();
    QCOMPARE(document.stageSize(), QSize(1024, 768));
    QCOMPARE(spy.count(), 2);
    document.undoStack()->redo();
    QCOMPARE(document.stageSize(), size);
    // The stage keeps working with a zero side: back to a normal size.
    document.setStageSize(800, 600);
    QCOMPARE(document.stageSize(), QSize(800, 600));
}

void TestDocumentStage::imageUnchangedPushesNothing_data()
{
    QTest::addColumn<Side>("side");
    QTest::newRow("background") << Side{false};
    QTest::newRow("mask") << Side{true};
}

void TestDocumentStage::imageUnchangedPushesNothing()
{
    QFETCH(Side, side);
    Document document;
    // A new document holds the empty path, so this first call is no change. The repeated path
    // below is none either: three calls leave one step.
    side.setImage(document, QString());
    QCOMPARE(document.undoStack()->count(), 0);
    side.setImage(document, QStringLiteral("/pictures/a.png"));
    side.setImage(document, QStringLiteral("/pictures/a.png"));
    QCOMPARE(document.undoStack()->count(), 1);
}

void TestDocumentStage::directImageSetterAlwaysAnnounces_data()
{
    // Called from another _data function, this adds its column and rows to the table of the test
    // about to run, so the Side rows stay in one place.
    imageUnchangedPushesNothing_data();
}

// The project reader sets the pictures it reads through the direct setters
// and relies on each call being announced, so that the views load the file
// even when the path is the one already held.
void TestDocumentStage::directImageSetterAlwaysAnnounces()
{
    QFETCH(Side, side);
    Document document;
    QScopedPointer<QSignalSpy> spy(side.spy(document));
    auto set = [&](const QString &file) {
        if (side.mask)
            document._setStageMaskImage(file);
        else
            document._setStageBackgroundImage(file);
    };
    set(QString());
    set(QStringLiteral("/pictures/a.png"));
    set(QStringLiteral("/pictures/a.png"));
    QCOMPARE(side.image(document), QStringLiteral("/pictures/a.png"));
    // Three calls, three signals: the empty path was already held and the second a.png repeats the
    // first, yet both are announced.
    QCOMPARE(spy->count(), 3);
    QCOMPARE(spy->at(0).at(0).toString(), QString());
    QCOMPARE(spy->at(1).at(0).toString(), QStringLiteral("/pictures/a.png"));
    QCOMPARE(spy->at(2).at(0).toString(), QStringLiteral("/pictures/a.png"));
    QCOMPARE(document.undoStack()->count(), 0);
}

void TestDocumentStage::imageUndoAnnouncesPrevious_data()
{
    imageUnchangedPushesNothing_data();
}

void TestDocumentStage::imageUndoAnnouncesPrevious()
{
    QFETCH(Side, side);
    ManualClock clock;
    Document document;
    QScopedPointer<QSignalSpy> spy(side.spy(document));
    side.setImage(document, QStringLiteral("/pictures/a.png"));
    clock.advanceMs(Apart);
    side.setImage(document, QStringLiteral("/pictures/b.png"));
    QCOMPARE(document.undoStack()->text(1), side.mask ? QStringLiteral("Change Stage Mask")
                                                      : QStringLiteral("Change Stage Background"));
    // Drops the signals of the two edits, so entries 0 and 1 come from the undos: b gives way to
    // a, then a to the empty path.
    spy->clear();
    document.undo();
    document.undo();
    QCOMPARE(spy->count(), 2);
    QCOMPARE(spy->at(0).at(0).toString(), QStringLiteral("/pictures/a.png"));
    QCOMPARE(spy->at(1).at(0).toString(), QString());
    QCOMPARE(side.image(document), QString());
}

void TestDocumentStage::removeCurrentPicture_data()
{
    imageUnchangedPushesNothing_data();
}

void TestDocumentStage::removeCurrentPicture()
{
    QFETCH(Side, side);
    ManualClock clock;
    Document document;
    fill(document, side);
    side.setImage(document, QStringLiteral("/pictures/b.png"));
    clock.advanceMs(Apart);

    // Row 2 is b, the picture shown. Its removal also clears the image, and both changes sit in
    // one macro: step 0 set the picture, step 1 removes it.
    side.remove(document, 2);
    QCOMPARE(document.undoStack()->count(), 2);
    QCOMPARE(document.undoStack()->text(1), side.macro());
    QCOMPARE(side.image(document), QString());
    QCOMPARE(paths(side.list(document)).mid(1), (QStringList{"/pictures/a.png", "/pictures/c.png"}));
    QCOMPARE(document.openMacroCount(), 0);

    QScopedPointer<QSignalSpy> spy(side.spy(document));
    document.undo();
    // One step: the picture is back, as the last user row, and shown again.
    QCOMPARE(side.image(document), QStringLiteral("/pictures/b.png"));
    QCOMPARE(paths(side.list(document)).mid(1),
        (QStringList{"/pictures/a.png", "/pictures/c.png", "/pictures/b.png"}));
    QCOMPARE(spy->count(), 1);
    QCOMPARE(document.undoStack()->index(), 1);

    // After the undo b stands in row 3, not 2. A redo that went by the old row would take c away
    // and leave a and b.
    document.undoStack()->redo();
    QCOMPARE(side.image(document), QString());
    QCOMPARE(paths(side.list(document)).mid(1), (QStringList{"/pictures/a.png", "/pictures/c.png"}));
}

void TestDocumentStage::removeOtherPicture_data()
{
    imageUnchangedPushesNothing_data();
}

void TestDocumentStage::removeOtherPicture()
{
    QFETCH(Side, side);
    ManualClock clock;
    Document document;
    fill(document, side);
    side.setImage(document, QStringLiteral("/pictures/b.png"));
    clock.advanceMs(Apart);
    QScopedPointer<QSignalSpy> spy(side.spy(document));

    side.remove(document, 1);
    QCOMPARE(side.image(document), QStringLiteral("/pictures/b.png"));
    QCOMPARE(paths(side.list(document)).mid(1), (QStringList{"/pictures/b.png", "/pictures/c.png"}));
    QCOMPARE(document.undoStack()->text(1), side.macro());
    // Row 1 is a, which is not shown, so the macro holds the list change alone. An image command
    // beside it would make two children.
    QCOMPARE(document.undoStack()->command(1)->childCount(), 1);
    document.undo();
    QCOMPARE(spy->count(), 0);
    QCOMPARE(side.list(document)->rowCount(), 4);
}

void TestDocumentStage::removeRefusesBuiltInRow()
{
    Document document;
    fill(document, Side{false});
    // Row 0 is the built-in entry, row 4 lies one past the last row, and the mask list was not
    // filled, so all three calls must be refused without leaving a macro name queued.
    document.removeBackgroundImage(0);
    document.removeBackgroundImage(4);
    document.removeMaskImage(1);
    QCOMPARE(document.undoStack()->count(), 0);
    QVERIFY(document.pendingMacroNames().isEmpty());
    QCOMPARE(document.stageBackgrounds()->rowCount(), 4);
}

void TestDocumentStage::reload_data()
{
    imageUnchangedPushesNothing_data();
}

void TestDocumentStage::reload()
{
    QFETCH(Side, side);
    Document document;
    fill(document, side);
    side.setImage(document, QStringLiteral("/pictures/c.png"));
    QScopedPointer<QSignalSpy> spy(side.spy(document));
    // Rows 2 and 0 are b and the built-in entry. Neither is the picture shown, so there is nothing
    // to announce; row 3 is c and is.
    side.reload(document, 2);
    side.reload(document, 0);
    QCOMPARE(spy->count(), 0);
    side.reload(document, 3);
    QCOMPARE(spy->count(), 1);
    QCOMPARE(spy->at(0).at(0).toString(), QStringLiteral("/pictures/c.png"));
    QCOMPARE(document.undoStack()->count(), 1);
}

void TestDocumentStage::opacityDragIsOneStep()
{
    ManualClock clock;
    Document document;
    QSignalSpy spy(&document, &Document::stageMaskOpacityChanged);
    for (int i = 1; i <= 10; ++i) {
        // Runs from 0.95 down to 0.5. First and last change are 9 * 120 = 1080 ms apart, longer
        // than Apart, but each gap is short, so all ten must merge into one step.
        document.setStageMaskOpacity(1.0 - 0.05 * i);
        clock.advanceMs(120);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Stage Mask Opacity"));
    QCOMPARE(spy.count(), 10);
    document.undo();
    // Undo goes back to the value before the first change, not to 0.55 from the ninth.
    QCOMPARE(document.stageMaskOpacity(), 1.0);
    QCOMPARE(spy.last().at(0).toDouble(), 1.0);

    // Unchanged value: nothing pushed, nothing announced.
    spy.clear();
    document.setStageBackgroundOpacity(1.0);
    document._setStageBackgroundOpacity(1.0);
    document._setStageMaskOpacity(1.0);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(spy.count(), 0);
}

void TestDocumentStage::opacityNaN()
{
    Document document;
    QSignalSpy spy(&document, &Document::stageBackgroundOpacityChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    document.setStageBackgroundOpacity(nan);
    QVERIFY(std::isnan(document.stageBackgroundOpacity()));
    QCOMPARE(spy.count(), 1);
    // A NaN never equals the held value.
    document._setStageBackgroundOpacity(nan);
    QCOMPARE(spy.count(), 2);
    // The direct call left no step, so one undo is enough to get past both NaN settings.
    document.undo();
    QCOMPARE(document.stageBackgroundOpacity(), 1.0);
}

void TestDocumentStage::audioLevel()
{
    ManualClock clock;
    Document document;
    QSignalSpy spy(&document, &Document::audioInputLevelChanged);
    const double before = document.audioInputLevel();
    document.setAudioInputLevel(before);
    QCOMPARE(document.undoStack()->count(), 0);
    document.setAudioInputLevel(0.5);
    clock.advanceMs(100);
    document.setAudioInputLevel(0.25);
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Audio Input Level"));
    document.undo();
    QCOMPARE(document.audioInputLevel(), before);
    // Two changes and one undo make three signals; setting the value already held sent none.
    QCOMPARE(spy.count(), 3);
}

void TestDocumentStage::mediaRatioAlwaysPushes()
{
    ManualClock clock;
    Document document;
    QSignalSpy spy(&document, &Document::mediaRatioChanged);
    document.setMediaRatio(false, 1, 1);
    clock.advanceMs(Apart);
    document.setMediaRatio(true, 16, 9);
    QCOMPARE(document.undoStack()->count(), 2);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change Media Ratio"));
    // Two steps but one signal: a call pushes its step even when it announces nothing.
    QCOMPARE(spy.count(), 1);
    document.undo();
    QVERIFY(!document.isMediaRatioForced());
    QCOMPARE(spy.count(), 2);
}

void TestDocumentStage::clearAllMappings()
{
    Document document;
    addMappings(document);
    const MappingTable &table = *document.mappingTable();
    const QStringList before = mappingList(table);
    QCOMPARE(before.size(), 3);

    // The capture starts after addMappings, so only the clear, the undos and the redo can add
    // lines to it.
    LogCapture log;
    document.clearAllMappings();
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Clear all controls"));
    QVERIFY(table.mappings().empty());

    document.undo();
    QCOMPARE(mappingList(table), before);
    document.undoStack()->redo();
    QVERIFY(table.mappings().empty());
    document.undo();
    QCOMPARE(mappingList(table), before);

    // The mapping commands write no log lines.
    QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join(QLatin1Char('\n'))));
}

void TestDocumentStage::clearAllMappingsLeavesQueuedMacro()
{
    Document document;
    addMappings(document);
    document.beginMacro(QStringLiteral("Later Edit"));
    document.clearAllMappings();
    // beginMacro queued only a name. The clear makes its own step and must neither open the queued
    // macro nor use up its name.
    QCOMPARE(document.openMacroCount(), 0);
    QCOMPARE(document.pendingMacroNames(), QStringList{QStringLiteral("Later Edit")});
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.undoStack()->text(0), QStringLiteral("Clear all controls"));
    QVERIFY(document.mappingTable()->mappings().empty());
}

void TestDocumentStage::clearAllMappingsWithNone()
{
    Document document;
    // With no mappings the clear still pushes a step, and undoing that empty step must leave the
    // table empty.
    document.clearAllMappings();
    QCOMPARE(document.undoStack()->count(), 1);
    document.undo();
    QVERIFY(document.mappingTable()->mappings().empty());
}

KORVALITE_TEST_MAIN(TestDocumentStage)
#include "tst_stage.moc"
