/*
 * Turns the wheel over widgets that carry a WheelFilter and checks that they do not take the turn
 * themselves, while the nearest ancestor without the filter does. The turns are synthetic events
 * sent straight to one widget. Forwarding happens in a later pass of the event loop, so the tests
 * look at the untouched state first and then poll with the QTRY macros for the effect.
 */
#include "ui/control/wheelfilter.h"

#include "core/probes.h"
#include "tests/support/testmain.h"
#include "ui/control/slider.h"

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Records the wheel events a widget receives.
class WheelRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QPoint> positions;
    QList<int> deltas;

protected:
    // Accepting the event ends Qt's own propagation to the parent, so one turn is recorded once.
    void wheelEvent(QWheelEvent *event) override
    {
        positions << event->position().toPoint();
        deltas << event->angleDelta().y();
        event->accept();
    }
};

void turnWheel(QWidget *widget, const QPoint &pos, int delta)
{
    // The pixel delta stays empty and the turn is in the vertical angle delta; a negative one
    // scrolls down.
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestWheelFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scrollAreaScrollsInstead()
    {
        QScrollArea area;
        area.resize(200, 150);
        auto *panel = new QWidget;
        auto *layout = new QVBoxLayout(panel);
        auto *spin = new QDoubleSpinBox;
        spin->setValue(5.0);
        auto *slider = new Slider;
        layout->addWidget(spin);
        layout->addWidget(slider);
        // Makes the panel far taller than the 150 pixel area, so that the scroll bar has room to
        // move twice.
        layout->addSpacing(1000);
        area.setWidget(panel);
        auto *filter = new WheelFilter(panel);
        installWheelFilter(panel, filter);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        turnWheel(spin, QPoint(5, 5), -120);
        QCOMPARE(spin->value(), 5.0);
        // The panel gets it in a later turn of the loop and hands it to the area.
        QTRY_VERIFY(area.verticalScrollBar()->value() > 0);
        const int scrolled = area.verticalScrollBar()->value();

        slider->setValue(0.5);
        turnWheel(slider, QPoint(5, 5), -120);
        // The 0.5 set above reads back as 500; a slider that took the turn would show another
        // number.
        QCOMPARE(slider->value(), 500);
        QTRY_VERIFY(area.verticalScrollBar()->value() > scrolled);
    }

    void chainReachesFirstUnfilteredAncestor()
    {
        WheelRecorder top;
        auto *middle = new QWidget(&top);
        middle->move(10, 20);
        auto *leaf = new QWidget(middle);
        leaf->move(3, 4);
        WheelFilter filter;
        leaf->installEventFilter(&filter);
        middle->installEventFilter(&filter);

        turnWheel(leaf, QPoint(1, 1), 240);
        QVERIFY(top.positions.isEmpty());
        QTRY_COMPARE(top.positions.size(), 1);
        // Mapped once per level: (1, 1) in the leaf is (14, 25) in the top.
        QCOMPARE(top.positions.front(), QPoint(14, 25));
        QCOMPARE(top.deltas.front(), 240);
    }

    void orphanDropsEvent()
    {
        WheelRecorder orphan;
        WheelFilter filter;
        orphan.installEventFilter(&filter);
        turnWheel(&orphan, QPoint(1, 1), 120);
        // Gives a queued forward the chance to arrive before the list is found empty.
        QCoreApplication::processEvents();
        QVERIFY(orphan.positions.isEmpty());
    }

    void otherEventsPass()
    {
        WheelFilter filter;
        QWidget widget;
        QEvent other(QEvent::MouseButtonPress);
        QVERIFY(!filter.eventFilter(&widget, &other));
        QObject plain;
        // A genuine wheel event, but its receiver is a plain QObject and no widget, so it must
        // pass.
        QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QVERIFY(!filter.eventFilter(&plain, &wheel));
    }
};

KORVALITE_TEST_MAIN(TestWheelFilter)
#include "tst_wheelfilter.moc"
