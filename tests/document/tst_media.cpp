/*
 * Puts a Document through assigning, importing, replacing and removing media, and compares
 * surfaces, presets, mappings and the undo stack before and after each step. The helpers above the
 * test class write the input files (pictures, an ffmpeg clip, nested property lists) and read
 * results back as plain lists or log counts. Each test method builds its own Document, so only the
 * temporary folder and two pictures are shared. Order matters in two places: answers are queued on
 * the DialogResponder before the call that opens a box, and a LogCapture must exist before the
 * openings it is to count.
 */
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

namespace {

// A still picture of that size, written for the test.
QString writePicture(const QTemporaryDir &dir, const QString &name, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(name);
    // The image format follows the suffix of the name. An empty path stands for a failed save,
    // which initTestCase() checks before any test uses the pictures.
    return image.save(path) ? path : QString();
}

int defaultId(const Document &document)
{
    return document.getDefaultVisualId();
}

// One id per surface in row order, so a test can compare the whole document with a single list and
// also catches a row that changed when it should not have.
QVector<int> visualIds(const Document &document)
{
    QVector<int> ids;
    for (const Surface *surface : document.surfaces())
        ids.append(surface->visualId());
    return ids;
}

// Captures the document as it is now and appends the result. The row is taken before
// beginPresetInsertion(), and the begin and end calls must enclose the insertion; in an empty
// model the preset lands at row 0, where removeFromSurfacesAndPresets() picks it up.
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

// The device kind is 1, the same number removeTakesMediaMappings() hands to findMapping(); change
// one and the lookup there no longer matches.
MappingSettings midiSettings()
{
    MappingSettings settings;
    settings.channelInfos.url = "midi://1/cc7";
    settings.channelInfos.device.kind = 1;
    return settings;
}

// A one-second clip of 64 x 48 pixels made by the ffmpeg tool.
QString writeClip(const QString &path)
{
    // The tool has to be on the search path. The container follows the suffix of the path, and -y
    // lets it overwrite an existing file without asking.
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v",
            "mpeg4", "-pix_fmt", "yuv420p", path});
    // waitForFinished() is also false when the program could not be started or is still running
    // after 60 seconds, so the exit code is only looked at once the process has ended. All
    // failures come back as an empty path.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return QString();
    }
    return path;
}

// How many times the media model opened a file: one log line per opening.
int openings(const LogCapture &log, const QString &path)
{
    // Both the phrase and the path must be on the same line, so openings of other files are left
    // out. The count rests on the wording of the model's log message: if that text changes, every
    // count here drops to 0.
    int count = 0;
    for (const QString &line : log.texts()) {
        if (line.contains(QStringLiteral("Opening media")) && line.contains(path))
            ++count;
    }
    return count;
}

// Cuts a visual loose from its media model once it has been re-opened more
// often than any single operation may need, so that a visual that keeps
// asking for another player ends the test with a failure instead of a stack
// overflow.
class ReopenGuard
{
public:
    explicit ReopenGuard(MediaModel *model) : m_model(model)
    {
        QObject::connect(model, &MediaModel::mediaChanged, model, [this](KVVisual *visual) {
            // The count is shared by all visuals of the model. The first 40 changes pass; the 41st
            // and later ones disconnect the visual they report, which ends its requests for a new
            // source while the test carries on to its checks.
            if (++m_changes > 40)
                QObject::disconnect(visual, &KVVisual::relinkSourceNeeded, m_model, nullptr);
        });
    }
    int changes() const { return m_changes; }

private:
    MediaModel *m_model;
    int m_changes = 0;
};


// A composition whose root patch is `levels` arrays nested in each other, as
// an XML property list.
QByteArray nestedXmlComposition(int levels)
{
    // All arrays are opened before any is closed, so the depth equals `levels` and the innermost
    // array is empty. The text is built by repetition, not recursion, so 300000 levels put no
    // strain on the test's own stack.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>rootPatch</key>")
        + QByteArray("<array>").repeated(levels) + QByteArray("</array>").repeated(levels)
        + QByteArray("</dict></plist>\n");
}

