// The Art-Net unicast routing table on the DMX Output page of the
// preferences, in the program's own style and font, as the user opens it to
// set a row's subnet and universe: every column header reads whole.
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/ui/preferences/preferencestesthelpers.h"
#include "ui/dmx/qartnetpopulationtablewidget.h"
#include "ui/dmx/qartnetpopulationwidget.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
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

} // namespace

class TestUnicastTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init() { QSettings().clear(); }

    void headersReadWhole()
    {
        RecordingServices services;
        DialogResponder responder;
        ShownDialog shown;
        PreferencesDialog &d = *shown.dialog;
        shown.chooseDmxOutput(QStringLiteral("ArtNet"));
        clickBox(d.dmxOutArtNetUnicastCheckBox);
        QVERIFY(d.dmxOutArtNetPopulationGroupBox->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(d.width() >= 800 && d.height() >= 500, 15000);
        QArtNetPopulationWidget *editor = d.dmxOutArtNetPopulationWidget;
        QArtNetPopulationTableWidget *table = editor->table();
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 15000);
        // The new row is the one to edit.
        QVERIFY(table->selectionModel()->isRowSelected(0, QModelIndex()));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        TestArtifacts::saveScreen(QStringLiteral("ui_preferences_unicast_headers"));

        const QHeaderView *header = table->horizontalHeader();
        QCOMPARE(header->count(), 10);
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
            const QString tip = model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
            if (needed > room && tip != text)
                cut << QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(room);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
        shown.cancel();
    }
};

KORVALITE_TEST_MAIN_PRIVATE_NETWORK(TestUnicastTable)
#include "tst_unicasttable.moc"
