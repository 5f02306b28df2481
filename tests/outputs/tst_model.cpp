/*
 * Runs an OutputModel inside a real Document, with made-up displays instead of the machine's own,
 * and checks both the model's contents and what reaches the undo stack. A typical test fills the
 * empty list with named outputs, selects or drags rows, calls the model, then undoes to see the
 * old state return. One user edit has to arrive as one stack entry with child commands just for
 * what changes, and an edit that changes nothing has to leave the stack alone. Setters called
 * directly on an output push nothing, so tests use them to prepare state without disturbing the
 * expected counts.
 */
#include "document/outputmodel.h"

#include "core/relinking.h"
#include "document/document.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Both the drag test and the drop tests use this type; a drop carrying the same bytes under
// another type is refused.
const QString kMime = QStringLiteral("application/x-outputindexes");

// Names in row order, so one comparison checks which outputs exist and how they are sorted.
QStringList names(const OutputModel &model)
{
    QStringList list;
    for (const Output *output : model.outputs())
        list.append(output->name());
    return list;
}

// Appends at the end, so the row numbers follow the order of the names. Inserting this way pushes
// no undo command, which is why tests can count stack entries from 0 after filling.
void fill(OutputModel *model, const QStringList &outputNames)
{
    for (const QString &name : outputNames)
        model->insertOutput(model->rowCount(), new Output(name));
}

// Replaces the selection. The clear has to come first because the Select flag only adds rows to
// what is already selected. An empty list therefore leaves nothing selected.
void select(OutputModel *model, const QList<int> &rows)
{
    model->selectionModel()->clearSelection();
    for (int row : rows)
        model->selectionModel()->select(model->index(row), QItemSelectionModel::Select);
}

// Serialises rows the way the model's own drag data is laid out: a 32-bit count, then each row as
// a 32-bit big-endian integer. {0, 2} becomes 12 bytes: 00000002 00000000 00000002.
QByteArray rowsPayload(const QList<int> &rows)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows;
    return bytes;
}

