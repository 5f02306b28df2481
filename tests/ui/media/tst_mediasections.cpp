// The media list's sections over a plain model of media: each script of
// additions, removals, renames, category changes and outages leaves every
// media under the header of its category, in the order it came into it, and
// the positions, the mapping to the source and the model's notices agree with
// the rows (Qt's model tester watches every step).
#include "media/library/visual.h"
#include "tests/support/testmain.h"
#include "ui/media/mediasectionmodel.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include <memory>

namespace {

// Edits a plain item model by short text steps and compares what a section model bound to it then
// shows with an expected line of text. run() parses a step and changes the source through Media;
// no test tells the section model of the change, so it has to follow from the source's own
// signals. rowTexts() flattens the result for comparison, and signal spies count what was
// announced on the way. Each test declares its Media before the section model, so the source is
// destroyed last.
int categoryNamed(const QString &name)
{
    if (name == QLatin1String("card"))
        return KVVisual::TestCard;
    if (name == QLatin1String("image"))
        return KVVisual::Image;
    if (name == QLatin1String("movie"))
        return KVVisual::Movie;
    if (name == QLatin1String("syphon"))
        return KVVisual::Syphon;
    if (name == QLatin1String("quartz"))
        return KVVisual::Quartz;
    if (name == QLatin1String("live"))
        return KVVisual::LiveInput;
    // A misspelt category doesn't fail its step but ends here. The script "add u other" relies on
    // this to get a category that has no section of its own.
    return 99;
}

// The media model's roles on a plain model, one row per media in the order
// added; ids count up from 1.
class Media
{
public:
    QStandardItemModel model;

