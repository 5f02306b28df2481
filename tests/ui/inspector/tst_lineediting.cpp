/*
 * Drives the line controls of the surface panel against a document and checks what they leave in
 * the containers, on the clipboard, on the undo stack and in QSettings. A test builds a
 * PanelSetup, adds its surfaces, selects rows and then operates a widget or calls the panel's slot
 * directly. Selecting empties the undo history, so a command count read later covers just the edit
 * under test. The clipboard and QSettings outlive a single test: the settings are cleared before
 * each one, while clipboard tests put down the content they depend on.
 */
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "core/observers.h"
#include "document/document.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/lines/linecontainersettings.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "tests/ui/inspector/surfacelistfixture.h"
#include "ui/control/slider.h"
#include "ui/inspector/surfacewidget.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QClipboard>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Both clipboard helpers use this format name. It has to match the one the panel writes and reads,
// or a copied payload reads back as empty.
const QString kMimeType = QStringLiteral("Korvalite/LineContainerSettings");

// The controller side of a node: what the panel hands on.
class NodeOwner : public CFControlEventObserver<MappableControlNode>
{
public:
    // The callback captures this and appends to this very object, so the owner must stay in place
    // while values can arrive. It must also be built before the action whose values are to be
    // counted.
    explicit NodeOwner(MappableControlNode *node)
    {
        node->addValueObserver(
            this, [this](const MappableControlNode &, const CFValue &value) { values.push_back(value); });
    }
    // In order of arrival: index 0 is the first value the node passed on.
    std::vector<CFValue> values;
};

// The document is declared before the panel, so it is destroyed after it: the panel holds a plain
// pointer to the document and must go first.
struct PanelSetup {
    std::unique_ptr<Document> document = std::make_unique<Document>();
    std::unique_ptr<SurfaceWidget> panel;

    PanelSetup()
    {
        panel = std::make_unique<SurfaceWidget>(document.get(), nullptr);
        panel->resize(340, 1100);
    }
    // Appends after the rows already there, so row numbers returned earlier stay good. The
    // settings go straight onto the container before it joins the document, which makes them the
    // state that undoing a later edit returns to.
    int addContainer(const QString &name, const LineContainerSettings &settings = LineContainerSettings())
    {
        auto *container = new LineContainer(QString());
        container->setSettings(settings);
        return insertSurface(*document, container, name, document->rowCount());
    }
    int addQuad(const QString &name) { return insertSurface(*document, new Quad(QString()), name, document->rowCount()); }
    // Null when the row holds another kind of surface, such as a quad. The tests dereference the
    // result unchecked, so pass rows that came from addContainer().
    LineContainer *container(int row) const { return dynamic_cast<LineContainer *>(document->surfaceAt(row)); }
    // Call this after the surfaces are added and before the edit under test, because it also
    // resets the undo history.
    void select(const QVector<int> &rows)
    {
        QItemSelection selection;
        for (int row : rows)
            selection.select(document->index(row), document->index(row));
        // The ranges are collected first and applied in one call, so the selection model reports a
        // single change instead of one for each row.
        document->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // Whatever adding the surfaces left on the stack goes here, so later counts start from 0.
        document->undoStack()->clear();
    }
    // Needed where a test sends mouse or key events or checks visibility. Tests that call the
    // panel's slots directly do without it.
    void show()
    {
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }
};

// Streams the map with QDataStream's defaults: an entry count, then key and variant pairs. Tests
// use it both to build input for a paste and to state what a copy must produce.
QByteArray payloadOf(const QVariantMap &map)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << map;
    return bytes;
}

void putOnClipboard(const QByteArray &bytes, const QString &type = kMimeType)
{
    // The clipboard takes ownership of the mime object, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

// An empty result can mean no clipboard data, data in another format or an empty payload. The
// callers need no finer distinction.
QByteArray clipboardPayload()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return mime && mime->hasFormat(kMimeType) ? mime->data(kMimeType) : QByteArray();
}

// One big-endian entry of the payload, read by hand.
struct Entry {
    QString key;
    // The QMetaType id as it stands in the stream. It decides how many value bytes follow.
    quint32 type = 0;
    quint8 isNull = 0;
    // Bools are stored as int, so toInt() serves for them as well as for the integers.
    QVariant value;
};

