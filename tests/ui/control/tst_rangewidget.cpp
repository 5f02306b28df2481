/*
 * Exercises the range widgets by sending real mouse and key events at fixed positions and then
 * reading back values, signals and single pixels. Both ends are stored as fractions from 0 to 1,
 * and the value type translates them into the text and editor values a user sees. The widgets are
 * mostly 282 pixels wide, so x = 10 falls in the minimum's text box, 141 on the track and 270 in
 * the maximum's text box. The later tests add to this what the derived widgets do: binding control
 * nodes to each end, and showing loop points as frames.
 */
#include "ui/control/loopwidget.h"
#include "ui/control/qmappablerangewidget.h"
#include "ui/control/qrangewidget.h"

#include "control/mapping/controlnode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <limits>

namespace {

// Stands for an end that has not been set; such an end shows "-".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Writes the picture even when no artifact folder is configured, falling back to a folder under
// the system's temporary path.
void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Selects the old content first so that the typed text replaces it. The characters arrive as
// separate key events, so the editor can pass through intermediate values.
void typeInto(QAbstractSpinBox *editor, const QString &text)
{
    editor->selectAll();
    QTest::keyClicks(editor, text);
}

} // namespace

class TestRangeWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The mapping manager is shared by the whole process, so a test that switched on an edition
    // mode, or failed while in one, would change how the next test's mouse presses are handled.
    void cleanup() { MappingManager::instance()->setEditionMode(0); }

    void newWidget()
    {
        QRangeWidget range;
        // -1 means that no text boxes exist yet; a width is worked out once a value type is set.
        QCOMPARE(range.textWidth(), -1);
        QVERIFY(std::isnan(range.minValue()));
        QCOMPARE(range.minText(6), QStringLiteral("-"));
        QCOMPARE(range.maxText(6), QStringLiteral("-"));
        QVERIFY(range.testAttribute(Qt::WA_OpaquePaintEvent));
        range.resize(100, 20);
        // No text boxes: the bar covers the whole track.
        const QImage image = range.grab().toImage();
        // With both ends unset, the middle of the track still has the bar's colour: unset ends
        // count as the full range.
        QCOMPARE(QColor(image.pixel(50, 10)), QColor(11, 215, 243));
    }

    void settersEmitOnChange()
    {
        QRangeWidget range;
        QSignalSpy spy(&range, &QRangeWidget::minValueChanged);
        range.setMinValue(0.25);
        range.setMinValue(0.25);
        QCOMPARE(spy.count(), 1);
        range.setMinValue(NaN);
        range.setMinValue(NaN);
        // NaN never compares equal to itself, so the setter's check for a change lets both NaN
        // calls through: one signal from 0.25 and two from NaN make three.
        QCOMPARE(spy.count(), 3);
        QSignalSpy current(&range, &QRangeWidget::currentValueChanged);
        range.setCurrentValue(0.5);
        range.setCurrentValue(0.5);
        QCOMPARE(current.count(), 1);
    }

    void texts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The values are fractions of the type's range: -10 + 0.25 * 20 = -5, and 0.5 * 127 =
        // 63.5, shown as 64. For the four names a fraction of 1.0 is the last one, "d", while 1.5
        // lies beyond the range and has no name.
        QTest::newRow("double -10..10") << 0 << 0.25 << QStringLiteral("-5.000");
        QTest::newRow("int 0..127") << 1 << 0.5 << QStringLiteral("64");
        QTest::newRow("bool") << 2 << 0.2 << QStringLiteral("true");
        QTest::newRow("enumeration") << 3 << 1.0 << QStringLiteral("d");
        QTest::newRow("enumeration outside") << 3 << 1.5 << QStringLiteral("-");
        QTest::newRow("unset") << 0 << NaN << QStringLiteral("-");
    }

    void texts()
    {
        QFETCH(int, kind);
        QFETCH(double, value);
        QRangeWidget range;
        // Indexed by the "kind" column, so the order here must agree with the numbers in
        // texts_data.
        const CFValue types[] = {CFValue(0.0, -10.0, 10.0), CFValue(0, 0, 127), CFValue(false),
            CFValue(0, std::vector<std::string>{"a", "b", "c", "d"})};
        range.setValueType(types[kind]);
        QVERIFY(range.textWidth() >= 40);
        range.setMinValue(value);
        QTEST(range.minText(6), "text");
        // The box holds the text whole.
        QVERIFY(range.fontMetrics().horizontalAdvance(range.minText(6)) < range.textWidth());
        QVERIFY(range.fontMetrics().horizontalAdvance(QStringLiteral("0.0000")) < range.textWidth());
    }

    void handles()
    {
        QRangeWidget range;
        range.setValueType(CFValue(0.0, 0.0, 1.0));
        // A track of 200 pixels between the two text boxes.
        const int x0 = range.textWidth() + 1;
        // Two text boxes, 200 pixels of track and one spare pixel on each side. At this size one
        // pixel on the track is 1/200 = 0.005 of the range, which keeps the expected values below
        // exact.
        range.resize(2 * range.textWidth() + 202, 20);
        range.setMinValue(0.5);
        range.setMaxValue(0.5);
        // Track x0..x0 + 199: both handles at x0 + 100, the minimum at the
        // top, the maximum at the bottom; a press equally far from both takes
        // the minimum.
        QTest::mousePress(&range, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 100, 9));
        QCOMPARE(range.grabbedHandle(), 1);
        QTest::mouseRelease(&range, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 100, 9));
        QCOMPARE(range.grabbedHandle(), 0);
        // Both handles share the same x, so only the height decides: y = 12 is in the lower half
        // of the 20 pixels and nearer to the maximum's handle.
        QTest::mousePress(&range, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 100, 12));
        QCOMPARE(range.grabbedHandle(), 2);
        QTest::mouseRelease(&range, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 100, 12));

        // Dragging the minimum past the right end stops at 1, past the maximum
        // inverts the range: two bar segments at the outer ends.
        QSignalSpy spy(&range, &QRangeWidget::minValueChanged);
        QTest::mousePress(&range, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 100, 1));
        // The moves are built by hand so that they report the left button as held down. x = 400
        // lies well to the right of the track, which tests the clamping.
        QMouseEvent move(QEvent::MouseMove, QPointF(400, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&range, &move);
        QCOMPARE(range.minValue(), 1.0);
        QMouseEvent back(QEvent::MouseMove, QPointF(x0 + 150, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&range, &back);
        // 150 of 200 pixels give 0.75, beyond the maximum at 0.5, and the maximum is not pushed
        // along.
        QCOMPARE(range.minValue(), 0.75);
        // One signal for each move; the press itself, made where the handle already was, changes
        // nothing.
        QCOMPARE(spy.count(), 2);
        QTest::mouseRelease(&range, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 150, 5));
        range.show();
        QVERIFY(QTest::qWaitForWindowExposed(&range));
        const QImage image = range.grab().toImage();
        saveScreenshot(&range, QStringLiteral("rangewidget-inverted"));
        // With the minimum at 0.75 and the maximum at 0.5, the bar covers 0 to 0.5 and 0.75 to 1.
        // The samples at 19, 124 and 179 of 200 pixels are about 0.10, 0.62 and 0.90: bar, gap,
        // bar.
        QCOMPARE(QColor(image.pixel(x0 + 19, 10)), QColor(11, 215, 243));
        QCOMPARE(QColor(image.pixel(x0 + 124, 10)), QColor(193, 193, 193));
        QCOMPARE(QColor(image.pixel(x0 + 179, 10)), QColor(11, 215, 243));
    }

    void intEditor()
    {
        QRangeWidget range;
        range.setValueType(CFValue(0, 0, 127));
        range.resize(282, 22);
        range.setMaxValue(0.5);
        range.show();
        QVERIFY(QTest::qWaitForWindowExposed(&range));
        QCOMPARE(range.maxText(6), QStringLiteral("64"));
        QSignalSpy spy(&range, &QRangeWidget::maxValueChanged);
        QTest::mouseDClick(&range, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));
        auto *editor = qobject_cast<QSpinBox *>(range.maxEditor());
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->value(), 64);
        // Each keystroke may change the value on its way through 1 and 12 to 127, so the last
        // signal is checked and not the number of signals.
        typeInto(editor, QStringLiteral("127"));
        QCOMPARE(range.maxValue(), 1.0);
        QCOMPARE(spy.last().at(0).toDouble(), 1.0);
        // Values are applied while typing, so Escape closes the editor but doesn't bring back the
        // 0.5 from before.
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!editor->isVisible());
        QCOMPARE(range.maxValue(), 1.0);

        // Another type tag: the next editor matches it.
        range.setValueType(CFValue(0.0, 0.0, 2.0));
        // The integer editor can't serve a floating-point type, so the change of type discards it
        // and the next double click creates a fitting one.
        QVERIFY(!range.maxEditor());
        QTest::mouseDClick(&range, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));
        QVERIFY(qobject_cast<QDoubleSpinBox *>(range.maxEditor()));
    }

    void emptyValueTypeRangeEditsToZero()
    {
        QRangeWidget range;
        // Bottom and top are equal, so turning an edited value back into a fraction would divide
        // by 5 - 5 = 0. The expected answer is 0, not NaN or infinity.
        range.setValueType(CFValue(5.0, 5.0, 5.0));
        range.resize(282, 22);
        range.setMinValue(0.5);
        range.show();
        QVERIFY(QTest::qWaitForWindowExposed(&range));
        QTest::mouseDClick(&range, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        auto *editor = qobject_cast<QDoubleSpinBox *>(range.minEditor());
        QVERIFY(editor);
        // Whatever is typed, a range of one value has only its bottom.
        editor->setMaximum(10.0);
        editor->setValue(7.0);
        QCOMPARE(range.minValue(), 0.0);
    }

    void mappableEnds()
    {
        // The table comes before the registry that is given its address, so it is also destroyed
        // after it.
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *start = registry.root()->addMappableChildNode("start", "S", CFValue(0.0, 0.0, 1.0), false);
        MappableControlNode *end = registry.root()->addMappableChildNode("end", "E", CFValue(0.0, 0.0, 1.0), false);
        QMappableRangeWidget range;
        range.setValueType(CFValue(0.0, 0.0, 1.0));
        range.resize(282, 22);
        range.setMinValue(0.2);
        range.setMaxValue(0.8);
        range.show();
        QVERIFY(QTest::qWaitForWindowExposed(&range));

        // The inherited setters bind nothing.
        range.setControlNode(start);
        QVERIFY(range.controlNodes().empty());
        range.setControlNodes(start, end);
        // The nodes of the minimum come first, then those of the maximum.
        QCOMPARE(range.controlNodes(), (MappableWidget::NodeList{start, end}));

        // In this mode a press selects the nodes to be mapped and no longer drags. A press on the
        // track therefore grabs no handle and selects nothing, while one on a text box selects the
        // nodes of that end alone.
        MappingManager::instance()->setEditionMode(1);
        QTest::mousePress(&range, Qt::LeftButton, Qt::NoModifier, QPoint(141, 5));
        QCOMPARE(range.grabbedHandle(), 0);
        QVERIFY(MappingManager::instance()->selectedNodes().empty());
        QTest::mouseRelease(&range, Qt::LeftButton, Qt::NoModifier, QPoint(141, 5));
        QTest::mousePress(&range, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));
        QCOMPARE(MappingManager::instance()->selectedNodes(), MappableWidget::NodeList{end});
        saveScreenshot(&range, QStringLiteral("rangewidget-learn-midi"));
        // The maximum's text box is white (its nodes are the learn target), the
        // minimum's green.
        const QImage image = range.grab().toImage();
        // Both samples are taken close to the lower edge of the 22-pixel-high widget, one inside
        // each text box.
        const QColor minBox(image.pixel(20, 20));
        const QColor maxBox(image.pixel(260, 20));
        QVERIFY2(std::abs(minBox.red() - 96) <= 2 && std::abs(minBox.green() - 224) <= 2,
            qPrintable(minBox.name()));
        QVERIFY2(std::abs(maxBox.red() - 224) <= 2 && std::abs(maxBox.blue() - 224) <= 2, qPrintable(maxBox.name()));
        QTest::mouseRelease(&range, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));

        // The end node is bound to both ends here, so one removal has to take it out of both
        // lists. The minimum keeps start and the maximum is left empty.
        range.setControlNodes(MappableWidget::NodeList{start, end}, MappableWidget::NodeList{end});
        range.removeControlNode(end);
        QCOMPARE(range.minNodes(), MappableWidget::NodeList{start});
        QVERIFY(range.maxNodes().empty());
        QCOMPARE(range.controlNodes(), MappableWidget::NodeList{start});
    }

    void loopFrames()
    {
        LoopWidget loop;
        loop.frameRate = 25.0;
        loop.setValueType(CFValue(0.0, 0.0, 10.0));
        loop.resize(282, 22);
        loop.setMinValue(0.1);
        loop.setMaxValue(0.9);
        loop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loop));
        // Mode 1 shows frames: 0.1 of 10 seconds is 1 second, or 25 frames at a rate of 25. The
        // editor's maximum follows in the same way, 10 * 25 = 250.
        loop.displayMode = 1;
        QCOMPARE(loop.minText(6), QStringLiteral("25"));
        QTest::mouseDClick(&loop, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // A double click opens the editor and must not also count as the single click that
        // switches the units.
        QCOMPARE(loop.displayMode, 1);
        auto *start = qobject_cast<QSpinBox *>(loop.minEditor());
        QVERIFY(start);
        QCOMPARE(start->maximum(), 250);
        start->setValue(50);
        // Frame 50 begins at 50 / 25 = 2 seconds and lasts 0.04. The start is put a hundredth of a
        // frame after that, at 2.0004, so that it falls clearly inside the frame and not on its
        // border.
        QCOMPARE(loop.minValue() * 10.0, 2.0004);
        QTest::keyClick(start, Qt::Key_Return);
        QTest::mouseDClick(&loop, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));
        auto *end = qobject_cast<QSpinBox *>(loop.maxEditor());
        QVERIFY(end);
        end->setValue(50);
        // The end uses the same frame number but lies a hundredth of a frame before frame 51
        // begins: 2.04 - 0.0004 = 2.0396. The loop therefore includes the whole of frame 50. The
        // comparison has a tolerance because scaling the fraction back can leave a rounding error.
        QVERIFY(std::abs(loop.maxValue() * 10.0 - 2.0396) < 1e-12);
        saveScreenshot(&loop, QStringLiteral("loopwidget-frames"));
    }

    void loopWithoutFrameRate()
    {
        LoopWidget loop;
        loop.setValueType(CFValue(0.0, 0.0, 10.0));
        loop.resize(282, 22);
        loop.setMinValue(0.1);
        // No frame rate was set, so seconds can't be turned into frames. The text is "-", and a
        // double click opens no editor, which leaves the value as it was.
        loop.displayMode = 1;
        QCOMPARE(loop.minText(6), QStringLiteral("-"));
        loop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loop));
        QTest::mouseDClick(&loop, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(!loop.minEditor());
        QCOMPARE(loop.minValue(), 0.1);
    }

    void loopSingleClickSwitchesUnits()
    {
        LoopWidget loop;
        loop.frameRate = 25.0;
        loop.setValueType(CFValue(0.0, 0.0, 10.0));
        loop.resize(282, 22);
        loop.setMinValue(0.1);
        loop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loop));
        // A press on the track starts nothing.
        QTest::mouseClick(&loop, Qt::LeftButton, Qt::NoModifier, QPoint(141, 10));
        QVERIFY(!loop.singleClickPending);
        QTest::mouseClick(&loop, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The click is only noted at first and the unit still reads as mode 0. The switch follows
        // after a delay, which leaves room for a second click to turn it into a double click;
        // hence the waiting comparison.
        QVERIFY(loop.singleClickPending);
        QCOMPARE(loop.displayMode, 0);
        QTRY_COMPARE(loop.displayMode, 1);
        QCOMPARE(loop.minText(6), QStringLiteral("25"));
    }
};

KORVALITE_TEST_MAIN(TestRangeWidget)
#include "tst_rangewidget.moc"