    // At a source row, or at the end.
    void add(const QString &name, int category, int at = -1)
    {
        // The roles are set while the item belongs to no model, so the section model hears of one
        // insertion with the category already in place. Set after the insertion, each role would
        // be a data change of its own. The model takes ownership of the item.
        auto *item = new QStandardItem(name);
        // Counted up before use and never handed out again, even after a removal, so an id still
        // tells one media from another when source rows shift.
        item->setData(++m_lastId, MediaModel::IdRole);
        item->setData(category, MediaModel::CategoryRole);
        item->setData(true, MediaModel::OnlineRole);
        item->setData(0, MediaModel::UserCountRole);
        if (at < 0)
            model.appendRow(item);
        else
            model.insertRow(at, item);
    }
    // Exact match on the current text, null if there is none. After "rename a x" a script has to
    // say x, and names should be unique because only the first match is returned.
    QStandardItem *named(const QString &name) const
    {
        const QList<QStandardItem *> found = model.findItems(name);
        return found.isEmpty() ? nullptr : found.first();
    }

private:
    int m_lastId = 0;
};

// Runs one step: "add NAME CATEGORY", "insert NAME CATEGORY SOURCEROW",
// "remove NAME", "rename NAME NEW", "category NAME CATEGORY", "offline NAME",
// "online NAME", "users NAME N".
bool run(Media &media, const QString &step)
{
    // Split at single spaces, so a name can't contain one. A wrong count of words makes "add" and
    // "insert" fall through to the lookup below.
    const QStringList words = step.split(QLatin1Char(' '));
    if (words.size() == 3 && words[0] == QLatin1String("add")) {
        media.add(words[1], categoryNamed(words[2]));
        return true;
    }
    if (words.size() == 4 && words[0] == QLatin1String("insert")) {
        media.add(words[1], categoryNamed(words[2]), words[3].toInt());
        return true;
    }
    // The steps from here on act on an existing media. An unknown name returns false, and the
    // caller fails with the step's text.
    QStandardItem *item = words.size() >= 2 ? media.named(words[1]) : nullptr;
    if (!item)
        return false;
    // The row is looked up at this moment, since earlier steps may have shifted it. The model
    // deletes the item, so it must not be used afterwards.
    if (words[0] == QLatin1String("remove"))
        return media.model.removeRow(item->row());
    if (words.size() == 3 && words[0] == QLatin1String("rename"))
        item->setText(words[2]);
    else if (words.size() == 3 && words[0] == QLatin1String("category"))
        item->setData(categoryNamed(words[2]), MediaModel::CategoryRole);
    else if (words[0] == QLatin1String("offline") || words[0] == QLatin1String("online"))
        item->setData(words[0] == QLatin1String("online"), MediaModel::OnlineRole);
    else if (words.size() == 3 && words[0] == QLatin1String("users"))
        item->setData(words[2].toInt(), MediaModel::UserCountRole);
    else
        return false;
    return true;
}

// The rows' texts, headers in brackets, the end marker as "[]".
QString rowTexts(const MediaSectionModel &sections)
{
    QStringList texts;
    for (int row = 0; row < sections.rowCount(); ++row) {
        const QModelIndex index = sections.index(row, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The end marker is a header with empty text, which is how it becomes "[]". Images holding
        // a and b reads "[Images] a b".
        texts << (index.data(MediaSectionModel::HeaderRole).toBool() ? QStringLiteral("[%1]").arg(text) : text);
    }
    return texts.join(QLatin1Char(' '));
}

const QString Headers = QStringLiteral("[Testcards] [Syphon] [Images] [Movies] [Quartz Composer] [Live Input] []");

} // namespace

// QtTest calls the private slots, and runs a slot once for each row of its _data partner. Media
// and section model are built anew in each run, so scripts share no state. The class is declared
// in a source file, which is why the moc output is included at the end.
class TestMediaSections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scripts_data()
    {
        // Column names and types have to match the QFETCH lines in scripts(), which look them up
        // by name at run time.
        QTest::addColumn<bool>("withSyphon");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("rows");
        QTest::newRow("nothing") << true << QStringList() << Headers;
        QTest::newRow("no Syphon section")
            << false << QStringList()
            << QStringLiteral("[Testcards] [Images] [Movies] [Quartz Composer] [Live Input] []");
        QTest::newRow("each under its header")
            << true
            << QStringList{"add a image", "add b movie", "add c card", "add d live", "add e syphon", "add f quartz"}
            << QStringLiteral("[Testcards] c [Syphon] e [Images] a [Movies] b [Quartz Composer] f [Live Input] d []");
        QTest::newRow("in the order added within a section")
            << true << QStringList{"add b image", "add m movie", "add a image", "add c image"}
            << QStringLiteral("[Testcards] [Syphon] [Images] b a c [Movies] m [Quartz Composer] [Live Input] []");
        // The source holds a m b c when b goes, so source row 2 is removed from between a and c.
        // Then d comes after c, although the section's media aren't neighbours in the source.
        QTest::newRow("removed from the middle")
            << true
            << QStringList{"add a image", "add m movie", "add b image", "add c image", "remove b", "add d image"}
            << QStringLiteral("[Testcards] [Syphon] [Images] a c d [Movies] m [Quartz Composer] [Live Input] []");
        // Removing a moves c from source row 2 to row 1. The rename is announced for row 1, so a
        // mapping that kept the old rows would change the wrong media.
        QTest::newRow("removed first, later rows follow")
            << true << QStringList{"add a image", "add b movie", "add c movie", "remove a", "rename c z"}
            << QStringLiteral("[Testcards] [Syphon] [Images] [Movies] b z [Quartz Composer] [Live Input] []");
        QTest::newRow("every media removed")
            << true << QStringList{"add a image", "add b movie", "remove b", "remove a"} << Headers;
        // The source goes from a m to b a m, then b n a m, then b n m, and m is renamed at row 2.
        // Its place in the section stays ahead of n although n comes first in the source.
        QTest::newRow("inserted before others in the source, still last in its section")
            << true << QStringList{"add a image", "add m movie", "insert b image 0", "insert n movie 1", "remove a",
                   "rename m z"}
            << QStringLiteral("[Testcards] [Syphon] [Images] b [Movies] z n [Quartz Composer] [Live Input] []");
        QTest::newRow("renamed in place")
            << true << QStringList{"add a image", "add b image", "rename a x"}
            << QStringLiteral("[Testcards] [Syphon] [Images] x b [Movies] [Quartz Composer] [Live Input] []");
        QTest::newRow("changed category goes to the end of its new section")
            << true << QStringList{"add a image", "add m movie", "add b image", "category a movie"}
            << QStringLiteral("[Testcards] [Syphon] [Images] b [Movies] m a [Quartz Composer] [Live Input] []");
        // The source row of a stays 0 throughout; only its arrival in the section counts, so it
        // ends behind b.
        QTest::newRow("changed back, still last")
            << true << QStringList{"add a image", "add b image", "category a movie", "category a image"}
            << QStringLiteral("[Testcards] [Syphon] [Images] b a [Movies] [Quartz Composer] [Live Input] []");
        // The source text stays plain "a"; the suffix comes from the section model's display text.
        // It goes again for b once that is back online, and neither loses its place.
        QTest::newRow("offline and back")
            << true << QStringList{"add a image", "add b image", "offline a", "offline b", "online b"}
            << QStringLiteral("[Testcards] [Syphon] [Images] a (OFFLINE) b [Movies] [Quartz Composer] [Live Input] []");
        QTest::newRow("users change nothing in the order")
            << true << QStringList{"add a image", "add b image", "users a 3"}
            << QStringLiteral("[Testcards] [Syphon] [Images] a b [Movies] [Quartz Composer] [Live Input] []");
        QTest::newRow("Syphon without its section joins the test cards")
            << false << QStringList{"add c card", "add s syphon", "add i image"}
            << QStringLiteral("[Testcards] c s [Images] i [Movies] [Quartz Composer] [Live Input] []");
        QTest::newRow("an unknown category joins the last section")
            << true << QStringList{"add d live", "add u other"}
            << QStringLiteral("[Testcards] [Syphon] [Images] [Movies] [Quartz Composer] [Live Input] d u []");
    }

