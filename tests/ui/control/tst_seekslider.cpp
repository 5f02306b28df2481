/*
 * Checks how the seek slider turns values, frame numbers, typed text and clicks into a position,
 * and how it reports and paints the result. Most tests first call setValueType with a range and a
 * frame rate, because the conversions to and from frames depend on both, and then read back
 * position, text or signal count. The tests with mouse or paint events also wait until the widget
 * is exposed, so that its geometry is settled and its first paint is not mistaken for a later one.
 */
#include "ui/control/seekslider.h"

#include "core/cfvalue.h"
#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>

namespace {

// Counts the paint events that reach the slider.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on to the slider; true would swallow the very paint being
        // counted.
        return false;
    }
};

} // namespace

class TestSeekSlider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void widensInsteadOfClamping()
    {
        SeekSlider slider;
        slider.setValueType(CFValue(0.0, 0.0, 10.0), 25.0);
        QCOMPARE(slider.textWidth, 40);
        QSignalSpy spy(&slider, qOverload<double>(&SeekSlider::valueChanged));
        // 12 lies past the maximum of 10, so the range grows to 0..12 and the normalised position
        // becomes 12 / 12 = 1. Setting 12 again below emits nothing, since the value has not
        // changed.
        slider.setValue(12.0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toDouble(), 12.0);
        QCOMPARE(slider.valueType().doubleMax, 12.0);
        QCOMPARE(slider.normalizedValue(), 1.0);
        slider.setValue(12.0);
        QCOMPARE(spy.count(), 1);
        // Another value type resets the position silently.
        slider.setValueType(CFValue(0.0, 0.0, 20.0), 25.0);
        QCOMPARE(slider.position(), 0.0);
        QCOMPARE(spy.count(), 1);
    }

    void texts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // At position 2 of 10: 2 x 25 = 50 frames, and 2 - 10 = -8 remaining. The two times fill
        // the six characters that valueText(6) asks for, the minus sign and the point included.
        QTest::newRow("frames") << 2 << 25.0 << QStringLiteral("50");
        QTest::newRow("remaining") << 1 << 25.0 << QStringLiteral("-8.000");
        QTest::newRow("elapsed") << 0 << 25.0 << QStringLiteral("2.0000");
        QTest::newRow("frames without a rate") << 2 << 0.0 << QStringLiteral("-");
        QTest::newRow("unknown mode") << 3 << 25.0 << QStringLiteral("-");
    }

    void texts()
    {
        QFETCH(int, mode);
        QFETCH(double, rate);
        SeekSlider slider;
        slider.setValueType(CFValue(0.0, 0.0, 10.0), rate);
        slider.setValue(2.0);
        slider.displayMode = mode;
        QTEST(slider.valueText(6), "text");
    }

    void frameNumberNeedsRate()
    {
        SeekSlider slider;
        slider.setValueType(CFValue(0.0, 0.0, 10.0), 0.0);
        QSignalSpy spy(&slider, qOverload<double>(&SeekSlider::valueChanged));
        // Without a rate a frame number has no time, so the call is ignored. At 25 frames per
        // second the same number gives 50 / 25 = 2.
        slider.setFrameNumber(50);
        QCOMPARE(spy.count(), 0);
        slider.setValueType(CFValue(0.0, 0.0, 10.0), 25.0);
        slider.setFrameNumber(50);
        QCOMPARE(slider.position(), 2.0);
    }

    void repaintsAreThrottled()
    {
        SeekSlider slider;
        slider.setValueType(CFValue(0.0, 0.0, 1000.0), 25.0);
        slider.resize(300, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // Paints left over from showing the window are handled before the counter is installed;
        // otherwise they would add to its total.
        QCoreApplication::processEvents();
        PaintCounter counter;
        slider.installEventFilter(&counter);
        QSignalSpy spy(&slider, qOverload<double>(&SeekSlider::valueChanged));
        for (int i = 1; i <= 200; ++i)
            slider.setValue(i * 0.1);
        QCOMPARE(spy.count(), 200);
        // The loop never returns to the event loop, so nothing has been painted yet although each
        // of the 200 values was signalled. The updates merge into one pending repaint, which the
        // QTRY checks below let run.
        QCOMPARE(counter.paints, 0);
        QVERIFY(slider.isUpdatePending());
        QTRY_VERIFY(!slider.isUpdatePending());
        QTRY_COMPARE(counter.paints, 1);
    }

    void typedFramesSeek()
    {
        SeekSlider slider;
        slider.setValueType(CFValue(0.0, 0.0, 10.0), 25.0);
        slider.resize(300, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.displayMode = 2;
        QSignalSpy spy(&slider, qOverload<double>(&SeekSlider::valueChanged));
        const QPoint text(299 - 20, 10);
        // A press on the text does not seek.
        QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, text);
        QCOMPARE(spy.count(), 0);
        QLineEdit *editor = slider.editor();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("0"));
        editor->setText(QStringLiteral("50"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!editor->isVisible());
        QCOMPARE(spy.count(), 1);
        // 50 frames at 25 per second is 2.0, yet a typed frame lands 0.004 later, a tenth of the
        // 0.04 a frame lasts. setFrameNumber(50) gives exactly 2.0, so the two paths differ.
        QCOMPARE(slider.position(), 2.004);
        // The double-click kept the display mode.
        QCOMPARE(slider.displayMode, 2);
    }

    void pressSeeksAndSingleClickCycles()
    {
        SeekSlider slider;
        slider.setValueType(CFValue(0.0, 0.0, 10.0), 25.0);
        slider.resize(302, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // Span 302 - 40 - 2 = 260 pixels from x 1.
        // A click on the text does not seek; after the double-click interval
        // it shows the next unit.
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(290, 10));
        QCOMPARE(slider.position(), 0.0);
        QTRY_COMPARE(slider.displayMode, 1);
        // (131 - 1) / 260 is one half, hence position 5 of 10. The two pixels read below lie
        // either side of x 131, one on the filled part and one on the empty part.
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(131, 10));
        QCOMPARE(slider.position(), 5.0);
        const QImage image = slider.grab().toImage();
        QCOMPARE(QColor(image.pixel(60, 10)), QColor(11, 215, 243));
        QCOMPARE(QColor(image.pixel(200, 10)), QColor(193, 193, 193));
    }
};

KORVALITE_TEST_MAIN(TestSeekSlider)
#include "tst_seekslider.moc"
