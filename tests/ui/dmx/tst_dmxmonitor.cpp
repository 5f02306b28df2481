// The DMX monitor on screen, over the real transmitter drawing fixtures on a
// real GL context and sending on loopback: what the cells show (read back
// from the screen), which cells a transmit repaints, the fixture monitor
// following the selection, and the main window's "DMX Monitor" action.
#include "ui/dmx/dmxtabledialog.h"

#include "core/applicationservices.h"
#include "core/installable.h"
#include "dmx/dmxdatamodel.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "tests/dmx/transmitterrig.h"
#include "tests/support/dialogresponder.h"
#include "tests/ui/dmx/dmxtesthelpers.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>

#include <memory>

namespace {

// The program object as far as the monitor and the window ask it: the
// transmitter while it is active, and the news of its changes.
class MonitorServices : public QObject, public ApplicationServices
{
    Q_OBJECT

public:
    QSet<QString> mediaExtensions() const override { return {}; }
    void beforeSceneRendering() override {}
    void onPresetRequest(QObject *, std::function<void()>) override {}
    DMXTransmitter *dmxTransmitterIfActive() const override { return transmitter; }
    void onArtNetTransmitterChanged(QObject *context, std::function<void()> callback) override
    {
        connect(this, &MonitorServices::transmitterChanged, context, std::move(callback));
    }

    DMXTransmitter *transmitter = nullptr;

Q_SIGNALS:
    void transmitterChanged();
};

// An RGB definition whose pixels run row by row from the top left.
std::unique_ptr<FixtureDefinition> rgbGrid(int width, int height)
{
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setWidth(width);
    definition->setHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            definition->setChannel(x, y, (y * width + x) * 3);
    return definition;
}

// The cell's 30 x 30 pixels as the screen shows them.
QImage cellOnScreen(DMXTable *table, int row, int column)
{
    const QRect rect = table->visualRect(table->model()->index(row, column));
    const QPoint topLeft = table->viewport()->mapToGlobal(rect.topLeft());
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return screen.copy(QRect(topLeft, rect.size())).convertToFormat(QImage::Format_RGB32);
}

// The most frequent colour of the cell's inner square.
QColor squareColour(const QImage &cell)
{
    QHash<QRgb, int> counts;
    for (int y = 1; y < 29; ++y)
        for (int x = 1; x < 29; ++x)
            ++counts[cell.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    return QColor(best);
}

// A number picture: the pixels that cover what lies under them (the digits
// and their shadow), by their place in the picture, and the rectangle of
// all its pixels that are not transparent.
struct NumberPicture {
    explicit NumberPicture(const QPixmap &pixmap)
    {
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 255)
                    covering.append({QPoint(x, y), pixel});
                if (qAlpha(pixel) != 0)
                    ink |= QRect(x, y, 1, 1);
            }
    }
    QVector<QPair<QPoint, QRgb>> covering;
    QRect ink;
};

// The cell's square: the 28 x 28 pixels inside the grid lines.
const QRect kCellSquare(1, 1, 28, 28);

// The places (the picture's top left in the cell) where the cell shows
// every covering pixel of the picture as it is, within 2 per colour channel.
QVector<QPoint> placesOf(const QImage &cell, const NumberPicture &picture)
{
    QVector<QPoint> places;
    for (int dy = -12; dy <= 30; ++dy)
        for (int dx = -12; dx <= 30; ++dx) {
            bool shown = true;
            for (const auto &pixel : picture.covering) {
                const QPoint at = pixel.first + QPoint(dx, dy);
                const QRgb got = cell.rect().contains(at) ? cell.pixel(at) : 0;
                if (!kCellSquare.contains(at) || qAbs(qRed(got) - qRed(pixel.second)) > 2
                    || qAbs(qGreen(got) - qGreen(pixel.second)) > 2 || qAbs(qBlue(got) - qBlue(pixel.second)) > 2) {
                    shown = false;
                    break;
                }
            }
            if (shown)
                places.append(QPoint(dx, dy));
        }
    return places;
}

