/*
 * Sends Qt key events to a real widget and follows them through the keyboard device and its
 * channels to a mapped control node. Arriving events are queued; channel values change and
 * observers hear of them when the ControlDeviceRegistry triggers its devices, and tick() then has
 * the mapping table apply its pending values to the nodes. One service, device and widget serve
 * all the tests, so each test must release the keys it presses and drain the queue before it ends.
 */
#include "control/devices/channel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/testmain.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace {

// Keeps every announced URL in order, repeats included, so a test can count announcements as well
// as name them.
class UrlWatcher : public CFUrlEventObserver<ControlDevice>
{
public:
    explicit UrlWatcher(ControlDevice &device)
    {
        device.CFUrlEventProducer<ControlDevice>::addObserver(this,
            [this](ControlDevice &, const std::string &url) { urls << QString::fromStdString(url); });
    }
    QStringList urls;
};

// Stores the value of each announcement, even when it equals the one before, which is how the
// toggle test sees a change that cancelled itself out.
class ChannelWatcher : public CFControlEventObserver<Channel>
{
public:
    explicit ChannelWatcher(Channel *channel)
    {
        channel->addValueObserver(this, [this](const Channel &, const CFValue &v) { values.push_back(v.boolValue); });
    }
    std::vector<bool> values;
};

