// The routing table editor driven as the user drives it: binding to an
// interface, "+", Backspace, the search box, and import and export through
// the file dialogs, with the rows checked in the interface's routing table.
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "dmx/artnetroutingfile.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "tests/ui/dmx/dmxtesthelpers.h"
#include "ui/control/qsearchbox.h"
#include "ui/dmx/qartnetpopulationtablewidget.h"
#include "ui/dmx/qartnetpopulationwidget.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

using Table = QArtNetPopulationTableWidget;

// The pointer belongs to the registry. It is looked up afresh on each call, and callers use it
// without a null check because initTestCase() has already verified that the name resolves.
ArtNetInterface *loopbackInterface()
{
    return ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
}

// Names come out in the order of items(), not in the order the widget shows its rows. Comparing
// the result with a list therefore checks the content and the order of the table together.
QStringList longNames(const ArtNetPopulation &table)
{
    QStringList out;
    for (const ArtNetPopulationItem *item : table.items())
        out << QString::fromStdString(item->longName());
    return out;
}

// QVERIFY and QCOMPARE return only from this helper: a failure marks the test as failed, but the
// caller carries on. The file is closed when the function ends, so the bytes are on disk before
// the next step looks at them.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

// Each test gets a new, unbound widget from init(), while the loopback interface and its routing
// table live on in the registry for the whole run. Tests that need a bound widget call bind()
// first and then work on the table it returns.
class TestPopulationWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        // When initTestCase() fails, Qt Test runs none of the test functions, so this check is
        // what lets the rest of the class dereference loopbackInterface() directly.
        QVERIFY(loopbackInterface());
    }

    // Runs before every test function and again before each data row. The widget is left unbound
    // on purpose: some tests check exactly that state, and the others call bind().
    void init()
    {
        loopbackInterface()->population().clear();
        m_widget = std::make_unique<QArtNetPopulationWidget>();
        m_widget->resize(640, 320);
        m_widget->show();
        // The tests send real mouse and key events, so the window has to be on screen first. If
        // this check fails, Qt Test skips the test function.
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    }

    void cleanup()
    {
        // The widget goes before the rows, so no view is still attached when the shared table is
        // emptied. The reset does nothing when the test has already destroyed the widget, as
        // bindingAcquiresTheInterface() does.
        m_widget.reset();
        loopbackInterface()->population().clear();
    }

    // Follows the interface's user count through bind, bind again, bind to an unknown name, and
    // destruction. Every acquire has to be matched by one release.
    void bindingAcquiresTheInterface()
    {
        ArtNetInterface *interface = loopbackInterface();
        QVERIFY(m_widget->interfaceLabel()->text().isEmpty());
        // The later counts are compared with this starting value rather than with fixed numbers,
        // so other users of the interface don't disturb the test.
        const int usersBefore = interface->userCount();
        m_widget->setArtNetInterface(LoopbackArtNetName, &interface->population());
        QCOMPARE(m_widget->interfaceLabel()->text(),
            QStringLiteral("ArtNet Interface: ") + QString::fromStdString(interface->displayName()));
        QCOMPARE(interface->userCount(), usersBefore + 1);
        // Binding again releases the interface bound before.
        m_widget->setArtNetInterface(LoopbackArtNetName, &interface->population());
        // Had the second bind acquired without releasing the first, the count would be usersBefore
        // + 2 here.
        QCOMPARE(interface->userCount(), usersBefore + 1);
        // A name that matches no interface still releases the old one, even though a valid table
        // is passed along with it.
        m_widget->setArtNetInterface(QStringLiteral("Ethernet (none)"), &interface->population());
        QCOMPARE(m_widget->interfaceLabel()->text(), QStringLiteral("ArtNet Interface: UNINITIALIZED"));
        QCOMPARE(interface->userCount(), usersBefore);
        // Bound once more so that the widget holds the interface when it is destroyed. The last
        // comparison then shows that the destructor gives it back.
        m_widget->setArtNetInterface(LoopbackArtNetName, &interface->population());
        m_widget.reset();
        QCOMPARE(interface->userCount(), usersBefore);
    }

    // The table passed in is a real one, so it is the unresolved interface name alone that keeps
    // Add from putting a row into it.
    void addWithoutAnInterfaceDoesNothing()
    {
        ArtNetPopulation table;
        m_widget->setArtNetInterface(QStringLiteral("Ethernet (none)"), &table);
        QTest::mouseClick(m_widget->addButton(), Qt::LeftButton);
        QCOMPARE(table.itemCount(), 0);
    }

    void addTwiceInAnEmptyTable()
    {
        ArtNetPopulation &table = bind();
        QTest::mouseClick(m_widget->addButton(), Qt::LeftButton);
        QCOMPARE(table.itemCount(), 1);
        const ArtNetPopulationItem *first = table.items()[0];
        QCOMPARE(first->longName(), std::string("Device"));
        QCOMPARE(first->shortName(), std::string("Device"));
        QCOMPARE(first->ip(), std::string("10.1.1.1"));
        QCOMPARE(first->subnet(), 0);
        QCOMPARE(first->universe(), 0);
        QVERIFY(!first->autodetected());
        QVERIFY(first->active());
        QVERIFY(first->originalShortName().empty());
        // The new row becomes the current one, so repeated clicks on Add walk through consecutive
        // universes.
        QCOMPARE(m_widget->table()->currentRow(), m_widget->table()->rowOf(first));

        QTest::mouseClick(m_widget->addButton(), Qt::LeftButton);
        QCOMPARE(table.itemCount(), 2);
        const ArtNetPopulationItem *second = table.items()[1];
        QCOMPARE(second->longName(), std::string("Device"));
        QCOMPARE(second->ip(), std::string("10.1.1.1"));
        QCOMPARE(second->subnet(), 0);
        QCOMPARE(second->universe(), 1);
        QCOMPARE(m_widget->table()->currentRow(), m_widget->table()->rowOf(second));
        DmxTest::saveScreen(QStringLiteral("ui.dmx.populationwidget-add"));
    }

    // Add raises the universe by one. After 15 it returns to 0 and the subnet goes up by one, but
    // no further than 15.
    void addStepsFromTheClickedRow_data()
    {
        QTest::addColumn<int>("subnet");
        QTest::addColumn<int>("universe");
        QTest::addColumn<int>("nextSubnet");
        QTest::addColumn<int>("nextUniverse");
        QTest::newRow("2/15 to the next subnet") << 2 << 15 << 3 << 0;
        // At the top of the range only the universe wraps: 15/15 gives 15/0. The subnet neither
        // reaches 16 nor starts again at 0.
        QTest::newRow("15/15 stays on subnet 15") << 15 << 15 << 15 << 0;
        QTest::newRow("7 to 8 on the same subnet") << 4 << 7 << 4 << 8;
    }
    void addStepsFromTheClickedRow()
    {
        QFETCH(int, subnet);
        QFETCH(int, universe);
        QFETCH(int, nextSubnet);
        QFETCH(int, nextUniverse);
        ArtNetPopulation &table = bind();
        // The pointer is kept so that rowOf() can find the row in the view, whose order differs
        // from that of items().
        auto *source = new ArtNetPopulationItem("Src", "Source", "10.2.3.4", subnet, universe, false);
        table.addItem(source);
        // A decoy: if Add stepped from this row instead of the clicked one, the new row would be
        // "Other" at 9/10.
        table.addItem(new ArtNetPopulationItem("Oth", "Other", "10.9.9.9", 9, 9, false));

        DmxTest::clickCell(m_widget->table(), m_widget->table()->rowOf(source), Table::NameColumn);
        QTest::mouseClick(m_widget->addButton(), Qt::LeftButton);
        QCOMPARE(table.itemCount(), 3);
        // New rows go to the end of items(), so the third entry is the added one wherever the view
        // shows it.
        const ArtNetPopulationItem *added = table.items()[2];
        QCOMPARE(added->shortName(), std::string("Src"));
        QCOMPARE(added->longName(), std::string("Source"));
        QCOMPARE(added->ip(), std::string("10.2.3.4"));
        QCOMPARE(added->subnet(), nextSubnet);
        QCOMPARE(added->universe(), nextUniverse);
        QVERIFY(!added->autodetected());
    }

    // With the search hiding every row and no current row, Add takes row 0,
    // hidden or not; the search never changes the table.
    void searchHidesRowsButAddStillTakesRowZero()
    {
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 1, false));
        table.addItem(new ArtNetPopulationItem("B", "Beta", "10.0.0.2", 5, 3, false));
        // Clears the current cell. Otherwise Add would step from the current row and the fallback
        // to row 0 would go untested.
        m_widget->table()->setCurrentCell(-1, -1);
        // The text occurs in neither row's names or addresses, so both rows are hidden while the
        // table keeps its two items.
        QTest::keyClicks(m_widget->searchBox(), QStringLiteral("zzz"));
        QCOMPARE(m_widget->table()->filterText(), QStringLiteral("zzz"));
        QVERIFY(m_widget->table()->isRowHidden(0));
        QVERIFY(m_widget->table()->isRowHidden(1));
        QCOMPARE(table.itemCount(), 2);

        QTest::mouseClick(m_widget->addButton(), Qt::LeftButton);
        QCOMPARE(table.itemCount(), 3);
        // Row 0 shows the newest row, Beta.
        QCOMPARE(table.items()[2]->longName(), std::string("Beta"));
        // Beta is at 5/3, so its successor has universe 4. Stepping from Alpha at 1/1 would have
        // given 2.
        QCOMPARE(table.items()[2]->universe(), 4);
    }

    // Backspace spares a row only when it was discovered and also seen a short while ago. The rows
    // put the limit somewhere between 3 and 11 seconds; a hand-made row goes however recently it
    // was seen.
    void backspaceRemovesUnlessSeenLately_data()
    {
        QTest::addColumn<bool>("autodetected");
        QTest::addColumn<int>("seenSecondsAgo"); // -1: never seen
        QTest::addColumn<bool>("removed");
        QTest::newRow("discovered, seen 3 s ago") << true << 3 << false;
        QTest::newRow("discovered, seen 11 s ago") << true << 11 << true;
        QTest::newRow("discovered, never seen") << true << -1 << true;
        QTest::newRow("hand-made, seen just now") << false << 0 << true;
    }
    void backspaceRemovesUnlessSeenLately()
    {
        QFETCH(bool, autodetected);
        QFETCH(int, seenSecondsAgo);
        QFETCH(bool, removed);
        ArtNetPopulation &table = bind();
        // This row is not clicked and has to survive in every case, which shows that Backspace
        // takes the current row and nothing else.
        table.addItem(new ArtNetPopulationItem("K", "Keep", "10.0.0.1", 0, 0, false));
        auto *row = new ArtNetPopulationItem("N", "Node", "10.0.0.7", 0, 1, autodetected);
        table.addItem(row);
        // A negative age becomes a null QDateTime, meaning never seen; 3 becomes the current time
        // minus three seconds. The age keeps growing while the test runs, so the time is set just
        // before the click and the key press.
        row->setLastSeen(
            seenSecondsAgo < 0 ? QDateTime() : QDateTime::currentDateTime().addSecs(-seenSecondsAgo));

        DmxTest::clickCell(m_widget->table(), m_widget->table()->rowOf(row), Table::NameColumn);
        QTest::keyClick(m_widget->table(), Qt::Key_Backspace);
        // The outer parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        QCOMPARE(longNames(table), (removed ? QStringList{"Keep"} : QStringList{"Keep", "Node"}));
        // The view has to drop its row along with the table, or the two would disagree about which
        // item a row stands for.
        QCOMPARE(m_widget->table()->rowCount(), table.itemCount());
    }

    // Unlike Add, Backspace has no fallback to row 0: with no current cell, the single row stays.
    void backspaceWithoutACurrentCellDoesNothing()
    {
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("K", "Keep", "10.0.0.1", 0, 0, false));
        m_widget->table()->setCurrentCell(-1, -1);
        m_widget->setFocus();
        // The key goes to the outer widget and not to the inner table, as happens when the user
        // has not clicked into the rows.
        QTest::keyClick(m_widget.get(), Qt::Key_Backspace);
        QCOMPARE(table.itemCount(), 1);
    }

    // A round trip through one file, which also follows the remembered folder. Export starts in
    // the stored folder and stores that of the chosen file, and import then starts there.
    void exportThenImport()
    {
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 2, false));
        table.addItem(new ArtNetPopulationItem("B", "Beta", "10.0.0.2", 3, 4, true));
        QSettings().setValue("filedialog/lastdir", m_dir.path());
        const QString path = m_dir.filePath("sub/table.korart");
        // The folder has to exist beforehand, since export does not create it;
        // aFailedExportWarns() relies on that.
        QVERIFY(QDir(m_dir.path()).mkpath("sub"));

        DialogResponder responder;
        // Answers are queued before the click because the dialog opens and is answered inside the
        // click handler, before mouseClick() returns.
        responder.queue(QStringList{path});
        QTest::mouseClick(m_widget->exportButton(), Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests[0].kind, Dialogs::FileKind::SaveFile);
        QCOMPARE(responder.fileRequests[0].caption, QStringLiteral("Save ArtNet Routing Table"));
        QCOMPARE(responder.fileRequests[0].directory, m_dir.path());
        QCOMPARE(responder.fileRequests[0].filter, QStringLiteral("ArtNet Routing Table files (*.korart)"));
        QVERIFY(responder.messages.isEmpty());
        // The setting moves from the temporary folder to its "sub" folder, because that is where
        // the chosen file lies.
        QCOMPARE(QSettings().value("filedialog/lastdir").toString(), m_dir.filePath("sub"));

        table.clear();
        // This row has to be gone after the import, which shows that importing replaces the
        // table's rows and does not append to them.
        table.addItem(new ArtNetPopulationItem("X", "Gone", "10.0.0.9", 0, 0, false));
        responder.queue(QStringList{path});
        QTest::mouseClick(m_widget->importButton(), Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        QCOMPARE(responder.fileRequests[1].kind, Dialogs::FileKind::OpenFile);
        QCOMPARE(responder.fileRequests[1].caption, QStringLiteral("Open ArtNet Routing Table"));
        QCOMPARE(responder.fileRequests[1].directory, m_dir.filePath("sub"));
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(longNames(table), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(m_widget->table()->rowCount(), 2);
        QCOMPARE(responder.unexpected, 0);
        DmxTest::saveScreen(QStringLiteral("ui.dmx.populationwidget-import"));
    }

    // Whatever name the user types, the file the export writes is one the
    // import lists under one of its filters and reads back.
    void exportedFilesImportAgain_data()
    {
        // A name without an extension gets ".korart", and a trailing dot is completed rather than
        // doubled. A name that already has an extension is kept, even a foreign one such as ".v2".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "show-a" << "show-a.korart";
        QTest::newRow("ends with a dot") << "show-b." << "show-b.korart";
        QTest::newRow("the format's extension") << "show-c.korart" << "show-c.korart";
        QTest::newRow("an extension of the user's own") << "show-d.v2" << "show-d.v2";
    }

    void exportedFilesImportAgain()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 2, false));
        table.addItem(new ArtNetPopulationItem("B", "Beta", "10.0.0.2", 3, 4, true));
        // A folder of its own for each data row, so the listing below holds just what this export
        // wrote. The shared m_dir also collects files of other tests.
        QTemporaryDir folder;
        QSettings().setValue("filedialog/lastdir", folder.path());

        DialogResponder responder;
        responder.queue(QStringList{folder.filePath(typed)});
        QTest::mouseClick(m_widget->exportButton(), Qt::LeftButton);
        QVERIFY(responder.messages.isEmpty());
        // Comparing the whole listing also proves that no second file was left behind under the
        // name as typed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});

        // The open dialog shows what one of its filters lists; the user picks
        // the file there.
        table.clear();
        responder.queue(QStringList{folder.filePath(written)});
        QTest::mouseClick(m_widget->importButton(), Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        QStringList listed;
        // Takes the patterns from between the last pair of brackets of each filter. In "ArtNet
        // Routing Table files (*.korart)" the brackets are at 27 and 36, so mid(28, 8) yields
        // "*.korart"; several patterns in one filter are separated by spaces.
        for (const QString &entry : responder.fileRequests[1].filter.split(QStringLiteral(";;"))) {
            const int open = entry.lastIndexOf(QLatin1Char('('));
            const QStringList patterns =
                entry.mid(open + 1, entry.lastIndexOf(QLatin1Char(')')) - open - 1).split(QLatin1Char(' '));
            listed << QDir(folder.path()).entryList(patterns, QDir::Files);
        }
        // "show-d.v2" does not match "*.korart", so that row passes only if the open dialog offers
        // a wider filter as well. On failure the filter string is printed.
        QVERIFY2(listed.contains(written), qPrintable(responder.fileRequests[1].filter));
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(longNames(table), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(responder.unexpected, 0);
    }

    // The dialog asked about the name as typed: a file of the completed name
    // is replaced only when the user says so.
    void theCompletedNameIsReplacedOnlyWhenConfirmed_data()
    {
        // The button travels through the data table as a plain int and is cast back to a
        // StandardButton when it is queued.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("No") << int(QMessageBox::No) << false;
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    }

    void theCompletedNameIsReplacedOnlyWhenConfirmed()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 2, false));
        QTemporaryDir folder;
        const QString existing = folder.filePath("show.korart");
        // These five bytes are no routing table, so reading the file back tells whether it still
        // holds the old content or the exported one.
        writeAll(existing, "older");
        DialogResponder responder;
        // The answers are queued in the order in which they are needed: first the file dialog gets
        // "show", then the question about "show.korart" gets its button.
        responder.queue(QStringList{folder.filePath("show")});
        responder.queue(QMessageBox::StandardButton(answer));
        QTest::mouseClick(m_widget->exportButton(), Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].kind, Dialogs::MessageKind::Question);
        QCOMPARE(responder.messages[0].text, QStringLiteral("show.korart already exists.\nDo you want to replace it?"));
        ArtNetPopulation back;
        // After No, the read fails and leaves the fresh table empty; after Yes, it succeeds and
        // yields Alpha.
        QCOMPARE(readArtNetRoutingTable(existing, back), replaced);
        QCOMPARE(longNames(back), replaced ? QStringList{"Alpha"} : QStringList());
        // Answering No must not make the export fall back to a file called "show" either.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"show.korart"});
        QCOMPARE(responder.unexpected, 0);
    }

    void cancelledFileDialogsDoNothing()
    {
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 2, false));
        QSettings().setValue("filedialog/lastdir", m_dir.path());
        DialogResponder responder;
        // An empty list of files stands for a cancelled dialog.
        responder.queue(QStringList());
        QTest::mouseClick(m_widget->importButton(), Qt::LeftButton);
        responder.queue(QStringList());
        QTest::mouseClick(m_widget->exportButton(), Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        QVERIFY(responder.messages.isEmpty());
        QCOMPARE(longNames(table), QStringList{"Alpha"});
        // Cancelling must not overwrite the remembered folder with an empty path.
        QCOMPARE(QSettings().value("filedialog/lastdir").toString(), m_dir.path());
    }

    // A failed import warns and keeps every row that was there.
    void aFailedImportWarnsAndKeepsTheRows()
    {
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 2, false));
        table.addItem(new ArtNetPopulationItem("B", "Beta", "10.0.0.2", 3, 4, false));

        // The broken record starts as a copy of a valid one, so the missing "longName" is the only
        // thing that can make the import fail.
        QVariantMap good = ArtNetPopulationItem("N", "New", "10.0.0.3", 0, 0, false).toVariantMap();
        QVariantMap bad = good;
        bad.remove("longName");
        const QString path = m_dir.filePath("bad.korart");
        {
            // The stream is written by hand: a qint32 count, then one QVariant map per row, in the
            // Qt 4.6 stream format. The enclosing block closes the file, so the data is flushed
            // before the import opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            stream.setVersion(QDataStream::Qt_4_6);
            // The valid record comes first, so the reader has already met a usable row when it
            // fails on the second. An import that added rows as it read them would leave "New" in
            // the table.
            stream << qint32(2) << QVariant(good) << QVariant(bad);
        }
        DialogResponder responder;
        responder.queue(QStringList{path});
        responder.queue(QMessageBox::Ok);
        QTest::mouseClick(m_widget->importButton(), Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].kind, Dialogs::MessageKind::Warning);
        QCOMPARE(responder.messages[0].title, QStringLiteral("Error loading file"));
        QCOMPARE(responder.messages[0].text, QStringLiteral("The ArtNet Routing Table import failed"));
        QCOMPARE(longNames(table), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(m_widget->table()->rowCount(), 2);
    }

    void aFailedExportWarns()
    {
        ArtNetPopulation &table = bind();
        table.addItem(new ArtNetPopulationItem("A", "Alpha", "10.0.0.1", 1, 2, false));
        DialogResponder responder;
        // The parent folders do not exist, so the file cannot be opened for writing. The second
        // queued answer closes the warning.
        responder.queue(QStringList{m_dir.filePath("no/such/folder/t.korart")});
        responder.queue(QMessageBox::Ok);
        QTest::mouseClick(m_widget->exportButton(), Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages[0].kind, Dialogs::MessageKind::Warning);
        QCOMPARE(responder.messages[0].title, QStringLiteral("Error saving file"));
        QCOMPARE(responder.messages[0].text, QStringLiteral("The ArtNet Routing Table export failed."));
    }

    // Nothing is queued, because without a table neither import nor export may get as far as
    // opening a dialog.
    void unboundDoesNothing()
    {
        DialogResponder responder;
        QTest::mouseClick(m_widget->addButton(), Qt::LeftButton);
        QTest::mouseClick(m_widget->importButton(), Qt::LeftButton);
        QTest::mouseClick(m_widget->exportButton(), Qt::LeftButton);
        QVERIFY(responder.fileRequests.isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

private:
    // Returns the interface's own table, the same object the widget now shows, so rows a test adds
    // to it appear in the view and rows the widget adds can be read from it.
    ArtNetPopulation &bind()
    {
        ArtNetInterface *interface = loopbackInterface();
        m_widget->setArtNetInterface(LoopbackArtNetName, &interface->population());
        return interface->population();
    }

    std::unique_ptr<QArtNetPopulationWidget> m_widget;
    // Shared by all tests of the run, so files stay from one to the next and each test uses its
    // own file names. The folder is deleted together with the test object.
    QTemporaryDir m_dir;
};

KORVALITE_TEST_MAIN(TestPopulationWidget)
#include "tst_populationwidget.moc"