// Writes the lowest `bytes` bytes of the value, highest first: 300 in four bytes becomes 00 00 01
// 2C. Anything above that width is dropped.
void appendBigEndian(QByteArray *out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out->append(char((value >> (8 * i)) & 0xFF));
}

// The same as a binary property list, written here (the list tool itself
// cannot read so deep a list): the root dictionary (object 0), its key
// (object 1), then one array per level holding the next one, with four-byte
// references and offsets.
QByteArray nestedBinaryComposition(int levels)
{
    QByteArray list("bplist00");
    // Start of each object, recorded just before its first byte is written. The position in this
    // vector is the object number, so objects must be appended in the order in which the
    // references count them.
    QVector<quint64> offsets;
    offsets.append(quint64(list.size()));
    // A dictionary with one entry: the high half of the byte gives the type, the low half the
    // count. The two references that follow are the key, object 1, and the value, object 2.
    list.append(char(0xD1));
    appendBigEndian(&list, 1, 4);
    appendBigEndian(&list, 2, 4);
    offsets.append(quint64(list.size()));
    // An ASCII string of nine characters; the low half of the byte has to match the length of the
    // text appended next.
    list.append(char(0x59));
    list.append("rootPatch");
    for (int level = 0; level < levels; ++level) {
        offsets.append(quint64(list.size()));
        // Level n is object 2 + n and points to object 3 + n. With three levels, object 2 holds 3,
        // object 3 holds 4, and object 4 is the empty array that ends the chain, so no reference
        // goes past the last object.
        if (level + 1 < levels) {
            list.append(char(0xA1));
            appendBigEndian(&list, quint64(3 + level), 4);
        } else {
            list.append(char(0xA0));
        }
    }
    // Taken before the table itself is appended, because the trailer needs the place where it
    // starts. For one level the dictionary is at 8, the string at 17 and the array at 27, which
    // puts the table at 28.
    const quint64 table = quint64(list.size());
    for (quint64 offset : qAsConst(offsets))
        appendBigEndian(&list, offset, 4);
    // The fixed 32-byte trailer: six zero bytes, the width of an offset, the width of a reference,
    // then the object count, the root object and the table position in eight bytes each. Both
    // widths must agree with the four-byte values written above, or a reader would split the table
    // and references in the wrong places.
    list.append(QByteArray(6, '\0'));
    list.append(char(4));
    list.append(char(4));
    appendBigEndian(&list, quint64(offsets.size()), 8);
    appendBigEndian(&list, 0, 8);
    appendBigEndian(&list, table, 8);
    return list;
}

// Truncating matters to nestedCompositions(), which writes to the same path twice and must leave
// nothing of the first content behind. A short write counts as a failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Both texts have to be on one line; a path in one message and the wording in another do not add
// up to a match.
bool loggedLineWith(const LogCapture &log, const QString &first, const QString &second)
{
    for (const QString &line : log.texts()) {
        if (line.contains(first) && line.contains(second))
            return true;
    }
    return false;
}

} // namespace

