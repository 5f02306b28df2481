// The Art-Net routing table view, driven as the user drives it: typing into
// cells, clicking check boxes and stepping the spin boxes the table places in
// the current cell; results checked in the routing table's entries. The
// network cases put an interface on loopback (127.0.0.5) and a node on
// 127.0.0.2.
#include "ui/dmx/qartnetpopulationtablewidget.h"

#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "dmx/artnetpopulation.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyleOptionHeader>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using Table = QArtNetPopulationTableWidget;

// The first octet is in the highest byte: 0x7f is 127 and the last byte is 5. Two different
// loopback addresses let the interface and the node use the same port on one machine.
constexpr std::uint32_t InterfaceAddress = 0x7f000005; // 127.0.0.5
constexpr std::uint32_t NodeAddress = 0x7f000002;      // 127.0.0.2

// Builds an entry that is not autodetected. Tests pass it to addItem() and never delete it
// themselves; they keep the pointer to check what the table writes into it.
ArtNetPopulationItem *userEntry(const char *longName, const char *ip, int subnet = 0, int universe = 0)
{
    return new ArtNetPopulationItem("User", longName, ip, subnet, universe, false);
}

// As userEntry(), but flagged as autodetected. Such an entry counts as just seen, so it reads
// "Online" until a test changes its time stamp. Subnet and universe are the pair the node itself
// listens on.
ArtNetPopulationItem *nodeEntry(const char *longName, const char *ip, int subnet = 0, int universe = 0)
{
    return new ArtNetPopulationItem("Node", longName, ip, subnet, universe, true);
}

// The box sits inside a holder widget that fills the cell, so casting cellWidget() itself would
// give null. The result is null when the cell has no widget; the callers expect one to be there.
QCheckBox *checkBoxAt(Table &table, int row, int column)
{
    QWidget *holder = table.cellWidget(row, column);
    return holder ? holder->findChild<QCheckBox *>() : nullptr;
}

// The marker keeps a missing cell apart from an existing cell with empty text.
QString textAt(Table &table, int row, int column)
{
    const QTableWidgetItem *cell = table.item(row, column);
    return cell ? cell->text() : QStringLiteral("<none>");
}