// The controller side of a node: what the node hands on.
class Owner : public CFControlEventObserver<MappableControlNode>
{
public:
    explicit Owner(MappableControlNode *node)
    {
        node->addValueObserver(this,
            [this](const MappableControlNode &, const CFValue &v) { values.push_back(v.doubleValue); });
    }
    std::vector<double> values;
};

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<QtKeyboardService>(this);
        // Installed before it is started, so the service is the application's keyboard service by
        // the time its device opens.
        CFInstallable<KeyboardService>::install(m_service.get());
        m_service->start();
        QVERIFY(m_service->isStarted());
        m_device = m_service->device();
        QVERIFY(m_device && m_device->isOpened());
        QVERIFY(m_device->start());
        // These are the names keyName() gives, such as ESC and SP, not Qt key codes.
        m_device->setIgnoredKeys({"TAB", "ESC", "CT", "SFT", "SP", "LFT", "UP", "RGT", "DWN"});
        m_widget.resize(200, 100);
        m_widget.show();
        // The window has to be on screen first; one test sends its keys through the widget's
        // native window handle.
        QVERIFY(QTest::qWaitForWindowExposed(&m_widget));
    }

    void cleanupTestCase()
    {
        m_device->close();
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0);
    }

    void aKeyDrivesAMappedNode()
    {
        MappingTable table;
        ControlNodeRegistry nodes(&table);
        // The node's range is 0 to 100, so a pressed key hands on 100 and a released one 0.
        MappableControlNode *node = nodes.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 100.0), false);
        Owner owner(node);
        QVERIFY(table.setMappingForUrl(node, "/key/all/a"));
        QVERIFY(table.mappings().front()->isConnected());

        QTest::keyPress(&m_widget, Qt::Key_A);
        tick(table);
        QCOMPARE(owner.values, std::vector<double>{100.0});
        QTest::keyRelease(&m_widget, Qt::Key_A);
        tick(table);
        QCOMPARE(owner.values, (std::vector<double>{100.0, 0.0}));
        // Drops the mapping while its node still exists: locals are destroyed in reverse order, so
        // the nodes go before the table.
        table.clear();
    }

    void pressAndReleaseInOneTick()
    {
        Channel *channel = m_device->keyChannel("a", false, true);
        ChannelWatcher watcher(channel);
        UrlWatcher urls(*m_device);
        QTest::keyClick(&m_widget, Qt::Key_A);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        // Both events are worked off in one trigger, and the value observer hears only the
        // outcome, false. The URL observer is told of each event, hence two entries.
        QCOMPARE(watcher.values, std::vector<bool>{false});
        QCOMPARE(urls.urls, (QStringList{"/key/all/a", "/key/all/a"}));
    }

    // The window system's road: the window first, then the focus widget.
    void keysThroughTheWindowCountOnce()
    {
        m_widget.activateWindow();
        m_widget.setFocus();
        UrlWatcher urls(*m_device);
        QTest::keyClick(m_widget.windowHandle(), Qt::Key_W);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        // One press and one release. The event passes both the window and the widget, so counting
        // it at each would give four.
        QCOMPARE(urls.urls, (QStringList{"/key/all/w", "/key/all/w"}));
    }

    // A toggle channel changes on the press and ignores the release: the first click gives true
    // and nothing more.
    void toggleFlipsOnPresses()
    {
        Channel *toggle = m_device->keyChannel("t", true, true);
        QCOMPARE(QString::fromStdString(toggle->name()), QString("Key t (toggle)"));
        ChannelWatcher watcher(toggle);
        QTest::keyClick(&m_widget, Qt::Key_T);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        QCOMPARE(watcher.values, std::vector<bool>{true});
        QTest::keyClick(&m_widget, Qt::Key_T);
        QTest::keyClick(&m_widget, Qt::Key_T);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        // Two flips within one trigger: back where it was, still announced once.
        QCOMPARE(watcher.values, (std::vector<bool>{true, true}));
    }

    void ignoredAndRepeatedKeys()
    {
        UrlWatcher urls(*m_device);
        // Left and Space are on the ignored list, so neither shows up among the URLs below.
        QTest::keyClick(&m_widget, Qt::Key_Left);
        QTest::keyClick(&m_widget, Qt::Key_Space);
        QTest::keyPress(&m_widget, Qt::Key_B, Qt::NoModifier);
        // The last argument marks this press as an auto-repeat, which the device drops; b is
        // therefore announced twice, not three times.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b", true);
        QApplication::sendEvent(&m_widget, &repeat);
        QTest::keyRelease(&m_widget, Qt::Key_B);
        QTest::keyClick(&m_widget, Qt::Key_5, Qt::KeypadModifier);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        QCOMPARE(urls.urls, (QStringList{"/key/all/b", "/key/all/b", "/key/all/#5", "/key/all/#5"}));
    }

    void aFullQueueIsDropped()
    {
        // Alternating presses and releases fill the queue to its limit of 1000 with no trigger in
        // between.
        for (int i = 0; i < 1000; ++i) {
            QKeyEvent event(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
            QApplication::sendEvent(&m_widget, &event);
        }
        QCOMPARE(m_device->pendingEventCount(), 1000);
        // An event that meets a full queue empties it and is itself lost, so the count falls to 0
        // rather than staying at 1000 or becoming 1.
        QTest::keyPress(&m_widget, Qt::Key_C);
        QCOMPARE(m_device->pendingEventCount(), 0);
        QTest::keyRelease(&m_widget, Qt::Key_C);
        QCOMPARE(m_device->pendingEventCount(), 1);
        // Drains the one release left over, so the next test starts with an empty queue.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        QCOMPARE(m_device->pendingEventCount(), 0);
    }

    // Some keys have fixed names and the others fall back to the text they typed, which is why one
    // key code gives both "a" and "A" and why F25 and Meta, typing nothing, end up with an empty
    // name.
    void keyNames_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("letter") << int(Qt::Key_A) << "a" << "a";
        QTest::newRow("shifted letter") << int(Qt::Key_A) << "A" << "A";
        QTest::newRow("escape") << int(Qt::Key_Escape) << "\x1b" << "ESC";
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << "\r" << "#RET";
        QTest::newRow("F1") << int(Qt::Key_F1) << "" << "F1";
        QTest::newRow("F24") << int(Qt::Key_F24) << "" << "F24";
        QTest::newRow("F25 keeps its text") << int(Qt::Key_F25) << "" << "";
        QTest::newRow("menu") << int(Qt::Key_Menu) << "" << "ALT";
        QTest::newRow("back") << int(Qt::Key_Back) << "" << "BCK";
        QTest::newRow("meta keeps its text") << int(Qt::Key_Meta) << "" << "";
        QTest::newRow("space") << int(Qt::Key_Space) << " " << "SP";
        // Slash and digits get the # whether or not they come from the keypad, as keyName() sees
        // only the key and its text, not the modifiers.
        QTest::newRow("slash") << int(Qt::Key_Slash) << "/" << "#/";
        QTest::newRow("digit") << int(Qt::Key_7) << "7" << "#7";
        QTest::newRow("exclamation keeps its text") << int(Qt::Key_Exclam) << "!" << "!";
    }
    void keyNames()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(KeyboardDevice::keyName(key, text.toStdString())), name);
    }

    // A trailing [t] in the path asks for a toggle channel and is not part of the key's name. With
    // nothing before it the key name is empty, which leaves two spaces in "Key  (toggle)".
    void channelPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("keyName");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QString>("name");
        QTest::newRow("toggle") << "A[t]" << "A" << true << "Key A (toggle)";
        QTest::newRow("plain") << "A" << "A" << false << "Key A";
        QTest::newRow("mark alone") << "[t]" << "" << true << "Key  (toggle)";
    }
    void channelPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, keyName);
        QFETCH(bool, toggle);
        QFETCH(QString, name);
        // The caller owns a channel made this way, so the test has to delete it.
        std::unique_ptr<Channel> channel(m_device->createChannel(path.toStdString()));
        auto *key = dynamic_cast<KeyboardChannel *>(channel.get());
        QVERIFY(key);
        QCOMPARE(QString::fromStdString(key->keyName()), keyName);
        QCOMPARE(key->isToggle(), toggle);
        QCOMPARE(QString::fromStdString(key->name()), name);
        QCOMPARE(QString::fromStdString(m_device->displayName()), QString("Keyboard"));
    }

private:
    // One round of the control loop: devices first, so that the mappings have new values to apply
    // to their nodes.
    static void tick(MappingTable &table)
    {
        ControlDeviceRegistry::instance()->triggerAllDevices();
        table.applyPendingValues();
    }

    std::unique_ptr<QtKeyboardService> m_service;
    // Obtained from the service in initTestCase() and not deleted here.
    QtKeyboardDevice *m_device = nullptr;
    QWidget m_widget;
};

KORVALITE_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