// Reads the display text of column 0, for the picture lists, whose row 0 is the "None" entry.
QStringList displayColumn(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so no outputs or undo entries carry over between rows. A function ending in _data supplies the
// rows for the test of the same name.
class TestOutputModel : public QObject
{
    Q_OBJECT

private:
    // The displays come first: the document's output model reads them when
    // it is made.
    std::unique_ptr<FakeDisplays> m_displays;
    std::unique_ptr<Document> m_document;
    // Lives as long as the test object, not just for one test, so files written by one test are
    // still there for the next.
    QTemporaryDir m_dir;

    OutputModel *model() const { return m_document->outputModel(); }
    QUndoStack *stack() const { return m_document->undoStack(); }

    // Writes a small picture into the shared directory and returns its full path. The format
    // follows from the file suffix, and an existing file of that name is overwritten. The pixels
    // are never set, so tests may rely on the size or on the picture loading, not on its colours.
    QString picture(const QString &name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QImage(16, 8, QImage::Format_RGB32).save(path);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_document.reset(new Document);
        // The handler is a single shared instance that outlives the document, so the folders are
        // set again for each test.
        DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(m_dir.path()), QDir(m_dir.path()));
    }

    void cleanup()
    {
        // Reverse order of init(): the document goes while the displays it works with still exist.
        m_document.reset();
        m_displays.reset();
    }

    void flagsAndRoles()
    {
        fill(model(), {"A"});
        // Only the invalid root index accepts drops and rows do not, so a drag can land between
        // rows but never on one.
        QCOMPARE(model()->flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsDropEnabled));
        const Qt::ItemFlags rowFlags = model()->flags(model()->index(0));
        const Qt::ItemFlags expected
            = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
        // Masked with the expected flags, so additional flags on a row do not fail the test.
        QCOMPARE(rowFlags & expected, expected);
        QVERIFY(!(rowFlags & Qt::ItemIsDropEnabled));
        const QModelIndex row = model()->index(0);
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), QString("A"));
        QCOMPARE(row.data(Qt::UserRole + 7).toBool(), false);
        QCOMPARE(row.data(Qt::UserRole + 25).toBool(), true);
        QCOMPARE(row.data(Qt::UserRole + 8).value<const Output *>(), model()->output(0));
        // Row 1 does not exist in a list of one, so the index is invalid and has no data.
        QVERIFY(!model()->index(1).data().isValid());
        QCOMPARE(model()->mimeTypes(), QStringList(kMime));
        QCOMPARE(model()->supportedDropActions(), Qt::DropActions(Qt::MoveAction));
    }

    // Rows are written in the order of the indexes passed in, not sorted: indexes 2 and 0 give
    // count 2, then 2, then 0. Sorting is left to the drop.
    void dragPayloadListsTheRowsInOrder()
    {
        fill(model(), {"A", "B", "C"});
        // mimeData() hands over a heap object that the caller must delete. With no indexes it
        // returns null instead of an empty payload, as checked below.
        std::unique_ptr<QMimeData> data(model()->mimeData({model()->index(2), model()->index(0)}));
        QVERIFY(data);
        QCOMPARE(data->data(kMime), QByteArray::fromHex("00000002" "00000002" "00000000"));
        QVERIFY(!model()->mimeData({}));
    }

    void dropsThatAreRefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ontoRow");

        // A valid payload for the four outputs of the test. The rows that use it unchanged fail
        // because of the action, format or target alone.
        const QByteArray good = rowsPayload({0, 2});
        QTest::newRow("copy action") << kMime << good << int(Qt::CopyAction) << 1 << 0 << false;
        QTest::newRow("onto a row") << kMime << good << int(Qt::MoveAction) << 1 << 0 << true;
        QTest::newRow("after the last row") << kMime << good << int(Qt::MoveAction) << -1 << -1 << false;
        QTest::newRow("column 1") << kMime << good << int(Qt::MoveAction) << 1 << 1 << false;
        // The list has four rows, so a drop row of 4 still means "at the end" and is accepted in
        // the move test; 5 is the first that is refused.
        QTest::newRow("drop row past the end") << kMime << good << int(Qt::MoveAction) << 5 << 0 << false;
        QTest::newRow("another data type") << "text/plain" << good << int(Qt::MoveAction) << 1 << 0 << false;
        // With four outputs the valid rows are 0 to 3. One bad entry refuses the whole drop, even
        // though row 0 beside it is fine.
        QTest::newRow("row outside the list") << kMime << rowsPayload({0, 4}) << int(Qt::MoveAction) << 1 << 0 << false;
        QTest::newRow("negative row") << kMime << rowsPayload({-1}) << int(Qt::MoveAction) << 1 << 0 << false;
        QTest::newRow("repeated row") << kMime << rowsPayload({1, 1}) << int(Qt::MoveAction) << 0 << 0 << false;
        QTest::newRow("no rows") << kMime << rowsPayload({}) << int(Qt::MoveAction) << 0 << 0 << false;
        // Nine of the 12 bytes: the count of 2, the whole first row and one byte of the second, so
        // reading breaks off inside the list.
        QTest::newRow("truncated payload") << kMime << good.left(9) << int(Qt::MoveAction) << 0 << 0 << false;
        // The count claims 2147483647 rows but just one follows. The drop must be refused on what
        // the payload really holds, not on the number it announces.
        QTest::newRow("count beyond the payload")
            << kMime << QByteArray::fromHex("7fffffff00000001") << int(Qt::MoveAction) << 0 << 0 << false;
    }

    void dropsThatAreRefused()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        QFETCH(int, action);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, ontoRow);
        fill(model(), {"A", "B", "C", "D"});
        QMimeData data;
        data.setData(format, payload);
        const QModelIndex parent = ontoRow ? model()->index(1) : QModelIndex();
        // A refused drop returns false and has no side effects: no undo entry and an unchanged
        // order.
        QVERIFY(!model()->dropMimeData(&data, Qt::DropAction(action), row, column, parent));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(names(*model()), (QStringList{"A", "B", "C", "D"}));
    }

    void dropMovesRowsBeforeTheDropRow()
    {
        fill(model(), {"A", "B", "C", "D"});
        // Persistent indexes follow their output only if the model reports the move properly, so
        // they show whether views would keep selection and current row.
        const QPersistentModelIndex a(model()->index(0));
        const QPersistentModelIndex c(model()->index(2));
        QMimeData data;
        // The payload lists C before A, yet the moved rows keep their order in the list. Taking
        // out rows 0 and 2 leaves B, D, and dropping before row 4 appends A, C, giving B, D, A, C.
        data.setData(kMime, rowsPayload({2, 0}));
        QVERIFY(model()->dropMimeData(&data, Qt::MoveAction, 4, 0, QModelIndex()));
        QCOMPARE(names(*model()), (QStringList{"B", "D", "A", "C"}));
        QCOMPARE(a.row(), 2);
        QCOMPARE(c.row(), 3);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Change Output Order"));

        stack()->undo();
        QCOMPARE(names(*model()), (QStringList{"A", "B", "C", "D"}));
        QCOMPARE(a.row(), 0);
        stack()->redo();
        QCOMPARE(names(*model()), (QStringList{"B", "D", "A", "C"}));

        // Row numbers refer to the present order B, D, A, C, so row 3 is C, and dropping it before
        // row 0 gives C, B, D, A.
        data.setData(kMime, rowsPayload({3}));
        QVERIFY(model()->dropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
        QCOMPARE(names(*model()), (QStringList{"C", "B", "D", "A"}));
    }

    void renamingThroughSetData()
    {
        fill(model(), {"A"});
        // Setting the name it already has counts as success but pushes nothing.
        QVERIFY(model()->setData(model()->index(0), "A", Qt::EditRole));
        QCOMPARE(stack()->count(), 0);
        QVERIFY(model()->setData(model()->index(0), "Left", Qt::EditRole));
        QCOMPARE(names(*model()), QStringList{"Left"});
        QCOMPARE(stack()->text(0), QString("Change Output Name"));
        // The display role is accepted too, but the name stays "Left"; only the edit role renames.
        // Other roles, such as the tool tip, return false.
        QVERIFY(model()->setData(model()->index(0), "x", Qt::DisplayRole));
        QVERIFY(!model()->setData(model()->index(0), "x", Qt::ToolTipRole));
        QCOMPARE(names(*model()), QStringList{"Left"});
        stack()->undo();
        QCOMPARE(names(*model()), QStringList{"A"});
    }

    void selectionEditsPushOneStepOfWhatChanges()
    {
        fill(model(), {"A", "B", "C"});
        // B already has the target width, so although two outputs are selected the step holds a
        // single child, the one for A.
        model()->output(1)->setScaledWidth(2.0f);
        select(model(), {0, 1});
        model()->setSelectedOutputsWidth(2.0f);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Change Output Width"));
        QCOMPARE(stack()->command(0)->childCount(), 1);
        QCOMPARE(model()->output(0)->scaledWidth(), 2.0f);

        // The same sizes again: nothing, not even an empty step.
        model()->setSelectedOutputsWidth(2.0f);
        // The height differs by one part in 10^13. That is far below float precision but would
        // show in an exact comparison of doubles, so the model has to treat it as unchanged.
        model()->setSelectedOutputsSize(double(model()->output(0)->scaledWidth()),
            double(model()->output(0)->scaledHeight()) * (1.0 + 1e-13));
        QCOMPARE(stack()->count(), 1);
        // A macro left open would swallow the commands that follow, so the path with no changes
        // must not leave one behind.
        QCOMPARE(m_document->openMacroCount(), 0);

        // A and C are locked beforehand, which leaves B as the only child. Undo must then unlock B
        // alone and leave A locked.
        model()->output(0)->setPreserveRatio(true);
        model()->output(2)->setPreserveRatio(true);
        select(model(), {0, 1, 2});
        model()->setSelectedOutputsPreserveRatio(true);
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->text(1), QString("Output Ratio Locked"));
        QCOMPARE(stack()->command(1)->childCount(), 1);
        QVERIFY(model()->output(1)->preserveRatio());
        stack()->undo();
        QVERIFY(!model()->output(1)->preserveRatio());
        QVERIFY(model()->output(0)->preserveRatio());
    }

    void backgroundForTheSelection()
    {
        fill(model(), {"A", "B", "C"});
        const QString back = picture("back.png");
        select(model(), {0, 2});
        // The file is not in the picture list yet, so the call adds it, once, although two outputs
        // receive it.
        model()->setSelectedOutputsBackground(back, false);
        QCOMPARE(displayColumn(model()->backgroundFiles()), (QStringList{"None", "back.png"}));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Change Output Background"));
        QCOMPARE(stack()->command(0)->childCount(), 2);
        QCOMPARE(model()->output(0)->backgroundFileName(), back);
        QVERIFY(!model()->output(0)->backgroundPreserveRatio());
        QCOMPARE(model()->output(1)->backgroundFileName(), QString());

        // An empty file name clears the background and gives the step its own text. The picture
        // stays in the list, which keeps its two rows.
        model()->setSelectedOutputsBackground(QString(), true);
        QCOMPARE(stack()->text(1), QString("Clear Output Background"));
        QCOMPARE(model()->backgroundFiles().rowCount(), 2);
        QCOMPARE(model()->output(2)->backgroundFileName(), QString());

        stack()->undo();
        QCOMPARE(model()->output(2)->backgroundFileName(), back);
        // Undo brings back the ratio flag along with the file: it was false before the clear,
        // which passed true.
        QVERIFY(!model()->output(2)->backgroundPreserveRatio());
    }

    void removingTheSelection_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("current");
        // Expected current row after the removal: row 2 is gone, so the current row falls back to
        // the new last row, 1. Removing row 0 keeps 0, now B, and an emptied list has no current
        // row, hence -1.
        QTest::newRow("the last of three") << QList<int>{2} << QStringList{"A", "B"} << 1;
        QTest::newRow("the first") << QList<int>{0} << QStringList{"B", "C"} << 0;
        // Selected out of order, so the removal must cope with row numbers shifting as outputs go,
        // and still put each one back in place on undo.
        QTest::newRow("every output") << QList<int>{1, 0, 2} << QStringList{} << -1;
    }

    void removingTheSelection()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, left);
        QFETCH(int, current);
        fill(model(), {"A", "B", "C"});
        select(model(), selected);
        model()->removeSelectedOutputs();
        QCOMPARE(names(*model()), left);
        QCOMPARE(model()->selectionModel()->currentIndex().row(), current);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Remove Outputs"));
        stack()->undo();
        QCOMPARE(names(*model()), (QStringList{"A", "B", "C"}));
    }

    // Each row gives the expected display when a second one is or is not plugged in: the first
    // output prefers the other display and falls back to the main one.
    void firstOutputTakesAWholeDisplay_data()
    {
        QTest::addColumn<bool>("second");
        QTest::addColumn<int>("type");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("main display only") << false << int(OutputScreen::MainDisplay) << QRect(0, 0, 1920, 1080);
        QTest::newRow("a second display") << true << int(OutputScreen::OtherDisplay) << QRect(1920, 0, 1280, 800);
    }

    void firstOutputTakesAWholeDisplay()
    {
        QFETCH(bool, second);
        QFETCH(int, type);
        QFETCH(QRect, geometry);
        if (second) {
            m_displays->add(QRect(1920, 0, 1280, 800), QStringLiteral("Beamer"));
            // The device model read the displays when init() made the document, so a display added
            // later shows up only after this update.
            model()->deviceModel().updateOutputDevices();
        }
        LogCapture log;
        // createOutput() does not insert the output into the list; the caller owns it, so the
        // smart pointer deletes it. The log capture has to exist before this call to catch its
        // messages.
        std::unique_ptr<Output> first(model()->createOutput());
        QCOMPARE(first->name(), QString("Main Projector"));
        QCOMPARE(first->screenType(), type);
        QCOMPARE(first->geometry(), geometry);
        QVERIFY(first->screen());
        // The link goes both ways: the screen must name this output as its user, since that is how
        // a screen counts as taken.
        QCOMPARE(first->screen()->output(), first.get());
        QVERIFY(!first->manuallySetup());
        for (const QString &line : log.texts())
            QVERIFY2(!line.contains("Assign screen ("), qPrintable(line));
    }

    void removingAPictureClearsItWhereUsed()
    {
        fill(model(), {"A", "B", "C"});
        const QString back = picture("back.png");
        const QString other = picture("other.png");
        // Appended behind "None", so back.png is row 1 and other.png row 2.
        model()->backgroundFiles().appendEntry(BackgroundFilePath(back, true));
        model()->backgroundFiles().appendEntry(BackgroundFilePath(other, false));
        model()->output(0)->setBackground(back);
        model()->output(1)->setBackground(other);
        model()->output(2)->setBackground(back);

        model()->removeBackgroundImage(1);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Remove Background Image"));
        // One child for the list entry and one each for A and C, which show the picture. B uses
        // the other file and is left alone.
        QCOMPARE(stack()->command(0)->childCount(), 3);
        QCOMPARE(displayColumn(model()->backgroundFiles()), (QStringList{"None", "other.png"}));
        QCOMPARE(model()->output(0)->backgroundFileName(), QString());
        QCOMPARE(model()->output(1)->backgroundFileName(), other);
        QCOMPARE(model()->output(2)->backgroundFileName(), QString());

        stack()->undo();
        QCOMPARE(model()->output(0)->backgroundFileName(), back);
        QCOMPARE(model()->output(2)->backgroundFileName(), back);
        // Back as the last row, with its flag.
        QCOMPARE(displayColumn(model()->backgroundFiles()), (QStringList{"None", "other.png", "back.png"}));
        QVERIFY(model()->backgroundFiles().entry(2).preserveRatio());

        // A picture no output uses: only the list changes. "None" is not a picture.
        model()->output(1)->setBackground(QString());
        // After the undo row 1 is other.png, not back.png. The new command replaces the undone one
        // on the stack, so the count stays 1, and its only child is the list change.
        model()->removeBackgroundImage(1);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->command(0)->childCount(), 1);
        model()->removeBackgroundImage(0);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(displayColumn(model()->backgroundFiles()), (QStringList{"None", "back.png"}));
    }

    // Masks have a list of their own with the same rules: removal clears the output and undo
    // restores both the file name and the list row.
    void removingAMaskPicture()
    {
        fill(model(), {"A"});
        const QString mask = picture("mask.png");
        model()->maskFiles().appendEntry(BackgroundFilePath(mask, true));
        model()->output(0)->setMask(mask);
        model()->removeMaskImage(1);
        QCOMPARE(stack()->text(0), QString("Remove Mask Image"));
        QCOMPARE(model()->output(0)->maskFileName(), QString());
        QCOMPARE(model()->maskFiles().rowCount(), 1);
        stack()->undo();
        QCOMPARE(model()->output(0)->maskFileName(), mask);
        QCOMPARE(model()->maskFiles().rowCount(), 2);
    }

    void reloadingAPicture()
    {
        fill(model(), {"A", "B", "C"});
        const QString back = picture("back.png");
        model()->backgroundFiles().appendEntry(BackgroundFilePath(back, true));
        model()->output(0)->setBackground(back);
        model()->output(2)->setBackground(back);
        // Makes sure the picture really loaded, otherwise the null check after the file is deleted
        // would prove nothing.
        QVERIFY(!model()->output(0)->backgroundPixmap().isNull());

        QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
        model()->reloadBackgroundImage(1);
        // One signal for each output showing the picture, rows 0 and 2, rather than one range that
        // would include B.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);

        // The file went: empty pictures, file references kept, nothing pushed.
        QVERIFY(QFile::remove(back));
        model()->reloadBackgroundImage(1);
        QVERIFY(model()->output(0)->backgroundPixmap().isNull());
        QCOMPARE(model()->output(0)->backgroundFileName(), back);
        QCOMPARE(stack()->count(), 0);
    }

    void enablingFromTheList()
    {
        fill(model(), {"A"});
        QSignalSpy enabled(model(), &OutputModel::enabledChanged);
        QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
        // A view asks for the change by emitting this signal on the model, which handles it
        // itself, so the test emits it from outside in the same way.
        Q_EMIT model()->changeEnableState(model()->index(0), true);
        QVERIFY(model()->output(0)->isActive());
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(changed.count(), 1);
        // Already enabled: the request is ignored, and the stack keeps its single entry.
        Q_EMIT model()->changeEnableState(model()->index(0), true);
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        QVERIFY(!model()->output(0)->isActive());
    }

    void changingTheScreen()
    {
        m_displays->add(QRect(1920, 0, 1280, 800), QStringLiteral("Beamer"));
        model()->deviceModel().updateOutputDevices();
        fill(model(), {"A"});
        OutputDeviceModel &devices = model()->deviceModel();
        // Both pointers are fetched after the update, while neither screen has an output, because
        // the search returns only free screens.
        OutputScreen *main = devices.findFreeScreenOfType(OutputScreen::MainDisplay);
        OutputScreen *beamer = devices.findFreeScreenOfType(OutputScreen::OtherDisplay);
        QVERIFY(main && beamer);

        select(model(), {0});
        model()->setSelectedOutputScreen(main);
        Output *output = model()->output(0);
        QCOMPARE(output->screen(), main);
        QCOMPARE(output->screenType(), int(OutputScreen::MainDisplay));
        // Giving an output a screen also switches it on; no separate enable call was made.
        QVERIFY(output->isActive());
        QCOMPARE(model()->screenIndexOfOutput(0), devices.indexOfScreen(main));
        // The screen it already shows on: nothing.
        model()->changeOutputScreen(0, main);
        QCOMPARE(stack()->count(), 1);

        model()->changeOutputScreen(0, beamer);
        QCOMPARE(output->screen(), beamer);
        // Moving to the second display must release the first, or it could not be offered to
        // another output.
        QVERIFY(main->isFree());
        QCOMPARE(stack()->text(1), QString("Change Screen"));

        stack()->undo();
        QCOMPARE(output->screen(), main);
        QCOMPARE(output->geometry(), QRect(0, 0, 1920, 1080));

        // Redo to a display that has been unplugged meanwhile: the output goes dark.
        m_displays->displays.removeLast();
        devices.updateOutputDevices();
        stack()->redo();
        QVERIFY(!output->screen());
        QVERIFY(!output->isActive());
        QCOMPARE(output->screenType(), int(OutputScreen::OtherDisplay));
    }

    // The queries answer for the first selected output only.
    void selectedOutputQueries()
    {
        m_displays->add(QRect(1920, 0, 1280, 800), QStringLiteral("Beamer"));
        model()->deviceModel().updateOutputDevices();
        fill(model(), {"A", "B"});
        OutputDeviceModel &devices = model()->deviceModel();
        OutputScreen *beamer = devices.findFreeScreenOfType(OutputScreen::OtherDisplay);
        QVERIFY(beamer);
        // Row 1 is set up by index, and row 0 keeps its defaults, so a query that ignored the
        // selection and answered for row 0 would fail.
        model()->setOutputScreen(1, beamer->type(), beamer->screenName(), beamer->geometry());
        model()->setOutputPosition(1, QPointF(0.25, -0.5));
        model()->setOutputRotation(1, 30.0);
        model()->setOutputScale(1, 2.0);
        // The stage size is the final size: it reads back as 3 by 2 even with a scale of 2, not as
        // 6 by 4.
        model()->setOutputStageSize(1, QSizeF(3.0, 2.0));

        select(model(), {1});
        QCOMPARE(model()->selectedOutputName(), QStringLiteral("B"));
        QCOMPARE(model()->selectedOutputScaledWidth(), 3.0f);
        QCOMPARE(model()->selectedOutputScaledHeight(), 2.0f);
        QCOMPARE(model()->selectedOutputScreenIndex(), devices.indexOfScreen(beamer));
        QCOMPARE(model()->selectedOutputPosition(), QPointF(0.25, -0.5));
        QCOMPARE(model()->selectedOutputRotation(), 30.0);
        QCOMPARE(model()->selectedOutputScale(), 2.0);
        QCOMPARE(model()->selectedOutputScreenType(), int(OutputScreen::OtherDisplay));
        QCOMPARE(model()->selectedOutputScreenGeometry(), QRect(1920, 0, 1280, 800));
        QCOMPARE(model()->selectedOutputScreenSize(), QSize(1280, 800));
        QCOMPARE(model()->selectedOutputScreenName(), beamer->screenName());
        QVERIFY(!beamer->screenName().isEmpty());

        // The first output has no screen: the None screen, no name.
        select(model(), {0});
        QCOMPARE(model()->selectedOutputName(), QStringLiteral("A"));
        QCOMPARE(model()->selectedOutputScreenIndex(), devices.noneScreenIndex());
        QCOMPARE(model()->selectedOutputPosition(), model()->output(0)->position());
        QCOMPARE(model()->selectedOutputScale(), 1.0);
        QCOMPARE(model()->selectedOutputScreenName(), QString());

        // With nothing selected there is no output to answer for, and the result is null.
        select(model(), {});
        QVERIFY(!model()->selectedOutput());
    }

    // The list is empty here, so every index is out of range. The calls must return a fallback,
    // the origin or the None screen, and log an error. The two messages differ, so the second
    // check cannot be met by the first message.
    void outOfRangeQueriesAreLogged()
    {
        LogCapture log;
        QCOMPARE(model()->outputPosition(3), QPointF(0, 0));
        QVERIFY(log.contains("LOG: ERROR NormPos: Output index out of range."));
        QCOMPARE(model()->screenIndexOfOutput(-1), model()->deviceModel().noneScreenIndex());
        QVERIFY(log.contains("LOG: ERROR: Output index out of range."));
    }
};

// The .moc include that follows is needed because the class with Q_OBJECT is declared in a source
// file, not in a header; without it the meta-object code would be missing at link time.
KORVALITE_TEST_MAIN(TestOutputModel)
#include "tst_model.moc"
