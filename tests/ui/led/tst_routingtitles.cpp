// The LED routing table on the DMX Output page of the preferences, in the
// program's own style and font on a 1280 x 800 screen, as the user opens it
// to add a routing row: every column title reads whole, however narrow the
// dialog is made.
#include "led/ledroutingtable.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/ui/preferences/preferencestesthelpers.h"
#include "ui/led/qledroutertablewidget.h"
#include "ui/led/qledroutingwidget.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionHeader>

namespace {

// The width the style gives the header's text in the column, as the header
// paints it.
int labelRoom(const QHeaderView *header, int column)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->sectionSize(column), header->height());
    option.section = column;
    option.orientation = Qt::Horizontal;
    option.text = header->model()->headerData(column, Qt::Horizontal).toString();
    return header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
}

// The titles the header cuts, with the room each needs and has.
QStringList cutTitles(const QTableWidget *table)
{
    const QHeaderView *header = table->horizontalHeader();
    QStringList cut;
    for (int column = 0; column < header->count(); ++column) {
        const QAbstractItemModel *model = header->model();
        const QString text = model->headerData(column, Qt::Horizontal).toString();
        const QVariant fontData = model->headerData(column, Qt::Horizontal, Qt::FontRole);
        QFont font = fontData.isValid() ? fontData.value<QFont>() : header->font();
        // The header draws in bold the columns of the selected row.
        font.setBold(header->highlightSections()
            && table->selectionModel()->columnIntersectsSelection(column, QModelIndex()));
        const int needed = QFontMetrics(font).horizontalAdvance(text);
        const int room = labelRoom(header, column);
        if (needed > room)
            cut << QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(room);
    }
    return cut;
}

} // namespace

class TestLedRoutingTitles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init() { QSettings().clear(); }

    void titlesReadWhole_data()
    {
        QTest::addColumn<bool>("smallest");
        QTest::newRow("as it opens") << false;
        QTest::newRow("at its smallest") << true;
    }

    void titlesReadWhole()
    {
        QFETCH(bool, smallest);
        LedRoutingTable routing;
        RecordingServices services;
        services.table = &routing;
        DialogResponder responder;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        if (!d.dmxOutLEDRoutingCheckBox->isChecked())
            clickBox(d.dmxOutLEDRoutingCheckBox);
        QTRY_VERIFY_WITH_TIMEOUT(d.dmxOutLedRouterGroupBox->isVisible(), 60000);
        // Within a 1280 x 800 screen, at the size it opens with or at the
        // smallest its layout allows.
        const QSize size = smallest ? d.minimumSizeHint().expandedTo(d.minimumSize())
                                    : d.size().boundedTo(QSize(1280, 800));
        d.resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(d.size(), size, 60000);

        QLedRoutingWidget *panel = d.dmxOutLedRouterWidget;
        QLedRouterTableWidget *table = panel->tableEditor();
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("addLedRoutingItemButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 60000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        TestArtifacts::saveScreen(QStringLiteral("ui_led_routing_titles-") + QTest::currentDataTag());

        QCOMPARE(table->horizontalHeader()->count(), int(QLedRouterTableWidget::ColumnCount));
        const QStringList cut = cutTitles(table);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
        // What does not fit the panel is reached by scrolling.
        const int total = table->horizontalHeader()->length();
        if (total > table->viewport()->width())
            QVERIFY(table->horizontalScrollBar()->maximum() > 0);
        shown.cancel();
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestLedRoutingTitles)
#include "tst_routingtitles.moc"