// Consumes exactly one entry: key length, key, type id, null flag, value. After false the stream
// stands somewhere inside the entry and *entry may be half filled, so reading cannot go on from
// there.
bool readEntry(QDataStream &in, Entry *entry)
{
    quint32 length = 0;
    in >> length;
    // The length counts bytes, two for each UTF-16 unit, so an odd one is malformed. The upper
    // limit stops a damaged length from sizing the buffer; the longest key expected,
    // "subdivisions0", needs 26 bytes.
    if (in.status() != QDataStream::Ok || length % 2 != 0 || length > 200)
        return false;
    QByteArray utf16(int(length), '\0');
    if (in.readRawData(utf16.data(), int(length)) != int(length))
        return false;
    entry->key.clear();
    // Raw bytes bypass the stream's byte order handling, so each pair is joined by hand, high byte
    // first: 0x00 0x73 becomes 's'.
    for (int i = 0; i < int(length); i += 2)
        entry->key.append(QChar(ushort((uchar(utf16.at(i)) << 8) | uchar(utf16.at(i + 1)))));
    in >> entry->type >> entry->isNull;
    switch (entry->type) {
    case 1: {
        quint8 b = 0;
        in >> b;
        entry->value = int(b);
        break;
    }
    case 2: {
        qint32 i = 0;
        in >> i;
        entry->value = i;
        break;
    }
    // QMetaType::Float. QDataStream writes a float as an 8-byte double at its default precision,
    // hence 64 bits here and the comparisons with double(0.4f) later.
    case 38: {
        quint64 bits = 0;
        in >> bits;
        double d = 0;
        // Reading the bits as an integer has already put them into host byte order; memcpy then
        // reinterprets them without breaking the aliasing rules.
        std::memcpy(&d, &bits, sizeof d);
        entry->value = d;
        break;
    }
    // The size of an unknown type's value is not known, so the next entry could not be found.
    default:
        return false;
    }
    // The stream status sticks after a short read, so one check at the end covers the flag and the
    // value too.
    return in.status() == QDataStream::Ok;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows for the test of
// the same name, which then runs once for each row.
class TestLineEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // New containers take blur and textured from QSettings, as userSettingsReadBack() shows.
    // Values left by one test would therefore change the defaults that others expect.
    void init() { QSettings().clear(); }

    // The default payload, byte by byte as the clipboard format lays it out.
    void copiedDefaultPayload()
    {
        PanelSetup s;
        const int row = s.addContainer(QStringLiteral("Lines 1"));
        s.show();
        s.select({row});
        // Placed under the panel's own format, so a copy that does nothing leaves these 5 bytes
        // and fails the size check.
        putOnClipboard("stale");
        QTest::mouseClick(s.panel->lineCopySettingsPushButton, Qt::LeftButton);
        const QByteArray bytes = clipboardPayload();
        // 4 bytes of count, then for each entry 4 + 2 * key length + 4 + 1 + value size.
        // "textured" takes 4 + 16 + 4 + 1 + 1 = 26 and "speed0" 4 + 12 + 4 + 1 + 8 = 29; the 20
        // entries make 597.
        QCOMPARE(bytes.size(), 601);

        QDataStream in(bytes);
        quint32 count = 0;
        in >> count;
        // Six fields with three slots each, plus textured and blur.
        QCOMPARE(count, 20u);
        QStringList keys;
        // The stream holds the keys in descending order, so "textured" comes first, slot 2 comes
        // before slot 0, and "animType0" ends the list.
        QStringList expected{QStringLiteral("textured")};
        for (const char *name : {"subdivisions", "speed", "reverse", "offset", "chained"}) {
            for (int slot = 2; slot >= 0; --slot)
                expected << QString::fromLatin1(name) + QString::number(slot);
        }
        expected << QStringLiteral("blur");
        for (int slot = 2; slot >= 0; --slot)
            expected << QStringLiteral("animType%1").arg(slot);
        for (quint32 i = 0; i < count; ++i) {
            Entry entry;
            QVERIFY2(readEntry(in, &entry), qPrintable(QStringLiteral("entry %1").arg(i)));
            keys << entry.key;
            QCOMPARE(entry.isNull, quint8(0));
            // Drops the slot digit: "speed2" becomes "speed". The two keys without a digit lose a
            // letter instead ("blur" becomes "blu"), which is why those are compared by their full
            // key.
            const QString name = entry.key.left(entry.key.size() - 1);
            if (entry.key == QLatin1String("textured") || name == QLatin1String("reverse")) {
                QCOMPARE(entry.type, 1u);
                QCOMPARE(entry.value.toInt(), 0);
            } else if (name == QLatin1String("chained")) {
                QCOMPARE(entry.type, 1u);
                QCOMPARE(entry.value.toInt(), 1);
            } else if (name == QLatin1String("subdivisions")) {
                QCOMPARE(entry.type, 2u);
                QCOMPARE(entry.value.toInt(), 1);
            } else if (name == QLatin1String("animType")) {
                QCOMPARE(entry.type, 2u);
                QCOMPARE(entry.value.toInt(), 0);
            } else if (name == QLatin1String("speed")) {
                QCOMPARE(entry.type, 38u);
                // The expected value is the widened float, about 0.400000006. The literal 0.4
                // would differ by more than QCOMPARE's tolerance for doubles.
                QCOMPARE(entry.value.toDouble(), double(0.4f));
            } else if (name == QLatin1String("offset")) {
                QCOMPARE(entry.type, 38u);
                QCOMPARE(entry.value.toDouble(), 0.0);
            } else if (entry.key == QLatin1String("blur")) {
                QCOMPARE(entry.type, 38u);
                QCOMPARE(entry.value.toDouble(), double(0.25f));
            } else {
                QFAIL(qPrintable(entry.key));
            }
        }
        // Twenty good entries followed by extra bytes would still be a wrong payload.
        QVERIFY(in.atEnd());
        QCOMPARE(keys, expected);
        QCOMPARE(s.document->undoStack()->count(), 0);
    }

    // Only the first selected container is copied.
    void copiesFirstSelectedOnly()
    {
        PanelSetup s;
        LineContainerSettings first;
        // The types 4 and 7 tell the containers apart: a copy taken from B or C would give
        // different bytes.
        first.animType[0] = 4;
        LineContainerSettings other;
        other.animType[0] = 7;
        const int a = s.addContainer(QStringLiteral("A"), first);
        const int b = s.addContainer(QStringLiteral("B"), other);
        const int c = s.addContainer(QStringLiteral("C"), other);
        s.select({a, b, c});
        s.panel->onCopyLineAnimationSettingsButtonClicked();
        QCOMPARE(clipboardPayload(), payloadOf(first.toVariantMap()));
    }

    // A quad selected first: copy leaves the clipboard alone, paste changes
    // nothing, whatever else is selected.
    void quadFirstDoesNothing()
    {
        PanelSetup s;
        const int quad = s.addQuad(QStringLiteral("Quad 1"));
        const int lines = s.addContainer(QStringLiteral("Lines 1"));
        s.show();
        s.select({quad, lines});
        // Checks the premise of the test, that the quad really comes first in the panel's own
        // list.
        QCOMPARE(s.panel->selectedSurfaceIndexes().first().data(Document::RowRole).toInt(), quad);
        // Stored as plain text, so clipboardPayload() stays empty unless the panel writes its
        // format.
        putOnClipboard("stale", QStringLiteral("text/plain"));
        QTest::mouseClick(s.panel->lineCopySettingsPushButton, Qt::LeftButton);
        QVERIFY(clipboardPayload().isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), QByteArray("stale"));

        LineContainerSettings pasted;
        // Differs from the container's settings, so a paste that got through would show.
        pasted.animType[1] = 5;
        putOnClipboard(payloadOf(pasted.toVariantMap()));
        const LineContainerSettings before = s.container(lines)->settings();
        s.panel->onPasteLineAnimationSettingsButtonClicked();
        QVERIFY(s.container(lines)->settings() == before);
        QCOMPARE(s.document->undoStack()->count(), 0);
    }

    // The first selected container is the reference: a pasted field equal to
    // its value is left alone on the others; every other field is pasted.
    void pasteFollowsTheReference()
    {
        PanelSetup s;
        LineContainerSettings a;
        LineContainerSettings b;
        b.speed[0] = 0.7f;
        b.blur = 0.9f;
        const int rowA = s.addContainer(QStringLiteral("A"), a);
        const int rowB = s.addContainer(QStringLiteral("B"), b);
        s.select({rowA, rowB});
        // Starts as a copy of A, the reference, so that just speed1 and animType2 differ from it.
        // The pasted speed0 of 0.4 equals A's, and B therefore keeps its 0.7.
        LineContainerSettings pasted = a;
        pasted.speed[1] = 0.8f;
        pasted.animType[2] = 12;
        putOnClipboard(payloadOf(pasted.toVariantMap()));
        s.panel->onPasteLineAnimationSettingsButtonClicked();

        const LineContainerSettings &nowA = s.container(rowA)->settings();
        const LineContainerSettings &nowB = s.container(rowB)->settings();
        QVERIFY(nowA == pasted);
        QCOMPARE(nowB.speed[0], 0.7f);
        QCOMPARE(nowB.blur, 0.9f);
        QCOMPARE(nowB.speed[1], 0.8f);
        QCOMPARE(nowB.animType[2], 12);
        // Both containers change in a single step, and one undo gives each its own old settings
        // back.
        QCOMPARE(s.document->undoStack()->count(), 1);
        QCOMPARE(s.document->undoStack()->text(0), QStringLiteral("Change Lines Settings"));
        s.document->undoStack()->undo();
        QVERIFY(s.container(rowA)->settings() == a);
        QVERIFY(s.container(rowB)->settings() == b);
    }

    // A readable map that lacks a key gives that field 0.
    void pasteMissingKeyGivesZero()
    {
        PanelSetup s;
        const int row = s.addContainer(QStringLiteral("Lines 1"));
        s.select({row});
        LineContainerSettings pasted;
        pasted.animType[0] = 2;
        QVariantMap map = pasted.toVariantMap();
        // The result must be 0, neither the default of 0.4 nor the value the container had before.
        map.remove(QStringLiteral("speed1"));
        putOnClipboard(payloadOf(map));
        s.panel->onPasteLineAnimationSettingsButtonClicked();
        QCOMPARE(s.container(row)->settings().speed[1], 0.0f);
        QCOMPARE(s.container(row)->settings().speed[0], 0.4f);
        QCOMPARE(s.container(row)->settings().animType[0], 2);
        QCOMPARE(s.document->undoStack()->count(), 1);
    }

    // A payload the guarded reader refuses, or one that holds nothing,
    // changes nothing and says so in the log.
    void damagedPayloadChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        LineContainerSettings settings;
        settings.animType[0] = 3;
        // Its animType0 of 3 differs from the container's 0, so even a partial paste would be
        // noticed.
        const QByteArray good = payloadOf(settings.toVariantMap());
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a map at all");
        // A well-formed stream with a count of 0: it reads without error but holds nothing to
        // paste.
        QTest::newRow("empty map") << payloadOf(QVariantMap());
        QByteArray huge = good;
        // The first byte is the top byte of the big-endian count, so 20 becomes 0x7f000014, more
        // than two billion entries announced with data for 20.
        huge[0] = char(0x7f);
        QTest::newRow("huge count") << huge;
        QVariantMap nan = settings.toVariantMap();
        // insert() replaces the existing key, so the map keeps its 20 entries and only the value
        // is bad.
        nan.insert(QStringLiteral("speed0"), std::nanf(""));
        QTest::newRow("not a number") << payloadOf(nan);
        QVariantMap infinite = settings.toVariantMap();
        infinite.insert(QStringLiteral("blur"), HUGE_VAL);
        QTest::newRow("infinite") << payloadOf(infinite);
        // Readable maps whose values no control could have set.
        const auto outOfRange = [&settings](const char *key, const QVariant &value) {
            // A fresh copy for each row leaves exactly one value out of range, so a refusal can be
            // put down to that value.
            QVariantMap map = settings.toVariantMap();
            map.insert(QString::fromLatin1(key), value);
            return payloadOf(map);
        };
        QTest::newRow("type past the menu") << outOfRange("animType0", 999);
        QTest::newRow("negative type") << outOfRange("animType2", -5);
        QTest::newRow("two billion repeats") << outOfRange("subdivisions1", 2147483647);
        // 1e30 is finite, so this row and the next test the range rather than the check for
        // infinity, once for each sign.
        QTest::newRow("huge speed") << outOfRange("speed0", 1e30f);
        QTest::newRow("huge reversed speed") << outOfRange("speed1", -1e30f);
    }
    void damagedPayloadChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        PanelSetup s;
        LineContainerSettings start;
        start.animType[1] = 6;
        start.speed[2] = 0.9f;
        const int row = s.addContainer(QStringLiteral("Lines 1"), start);
        s.select({row});
        putOnClipboard(bytes);
        // Has to exist before the paste, or the message would be logged before anything captures
        // it.
        LogCapture log;
        s.panel->onPasteLineAnimationSettingsButtonClicked();
        QVERIFY(s.container(row)->settings() == start);
        QCOMPARE(s.document->undoStack()->count(), 0);
        bool logged = false;
        // One matching line is enough; other messages may be logged around it.
        for (const QString &line : log.texts())
            logged = logged || line.contains(QStringLiteral("nothing pasted"));
        QVERIFY2(logged, qPrintable(log.texts().join(QLatin1Char('\n'))));
    }

    // One change in a multiple selection changes that field everywhere and
    // leaves the others' own values alone.
    void settingChangeFollowsTheReference()
    {
        PanelSetup s;
        LineContainerSettings b;
        b.speed[0] = 0.7f;
        const int rowA = s.addContainer(QStringLiteral("A"));
        const int rowB = s.addContainer(QStringLiteral("B"), b);
        s.show();
        s.select({rowA, rowB});
        QComboBox *type = s.panel->linesAnim1TypeComboBox;
        type->setFocus(Qt::OtherFocusReason);
        // The key goes through the combo box as a user's would and moves it one entry down, from 0
        // to 1.
        QTest::keyClick(type, Qt::Key_Down);
        QCOMPARE(type->currentIndex(), 1);
        QCOMPARE(s.container(rowA)->settings().animType[0], 1);
        QCOMPARE(s.container(rowB)->settings().animType[0], 1);
        // The panel shows A's speed of 0.4 while B has 0.7. B must not pick up the shown value
        // just because the type was edited.
        QCOMPARE(s.container(rowB)->settings().speed[0], 0.7f);
        QCOMPARE(s.container(rowA)->settings().speed[0], 0.4f);
        QCOMPARE(s.document->undoStack()->count(), 1);
    }

    // Slider steps are one command each; those at most 200 ms apart merge.
    void sliderStepsMergeByTime_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("steps");
        // The rows lie 1 ms either side of the limit.
        QTest::newRow("199 ms apart") << 199 << 1;
        QTest::newRow("201 ms apart") << 201 << 2;
    }
    void sliderStepsMergeByTime()
    {
        QFETCH(int, gapMs);
        QFETCH(int, steps);
        PanelSetup s;
        LineContainerSettings settings;
        // A slot of type 0 hides its speed slider, as screenshot() checks for the third slot, so
        // the slot gets a type to have a slider to drag.
        settings.animType[0] = 1;
        const int row = s.addContainer(QStringLiteral("Lines 1"), settings);
        s.show();
        s.select({row});
        ManualClock clock;
        Slider *speed = s.panel->linesSpeed1Slider;
        s.panel->surfaceScrollArea->ensureWidgetVisible(speed);
        // A drag: the press jumps to the pointer, the move follows it.
        QTest::mousePress(speed, Qt::LeftButton, {}, QPoint(speed->width() * 3 / 4, speed->height() / 2));
        const double pressed = speed->doubleValue();
        // The gap between the two value changes comes from the manual clock, not from waiting.
        clock.advanceMs(gapMs);
        // QTest's move carries no button; a drag's move does.
        const QPoint to(speed->width() * 7 / 8, speed->height() / 2);
        QMouseEvent move(QEvent::MouseMove, to, speed->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(speed, &move);
        // Released where the move ended, so the value does not change a third time and at most two
        // steps can exist.
        QTest::mouseRelease(speed, Qt::LeftButton, {}, QPoint(speed->width() * 7 / 8, speed->height() / 2));
        QVERIFY(speed->doubleValue() > pressed);
        QCOMPARE(s.container(row)->settings().speed[0], float(speed->doubleValue()));
        QVERIFY(s.container(row)->settings().speed[0] > 0.4f);
        QCOMPARE(s.document->undoStack()->count(), steps);
    }

    // The rewind button sends true on press and false on release to its
    // nodes, and leaves the history alone.
    void rewindSendsTrueThenFalse()
    {
        PanelSetup s;
        const int row = s.addContainer(QStringLiteral("Lines 1"));
        ControlNodeRegistry *registry = s.document->controlNodeRegistry();
        QVERIFY(registry);
        // Works whether or not the registry already has the node: parts of the path that exist are
        // reused and the missing ones are added.
        if (!registry->findMappableNode("/surfaces/Lines 1/animSlot2/gotoBeginning")) {
            ControlNode *surfaces = registry->findNode("/surfaces");
            if (!surfaces)
                surfaces = registry->root()->addChildNode("surfaces", "Surfaces");
            ControlNode *lines = surfaces->findNode("Lines 1");
            if (!lines)
                lines = surfaces->addChildNode("Lines 1", "Lines 1");
            lines->addChildNode("animSlot2", "Slot 2")->addMappableChildNode("gotoBeginning", "Goto Beginning",
                CFValue(false), false);
        }
        MappableControlNode *node = registry->findMappableNode("/surfaces/Lines 1/animSlot2/gotoBeginning");
        QVERIFY(node);
        NodeOwner owner(node);
        s.show();
        s.select({row});
        QToolButton *button = s.panel->linesRetrigger2ToolButton;
        // With exactly one node bound, each press or release adds exactly one value to the owner.
        QCOMPARE(s.panel->linesRetrigger2ToolButton->controlNodes().size(), size_t(1));
        QTest::mousePress(button, Qt::LeftButton);
        QCOMPARE(owner.values.size(), size_t(1));
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(owner.values.size(), size_t(2));
        QCOMPARE(int(owner.values.at(0).type), int(CFValue::Bool));
        QCOMPARE(owner.values.at(0).boolValue, true);
        QCOMPARE(owner.values.at(1).boolValue, false);
        QCOMPARE(s.document->undoStack()->count(), 0);
    }

    // The user settings the line group writes, and the new containers and
    // lines that start from them.
    void userSettingsReadBack()
    {
        PanelSetup s;
        const int row = s.addContainer(QStringLiteral("Lines 1"));
        s.show();
        s.select({row});
        Slider *blur = s.panel->linesBlurSlider;
        s.panel->surfaceScrollArea->ensureWidgetVisible(blur);
        QTest::mouseClick(blur, Qt::LeftButton, {}, QPoint(blur->width() * 3 / 4, blur->height() / 2));
        const double chosen = blur->doubleValue();
        // The click must land well away from the default of 0.25, or the comparisons that follow
        // could pass with nothing written.
        QVERIFY(std::abs(chosen - 0.25) > 0.1);
        QCOMPARE(QSettings().value(QStringLiteral("lineBlur")).toDouble(), chosen);
        QCOMPARE(s.container(row)->settings().blur, float(chosen));
        QTest::mouseClick(s.panel->linesTexturedCheckBox, Qt::LeftButton);
        QCOMPARE(QSettings().value(QStringLiteral("lineTextured")).toBool(), true);
        QVERIFY(s.container(row)->settings().textured);

        // Built outside any document, so its blur and textured can come from nowhere but the user
        // settings.
        const LineContainer next{QString()};
        QCOMPARE(next.settings().blur, float(chosen));
        QVERIFY(next.settings().textured);

        Slider *width = s.panel->lineWidthSlider;
        s.panel->surfaceScrollArea->ensureWidgetVisible(width);
        QTest::mouseClick(width, Qt::LeftButton, {}, QPoint(width->width() / 2, width->height() / 2));
        const double lineWidth = width->doubleValue();
        QCOMPARE(QSettings().value(QStringLiteral("lineWidth")).toDouble(), lineWidth);
        QComboBox *style = s.panel->lineStyleComboBox;
        style->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(style, Qt::Key_Down);
        QCOMPARE(QSettings().value(QStringLiteral("lineStyle")).toInt(), 1);
        LineContainer owner{QString()};
        const Line line(&owner);
        // The slider gives a double; passing the expected width through float applies the same
        // rounding before the comparison.
        QCOMPARE(double(line.width()), double(float(lineWidth)));
        QCOMPARE(line.capStyle(), int(Qt::RoundCap));
    }

    void screenshot()
    {
        PanelSetup s;
        LineContainerSettings settings;
        settings.animType[0] = 1;
        settings.animType[1] = 5;
        settings.speed[1] = 0.6f;
        settings.reverse[1] = true;
        const int row = s.addContainer(QStringLiteral("Lines 1"), settings);
        s.show();
        s.select({row});
        // Slots count from 0 and the widgets from 1: animType[1] is 5, so linesSpeed2Slider shows,
        // while animType[2] is still 0 and hides linesSpeed3Slider.
        QVERIFY(s.panel->linesSpeed2Slider->isVisibleTo(s.panel.get()));
        QVERIFY(!s.panel->linesSpeed3Slider->isVisibleTo(s.panel.get()));
        s.panel->surfaceScrollArea->ensureWidgetVisible(s.panel->lineContainerPropertiesWidget);
        saveScreenshot(s.panel.get(), QStringLiteral("lineediting-two-animation-slots"));
    }
};

KORVALITE_TEST_MAIN(TestLineEditing)
#include "tst_lineediting.moc"