// A node's ArtPollReply with one output port on SwOut.
QByteArray pollReply(const char *longName, int swOut)
{
    // The zero fill also ends the strings, because the names are copied below without their
    // terminator. longName must therefore be shorter than its field in the packet.
    std::vector<std::uint8_t> bytes(ArtNet::PollReplySize, 0);
    writeArtNetHeader(bytes.data(), ArtNet::OpPollReply);
    std::memcpy(&bytes[ArtNet::ReplyShortName], "Node", 4);
    std::memcpy(&bytes[ArtNet::ReplyLongName], longName, std::strlen(longName));
    bytes[ArtNet::ReplyGoodOutput] = 0x80;
    // The low four bits of SwOut carry the universe of the port, so 0x01 is universe 1.
    bytes[ArtNet::ReplySwOut] = std::uint8_t(swOut);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

// Every test starts with a new, empty routing table and usually fills it before showTable() builds
// the view. Results are checked on both sides, in the entry and in the cell, since either could
// change without the other.
class TestPopulationTable : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArtNetPopulation> m_population;
    // Declared after m_population so that it is also destroyed before it, in the same order that
    // cleanup() uses.
    std::unique_ptr<Table> m_table;

    // Shown at a fixed size, with the rebuild that the first resize asks for
    // already done, so that later clicks meet the rows they aim at.
    Table &showTable()
    {
        // Replaces any earlier table, so the returned reference is good until the next call or
        // cleanup(). Entries already in the population get their rows from setPopulation(); later
        // ones arrive through addItem().
        m_table = std::make_unique<Table>();
        m_table->setPopulation(m_population.get());
        m_table->resize(900, 300);
        m_table->show();
        if (!QTest::qWaitForWindowExposed(m_table.get()))
            return *m_table;
        m_table->activateWindow();
        // Runs the refresh by hand instead of waiting for the timer. If it came later, it could
        // rebuild the cells between finding a check box and clicking it.
        m_table->onRefreshStatusTimer();
        return *m_table;
    }

    // The screen as the user sees it now: the table's pending paint is done first.
    void shoot(const QString &name)
    {
        if (m_table)
            m_table->repaint();
        QApplication::processEvents();
        ControlTest::saveScreen(name);
    }

    void clickCell(Table &table, int row, int column)
    {
        // visualRect() is in viewport coordinates, so the click has to go to the viewport and not
        // to the table, whose origin also includes the header and the frame.
        const QRect rect = table.visualRect(table.model()->index(row, column));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Opens the cell's editor as F2 does, replaces its text and commits it.
    // False when no editor opened.
    bool typeInto(Table &table, int row, int column, const QString &text)
    {
        // F2 edits the current cell, and the click is what makes this cell current.
        clickCell(table, row, column);
        QTest::keyClick(&table, Qt::Key_F2);
        QLineEdit *editor = nullptr;
        // A closed editor is hidden at once but deleted later, so an old one may still be found
        // here; the visible one is the editor just opened. The search also reaches into cell
        // widgets and would match the inner line edit of a spin box, so this helper suits the IP
        // and name columns it is used for.
        for (QLineEdit *candidate : table.viewport()->findChildren<QLineEdit *>()) {
            if (candidate->isVisible())
                editor = candidate;
        }
        if (!editor)
            return false;
        editor->selectAll();
        // Clears the old text with a key of its own, because typing an empty string sends no keys.
        // clearedNameComesBack() depends on this.
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from a queued call.
        QApplication::processEvents();
        return true;
    }

private Q_SLOTS:
    // Runs before each data row as well, so the rows of a data-driven test share no entries.
    void init() { m_population = std::make_unique<ArtNetPopulation>(); }

    void cleanup()
    {
        // The table refers to the population, so it goes first. populationDestroyedWhileShown()
        // covers the opposite order.
        m_table.reset();
        m_population.reset();
    }

    void rowsAreShownNewestFirst()
    {
        ArtNetPopulationItem *a = userEntry("Alpha", "10.0.0.1");
        ArtNetPopulationItem *b = userEntry("Charlie", "10.0.0.2");
        ArtNetPopulationItem *c = userEntry("Bravo", "10.0.0.3");
        m_population->addItem(a);
        m_population->addItem(b);
        m_population->addItem(c);
        Table &table = showTable();
        QCOMPARE(table.rowCount(), 3);
        // Entries were added as a, b, c, so they are expected as c, b, a from the top. The names
        // are out of alphabetical order in both directions, so a sorted table could not pass for
        // this one.
        QCOMPARE(table.itemAt(0), c);
        QCOMPARE(table.itemAt(1), b);
        QCOMPARE(table.itemAt(2), a);
        QCOMPARE(textAt(table, 0, Table::NameColumn), QStringLiteral("Bravo"));

        // Sorted by a click on the Name header, the rows keep their entries.
        const QHeaderView *header = table.horizontalHeader();
        // Ten pixels into the section keeps the press clear of the section border, where it would
        // start a column resize instead of a sort.
        QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(Table::NameColumn) + 10, header->height() / 2));
        // Bravo is the middle one of the three names, so it lands in row 1 whether the click sorts
        // up or down; before the click it was in row 0.
        QCOMPARE(textAt(table, 1, Table::NameColumn), QStringLiteral("Bravo"));
        for (ArtNetPopulationItem *entry : {a, b, c})
            QCOMPARE(textAt(table, table.rowOf(entry), Table::NameColumn), QString::fromStdString(entry->longName()));

        // A later entry still goes on top; a removed one leaves.
        ArtNetPopulationItem *d = userEntry("Delta", "10.0.0.4");
        m_population->addItem(d);
        // In ascending order Delta would come last, so row 0 shows that a new entry is put on top
        // and not sorted into place.
        QCOMPARE(table.itemAt(0), d);
        m_population->removeItem(b);
        QCOMPARE(table.rowCount(), 3);
        // The removed entry serves only as a key for the lookup here and must not be dereferenced
        // any more.
        QCOMPARE(table.rowOf(b), -1);
        shoot(QStringLiteral("dmx-populationtable-rows"));
    }

    void typedAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("leading zero") << "192.168.1.010" << "10.0.0.9";
        QTest::newRow("leading space") << " 10.0.0.1" << "10.0.0.9";
        QTest::newRow("trailing letter") << "10.0.0.1x" << "10.0.0.9";
        QTest::newRow("octet over 255") << "256.1.1.1" << "10.0.0.9";
        QTest::newRow("all zero") << "0.0.0.0" << "10.0.0.9";
        QTest::newRow("three octets") << "10.0.1" << "10.0.0.9";
        QTest::newRow("plain") << "10.0.0.2" << "10.0.0.2";
    }

    void typedAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        ArtNetPopulationItem *entry = userEntry("Node", "10.0.0.9");
        m_population->addItem(entry);
        Table &table = showTable();
        QVERIFY(typeInto(table, 0, Table::IpColumn, typed));
        QCOMPARE(QString::fromStdString(entry->ip()), stored);
        // After a refused input the cell must also return to the stored address, or the view would
        // show a route that does not exist.
        QCOMPARE(textAt(table, 0, Table::IpColumn), stored);
    }

    void clearedNameComesBack()
    {
        ArtNetPopulationItem *entry = userEntry("Stage left", "10.0.0.9");
        m_population->addItem(entry);
        Table &table = showTable();
        // An empty name is refused and the cell gets its old text back. The second edit shows that
        // the cell still accepts a proper name afterwards.
        QVERIFY(typeInto(table, 0, Table::NameColumn, QString()));
        QCOMPARE(entry->longName(), std::string("Stage left"));
        QCOMPARE(textAt(table, 0, Table::NameColumn), QStringLiteral("Stage left"));
        QVERIFY(typeInto(table, 0, Table::NameColumn, QStringLiteral("Stage right")));
        QCOMPARE(entry->longName(), std::string("Stage right"));
    }

    void discoveredRowsAreReadOnly_data()
    {
        QTest::addColumn<bool>("autodetected");
        QTest::newRow("user entry") << false;
        QTest::newRow("autodetected entry") << true;
    }

    void discoveredRowsAreReadOnly()
    {
        QFETCH(bool, autodetected);
        ArtNetPopulationItem *entry = autodetected ? nodeEntry("Node", "10.0.0.9", 0, 1) : userEntry("Node", "10.0.0.9");
        // Set for both kinds of entry, because a user row without remapping does not open its
        // target cells either. With it on, the autodetected flag is the one thing that decides
        // below.
        entry->setRemapped(true);
        m_population->addItem(entry);
        Table &table = showTable();
        QCOMPARE(checkBoxAt(table, 0, Table::RemapColumn)->isEnabled(), !autodetected);
        for (int column : {int(Table::IpColumn), int(Table::RemappedSubnetColumn), int(Table::RemappedUniverseColumn)}) {
            const bool editable = table.item(0, column)->flags() & Qt::ItemIsEditable;
            QCOMPARE(editable, !autodetected);
        }
        QVERIFY(!(table.item(0, Table::StatusColumn)->flags() & Qt::ItemIsEditable));
        // The name stays editable even for a discovered node, while the status is read-only for
        // both kinds.
        QVERIFY(table.item(0, Table::NameColumn)->flags() & Qt::ItemIsEditable);
        // Typing into the IP cell of a discovered node opens no editor.
        QCOMPARE(typeInto(table, 0, Table::IpColumn, QStringLiteral("10.0.0.7")), !autodetected);
        QCOMPARE(entry->ip(), std::string(autodetected ? "10.0.0.9" : "10.0.0.7"));
        // Clicking the disabled Remap box changes nothing.
        QTest::mouseClick(checkBoxAt(table, 0, Table::RemapColumn), Qt::LeftButton);
        // Both entries started out remapped. The click clears the user's box, giving false, and
        // leaves the disabled box alone, giving true, so the expected value equals autodetected.
        QCOMPARE(entry->remapped(), autodetected);
        shoot(autodetected ? QStringLiteral("dmx-populationtable-autodetected")
                                             : QStringLiteral("dmx-populationtable-user"));
    }

    // A discovered node listens on (0, 1); routing another output universe to
    // it turns remapping on, routing its own universe again turns it off.
    void subnetOfANodeTurnsRemapOnAndOff()
    {
        ArtNetPopulationItem *entry = nodeEntry("Node", "10.0.0.3", 0, 1);
        m_population->addItem(entry);
        Table &table = showTable();
        // The click makes the cell current, and that is when the table puts a spin box into it.
        clickCell(table, 0, Table::SubnetColumn);
        auto *spin = qobject_cast<QSpinBox *>(table.cellWidget(0, Table::SubnetColumn));
        QVERIFY(spin);
        QCOMPARE(spin->value(), 0);
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Up);
        // Two steps up lead from 0 to 2, and the entry has the value without Return or a change of
        // cell. (2, 1) now differs from the node's own (0, 1), so remapping goes on with (0, 1) as
        // the target.
        QCOMPARE(entry->subnet(), 2);
        QVERIFY(entry->remapped());
        QVERIFY(checkBoxAt(table, 0, Table::RemapColumn)->isChecked());
        QCOMPARE(textAt(table, 0, Table::RemappedSubnetColumn), QStringLiteral("0"));
        QCOMPARE(textAt(table, 0, Table::RemappedUniverseColumn), QStringLiteral("1"));
        QCOMPARE(textAt(table, 0, Table::SubnetColumn), QStringLiteral("2"));
        shoot(QStringLiteral("dmx-populationtable-remapped"));
        // The keys go to the same spin box as before, so the table must not replace that widget
        // while updating the row for a change that the widget itself caused.
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(entry->subnet(), 0);
        QVERIFY(!entry->remapped());
        // A dash stands in the target cells while the row is not remapped.
        QCOMPARE(textAt(table, 0, Table::RemappedSubnetColumn), QStringLiteral("-"));
        QCOMPARE(textAt(table, 0, Table::RemappedUniverseColumn), QStringLiteral("-"));
        // Leaving the cell takes the spin box away.
        clickCell(table, 0, Table::NameColumn);
        QVERIFY(!table.cellWidget(0, Table::SubnetColumn));
    }

    void targetUniverseOfAUserRowNeedsRemap()
    {
        ArtNetPopulationItem *entry = userEntry("Dimmer", "10.0.0.4", 3, 4);
        m_population->addItem(entry);
        Table &table = showTable();
        clickCell(table, 0, Table::RemappedSubnetColumn);
        // Without remapping there is no target to edit, so making the cell current brings no spin
        // box.
        QVERIFY(!table.cellWidget(0, Table::RemappedSubnetColumn));
        QTest::mouseClick(checkBoxAt(table, 0, Table::RemapColumn), Qt::LeftButton);
        QVERIFY(entry->remapped());
        // The target pair starts as the row's own universe.
        QCOMPARE(textAt(table, 0, Table::RemappedSubnetColumn), QStringLiteral("3"));
        QCOMPARE(textAt(table, 0, Table::RemappedUniverseColumn), QStringLiteral("4"));
        clickCell(table, 0, Table::RemappedUniverseColumn);
        auto *spin = qobject_cast<QSpinBox *>(table.cellWidget(0, Table::RemappedUniverseColumn));
        QVERIFY(spin);
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 15);
        QTest::keyClick(spin, Qt::Key_Up);
        // The step moves the target from 4 to 5 and must leave the row's own universe at 4.
        QCOMPARE(entry->remappedUniverse(), 5);
        QCOMPARE(entry->universe(), 4);
        QCOMPARE(textAt(table, 0, Table::RemappedUniverseColumn), QStringLiteral("5"));
    }

    void checkBoxesWriteTheEntry()
    {
        ArtNetPopulationItem *entry = userEntry("Dimmer", "10.0.0.4");
        m_population->addItem(entry);
        Table &table = showTable();
        QVERIFY(entry->active());
        QTest::mouseClick(checkBoxAt(table, 0, Table::ActiveColumn), Qt::LeftButton);
        QVERIFY(!entry->active());
        // A change made elsewhere shows in the box.
        entry->setActive(true);
        // The box is checked directly after the setter, with no refresh or event processing
        // between: the table has to follow the entry synchronously.
        QVERIFY(checkBoxAt(table, 0, Table::ActiveColumn)->isChecked());
    }

    void jumboFollowsTheAddress()
    {
        ArtNetPopulationItem *first = nodeEntry("Port 1", "10.0.0.1", 0, 1);
        ArtNetPopulationItem *second = nodeEntry("Port 2", "10.0.0.1", 0, 2);
        ArtNetPopulationItem *other = userEntry("Other", "10.0.0.2", 0, 1);
        m_population->addItem(first);
        m_population->addItem(second);
        m_population->addItem(other);
        Table &table = showTable();
        // Rows are looked up by entry because the newest is on top: here the order is other,
        // second, first.
        QTest::mouseClick(checkBoxAt(table, table.rowOf(second), Table::JumboColumn), Qt::LeftButton);
        QVERIFY(first->supportsJumboFrames());
        QVERIFY(second->supportsJumboFrames());
        QVERIFY(!other->supportsJumboFrames());
        QVERIFY(checkBoxAt(table, table.rowOf(first), Table::JumboColumn)->isChecked());
        QVERIFY(!checkBoxAt(table, table.rowOf(other), Table::JumboColumn)->isChecked());
        shoot(QStringLiteral("dmx-populationtable-jumbo"));
        // Clearing goes through the other row of the pair, so either row can change both.
        QTest::mouseClick(checkBoxAt(table, table.rowOf(first), Table::JumboColumn), Qt::LeftButton);
        QVERIFY(!first->supportsJumboFrames());
        QVERIFY(!second->supportsJumboFrames());
    }

    // The distance from now counts in both directions: 5 s is "Online" and 11 s "Offline", whether
    // the stamp lies in the past or in the future. Negative values are stamps ahead of the clock.
    // A user row reads "User" however old its stamp is.
    void status_data()
    {
        QTest::addColumn<bool>("autodetected");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("status");
        QTest::newRow("user row") << false << 60 << "User";
        QTest::newRow("seen 5 s ago") << true << 5 << "Online";
        QTest::newRow("seen 11 s ago") << true << 11 << "Offline";
        QTest::newRow("stamped 5 s ahead") << true << -5 << "Online";
        QTest::newRow("stamped 11 s ahead") << true << -11 << "Offline";
    }

    void status()
    {
        QFETCH(bool, autodetected);
        QFETCH(int, secondsAgo);
        QFETCH(QString, status);
        ArtNetPopulationItem *entry = autodetected ? nodeEntry("Node", "10.0.0.1") : userEntry("Node", "10.0.0.1");
        m_population->addItem(entry);
        Table &table = showTable();
        QCOMPARE(textAt(table, 0, Table::StatusColumn), autodetected ? QStringLiteral("Online") : QStringLiteral("User"));
        // The sign is turned round here: 5 gives a stamp 5 s in the past, -5 one 5 s ahead.
        entry->setLastSeen(QDateTime::currentDateTime().addSecs(-secondsAgo));
        // A resize brings the next refresh within half a second.
        table.resize(table.width() + 10, table.height());
        // Stamps shift against the clock while the test waits. One that is 11 s ahead comes closer
        // to now with each second, so it matters that the resize makes the table refresh soon.
        QTRY_COMPARE_WITH_TIMEOUT(textAt(table, 0, Table::StatusColumn), status, 60000);
        QCOMPARE(table.statusText(0), status);
    }

    void neverSeenNodeIsOffline()
    {
        ArtNetPopulationItem *entry = nodeEntry("Node", "10.0.0.1");
        m_population->addItem(entry);
        // An invalid time replaces the stamp that the entry was created with. It is set before the
        // table is shown, so the first text of the cell must already be right.
        entry->setLastSeen(QDateTime());
        Table &table = showTable();
        QCOMPARE(textAt(table, 0, Table::StatusColumn), QStringLiteral("Offline"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << "Alpha Lab 10.0 node Other";
        QTest::newRow("address or name") << "10.0" << "Alpha Lab 10.0 node";
        QTest::newRow("any case") << "LAB" << "Lab 10.0 node";
        QTest::newRow("nothing") << "zz" << "";
    }

    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        // Added in reverse, because the newest row is on top: Alpha, Lab 10.0 node, Other.
        m_population->addItem(userEntry("Other", "192.168.1.2"));
        m_population->addItem(userEntry("Lab 10.0 node", "192.168.0.7"));
        m_population->addItem(userEntry("Alpha", "10.0.0.1"));
        Table &table = showTable();
        table.setFilterText(filter);
        QStringList visible;
        // Filtered rows are hidden and not removed, so the loop has to skip them instead of
        // relying on rowCount().
        for (int row = 0; row < table.rowCount(); ++row) {
            if (!table.isRowHidden(row))
                visible << textAt(table, row, Table::NameColumn);
        }
        QCOMPARE(visible.join(QLatin1Char(' ')), shown);
    }

    void filterIsAppliedOnInsertion()
    {
        ArtNetPopulationItem *lab = userEntry("Lab", "192.168.0.7");
        m_population->addItem(lab);
        Table &table = showTable();
        table.setFilterText(QStringLiteral("lab"));
        QVERIFY(!table.isRowHidden(0));
        // A rename keeps the row until the filter runs again.
        lab->setLongName("Hall");
        QVERIFY(!table.isRowHidden(table.rowOf(lab)));
        m_population->addItem(userEntry("Lab two", "192.168.0.8"));
        QVERIFY(table.isRowHidden(table.rowOf(lab)));
        QVERIFY(!table.isRowHidden(0));
    }

    // Each column takes its share of the viewport (IP and Status two units,
    // the others one, the name the rest; a unit is a fifteenth of the width,
    // 55 px at most), or the width its header's text needs where the share
    // is less: headers read whole, in the bold they take beside a selected
    // row.
    void columnWidths_data()
    {
        // At 600 px a unit is 600 / 15 = 40. Two columns of 80 and seven of 40 make 440, which
        // leaves 160 for the name. At 1200 px the unit would be 80 and is held at 55, so the
        // others take 220 + 385 = 605 and the name gets 595.
        QTest::addColumn<int>("viewport");
        QTest::addColumn<QList<int>>("shares");
        QTest::newRow("600 px") << 600 << QList<int>{80, 80, 160, 40, 40, 40, 40, 40, 40, 40};
        QTest::newRow("1200 px") << 1200 << QList<int>{110, 110, 595, 55, 55, 55, 55, 55, 55, 55};
    }

    void columnWidths()
    {
        QFETCH(int, viewport);
        QFETCH(QList<int>, shares);
        Table &table = showTable();
        // The shares refer to the viewport, but resize() sets the outer size, so the difference
        // between the two is added back. The check after the resize makes sure that the viewport
        // got the intended width.
        const int frame = table.width() - table.viewport()->width();
        table.resize(viewport + frame, 300);
        QCOMPARE(table.viewport()->width(), viewport);
        const QHeaderView *header = table.horizontalHeader();
        QFont bold = header->font();
        bold.setBold(true);
        int others = 0;
        for (int column = 0; column < Table::ColumnCount; ++column) {
            const QString text = table.horizontalHeaderItem(column)->text();
            QStyleOptionHeader option;
            option.initFrom(header);
            // The style is asked for the label area of a section this wide, because its margins
            // differ from style to style. The width of that area is the room the text really has.
            option.rect = QRect(0, 0, table.columnWidth(column), header->height());
            option.section = column;
            option.orientation = Qt::Horizontal;
            option.text = text;
            const int room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
            const int needed = QFontMetrics(bold).horizontalAdvance(text);
            QVERIFY2(needed <= room,
                qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(text).arg(needed).arg(room)));
            // Column width minus label room is the margin the style takes, so this is the least
            // width that shows the text whole. With 8 px of margins, a text of 37 px needs 45 px,
            // and a share of 40 would be raised to 45.
            const int headerWidth = needed + table.columnWidth(column) - room;
            // The name column takes what is left, so its entry in shares is not compared; its
            // width is checked after the loop against the widths the other columns really have.
            if (column != Table::NameColumn) {
                QCOMPARE(table.columnWidth(column), qMax(shares.at(column), headerWidth));
                others += table.columnWidth(column);
            }
        }
        QCOMPARE(table.columnWidth(Table::NameColumn), viewport - others);
    }

    void headersCarryTheirTips()
    {
        // Built without a population and never shown: the headers must come from the constructor,
        // and lookups in the empty table must give null and -1.
        Table table;
        QCOMPARE(table.columnCount(), 10);
        QCOMPARE(table.horizontalHeaderItem(Table::UniverseColumn)->text(), QStringLiteral("Univ."));
        QCOMPARE(table.horizontalHeaderItem(Table::JumboColumn)->data(Qt::StatusTipRole).toString(),
            QStringLiteral("Defines if the widget supports Enttec Jumbo Frames"));
        QCOMPARE(table.itemAt(0), static_cast<ArtNetPopulationItem *>(nullptr));
        QCOMPARE(table.rowOf(nullptr), -1);
    }

    // The routing table may go first: the rows go with it.
    void populationDestroyedWhileShown()
    {
        m_population->addItem(userEntry("Node", "10.0.0.1"));
        Table &table = showTable();
        // The table is still on screen and has to drop its rows and its pointer by itself. The
        // resize and the refresh that follow would otherwise reach into the destroyed population.
        m_population.reset();
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(table.population(), static_cast<ArtNetPopulation *>(nullptr));
        table.resize(table.width() + 10, table.height());
        table.onRefreshStatusTimer();
        QCOMPARE(table.rowCount(), 0);
    }

    // On the wire: a node's poll reply becomes an "Online" row; routing
    // another output universe to it sends that universe labelled with the
    // node's own address.
    void discoveredNodeIsShownAndRemapped()
    {
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        ArtNetInterface *net = ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
        QVERIFY(net);
        QCOMPARE(net->address(), InterfaceAddress);
        // The interface is shared through the registry, so entries it already holds would spoil
        // the row counts below.
        net->population().clear();
        ArtNetPeer node(NodeAddress, ArtNet::Port);
        QVERIFY(node.isBound());
        QVERIFY(net->acquire());
        // Undoes the setup on every way out, since a failing QVERIFY returns from the middle of
        // the function. At that point m_table still shows this population and sees it being
        // cleared; cleanup() destroys the table afterwards.
        struct Release
        {
            ArtNetInterface *net;
            ~Release()
            {
                net->setUnicast(false);
                net->deactivateAllUniverses();
                net->release();
                net->population().clear();
            }
        } release{net};

        // Repeats the steps of showTable(), which would attach m_population instead of the
        // interface's own routing table.
        m_table = std::make_unique<Table>();
        m_table->setPopulation(&net->population());
        m_table->resize(900, 300);
        m_table->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_table.get()));
        m_table->activateWindow();
        m_table->onRefreshStatusTimer();
        Table &table = *m_table;
        QCOMPARE(table.rowCount(), 0);

        // The node listens on subnet 0 universe 1.
        QVERIFY(node.sendTo(InterfaceAddress, ArtNet::Port, pollReply("Dimmer rack", 0x01)));
        // The comma expression runs update() on each poll before looking at the row count, as the
        // interface needs those calls to take in the reply. The inner parentheses keep the macro
        // from reading the comma as an argument separator.
        QTRY_VERIFY_WITH_TIMEOUT((net->update(), table.rowCount() == 1), 60000);
        ArtNetPopulationItem *entry = table.itemAt(0);
        QVERIFY(entry);
        QCOMPARE(textAt(table, 0, Table::IpColumn), QStringLiteral("127.0.0.2"));
        QCOMPARE(textAt(table, 0, Table::StatusColumn), QStringLiteral("Online"));
        QCOMPARE(textAt(table, 0, Table::NameColumn), QStringLiteral("Dimmer rack"));
        QCOMPARE(textAt(table, 0, Table::UniverseColumn), QStringLiteral("1"));

        // Route output universe (2, 1) to it.
        clickCell(table, 0, Table::SubnetColumn);
        auto *spin = qobject_cast<QSpinBox *>(table.cellWidget(0, Table::SubnetColumn));
        QVERIFY(spin);
        // The row goes from (0, 1) to (2, 1), while the target stays at the node's own (0, 1).
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Up);
        QVERIFY(entry->remapped());
        shoot(QStringLiteral("dmx-populationtable-online"));

        net->setUnicast(true);
        std::vector<std::uint8_t> data(ArtNet::Channels, 0);
        // A single non-zero channel serves as the mark by which the packet is recognised below.
        data[0] = 77;
        net->setUniverseData(2, 1, data.data(), ArtNet::Channels);
        // Drops what the node has received so far, such as traffic from the discovery, so that the
        // loop looks at packets read after this point.
        node.drain();
        node.received.clear();
        QElapsedTimer timer;
        timer.start();
        std::vector<PeerDatagram> dmx;
        // The time limit turns a missing packet into a failure at the check below instead of an
        // endless loop. In each round the interface gets to send, the events are served for 5 ms
        // and then the node reads its socket.
        while (dmx.empty() && timer.elapsed() < 3000) {
            net->update();
            QTest::qWait(5);
            node.drain();
            dmx = withOpCode(node.received, ArtNet::OpDmx);
        }
        QVERIFY(!dmx.empty());
        for (const PeerDatagram &packet : dmx) {
            // SubUni holds the subnet in the high four bits and the universe in the low four, so
            // (0, 1) is 0x01; without the remap, (2, 1) would be sent as 0x21. The cast to an
            // unsigned byte comes first because a plain char may be negative.
            QCOMPARE(int(std::uint8_t(packet.bytes.at(14))), 0x01); // SubUni of (0, 1)
            // Channel data begins at byte 18 of an ArtDmx packet, so this is the first channel.
            QCOMPARE(int(std::uint8_t(packet.bytes.at(18))), 77);
        }
    }
};

KORVALITE_TEST_MAIN(TestPopulationTable)
#include "tst_populationtable.moc"
