/*
 * Checks the slider that maps a range of doubles onto integer positions counted from 0, by default
 * 1000 positions for a range of 0..1. The tests follow a value through setRange and setValue to
 * the position, the signals and the text, and then through mouse presses, fine drags and the
 * in-place editor. The int form of setValue takes a position and the double form a fraction or
 * value, so 500 and 0.5 mean the same on a default slider. Tests that use pixel positions fix the
 * widget's size first, because the expected numbers are worked out from its width.
 */
#include "ui/control/slider.h"

#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>

#include <limits>

namespace {

void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    // The results of mkpath and save are not checked, so a folder that cannot be written does not
    // fail the test.
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void sendMouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers, const QPoint &pos)
{
    // The button that caused the event and the buttons held are passed separately: a drag move has
    // no causing button but the left one held. sendEvent delivers at once and does not take
    // ownership, so the event can live on the stack.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestSlider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        Slider slider;
        QCOMPARE(slider.minimum(), 0);
        QCOMPARE(slider.maximum(), 1000);
        QCOMPARE(slider.singleStep(), 5);
        QCOMPARE(slider.pageStep(), 100);
        QCOMPARE(slider.orientation(), Qt::Horizontal);
        // With this attribute Qt does not clear the background before a paint, so the slider's
        // painting has to cover its whole area.
        QVERIFY(slider.testAttribute(Qt::WA_OpaquePaintEvent));
        QCOMPARE(slider.statusTip(), QStringLiteral("Press \u2325 for fine tunning"));
        slider.setStatusTipText(QStringLiteral("Opacity"));
        QCOMPARE(slider.statusTip(), QStringLiteral("Opacity (Press \u2325 for fine tunning)"));
        // inherits compares class names in the meta-object, so this fails if the class is renamed
        // or loses its Q_OBJECT.
        QVERIFY(slider.inherits("Slider"));
    }

    void setRange_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("wholeUnits");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("single");
        QTest::addColumn<int>("page");
        QTest::newRow("0..1") << 0.0 << 1.0 << false << 1000 << 5 << 100;
        // A span of 2 x 1000 gives 2000 positions; the single step is 0.005 of that, 10, and the
        // page step 0.1 of it, 200.
        QTest::newRow("0..2") << 0.0 << 2.0 << false << 2000 << 10 << 200;
        // 0.0005 x 1000 = 0.5 is cut to 0, which leaves a single position and no steps.
        QTest::newRow("below one position") << 0.0 << 0.0005 << false << 0 << 0 << 0;
        // Whole units count one position per unit instead of 1000. Steps are cut, not rounded: 255
        // x 0.005 = 1.275 gives 1, and 25.5 gives 25.
        QTest::newRow("whole units 0..255") << 0.0 << 255.0 << true << 255 << 1 << 25;
        QTest::newRow("whole units 0..65535") << 0.0 << 65535.0 << true << 65535 << 327 << 6553;
        // span x 1000 would overflow int: capped at the largest position.
        QTest::newRow("huge span capped") << 0.0 << 3.0e6 << false << std::numeric_limits<int>::max()
                                          << int(0.005 * std::numeric_limits<int>::max())
                                          << int(0.1 * std::numeric_limits<int>::max());
        // The span is negative, so the slider keeps one position, while minValue and maxValue
        // still return 1 and 0 as given.
        QTest::newRow("reversed range") << 1.0 << 0.0 << false << 0 << 0 << 0;
    }

    void setRange()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, wholeUnits);
        Slider slider;
        slider.wholeUnits = wholeUnits;
        slider.setRange(min, max);
        QCOMPARE(slider.minimum(), 0);
        QTEST(slider.maximum(), "maximum");
        QTEST(slider.singleStep(), "single");
        QTEST(slider.pageStep(), "page");
        QCOMPARE(slider.minValue(), min);
        QCOMPARE(slider.maxValue(), max);
    }

    void singlePosition()
    {
        Slider slider;
        slider.setRange(0, 0.0005);
        slider.setValue(0.0004);
        QCOMPARE(slider.value(), 0);
        // With a maximum of 0, position over maximum would be 0 / 0; the slider has to answer with
        // the range's minimum instead.
        QCOMPARE(slider.doubleValue(), 0.0);
    }

    void setValueOutsideIsSilent()
    {
        Slider slider;
        slider.setValue(0.5);
        QSignalSpy spy(&slider, qOverload<double>(&Slider::valueChanged));
        // Values outside the range are dropped, not clamped: the position stays at 500 and nothing
        // is signalled. The upper bound itself is accepted.
        slider.setValue(1.5);
        slider.setValue(-0.1);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(slider.value(), 500);
        slider.setValue(1.0);
        QCOMPARE(slider.value(), 1000);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toDouble(), 1.0);
    }

    void wholeUnitSignals()
    {
        Slider slider;
        slider.wholeUnits = true;
        slider.showPercent = false;
        slider.setRange(0.6, 10.6);
        QCOMPARE(slider.maximum(), 10);
        QSignalSpy values(&slider, qOverload<double>(&Slider::valueChanged));
        QSignalSpy fractions(&slider, &Slider::fractionChanged);
        // A normalised value: 0.3 of 10 positions is position 3, value 3.6.
        slider.setValue(0.3);
        QCOMPARE(slider.value(), 3);
        QCOMPARE(values.count(), 1);
        // The signal and the text carry the value rounded to a whole unit, 3.6 to 4, while
        // fractionChanged reports the position itself, 3 / 10.
        QCOMPARE(values.at(0).at(0).toDouble(), 4.0);
        QCOMPARE(fractions.at(0).at(0).toDouble(), 0.3);
        QCOMPARE(slider.valueText(), QStringLiteral("4"));
        // 1.5 would fit in 0.6..10.6 as a value, but it is read as a fraction here, and one above
        // 1 is ignored.
        slider.setValue(1.5);
        QCOMPARE(slider.value(), 3);
        QCOMPARE(values.count(), 1);
    }

    void text_data()
    {
        QTest::addColumn<bool>("showPercent");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        // 99.9 % is cut to 99, so 100% does not appear before the last position.
        QTest::newRow("percent") << true << 0.0 << 1.0 << 999 << QStringLiteral("99%");
        QTest::newRow("value") << false << 0.0 << 1.0 << 999 << QStringLiteral("0.999");
        QTest::newRow("empty range percent") << true << 0.5 << 0.5 << 0 << QStringLiteral("0%");
    }

    void text()
    {
        QFETCH(bool, showPercent);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, position);
        Slider slider;
        slider.showPercent = showPercent;
        slider.setRange(min, max);
        // An int argument picks the overload that takes a position, not a value.
        slider.setValue(position);
        QTEST(slider.valueText(), "text");
    }

    void pressNearHandleGrabs()
    {
        Slider slider;
        slider.resize(543, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setValue(500);
        // Span 543 - 40 - 3 = 500 pixels: position 500 sits at pixel 251.
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(253, 10));
        QCOMPARE(slider.value(), 500);
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(253, 10));
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(254, 10));
        // x 253 is two pixels from the handle and only grabs it; x 254 is three away and jumps to
        // (254 - 1) / 500 x 1000 = 506.
        QCOMPARE(slider.value(), 506);
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(254, 10));
        // The text column and the pixel before it do nothing.
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(542 - 41, 10));
        QCOMPARE(slider.value(), 506);
    }

    void fineDrag()
    {
        Slider slider;
        slider.resize(500, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setValue(200);
        sendMouse(&slider, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier, QPoint(100, 10));
        // x 100 is well away from the handle, which sits near x 92, yet with Alt held the press
        // does not jump; it only sets the reference for the moves.
        QCOMPARE(slider.value(), 200);
        sendMouse(&slider, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::AltModifier, QPoint(200, 10));
        // 100 pixels move the slider 40 positions, 0.4 for each pixel, where a plain drag at this
        // width would cover more than 200.
        QCOMPARE(slider.value(), 240);
        // 0.4 of a position: nothing, but the reference still advances.
        sendMouse(&slider, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::AltModifier, QPoint(201, 10));
        QCOMPARE(slider.value(), 240);
        sendMouse(&slider, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::AltModifier, QPoint(301, 10));
        QCOMPARE(slider.value(), 280);
        sendMouse(&slider, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::AltModifier, QPoint(301, 10));
        // No button held: moves are ignored.
        sendMouse(&slider, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(slider.value(), 280);
    }

    void editor()
    {
        Slider slider;
        slider.resize(300, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setValue(0.5);
        const QPoint text(299 - 20, 10);
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, text);
        // A single click on the text column, the right 40 pixels, neither seeks nor changes the
        // value; the double-click below opens the editor.
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, text);
        QCOMPARE(slider.value(), 500);
        QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, text);
        QLineEdit *edit = slider.editor();
        QVERIFY(edit);
        QVERIFY(edit->isVisible());
        // The editor works in the unit on show, here percent without its sign, so typing 25 gives
        // position 250.
        QCOMPARE(edit->text(), QStringLiteral("50"));
        QCOMPARE(edit->maxLength(), 6);
        edit->setText(QStringLiteral("25"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(slider.value(), 250);
        QVERIFY(!edit->isVisible());

        // Escape keeps the old value.
        QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, text);
        // The editor is the same object each time and is filled from the current value whenever it
        // opens.
        QCOMPARE(edit->text(), QStringLiteral("25"));
        edit->setText(QStringLiteral("75"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(slider.value(), 250);
        QVERIFY(!edit->isVisible());

        // Tab commits what Return would refuse (out of the validator's range):
        // the position is clamped.
        QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, text);
        edit->setText(QStringLiteral("150"));
        QTest::keyClick(edit, Qt::Key_Tab);
        // 150 % would be position 1500 and ends at the maximum of 1000, unlike setValue(1.5),
        // which is ignored.
        QCOMPARE(slider.value(), 1000);
        QVERIFY(!edit->isVisible());
    }

    void keysChangeNothing()
    {
        Slider slider;
        slider.setValue(500);
        // Step sizes are set on the slider, but the keys do not use them: otherwise these two
        // would lead to 505 and then 605.
        QTest::keyClick(&slider, Qt::Key_Right);
        QTest::keyClick(&slider, Qt::Key_PageUp);
        QCOMPARE(slider.value(), 500);
    }

    void painting()
    {
        Slider slider;
        slider.resize(240, 20);
        slider.setValue(0.5);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        const QImage image = slider.grab().toImage();
        saveScreenshot(&slider, QStringLiteral("slider"));
        // Groove width 240 - 40 - 2 = 198: the bar covers x 1..99.
        QCOMPARE(QColor(image.pixel(50, 10)), QColor(11, 215, 243));
        QCOMPARE(QColor(image.pixel(150, 10)), QColor(193, 193, 193));
        // x 99 and x 101 sit on either side of the bar's end, so a shift of two pixels either way
        // shows up here.
        QCOMPARE(QColor(image.pixel(99, 12)), QColor(11, 215, 243));
        QCOMPARE(QColor(image.pixel(101, 12)), QColor(193, 193, 193));
    }

    void unboundRightPressDoesNothing()
    {
        Slider slider;
        slider.resize(240, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setValue(0.5);
        // A left press at x 10 would jump to about position 45; the right button must leave the
        // value at 500.
        QTest::mousePress(&slider, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(slider.value(), 500);
    }
};

KORVALITE_TEST_MAIN(TestSlider)
#include "tst_slider.moc"