    void scripts()
    {
        QFETCH(bool, withSyphon);
        QFETCH(QStringList, steps);
        QFETCH(QString, rows);
        Media media;
        MediaSectionModel sections(withSyphon);
        // Attached before the source is set, so that binding is watched as well as the steps.
        QAbstractItemModelTester tester(&sections, QAbstractItemModelTester::FailureReportingMode::QtTest);
        sections.setSourceModel(&media.model);
        for (const QString &step : qAsConst(steps)) {
            QVERIFY2(run(media, step), qPrintable(step));
            // The tester reports from inside the model's signals, which marks the test failed but
            // can't return from this function. Stopping here keeps the failure at the step that
            // caused it.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(rowTexts(sections), rows);

        // Every media of the source has one row, and the two agree.
        QCOMPARE(sections.mediaCount(), media.model.rowCount());
        // Counts media rows only. With "[Testcards] c [Syphon] e", c is row 1 at position 0 and e
        // is row 3 at position 1.
        int position = 0;
        for (int row = 0; row < sections.rowCount(); ++row) {
            const QModelIndex index = sections.index(row, 0);
            // The end marker takes this branch too. Neither it nor a section header can be
            // selected, maps to the source, has an id or uses up a position.
            if (sections.isHeaderRow(row)) {
                QCOMPARE(sections.flags(index), Qt::NoItemFlags);
                QVERIFY(!sections.mapToSource(index).isValid());
                QCOMPARE(sections.idOfRow(row), -1);
                QCOMPARE(sections.mediaPositionOfRow(row), -1);
                continue;
            }
            const QModelIndex source = sections.mapToSource(index);
            QVERIFY(source.isValid());
            // The way back must give the same row. Two rows showing one source media would fail
            // here for at least one of them.
            QCOMPARE(sections.mapFromSource(source), index);
            QCOMPARE(index.data(MediaSectionModel::IdRole), source.data(MediaModel::IdRole));
            QCOMPARE(index.data(MediaSectionModel::CategoryRole), source.data(MediaModel::CategoryRole));
            QCOMPARE(index.data(MediaSectionModel::UserCountRole), source.data(MediaModel::UserCountRole));
            QCOMPARE(sections.idOfRow(row), source.data(MediaModel::IdRole).toInt());
            QVERIFY(sections.flags(index) & Qt::ItemIsSelectable);
            QCOMPARE(sections.mediaPositionOfRow(row), position);
            QCOMPARE(sections.rowOfMediaPosition(position), row);
            ++position;
        }
        // With the round trip above and as many rows as the source has, no media is missing or
        // shown twice.
        QCOMPARE(position, sections.mediaCount());
        // The position is now one past the last media, or 0 when there is none; both ends out of
        // range give -1.
        QCOMPARE(sections.rowOfMediaPosition(position), -1);
        QCOMPARE(sections.rowOfMediaPosition(-1), -1);
    }

    // A media that changes its category is told gone and back, as one
    // removal and one insertion between the two section notices; a rename
    // or a new count of users is a change of its row only.
    void notices_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("changed");
        // Expected count for each of the two section notices, the one before the change and the
        // one after it.
        QTest::addColumn<int>("moves");
        QTest::newRow("category") << QStringLiteral("category a movie") << 1 << 1 << 0 << 1;
        QTest::newRow("rename") << QStringLiteral("rename a x") << 0 << 0 << 1 << 0;
        QTest::newRow("users") << QStringLiteral("users a 2") << 0 << 0 << 1 << 0;
        QTest::newRow("offline") << QStringLiteral("offline a") << 0 << 0 << 1 << 0;
        QTest::newRow("remove") << QStringLiteral("remove a") << 1 << 0 << 0 << 0;
        QTest::newRow("add") << QStringLiteral("add c quartz") << 0 << 1 << 0 << 0;
    }