// Whether the cell on screen shows the channel's number at the top left and
// the value at the bottom right, each whole inside the cell's square: the
// pixels of their digits and shadows are on screen as the pictures have
// them, and nothing of the pictures reaches past the square.
bool showsCell(const QImage &cell, const QPixmap &channel, const QPixmap &value, QString *why)
{
    const auto fail = [&](const QString &reason) {
        *why = reason;
        cell.save(QDir::temp().filePath(QStringLiteral("dmxmonitor-cell-actual.png")));
        return false;
    };
    const NumberPicture channelPicture(channel);
    const NumberPicture valuePicture(value);
    const QVector<QPoint> channelPlaces = placesOf(cell, channelPicture);
    // The topmost, should the value repeat it.
    if (channelPlaces.isEmpty() || !kCellSquare.contains(channelPicture.ink.translated(channelPlaces.first())))
        return fail(QStringLiteral("the channel's number is not shown whole"));
    const QRect channelDigits = channelPicture.ink.translated(channelPlaces.first());
    for (const QPoint &place : placesOf(cell, valuePicture)) {
        const QRect valueDigits = valuePicture.ink.translated(place);
        if (kCellSquare.contains(valueDigits) && valueDigits.top() >= channelDigits.bottom() - 1
            && valueDigits.right() >= 15)
            return true;
    }
    return fail(QStringLiteral("the value is not shown whole at the bottom right"));
}

