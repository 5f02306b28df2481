// Learn mode in the main window, switched from the Controls menu as a user
// does: the surface panel's controls stay where the pointer was aimed, a
// click on one learns that one, and when the mode ends the surface list
// shows its rows without the learn overlays.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/slider.h"
#include "ui/inspector/surfacedelegate.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>

#include <memory>

namespace {

// What the display shows of a widget, read back from the screen.
QImage onScreen(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The widget drawn afresh in its present state.
QImage drawnNow(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

} // namespace

class TestLearnLayout : public QObject
{
    Q_OBJECT

private:
    void frame(Document &document)
    {
        ControlDeviceRegistry::instance()->triggerAllDevices();
        MappingManager::instance()->processLearnedChannel();
        document.mappingTable()->applyPendingValues();
    }

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init()
    {
        QSettings().clear();
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
        QVERIFY(m_keyboard->start());
    }

    void cleanup()
    {
        MappingManager::instance()->setEditionMode(0);
        m_keyboard.reset();
    }

    void learnModeLeavesThePanelWhereItIs_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("mode");
        QTest::newRow("keyboard") << "Edit &Keyboard Controls" << 2;
        QTest::newRow("MIDI") << "Edit &MIDI Controls" << 1;
    }

    void learnModeLeavesThePanelWhereItIs()
    {
        QFETCH(QString, entry);
        QFETCH(int, mode);
        MainWindow window;
        Document &document = *window.document();
        insertSurface(document, new Quad, QStringLiteral("Quad 1"));
        auto *panel = window.findChild<SurfaceWidget *>();
        QVERIFY(panel);
        SurfaceListView *list = panel->surfaceListView;
        // The quad is picked before the window shows: the panel is laid out
        // for it from the start.
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        window.setGeometry(0, 0, 1280, 800);
        showAndActivate(&window);
        Slider *opacity = panel->opacitySlider;
        QTRY_VERIFY_WITH_TIMEOUT(opacity->isVisible() && !opacity->controlNodes().empty(), 60000);
        QWidget *target = panel->controlsDestinationWidget;
        QVERIFY(!target->isVisible());
        const QPoint aimed = opacity->mapTo(&window, opacity->rect().center());
        const QRect placed(opacity->mapTo(&window, QPoint(0, 0)), opacity->size());
        MappableControlNode *node = opacity->controlNodes().front();

        // What the list shows on the display is what it draws.
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(list->viewport()) == drawnNow(list->viewport()), 60000);
        const QImage plain = drawnNow(list->viewport());

        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), entry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, mode);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), 60000);
        QCOMPARE(panel->label->text(), QStringLiteral("Controls target:"));
        QApplication::processEvents();
        QCOMPARE(QRect(opacity->mapTo(&window, QPoint(0, 0)), opacity->size()), placed);

        // The click aimed before the switch learns the control it was aimed at.
        QWidget *under = window.childAt(aimed);
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(&window, aimed));
        QCOMPARE(MappingManager::instance()->selectedNodes(), std::vector<MappableControlNode *>{node});
        // In learn mode the rows carry their overlays.
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(list->viewport()) != plain, 60000);
        TestArtifacts::saveScreen(QStringLiteral("learnmode-panel-%1").arg(QString::fromLatin1(QTest::currentDataTag())));

        if (mode == 2) {
            QTest::keyClick(window.windowHandle(), 'k');
            QTRY_VERIFY_WITH_TIMEOUT((frame(document), document.mappingTable()->findMapping(node, ControlDeviceKey)),
                60000);
        }

        // The mode ends: the list shows its rows as they are drawn now.
        PaintCounter paints(list->viewport());
        clickMenuEntry(window.menuBar(), QStringLiteral("&Controls"), entry);
        QCOMPARE(MappingEditionModeVariable::instance()->mode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(paints.paints > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(list->viewport()) == drawnNow(list->viewport()), 60000);
        QCOMPARE(drawnNow(list->viewport()), plain);
        QVERIFY(!target->isVisible());
        QCOMPARE(QRect(opacity->mapTo(&window, QPoint(0, 0)), opacity->size()), placed);
        TestArtifacts::saveScreen(QStringLiteral("learnmode-ended-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    }

private:
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
};

KORVALITE_TEST_MAIN(TestLearnLayout)
#include "tst_learnlayout.moc"