// Qt Test calls the private slots by name; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestMedia : public QObject
{
    Q_OBJECT

private:
    // Removed with everything in it when the test object is destroyed, so files written here may
    // be left behind by the single tests.
    QTemporaryDir m_dir;
    // 64 x 32 pixels; the out-of-media rows depend on this 2:1 ratio.
    QString m_picture;
    // 16 x 16 pixels, so a replaced file can be told from the first one by its width.
    QString m_other;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in this slot makes Qt Test skip all the tests, so none of them has to check
        // the pictures again.
        QVERIFY(m_dir.isValid());
        m_picture = writePicture(m_dir, QStringLiteral("wide.png"), QSize(64, 32));
        m_other = writePicture(m_dir, QStringLiteral("square.png"), QSize(16, 16));
        QVERIFY(!m_picture.isEmpty() && !m_other.isEmpty());
    }

    // One call for three rows makes one step: rows 0 and 2 take the new card, the locked row 1
    // keeps the default, and a single undo puts all three back.
    void chooseSkipsLockedRows()
    {
        Document document;
        for (const char *name : {"A", "B", "C"}) {
            Surface *quad = new Quad(QString::fromLatin1(name));
            quad->setVisualId(defaultId(document));
            insertSurface(document, quad);
        }
        document.surfaceAt(1)->setLocked(true);
        const int card = document.mediaModel()->visualByUrl(QStringLiteral(":8x8.png"))->id();
        document.setVisualId({0, 1, 2}, card);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Change surface media"));
        QCOMPARE(visualIds(document), (QVector<int>{card, defaultId(document), card}));
        document.undoStack()->undo();
        QCOMPARE(visualIds(document), QVector<int>(3, defaultId(document)));
    }

    void chooseOnGroupKeepsEachMembersVisual()
    {
        Document document;
        MediaModel *media = document.mediaModel();
        const int first = media->visualByUrl(QStringLiteral(":5x5.png"))->id();
        const int second = media->visualByUrl(QStringLiteral(":8x8.png"))->id();
        const int chosen = media->visualByUrl(QStringLiteral(":9x9.png"))->id();
        insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
        // The group is row 0, so its members take rows 1 to 3. Each is inserted with parent row 0,
        // between the begin and end calls for its own row.
        int row = 1;
        // The members start with different visuals, so an undo that wrote one common value to all
        // of them would show up.
        for (int id : {first, second, second}) {
            Surface *quad = new Quad(QStringLiteral("M%1").arg(row));
            quad->setVisualId(id);
            document.beginSurfaceInsertion(row);
            document._insertSurface(row, 0, quad);
            document.endSurfaceInsertion();
            ++row;
        }
        document.surfaceAt(3)->setLocked(true);

        document.setVisualId({0}, chosen);
        // mid(1) leaves out the group's own id at row 0. The last member is locked and keeps its
        // visual although the change is made through the group.
        QCOMPARE(visualIds(document).mid(1), (QVector<int>{chosen, chosen, second}));
        document.undoStack()->undo();
        // Each member gets its own visual back, not the group's "none shared".
        QCOMPARE(visualIds(document).mid(1), (QVector<int>{first, second, second}));
        document.undoStack()->redo();
        QCOMPARE(visualIds(document).mid(1), (QVector<int>{chosen, chosen, second}));
    }

    // An import that finds nothing new still becomes a step. Its undo may only take away what the
    // import added, so the built-in cards have to survive it.
    void importKnownUrlsChangesNothing()
    {
        Document document;
        const int before = document.mediaModel()->rowCount();
        document.importVisuals({QStringLiteral(":4x4.png"), QStringLiteral(":8x8.png")});
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Add Media"));
        QCOMPARE(document.mediaModel()->rowCount(), before);
        document.undoStack()->undo();
        QCOMPARE(document.mediaModel()->rowCount(), before);
        QVERIFY(document.mediaModel()->visualByUrl(QStringLiteral(":8x8.png")));
    }

    void importTwiceOneVisualUndoRedo()
    {
        Document document;
        const int before = document.mediaModel()->rowCount();
        document.importVisuals({m_picture, m_picture});
        QCOMPARE(document.mediaModel()->rowCount(), before + 1);
        const KVVisual *first = document.mediaModel()->visualByUrl(m_picture);
        QVERIFY(first);
        // Kept as a number, because the undo takes this visual out of the model; after the redo it
        // is looked up again by its path instead of through the old pointer.
        const int id = first->id();
        document.undoStack()->undo();
        QCOMPARE(document.mediaModel()->rowCount(), before);
        QVERIFY(!document.mediaModel()->visualByUrl(m_picture));
        document.undoStack()->redo();
        QCOMPARE(document.mediaModel()->rowCount(), before + 1);
        const KVVisual *again = document.mediaModel()->visualByUrl(m_picture);
        QVERIFY(again);
        // Surfaces further up the history refer to it by its id.
        QCOMPARE(again->id(), id);
        QCOMPARE(again->width(), 64);
    }

    // A built-in card and a null pointer are both turned down quietly: the result is false, with
    // no box and no undo step.
    void testCardAndUnknownStay()
    {
        DialogResponder responder;
        Document document;
        KVVisual *card = document.mediaModel()->visualByUrl(QStringLiteral(":4x4.png"));
        QCOMPARE(document.removeVisual(card), false);
        QCOMPARE(document.removeVisual(nullptr), false);
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(document.undoStack()->count(), 0);
        QVERIFY(document.mediaModel()->visualByUrl(QStringLiteral(":4x4.png")));
    }

    void unusedMediaGoesWithoutBox()
    {
        DialogResponder responder;
        Document document;
        KVVisual *visual = document.mediaModel()->importVisual(m_picture);
        QVERIFY(visual);
        const int id = visual->id();
        const int rows = document.mediaModel()->rowCount();
        QVERIFY(document.removeVisual(visual));
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(document.undoStack()->text(0), QStringLiteral("Remove Media"));
        // With false as the second argument, an id that is no longer in the model gives null,
        // which is what makes this lookup usable as a test for removal.
        QVERIFY(!document.mediaModel()->visualById(id, false));
        document.undoStack()->undo();
        const KVVisual *back = document.mediaModel()->visualById(id, false);
        QVERIFY(back);
        QCOMPARE(back->url(), m_picture);
        // Back as the last row.
        QCOMPARE(document.mediaModel()->visuals().last(), back);
        QCOMPARE(document.mediaModel()->rowCount(), rows);
    }

    void removeFromSurfacesAndPresets()
    {
        DialogResponder responder;
        Document document;
        const int id = document.mediaModel()->importVisual(m_picture)->id();
        for (const char *name : {"A", "B", "C"}) {
            Surface *quad = new Quad(QString::fromLatin1(name));
            quad->setVisualId(QByteArray(name) == "C" ? defaultId(document) : id);
            insertSurface(document, quad);
        }
        storePreset(document, QStringLiteral("P"));
        // A reference into the model, not a copy, so the checks after the removal and after the
        // undo see what was done to the stored preset itself.
        Preset &stored = document.presetModel()->presets()[0];
        stored.visualId = id;
        // The document's surfaces change after the capture: only the preset's B shows it.
        document.surfaceAt(1)->setVisualId(defaultId(document));
        document.surfaceAt(0)->setVisualId(id);
        // From here on the document has A on the visual and B and C on the default, while the
        // preset has only B on it, besides its own visualId. The two sides differ on purpose, so
        // that changes to one cannot pass for changes to the other.
        stored.surfaces.at(0)->setVisualId(defaultId(document));

        // Row 2 does not show the visual, yet the removal is expected to clear the selection all
        // the same.
        document.selectionModel()->select(document.index(2), QItemSelectionModel::ClearAndSelect);
        responder.queue(QMessageBox::Yes);
        QVERIFY(document.removeVisual(document.mediaModel()->visualById(id, false)));
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Remove media"));
        // Surface A of the document shows the visual too, but the expected question names the
        // preset's use. Compare surfaceQuestionAnsweredNo(), where no preset is involved and the
        // wording has no colon.
        QCOMPARE(responder.messages.at(0).text,
            QStringLiteral("The media you are trying to remove is being use by: preset \"P\" - surface \"B\". Are you "
                           "sure you want to remove it ?"));
        QCOMPARE(responder.messages.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(responder.messages.at(0).defaultButton, QMessageBox::Yes);

        const int fallback = defaultId(document);
        QCOMPARE(visualIds(document), QVector<int>(3, fallback));
        QCOMPARE(stored.surfaces.at(1)->visualId(), fallback);
        QCOMPARE(stored.visualId, fallback);
        QVERIFY(!document.selectionModel()->hasSelection());
        QVERIFY(!document.mediaModel()->visualById(id, false));

        document.undoStack()->undo();
        QVERIFY(document.mediaModel()->visualById(id, false));
        // Only A had the visual in the document, so only A gets it back. B and C keep the default
        // they had before the removal, and in the preset it is B alone that returns to it.
        QCOMPARE(visualIds(document), (QVector<int>{id, fallback, fallback}));
        QCOMPARE(stored.surfaces.at(0)->visualId(), fallback);
        QCOMPARE(stored.surfaces.at(1)->visualId(), id);
        QCOMPARE(stored.visualId, id);
        QCOMPARE(responder.unexpected, 0);
    }

    // Declining must leave no trace: false comes back, no step is pushed, and both the surface and
    // the model keep the visual.
    void surfaceQuestionAnsweredNo()
    {
        DialogResponder responder;
        Document document;
        const int id = document.mediaModel()->importVisual(m_picture)->id();
        Surface *quad = new Quad(QStringLiteral("A"));
        quad->setVisualId(id);
        insertSurface(document, quad);
        responder.queue(QMessageBox::No);
        QCOMPARE(document.removeVisual(document.mediaModel()->visualById(id, false)), false);
        QCOMPARE(responder.messages.at(0).text,
            QStringLiteral("The media you are trying to remove is being use by surface \"A\". Are you sure you want "
                           "to remove it ?"));
        QCOMPARE(document.undoStack()->count(), 0);
        QCOMPARE(document.surfaceAt(0)->visualId(), id);
        QVERIFY(document.mediaModel()->visualById(id, false));
    }

    void lockedSurfaceRefuses_data()
    {
        QTest::addColumn<bool>("throughGroup");
        QTest::newRow("locked itself") << false;
        QTest::newRow("inside a locked group") << true;
    }

    void lockedSurfaceRefuses()
    {
        QFETCH(bool, throughGroup);
        DialogResponder responder;
        Document document;
        const int id = document.mediaModel()->importVisual(m_picture)->id();
        // A group shows what its members share, so the group itself is the
        // first row showing the visual; without a group the quad is.
        if (throughGroup)
            insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
        Surface *quad = new Quad(QStringLiteral("A"));
        quad->setVisualId(id);
        document.beginSurfaceInsertion(document.rowCount());
        // Parent row 0 puts the quad into the group; -1 puts it at the top level.
        document._insertSurface(document.rowCount(), throughGroup ? 0 : -1, quad);
        document.endSurfaceInsertion();
        // Row 0 is the group in the second case, so the quad carries no lock of its own there and
        // the refusal has to come from its parent.
        document.surfaceAt(0)->setLocked(true);
        responder.queue(QMessageBox::Ok);
        QCOMPARE(document.removeVisual(document.mediaModel()->visualById(id, false)), false);
        // The warning replaces the question: one box in all, with nothing to confirm.
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).kind, Dialogs::MessageKind::Warning);
        QCOMPARE(responder.messages.at(0).text,
            QStringLiteral("The file cannot be removed because it is used by a locked surface."));
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void removeTakesMediaMappings()
    {
        DialogResponder responder;
        Document document;
        KVVisual *visual = document.mediaModel()->importVisual(m_picture);
        ControlNode *medias = document.controlNodeRegistry()->root()->addChildNode("medias", "medias");
        // The control tree is built by hand as medias, then the visual's name, then the parameter.
        // The middle node must carry exactly the name of the visual, since that is what ties the
        // mapping to it.
        const std::string name = visual->name().toStdString();
        ControlNode *node = medias->addChildNode(name, name);
        MappableControlNode *speed = node->addMappableChildNode("speed", "speed", CFValue(), false);
        document.mappingTable()->setMapping(speed, midiSettings());
        QVERIFY(document.mappingTable()->findMapping(speed, 1));

        // No surface shows the visual, so no answer needs to be queued. The mapping has to go in
        // the same step as the visual, because a single undo is expected to restore both.
        QVERIFY(document.removeVisual(visual));
        QVERIFY(!document.mappingTable()->findMapping(speed, 1));
        document.undoStack()->undo();
        QVERIFY(document.mappingTable()->findMapping(speed, 1));
    }

    // The visual keeps its id while its file changes, so surfaces that refer to it need no update.
    // The new width of 16 shows that the other picture was really opened. The step carries an
    // empty text.
    void replaceFile()
    {
        Document document;
        KVVisual *visual = document.mediaModel()->importVisual(m_picture);
        const int id = visual->id();
        document.replaceVisualFile(id, m_other);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->text(0), QString());
        QCOMPARE(document.mediaModel()->visualById(id, false)->url(), m_other);
        QCOMPARE(document.mediaModel()->visualById(id, false)->width(), 16);
        document.undoStack()->undo();
        QCOMPARE(document.mediaModel()->visualById(id, false)->url(), m_picture);
        document.replaceVisualFile(0x7ffffff, m_other);
        QCOMPARE(document.undoStack()->count(), 1);
    }

    void outOfMedia_data()
    {
        QTest::addColumn<QPolygonF>("uvs");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("expected");
        // A 64 x 32 picture spans u from -0.5 to 1.5.
        const QPolygonF right({QPointF(1.6, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1.6, 1)});
        // The medium is centred on u = 0.5 and as wide as its ratio: 64 / 32 = 2 gives 0.5 - 1 to
        // 0.5 + 1. This input starts at 1.6, past the right edge at 1.5.
        QTest::newRow("right of a wide medium") << right << false << true;
        // Only the strip from 1.4 to 1.5 lies on the medium, and that is enough: the flag means
        // that no part of the input is on it.
        QTest::newRow("overlapping its edge") << QPolygonF({QPointF(1.4, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1.4, 1)})
                                              << false << false;
        QTest::newRow("inside the forced 1:1 medium") << QPolygonF({QPointF(0.2, 0.2), QPointF(0.8, 0.2),
                                                             QPointF(0.8, 0.8), QPointF(0.2, 0.8)})
                                                      << true << false;
        // A forced 1:1 ratio narrows the medium to u from 0 to 1. This input would lie on the
        // picture at its own ratio, so the row fails if the forced ratio is ignored.
        QTest::newRow("beside the forced 1:1 medium") << QPolygonF({QPointF(1.1, 0), QPointF(1.4, 0),
                                                             QPointF(1.4, 1), QPointF(1.1, 1)})
                                                      << true << true;
        QTest::newRow("below the medium") << QPolygonF({QPointF(0, 1.2), QPointF(1, 1.2), QPointF(1, 2), QPointF(0, 2)})
                                          << false << true;
        // Inputs inside the medium that are not plain quadrilaterals.
        QTest::newRow("turned the other way") << QPolygonF({QPointF(0.8, 0.2), QPointF(0.2, 0.2), QPointF(0.2, 0.8),
                                                     QPointF(0.8, 0.8)})
                                              << false << false;
        QTest::newRow("folded over itself") << QPolygonF({QPointF(0.2, 0.2), QPointF(0.8, 0.8), QPointF(0.8, 0.2),
                                                   QPointF(0.2, 0.8)})
                                            << false << false;
        // All corners are on the medium, but the input has no area and so counts as outside.
        QTest::newRow("flat along a line") << QPolygonF({QPointF(0.2, 0.5), QPointF(0.4, 0.5), QPointF(0.6, 0.5),
                                                  QPointF(0.8, 0.5)})
                                           << false << true;
        QTest::newRow("a triangle") << QPolygonF({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.8)}) << false
                                    << false;
        // The input coincides with the whole medium, so touching the edges must not be taken for
        // leaving it.
        QTest::newRow("corners on the medium's edges") << QPolygonF({QPointF(-0.5, 0), QPointF(1.5, 0), QPointF(1.5, 1),
                                                              QPointF(-0.5, 1)})
                                                       << false << false;
    }

    void outOfMedia()
    {
        QFETCH(QPolygonF, uvs);
        QFETCH(bool, forced);
        QFETCH(bool, expected);
        Document document;
        const int id = document.mediaModel()->importVisual(m_picture)->id();
        Surface *quad = new Quad(QStringLiteral("A"));
        quad->setVisualId(id);
        insertSurface(document, quad);
        QCOMPARE(quad->isOutOfMedia(), false);
        document._setMediaRatio(forced, 1, 1);
        document._setUvs(0, uvs);
        QCOMPARE(quad->isOutOfMedia(), expected);
        // Moving the input back over the medium clears the flag at once.
        document._setUvs(0, Surface::defaultUvs());
        QCOMPARE(quad->isOutOfMedia(), false);
        // Never copied.
        document._setUvs(0, uvs);
        std::unique_ptr<Surface> copy(quad->clone());
        QCOMPARE(copy->isOutOfMedia(), false);
    }

    void ratioChangeRecomputes()
    {
        Document document;
        Surface *quad = new Quad(QStringLiteral("A"));
        quad->setVisualId(defaultId(document));
        insertSurface(document, quad);
        // Forcing 4:1 below widens the medium to u from 0.5 - 2 to 0.5 + 2, that is -1.5 to 2.5,
        // which takes in 1.6 to 1.8. The UVs are not touched again, so the ratio change alone has
        // to refresh the flag.
        document._setUvs(0, QPolygonF({QPointF(1.6, 0), QPointF(1.8, 0), QPointF(1.8, 1), QPointF(1.6, 1)}));
        QCOMPARE(quad->isOutOfMedia(), true);
        document._setMediaRatio(true, 4, 1);
        QCOMPARE(quad->isOutOfMedia(), false);
    }

    // A visual set to prefer another player keeps that choice through every
    // later opening of its file (replacing the file, saving and loading the
    // project, locating a moved file) and opens the file once each time.
    // A composition nested deeper than any real one is refused with a log
    // line, whether imported or named by a project's media list, and the
    // program goes on; a few hundred levels still open.
    void nestedCompositions_data()
    {
        QTest::addColumn<bool>("fromProject");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("opens");
        QTest::newRow("imported XML, 300000 levels") << false << false << 300000 << false;
        QTest::newRow("imported binary, 30000 levels") << false << true << 30000 << false;
        QTest::newRow("XML of a project, 300000 levels") << true << false << 300000 << false;
        QTest::newRow("binary of a project, 30000 levels") << true << true << 30000 << false;
        QTest::newRow("imported XML, 400 levels") << false << false << 400 << true;
        QTest::newRow("imported binary, 400 levels") << false << true << 400 << true;
        QTest::newRow("binary of a project, 400 levels") << true << true << 400 << true;
    }

    void nestedCompositions()
    {
        QFETCH(bool, fromProject);
        QFETCH(bool, binary);
        QFETCH(int, levels);
        QFETCH(bool, opens);
        // Every row gets a file name of its own, so the log search by path cannot pick up a
        // message about another row's file.
        const QString path = m_dir.filePath(QStringLiteral("nested-%1-%2-%3.qtz")
                                                .arg(fromProject ? "project" : "import", binary ? "bin" : "xml")
                                                .arg(levels));
        const QByteArray nested = binary ? nestedBinaryComposition(levels) : nestedXmlComposition(levels);
        const QString project = m_dir.filePath(QStringLiteral("nested.kor"));
        if (fromProject) {
            // Saved while the file was a plain composition, changed since.
            QVERIFY(writeBytes(path, nestedXmlComposition(1)));
            // The import has to succeed for the project to list the path, and a deeply nested file
            // would be refused at this point. That is why the file is written with one level first
            // and swapped after saving.
            Document saved;
            saved.importVisuals({path});
            QVERIFY(saved.mediaModel()->visualByUrl(path));
            QVERIFY(saved.saveProject(project));
        }
        QVERIFY(writeBytes(path, nested));

        DialogResponder responder;
        Document document;
        LogCapture log;
        KVVisual *visual = nullptr;
        if (fromProject) {
            QVERIFY(document.loadProject(project));
            visual = document.mediaModel()->visualByUrl(path);
            QVERIFY(visual);
            // A project keeps the refused file in its media list as a visual without a source,
            // whereas an import adds no visual at all.
            QCOMPARE(visual->source() != nullptr, opens);
        } else {
            const int before = document.mediaModel()->rowCount();
            document.importVisuals({path});
            visual = document.mediaModel()->visualByUrl(path);
            QCOMPARE(visual != nullptr, opens);
            QCOMPARE(document.mediaModel()->rowCount(), before + (opens ? 1 : 0));
        }
        if (opens)
            QCOMPARE(visual->category(), int(KVVisual::Quartz));
        QCOMPARE(loggedLineWith(log, path, QStringLiteral("nests deeper than 512 levels")), !opens);
        // The program answers: a queued call gets through.
        bool answered = false;
        // A zero timer fires only from the event loop, which QTRY_VERIFY runs while it waits, so
        // the flag shows that the loop still works after the file was handled.
        QTimer::singleShot(0, &document, [&answered] { answered = true; });
        QTRY_VERIFY(answered);
    }

    void preferredPlayerOpensOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("image") << QStringLiteral("png");
        QTest::newRow("movie") << QStringLiteral("mov");
    }

    void preferredPlayerOpensOnce()
    {
        // The kind is both the suffix of the files and the choice between a written picture and an
        // encoded clip.
        QFETCH(QString, kind);
        const QString key = QStringLiteral("PREFER_AVFOUNDATION_PLAYER");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("show/media")));
        const QString first = root.filePath(QStringLiteral("show/media/first.") + kind);
        const QString second = root.filePath(QStringLiteral("show/media/second.") + kind);
        if (kind == QLatin1String("png")) {
            QImage image(32, 16, QImage::Format_RGB32);
            image.fill(Qt::blue);
            QVERIFY(image.save(first) && image.save(second));
        } else {
            QVERIFY(!writeClip(first).isEmpty());
            QVERIFY(QFile::copy(first, second));
        }
        const QString project = root.filePath(QStringLiteral("show/show.kor"));
        // Outlives the first document: the project must bring the visual back under the same id,
        // and both later loads look it up by this number.
        int id = -1;
        {
            Document document;
            ReopenGuard guard(document.mediaModel());
            KVVisual *visual = document.mediaModel()->importVisual(first);
            QVERIFY(visual && visual->source());
            id = visual->id();
            QSignalSpy relinks(visual, &KVVisual::relinkSourceNeeded);

            LogCapture log;
            // The changed value leads to exactly one request for a new source and one opening.
            // Setting the same value again further down must cause neither.
            document.setMediaInputValue(id, key, true);
            QCOMPARE(relinks.count(), 1);
            QCOMPARE(openings(log, first), 1);
            QVERIFY(visual->preferAVFoundationPlayer());
            QVERIFY(visual->source());
            document.setMediaInputValue(id, key, true);
            QCOMPARE(relinks.count(), 1);

            log.clear();
            document.mediaModel()->replaceVisualFile(id, second);
            QCOMPARE(openings(log, second), 1);
            // Replacing the file opens it directly, so the count of requests stays where the
            // earlier change left it.
            QCOMPARE(relinks.count(), 1);
            QCOMPARE(visual->url(), second);
            QVERIFY(visual->source());
            QVERIFY(visual->preferAVFoundationPlayer());
            QVERIFY(document.saveProject(project));
        }
        {
            Document document;
            ReopenGuard guard(document.mediaModel());
            LogCapture log;
            QVERIFY(document.loadProject(project));
            KVVisual *visual = document.mediaModel()->visualById(id, false);
            QVERIFY(visual && visual->source());
            QCOMPARE(openings(log, second), 1);
            QVERIFY(visual->preferAVFoundationPlayer());
        }

        // The media folder moves away from the project: the file is asked for
        // and opened once where the user finds it.
        const QString moved = root.filePath(QStringLiteral("elsewhere"));
        // Renaming the folder makes the path saved in the project point at nothing, which forces
        // the load to ask for the file.
        QVERIFY(QDir().rename(root.filePath(QStringLiteral("show/media")), moved));
        const QString located = moved + QStringLiteral("/second.") + kind;
        DialogResponder responder;
        // Answers are used in the order of the questions: first yes to the message box, then the
        // file picked in the dialog.
        responder.queue(QMessageBox::Yes);
        responder.queue(QStringList{located});
        Document document;
        ReopenGuard guard(document.mediaModel());
        LogCapture log;
        QVERIFY(document.loadProject(project));
        QCOMPARE(responder.fileRequests.size(), 1);
        KVVisual *visual = document.mediaModel()->visualById(id, false);
        QVERIFY(visual);
        QCOMPARE(visual->url(), located);
        QVERIFY(visual->source());
        QCOMPARE(openings(log, located), 1);
        QVERIFY(visual->preferAVFoundationPlayer());
        // Below 40 the guard cannot have disconnected anything, so the source and the single
        // opening are the visual's own doing.
        QVERIFY2(guard.changes() < 40, qPrintable(QStringLiteral("%1 changes").arg(guard.changes())));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the generated moc code has to be included here,
// after the full definition.
KORVALITE_TEST_MAIN(TestMedia)
#include "tst_media.moc"
