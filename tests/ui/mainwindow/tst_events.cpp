// What the window does with every event of the program: resizes that hold the
// window's painting back, no tool tips, no wheel on tab bars, and the S and
// Control keys wherever the focus is.
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtGui/QHelpEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolTip>

namespace {

QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

void sendResize(QWidget *widget, const QSize &size)
{
    QResizeEvent event(size, widget->size());
    QCoreApplication::sendEvent(widget, &event);
}

void sendWheel(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
    }

    // A live resize: each resize holds the painting back for 100 ms more, and
    // the window paints once when the last has rested: as much as after a
    // single suspension.
    void resizesSuspendUpdates()
    {
        MainWindow window;
        qApp->installEventFilter(&window);
        window.setGeometry(40, 40, 1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.updatesEnabled());
        PaintCounter paints(&window);

        QTest::qWait(50);
        paints.count = 0;
        window.disableUpdatesTemporarly();
        QTRY_VERIFY_WITH_TIMEOUT(window.updatesEnabled(), 60000);
        const int onePass = paints.count;
        QVERIFY(onePass > 0);

        QElapsedTimer sinceThird;
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                QTest::qWait(40);
            if (i == 2)
                sinceThird.start();
            sendResize(&window, QSize(1000 + 10 * i, 700));
            QVERIFY(!window.updatesEnabled());
        }
        paints.count = 0;
        QTRY_VERIFY_WITH_TIMEOUT(window.updatesEnabled(), 60000);
        QVERIFY2(sinceThird.elapsed() >= 100, qPrintable(QString::number(sinceThird.elapsed())));
        // One pass, not one per resize; a loaded machine may add a stray
        // expose, never a whole pass per resize.
        QVERIFY2(paints.count >= 1 && paints.count <= onePass + 1,
            qPrintable(QStringLiteral("%1 paints, one pass %2").arg(paints.count).arg(onePass)));

        // A hidden window is not held back.
        window.hide();
        sendResize(&window, QSize(900, 700));
        QVERIFY(window.updatesEnabled());
    }

    // An extra end of suspension (the slot is public) must not keep the next
    // suspension from ending.
    void unmatchedReEnableIsIgnored()
    {
        MainWindow window;
        window.reEnableUpdates();
        QVERIFY(window.updatesEnabled());
        window.disableUpdatesTemporarly();
        QVERIFY(!window.updatesEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window.updatesEnabled(), 60000);
    }

    void noToolTips()
    {
        MainWindow window;
        QLineEdit field;
        field.setToolTip(QStringLiteral("A tip"));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));

        qApp->installEventFilter(&window);
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
        QVERIFY(QCoreApplication::sendEvent(&field, &event));
        QVERIFY(!QToolTip::isVisible());
    }

    void wheelOverATabBarChangesNothing()
    {
        MainWindow window;
        QTabBar tabs;
        tabs.addTab(QStringLiteral("One"));
        tabs.addTab(QStringLiteral("Two"));
        tabs.addTab(QStringLiteral("Three"));
        tabs.setCurrentIndex(1);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));

        // Without the window's filter the wheel does switch tabs.
        qApp->removeEventFilter(&window);
        sendWheel(&tabs);
        QVERIFY(tabs.currentIndex() != 1);

        tabs.setCurrentIndex(1);
        qApp->installEventFilter(&window);
        sendWheel(&tabs);
        QCOMPARE(tabs.currentIndex(), 1);
    }

    void sSnapsWhileHeld()
    {
        MainWindow window;
        qApp->installEventFilter(&window);
        QAction *snap = actionWithText(window, QStringLiteral("Snap To Objects"));
        GraphicsScene *position = window.positionScene();
        GraphicsScene *uv = window.uvScene();
        QLineEdit elsewhere;

        snap->setChecked(false);
        QCOMPARE(position->snappingState(), 0);
        QTest::keyPress(&elsewhere, Qt::Key_S);
        QCOMPARE(position->snappingState(), 1);
        QCOMPARE(uv->snappingState(), 1);
        QTest::keyRelease(&elsewhere, Qt::Key_S);
        QCOMPARE(position->snappingState(), 0);
        QCOMPARE(uv->snappingState(), 0);

        // Snapping on: the key leaves it alone.
        snap->setChecked(true);
        QTest::keyPress(&elsewhere, Qt::Key_S);
        QTest::keyRelease(&elsewhere, Qt::Key_S);
        QCOMPARE(position->snappingState(), 1);
        QCOMPARE(uv->snappingState(), 1);
    }

    void controlShowsEnableLogWhileDown_data()
    {
        QTest::addColumn<bool>("logging");
        QTest::newRow("logging off") << false;
        QTest::newRow("logging on") << true;
    }

    void controlShowsEnableLogWhileDown()
    {
        QFETCH(bool, logging);
        QSettings().setValue(QStringLiteral("logenabled"), logging);
        MainWindow window;
        qApp->installEventFilter(&window);
        QAction *enable = actionWithText(window, QStringLiteral("Enable Log"));
        QAction *disable = actionWithText(window, QStringLiteral("Disable Log"));
        QLineEdit elsewhere;

        QVERIFY(!enable->isVisible());
        QCOMPARE(disable->isVisible(), logging);
        QTest::keyPress(&elsewhere, Qt::Key_Control);
        QCOMPARE(enable->isVisible(), !logging);
        QCOMPARE(disable->isVisible(), logging);
        QTest::keyRelease(&elsewhere, Qt::Key_Control);
        QVERIFY(!enable->isVisible());
        QCOMPARE(disable->isVisible(), logging);
    }
};

KORVALITE_TEST_MAIN(TestEvents)
#include "tst_events.moc"