void selectFixtureRow(Document &document, int row)
{
    document.fixturesSelectionModel()->select(
        document.fixturesProxy()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// Lets the paints that the last transmit asked for happen.
void settle()
{
    QCoreApplication::processEvents();
    QTest::qWait(60);
}

} // namespace

class TestDmxMonitor : public QObject
{
    Q_OBJECT

    TransmitterRig m_rig;
    MonitorServices m_services;

private Q_SLOTS:
    void initTestCase()
    {
        // The number pictures are drawn in the application's font.
        useProgramStyle();
        QString error;
        QVERIFY2(m_rig.start(&error), qPrintable(error));
        m_services.transmitter = m_rig.transmitter();
        CFInstallable<ApplicationServices>::install(&m_services);
    }

    void cleanupTestCase() { CFInstallable<ApplicationServices>::install(nullptr); }

    void init() { m_services.transmitter = m_rig.transmitter(); }

    // The fixture monitor shows the selected fixture's channels in the
    // colours of their components: the transmitter drew R = 128.
    void fixtureMonitorShowsTheDrawnValues()
    {
        auto definition = rgbGrid(1, 1);
        Document document;
        auto *fixture = new Fixture(definition.get(), 0, 0, 4, 1);
        insertSurface(document, fixture, QStringLiteral("strip"));
        DMXTableDialog dialog(&document, DMXTableDialog::FixtureMode);
        // It shows itself once a fixture is selected.
        QVERIFY(!dialog.isVisible());
        dialog.move(60, 60);
        selectFixtureRow(document, 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("combos"))->isHidden());
        m_rig.pass({{fixture, {128, 0, 0}}});
        settle();
        DmxTest::saveScreen(QStringLiteral("fixture-monitor"));

        DMXTable *table = dialog.table();
        DMXTableDelegate *delegate = table->dmxDelegate();
        QCOMPARE(table->model()->columnCount(), 3);
        const QImage red = cellOnScreen(table, 0, 0);
        QCOMPARE(squareColour(red), QColor(128, 0, 0));
        QString why;
        QVERIFY2(showsCell(red, delegate->numberPixmap(1), delegate->numberPixmap(128), &why),
            qPrintable(why));
        // Another value would not match.
        QVERIFY(!showsCell(red, delegate->numberPixmap(1), delegate->numberPixmap(129), &why));
        // G and B at 0: black squares, channels 2 and 3, value 0.
        const QImage green = cellOnScreen(table, 0, 1);
        QCOMPARE(squareColour(green), QColor(0, 0, 0));
        QVERIFY2(showsCell(green, delegate->numberPixmap(2), delegate->numberPixmap(0), &why),
            qPrintable(why));
    }

    void unmappedPixelShowsTheRedCross()
    {
        auto definition = rgbGrid(2, 1);
        definition->setChannel(1, 0, -1);
        Document document;
        auto *fixture = new Fixture(definition.get(), 0, 0, 4, 1);
        insertSurface(document, fixture, QStringLiteral("strip"));
        DMXTableDialog dialog(&document, DMXTableDialog::FixtureMode);
        dialog.move(60, 60);
        selectFixtureRow(document, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        m_rig.pass({{fixture, {0, 200, 0, 0, 0, 0}}});
        settle();
        DmxTest::saveScreen(QStringLiteral("fixture-monitor-unmapped"));

        const QImage green = cellOnScreen(dialog.table(), 0, 1);
        QCOMPARE(squareColour(green), QColor(0, 200, 0));
        for (int column = 3; column < 6; ++column) {
            const QImage cross = cellOnScreen(dialog.table(), 0, column);
            // Red on both diagonals, black between them.
            for (const QPoint &p : {QPoint(14, 14), QPoint(5, 5), QPoint(23, 5), QPoint(5, 23), QPoint(23, 23)})
                QCOMPARE(cross.pixelColor(p), QColor(Qt::red));
            for (const QPoint &p : {QPoint(14, 3), QPoint(3, 14), QPoint(14, 25), QPoint(25, 14)})
                QCOMPARE(cross.pixelColor(p), QColor(Qt::black));
        }
    }

    void clearingTheSelectionHidesTheFixtureMonitor()
    {
        auto definition = rgbGrid(2, 2);
        Document document;
        insertSurface(document, new Fixture(definition.get(), 0, 0, 4, 1), QStringLiteral("strip"));
        DMXTableDialog dialog(&document, DMXTableDialog::FixtureMode);
        dialog.move(60, 60);
        selectFixtureRow(document, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.table()->model()->rowCount(), 2);

        document.fixturesSelectionModel()->clearSelection();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.table()->model()->rowCount(), 0);
        selectFixtureRow(document, 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.table()->model()->rowCount(), 2);
    }

    // The universe monitor, with subnet 2 and universe 1 chosen from the
    // keyboard: row 33 of the transmitter, grey cells.
    void universeMonitorShowsTheChosenUniverse()
    {
        auto definition = rgbGrid(1, 1);
        Fixture fixture(definition.get(), 0, 2, 1, 70);
        Document document;
        DMXTableDialog dialog(&document, DMXTableDialog::UniverseMode);
        dialog.setGeometry(60, 60, 986, 532);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("fixtureLabel"))->isHidden());
        QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("fixtureComboBox"))->isHidden());

        auto *subnet = dialog.findChild<QComboBox *>(QStringLiteral("subnetComboBox"));
        auto *universe = dialog.findChild<QComboBox *>(QStringLiteral("universeComboBox"));
        QCOMPARE(subnet->count(), 16);
        QCOMPARE(universe->itemText(15), QStringLiteral("15"));
        subnet->setFocus();
        QTest::keyClick(subnet, Qt::Key_2);
        universe->setFocus();
        QTest::keyClick(universe, Qt::Key_1);
        QCOMPARE(dialog.universeProxy()->universe(), 33);
        QCOMPARE(dialog.table()->model()->index(2, 5).data(DMXDataModel::UniverseRole).toInt(), 33);

        m_rig.pass({{&fixture, {90, 0, 0}}});
        settle();
        DmxTest::saveScreen(QStringLiteral("universe-monitor"));
        const QImage cell = cellOnScreen(dialog.table(), 2, 5);
        QCOMPARE(squareColour(cell), QColor(90, 90, 90));
        QString why;
        const DMXTableDelegate *delegate = dialog.table()->dmxDelegate();
        QVERIFY2(showsCell(cell, delegate->numberPixmap(70), delegate->numberPixmap(90), &why),
            qPrintable(why));
    }

    // A transmit repaints the cells whose value changed and leaves the others
    // as they are; a resize or another universe repaints every visible cell.
    void onlyChangedCellsAreRedrawn()
    {
        auto definition = rgbGrid(1, 1);
        Fixture fixture(definition.get(), 0, 0, 0, 1);
        Document document;
        DMXTableDialog dialog(&document, DMXTableDialog::UniverseMode);
        dialog.setGeometry(60, 60, 986, 532);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        m_rig.pass({{&fixture, {10, 20, 30}}});
        settle();
        DMXTable *table = dialog.table();
        const DMXTableDelegate *delegate = table->dmxDelegate();
        const auto visibleCells = [table] {
            const QSize size = table->viewport()->size();
            return qMin(16, (size.height() + 29) / 30) * qMin(32, (size.width() + 29) / 30);
        };

        qint64 before = delegate->drawnCells();
        m_rig.pass({{&fixture, {10, 99, 30}}});
        QVERIFY(QTest::qWaitFor([&] { return delegate->drawnCells() > before; }));
        settle();
        QCOMPARE(delegate->drawnCells() - before, qint64(1));
        QCOMPARE(squareColour(cellOnScreen(table, 0, 1)), QColor(99, 99, 99));
        // Its neighbours kept their pixels.
        QCOMPARE(squareColour(cellOnScreen(table, 0, 0)), QColor(10, 10, 10));
        QCOMPARE(squareColour(cellOnScreen(table, 0, 2)), QColor(30, 30, 30));

        // The same values again: nothing to draw.
        before = delegate->drawnCells();
        m_rig.pass({{&fixture, {10, 99, 30}}});
        settle();
        QCOMPARE(delegate->drawnCells() - before, qint64(0));

        before = delegate->drawnCells();
        dialog.resize(700, 400);
        QVERIFY(QTest::qWaitFor([&] { return delegate->drawnCells() > before; }));
        settle();
        QCOMPARE(delegate->drawnCells() - before, qint64(visibleCells()));
        QVERIFY(!table->fullRepaintPending());

        before = delegate->drawnCells();
        auto *universe = dialog.findChild<QComboBox *>(QStringLiteral("universeComboBox"));
        universe->setFocus();
        QTest::keyClick(universe, Qt::Key_3);
        QVERIFY(QTest::qWaitFor([&] { return delegate->drawnCells() > before; }));
        settle();
        QCOMPARE(delegate->drawnCells() - before, qint64(visibleCells()));
        DmxTest::saveScreen(QStringLiteral("universe-monitor-resized"));
    }

    // The universe monitor as Tools › DMX Monitor shows it, in the program's
    // own style and font: three-digit channels and values, in the middle of
    // the universe and at its last channels, read whole inside their cells.
    void numbersReadWholeInTheirCells()
    {
        auto definition = rgbGrid(1, 1);
        Fixture middle(definition.get(), 0, 0, 0, 100);
        Fixture last(definition.get(), 0, 0, 0, 510);
        Document document;
        DMXTableDialog dialog(&document, DMXTableDialog::UniverseMode);
        dialog.setGeometry(60, 60, 986, 532);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        m_rig.pass({{&middle, {120, 64, 8}}, {&last, {0, 100, 128}}});
        settle();
        DMXTable *table = dialog.table();
        QTRY_COMPARE_WITH_TIMEOUT(squareColour(cellOnScreen(table, 3, 3)), QColor(120, 120, 120), 15000);
        settle();
        DmxTest::saveScreen(QStringLiteral("universe-monitor-program-font"));

        const DMXTableDelegate *delegate = table->dmxDelegate();
        const struct {
            int channel;
            int value;
        } cells[] = {{100, 120}, {101, 64}, {102, 8}, {510, 0}, {511, 100}, {512, 128}};
        QStringList cut;
        for (const auto &cell : cells) {
            const int row = (cell.channel - 1) / 32;
            const int column = (cell.channel - 1) % 32;
            table->scrollTo(table->model()->index(row, column));
            settle();
            QString why;
            if (!showsCell(cellOnScreen(table, row, column), delegate->numberPixmap(cell.channel),
                    delegate->numberPixmap(cell.value), &why))
                cut << QStringLiteral("channel %1 (%2): %3").arg(cell.channel).arg(cell.value).arg(why);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(QLatin1Char('\n'))));
    }

    void monitorActionWithoutTransmitter()
    {
        m_services.transmitter = nullptr;
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        MainWindow window;
        window.setGeometry(40, 40, 1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *action = DmxTest::actionWithText(window, QStringLiteral("DMX Monitor"));
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("DMX Output not activated"));
        QCOMPARE(responder.messages.first().text,
            QStringLiteral("DMX Output must be activated in Preferences to view the DMX Table"));
        QVERIFY(!action->isChecked());
        QVERIFY(!DmxTest::openMonitor());
        DmxTest::saveScreen(QStringLiteral("monitor-action-no-output"));
        QCOMPARE(responder.unexpected, 0);
    }

    void monitorActionOpensAndCloses()
    {
        MainWindow window;
        window.setGeometry(40, 40, 1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *action = DmxTest::actionWithText(window, QStringLiteral("DMX Monitor"));
        QVERIFY(action);

        action->trigger();
        QPointer<DMXTableDialog> monitor = DmxTest::openMonitor();
        QVERIFY(monitor);
        QVERIFY(action->isChecked());
        QVERIFY(QTest::qWaitForWindowExposed(monitor.data()));
        QCOMPARE(monitor->size(), QSize(986, 532));
        QCOMPARE(monitor->windowTitle(), QStringLiteral("DMX Monitor Window"));
        QCOMPARE(monitor->mode(), int(DMXTableDialog::UniverseMode));
        DmxTest::saveScreen(QStringLiteral("monitor-action-open"));

        // Closed by the user: deleted, the action unchecked.
        QTest::keyClick(monitor.data(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return monitor.isNull(); }));
        QVERIFY(!action->isChecked());

        // Open again, and the DMX output stops: the monitor closes.
        action->trigger();
        monitor = DmxTest::openMonitor();
        QVERIFY(monitor);
        QVERIFY(action->isChecked());
        m_services.transmitter = nullptr;
        Q_EMIT m_services.transmitterChanged();
        QVERIFY(monitor.isNull());
        QVERIFY(!action->isChecked());

        // A change that leaves a transmitter keeps it open.
        m_services.transmitter = m_rig.transmitter();
        action->trigger();
        monitor = DmxTest::openMonitor();
        QVERIFY(monitor);
        Q_EMIT m_services.transmitterChanged();
        QVERIFY(monitor);
        QVERIFY(action->isChecked());
        // The window deletes it with itself.
    }
};

KORVALITE_TEST_MAIN(TestDmxMonitor)
#include "tst_dmxmonitor.moc"