    void notices()
    {
        QFETCH(QString, step);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(int, changed);
        QFETCH(int, moves);
        Media media;
        MediaSectionModel sections(true);
        sections.setSourceModel(&media.model);
        QVERIFY(run(media, QStringLiteral("add a image")));
        QVERIFY(run(media, QStringLiteral("add b movie")));
        // Read before the step, because after "rename a x" or "remove a" the name a finds nothing.
        const int id = media.named(QStringLiteral("a"))->data(MediaModel::IdRole).toInt();

        // The spies start after the two additions, so they count only what the step itself causes.
        QSignalSpy removals(&sections, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy insertions(&sections, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&sections, &QAbstractItemModel::dataChanged);
        QSignalSpy leaving(&sections, &MediaSectionModel::rowAboutToChangeSection);
        QSignalSpy arrived(&sections, &MediaSectionModel::rowChangedSection);
        QVERIFY(run(media, step));
        QCOMPARE(removals.count(), removed);
        QCOMPARE(insertions.count(), inserted);
        QCOMPARE(changes.count(), changed);
        QCOMPARE(leaving.count(), moves);
        QCOMPARE(arrived.count(), moves);
        // The spies hold a first entry only if a move was expected and the counts above matched.
        if (moves) {
            QCOMPARE(leaving.at(0).at(0).toInt(), id);
            QCOMPARE(arrived.at(0).at(0).toInt(), id);
        }
        if (changed) {
            // The first argument is the top left index of the change. A stored index isn't kept up
            // to date by the model, but these steps insert and remove no rows, so it still points
            // to the media.
            const QModelIndex row = changes.at(0).at(0).toModelIndex();
            QCOMPARE(row.data(MediaSectionModel::IdRole).toInt(), id);
        }
    }

    // Bound to a model that already holds media, the sections hold them all;
    // a reset of the source places them again.
    void bindingAndReset()
    {
        Media media;
        // The movie comes first in the source, yet has to show below the test card: binding sorts
        // existing rows into sections too.
        media.add(QStringLiteral("m"), KVVisual::Movie);
        media.add(QStringLiteral("c"), KVVisual::TestCard);
        MediaSectionModel sections(true);
        QAbstractItemModelTester tester(&sections, QAbstractItemModelTester::FailureReportingMode::QtTest);
        sections.setSourceModel(&media.model);
        QCOMPARE(rowTexts(sections),
            QStringLiteral("[Testcards] c [Syphon] [Images] [Movies] m [Quartz Composer] [Live Input] []"));
        // Made after the binding, so a reset announced by setSourceModel() wouldn't be counted.
        QSignalSpy resets(&sections, &QAbstractItemModel::modelReset);
        // Clearing announces a reset of the source, not removals of single rows. The section model
        // has to pass it on as exactly one reset and keep its headers.
        media.model.clear();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(rowTexts(sections), Headers);
        QCOMPARE(sections.mediaCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestMediaSections)
#include "tst_mediasections.moc"
