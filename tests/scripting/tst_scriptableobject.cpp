// "kor" as a script sees it: the project's lists, the control nodes and the
// channels, driven from Python through the embedded interpreter.
#include "scripting/scriptableobject.h"

#include "control/devices/channel.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "core/installable.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "media/library/mediamodel.h"
#include "platform/pythonqt/pythonqt.h"
#include "surface3d/mesh3dfilepath.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <QtWidgets/QTextEdit>

#include <memory>

// The channelValues table has a CFValue column, and Qt Test stores its cells as QVariants.
Q_DECLARE_METATYPE(CFValue)

namespace {

// What a node delivered, as "type value" texts.
class NodeWatcher : public CFControlEventObserver<MappableControlNode>
{
public:
    // The callback keeps a pointer to this watcher, so the watcher has to stay where it is while
    // the node can still call it. One watcher may watch several nodes; their values then land in
    // one list, in the order of delivery.
    void watch(MappableControlNode *node)
    {
        node->addValueObserver(this, [this](const MappableControlNode &, const CFValue &value) {
            switch (value.type) {
            case CFValue::Bool:
                // A bool is written as 1 or 0, so True delivered to a node reads "bool 1" and
                // cannot be mistaken for "int 1".
                delivered << QStringLiteral("bool %1").arg(value.boolValue);
                break;
            case CFValue::Int:
                delivered << QStringLiteral("int %1").arg(value.intValue);
                break;
            case CFValue::Double:
                // Ten significant digits keep 1.0000005 apart from 1; the default of six would
                // print both as "1".
                delivered << QStringLiteral("double %1").arg(value.doubleValue, 0, 'g', 10);
                break;
            case CFValue::String:
                delivered << QStringLiteral("string ") + QString::fromStdString(value.stringValue);
                break;
            default:
                delivered << QStringLiteral("other");
            }
        });
    }
    QStringList delivered;
};

} // namespace

// The interpreter, the document and the fixture definition live for the whole run, while the
// device, the node group, the log pane and the scripting object are rebuilt around each case. A
// typical case runs Python through run() or eval(), then compares what came out on the C++ side:
// delivered node values, channel values or the text in the log pane.
class TestScriptableObject : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Document> m_document;
    // The fixtures in projectLists() are built from a pointer to this definition. It outlives them
    // because cleanupTestCase() resets the document while this member still exists.
    std::unique_ptr<FixtureDefinition> m_definition;
    std::unique_ptr<QTextEdit> m_log;
    std::unique_ptr<ScriptableObject> m_kor;
    std::unique_ptr<TestDevice> m_device;
    std::unique_ptr<NodeWatcher> m_watcher;
    // The subtree "/t" that holds the case's nodes. This is a plain pointer into the document's
    // node tree: cleanup() takes the node out of the tree and must then forget the pointer.
    ControlNode *m_group = nullptr;
    // Python's main module. It is the same one for every case, so global names a script leaves
    // behind are still there in the next case; only "kor" is set anew by init().
    PythonQtObjectPtr m_main;

    void run(const QString &script) { m_main.evalScript(script); }
    // Unlike run(), this hands back the value of a single expression as text. Expressions with
    // several results wrap them in repr(), so one string comparison covers the whole list,
    // including the quotes and the difference between None and ''.
    QString eval(const QString &expression) { return m_main.evalScript(expression, 258).toString(); }

    // The channel's path is relative to the device: "x" on the OSC device "dev" is "/osc/dev/x" to
    // a script. The device is rebuilt for each case, so channels have to be added inside the case.
    Channel *addChannel(const std::string &path, const CFValue &value)
    {
        auto *channel = new Channel(path, m_device.get(), value);
        m_device->addChannel(channel);
        return channel;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PythonQt::init(PythonQt::IgnoreSiteModule | PythonQt::RedirectStdOut);
        QVERIFY(PythonQt::self());
        // ChannelValue objects reach scripts as return values, so the interpreter has to know the
        // class before the first script calls a method on one.
        PythonQt::self()->registerClass(&ChannelValue::staticMetaObject);
        m_main = PythonQt::self()->getMainModule();
        m_definition = std::make_unique<FixtureDefinition>();
        m_definition->setWidth(1);
        m_definition->setHeight(1);
        // One project for every case: each adds its own nodes and takes them away.
        m_document = std::make_unique<Document>();
        // init() passes no document to the ScriptableObject, yet the cases compare its answers
        // with this one, so it has to be installed before any script runs.
        CFInstallable<Document>::install(m_document.get());
    }

    void cleanupTestCase()
    {
        // The pointer holds a reference to a Python object and must let go of it while the
        // interpreter still exists. In the same way the document is uninstalled before it is
        // destroyed, so the installed pointer never refers to a dead object.
        m_main = PythonQtObjectPtr();
        PythonQt::cleanup();
        CFInstallable<Document>::install(nullptr);
        m_document.reset();
    }

    void init()
    {
        m_log = std::make_unique<QTextEdit>();
        m_device = std::make_unique<TestDevice>("dev", ControlDeviceOsc);
        QVERIFY(m_device->open());
        QVERIFY(m_device->start());
        m_kor = std::make_unique<ScriptableObject>(nullptr, m_log.get());
        // Rebinds the global name "kor" to this case's object. Scripts in the case then write to
        // the new log pane and not to one from an earlier case.
        PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), m_kor.get());

        m_group = m_document->controlNodeRegistry()->root()->addChildNode("t", "T");
        m_watcher = std::make_unique<NodeWatcher>();
        // All six direct children that take values share one watcher, while "/t/inner/leaf" is not
        // watched. The ranges matter to nodeValues_data(): 7 is outside this node's 0 to 5, and 0
        // to 10 on the next node makes clamping easy to read.
        m_watcher->watch(m_group->addMappableChildNode("int", "I", CFValue(0, 0, 5), false));
        m_watcher->watch(m_group->addMappableChildNode("int10", "I", CFValue(0, 0, 10), false));
        m_watcher->watch(m_group->addMappableChildNode("bool", "B", CFValue(false), false));
        m_watcher->watch(m_group->addMappableChildNode("double", "D", CFValue(0.0, 0.0, 1.0), false));
        m_watcher->watch(m_group->addMappableChildNode("text", "S", CFValue(std::string("a")), false));
        // The only node created with true as the last argument. triggerControlNode() works on this
        // one and does nothing on "/t/bool", which is otherwise the same.
        m_watcher->watch(m_group->addMappableChildNode("go", "G", CFValue(false), true));
        m_group->addChildNode("inner", "N")->addMappableChildNode("leaf", "L", CFValue(0.0, 0.0, 1.0), false);
    }

    void cleanup()
    {
        // The order follows who points at whom. The scripting object goes first because it was
        // given the log pane's raw pointer, and the pane goes last. The watcher goes before the
        // nodes it watches.
        m_kor.reset();
        m_watcher.reset();
        m_device.reset();
        // The document is shared by all cases, so a group left behind would meet a second "/t" in
        // the next init().
        m_document->controlNodeRegistry()->root()->removeChildNode(m_group);
        m_group = nullptr;
        m_log.reset();
    }

    // Quads and fixtures are inserted alternately so that each index must count within its own
    // kind. In the order q1, f1, q2, f2, q3, surface 1 is q2 and fixture 1 is f2; an index into
    // the mixed list would give f1 for both.
    void projectLists()
    {
        insertSurface(*m_document, new Quad, QStringLiteral("q1"));
        insertSurface(*m_document, new Fixture(m_definition.get(), 0, 0, 0, 1), QStringLiteral("f1"));
        insertSurface(*m_document, new Quad, QStringLiteral("q2"));
        insertSurface(*m_document, new Fixture(m_definition.get(), 0, 0, 0, 5), QStringLiteral("f2"));
        insertSurface(*m_document, new Quad, QStringLiteral("q3"));
        QCOMPARE(eval("repr([kor.getSurfaceCount(), kor.getFixtureCount()])"), QStringLiteral("[3, 2]"));
        // Indexes below zero and one past the end both give an empty name. In particular, -1 does
        // not mean the last item as it would in a Python list.
        QCOMPARE(eval("repr([kor.getSurfaceName(1), kor.getSurfaceName(-1), kor.getSurfaceName(3)])"),
            QStringLiteral("['q2', '', '']"));
        QCOMPARE(eval("repr([kor.getFixtureName(1), kor.getFixtureName(2)])"), QStringLiteral("['f2', '']"));
        // The number of media is not fixed by the test, so the expected values come from the
        // model. An index equal to the count is the first one out of range, and it works for an
        // empty model too.
        const int media = m_document->mediaModel()->rowCount(QModelIndex());
        QCOMPARE(eval("kor.getMediaCount()").toInt(), media);
        QCOMPARE(eval(QStringLiteral("kor.getMediaName(%1)").arg(media)), QString());
        if (media > 0) {
            QCOMPARE(eval("kor.getMediaName(0)"),
                m_document->mediaModel()->index(0, 0).data(Qt::DisplayRole).toString());
        }
        const QAbstractItemModel *models = m_document->mesh3DFiles();
        const int modelCount = models->rowCount(QModelIndex());
        QCOMPARE(eval("kor.get3dModelCount()").toInt(), modelCount);
        QCOMPARE(eval(QStringLiteral("kor.get3dModelName(%1)").arg(modelCount)), QString());
        if (modelCount > 0)
            QCOMPARE(eval("kor.get3dModelName(0)"), models->index(0, 0).data(Qt::DisplayRole).toString());
        // The out-of-range lookups above must stay silent, unlike the failed channel lookups in
        // channelInspection().
        QCOMPARE(m_log->toPlainText(), QString());
    }

    void nodeLists()
    {
        // With True the list holds only nodes that take values, so the groups "/t" and "/t/inner"
        // drop out and the leaf stays. With False the groups are listed too.
        run("all = kor.getAllControlNodes(True)\nevery = kor.getAllControlNodes(False)\n");
        QCOMPARE(eval("repr(['/t' in all, '/t/inner' in all, '/t/inner/leaf' in all, '/t' in every])"),
            QStringLiteral("[False, False, True, True]"));
        QCOMPARE(eval("repr(kor.getChildControlNodes('/t/inner', False))"), QStringLiteral("['/t/inner/leaf']"));
        // Only direct children are listed, in the order init() added them. "/t/inner" is missing
        // because it is a plain group, and its leaf is missing because it lies one level deeper.
        QCOMPARE(eval("repr(kor.getChildControlNodes('/t', True))"),
            QStringLiteral("['/t/int', '/t/int10', '/t/bool', '/t/double', '/t/text', '/t/go']"));
        QCOMPARE(eval("repr(kor.getDescendantControlNodes('/t/inner', False))"), QStringLiteral("['/t/inner/leaf']"));
        // The trailing slash changes the answer: with it the node itself heads the list, without
        // it only the nodes below are returned.
        QCOMPARE(eval("repr(kor.getDescendantControlNodes('/t/inner/', False))"),
            QStringLiteral("['/t/inner', '/t/inner/leaf']"));
        QCOMPARE(eval("repr(kor.getChildControlNodes('/nowhere', False))"), QStringLiteral("[]"));
        QCOMPARE(m_log->toPlainText(), QString());
    }

    // A call that is turned down shows up as an empty list, since nothing reaches the watcher. The
    // log must stay empty for every row, so a script gets no message when a node is missing or a
    // value does not fit.
    void nodeValues_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("delivered");
        QTest::newRow("int outside the range") << "kor.setControlNodeValue('/t/int', 7)" << QStringList();
        QTest::newRow("int inside the range") << "kor.setControlNodeValue('/t/int', 3)" << QStringList{"int 3"};
        // In Python True is also an int, so bool has to be tested before int. The value arrives as
        // a bool even though the node holds an int.
        QTest::newRow("True on an int node is a bool") << "kor.setControlNodeValue('/t/int', True)"
                                                       << QStringList{"bool 1"};
        QTest::newRow("int on a bool node") << "kor.setControlNodeValue('/t/bool', 7)" << QStringList{"bool 1"};
        QTest::newRow("0 on a bool node") << "kor.setControlNodeValue('/t/bool', 0)" << QStringList{"bool 0"};
        // Together with the next row this pins down a small tolerance at the edge: 1.0000005 is
        // accepted and delivered unchanged, while 1.1 is dropped.
        QTest::newRow("double just past the range") << "kor.setControlNodeValue('/t/double', 1.0000005)"
                                                    << QStringList{"double 1.0000005"};
        QTest::newRow("double outside the range") << "kor.setControlNodeValue('/t/double', 1.1)" << QStringList();
        QTest::newRow("NaN") << "kor.setControlNodeValue('/t/double', float('nan'))" << QStringList();
        QTest::newRow("text") << "kor.setControlNodeValue('/t/text', 'é')" << QStringList{"string é"};
        // A normalised position is clamped first, 2.0 to 1.0, and so gives the maximum of 10.
        // Plain values outside the range are dropped instead.
        QTest::newRow("normalised 2.0 is clamped") << "kor.setControlNodeNormalizedValue('/t/int10', 2.0)"
                                                   << QStringList{"int 10"};
        QTest::newRow("normalised NaN") << "kor.setControlNodeNormalizedValue('/t/int10', float('nan'))"
                                        << QStringList();
        QTest::newRow("normalised on a text node") << "kor.setControlNodeNormalizedValue('/t/text', 0.5)"
                                                   << QStringList();
        QTest::newRow("trigger") << "kor.triggerControlNode('/t/go')" << QStringList{"bool 1"};
        QTest::newRow("trigger on a plain node") << "kor.triggerControlNode('/t/bool')" << QStringList();
        QTest::newRow("no such node") << "kor.setControlNodeValue('/t/none', 1)" << QStringList();
        QTest::newRow("not mappable") << "kor.setControlNodeValue('/t/inner', 1)" << QStringList();
    }

    void nodeValues()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, delivered);
        run(call);
        // init() makes a new watcher before each row, so the list holds what this one call
        // delivered and nothing else.
        QCOMPARE(m_watcher->delivered, delivered);
        QCOMPARE(m_log->toPlainText(), QString());
    }

    void channelValues_data()
    {
        QTest::addColumn<CFValue>("initial");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("log");
        const QString u = QStringLiteral("'/osc/dev/x'");
        // Channels do not clamp the position as nodes do: 2.0 on 0 to 10 gives 20.
        QTest::newRow("normalised 2.0 on 0..10") << CFValue(5, 0, 10)
                                                  << "kor.setChannelNormalizedValue(u, 2.0)" << "20" << "";
        // 0.25 of 3 is 0.75, which rounds up to 1.
        QTest::newRow("normalised 0.25 on 0..3") << CFValue(0, 0, 3) << "kor.setChannelNormalizedValue(u, 0.25)"
                                                  << "1" << "";
        QTest::newRow("normalised 0 on a bool") << CFValue(true) << "kor.setChannelNormalizedValue(u, 0)"
                                                 << "false" << "";
        QTest::newRow("normalised 0.3 on a bool") << CFValue(false) << "kor.setChannelNormalizedValue(u, 0.3)"
                                                   << "true" << "";
        QTest::newRow("normalised 1e300 saturates") << CFValue(5, 0, 10)
                                                     << "kor.setChannelNormalizedValue(u, 1e300)" << "2147483647" << "";
        QTest::newRow("normalised NaN") << CFValue(5, 0, 10) << "kor.setChannelNormalizedValue(u, float('nan'))"
                                         << "5" << "";
        // Text has no position, so the channel keeps "t". Unlike the same call on a node, this one
        // reports an error with the channel's URL.
        QTest::newRow("normalised on a text") << CFValue(std::string("t")) << "kor.setChannelNormalizedValue(u, 1)"
                                               << "t"
                                               << "Error in setChannelNormalizedValue: Channel is not normalizable:/osc/dev/x";
        // 70 is outside the channel's 0 to 10 but still arrives as 70, with no clamping and no
        // message.
        QTest::newRow("value keeps the channel's range")
            << CFValue(5, 0, 10) << "kor.setChannelValue(u, kor.intValue(70, 0, 100))" << "70" << "";
        QTest::newRow("None sets nothing") << CFValue(5, 0, 10) << "kor.setChannelValue(u, None)" << "5" << "";
        // The channel "x" exists in this row too; its unchanged 5 shows that a wrong URL did not
        // reach another channel.
        QTest::newRow("missing channel") << CFValue(5, 0, 10) << "kor.setChannelValue('/nope/x', kor.intValue(1, 0, 2))"
                                          << "5" << "Error in setChannelValue: Channel does not exist:/nope/x";
        QTest::newRow("missing channel, normalised")
            << CFValue(5, 0, 10) << "kor.setChannelNormalizedValue('/nope/x', 1)" << "5"
            << "Error in setChannelNormalizedValue: Channel does not exist:/nope/x";
    }

    void channelValues()
    {
        QFETCH(CFValue, initial);
        QFETCH(QString, call);
        QFETCH(QString, text);
        QFETCH(QString, log);
        Channel *channel = addChannel("x", initial);
        // Defines the Python name u that the calls in the table use.
        run(QStringLiteral("u = '/osc/dev/x'\n") + call);
        ChannelValue value;
        // Wrapping the channel's value gives the same text form for every type, so one text column
        // can serve ints, bools and strings.
        value.setValue(channel->value());
        QCOMPARE(value.toString(), text);
        QCOMPARE(m_log->toPlainText(), log);
    }

    void channelInspection()
    {
        addChannel("x", CFValue(0.25, 0.0, 1.0));
        addChannel("y", CFValue(3, 0, 10));
        // The URL reads as controller type, device name and channel path. For "/osc/dev/x" that is
        // "osc", "dev" and "x", and the device's own URL is the part before the channel.
        QCOMPARE(eval("repr([kor.getChannelDeviceUrl('/osc/dev/x'), kor.getChannelDeviceName('/osc/dev/x'),"
                      " kor.getChannelControllerType('/osc/dev/x')])"),
            QStringLiteral("['/osc/dev', 'dev', 'osc']"));
        // Two calls give the same object, holding the second value.
        run("a = kor.getChannelValue('/osc/dev/x')\nb = kor.getChannelValue('/osc/dev/y')\n");
        // Since a and b are one object, a now shows y's 3 on 0 to 10, which is 0.3, and x's value
        // is gone from it. A script that needs both has to take the text or number out before the
        // second call.
        QCOMPARE(eval("repr([a is b, a.toString(), a.getNormalizedValue()])"), QStringLiteral("[True, '3', 0.3]"));
        QCOMPARE(m_log->toPlainText(), QString());

        // Failed lookups still return something usable: an invalid ChannelValue rather than None,
        // and empty strings from the others. "/osc/dev/" ends at the slash and names no channel,
        // so it is refused as a channel URL.
        run("c = kor.getChannelValue('/nope/x')\nd = kor.getChannelDeviceUrl('/osc/dev/')\n"
            "e = kor.getChannelDeviceName('/nope/y')\nf = kor.getChannelControllerType('/nope/z')\n");
        QCOMPARE(eval("repr([c.getValueType(), c.toString(), d, e, f])"),
            QStringLiteral("['', 'INVALID VALUE', '', '', '']"));
        QCOMPARE(m_log->toPlainText(),
            QStringLiteral("Error in getChannelValue: Channel does not exist:/nope/x\n"
                           "Error in getChannelDeviceUrl: Invalid channel URL: /osc/dev/\n"
                           "Error in getChannelDeviceName: Invalid channel URL: /nope/y\n"
                           "Error in getChannelControllerType: Invalid channel URL: /nope/z"));
    }

    void channelEventsReachTheScript()
    {
        // The handler is connected before the script sets a channel itself, and that channel must
        // not turn up in the list. Only the value coming in from the device does.
        run("heard = []\nkor.connect('onChannelEvent(QString)', lambda url: heard.append(url))\n"
            "kor.setChannelNormalizedValue('/osc/dev/real/set', 0.5)\n");
        m_device->queueValue("real/é", CFValue(0.5, 0.0, 1.0));
        // Queuing only stores the value; it reaches the script when the registry triggers its
        // devices. The accented path also checks that text passes into Python unharmed.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        QCOMPARE(eval("repr(heard)"), QStringLiteral("['/osc/dev/real/é']"));
    }

    void logPaneIsBounded()
    {
        // The first message leaves the pane one character short of the limit. The empty second one
        // adds only its line break, which makes the length exactly kLogLimit: still allowed.
        run(QStringLiteral("kor.log('a' * %1)\nkor.log('')\n").arg(ScriptableObject::kLogLimit - 1));
        QCOMPARE(m_log->toPlainText().size(), ScriptableObject::kLogLimit);
        // With the pane at its limit, the next message empties it and is itself not shown. Logging
        // then goes on normally, so "c" stands alone and not below "b".
        run("kor.log('b')");
        QCOMPARE(m_log->toPlainText(), QString());
        run("kor.log('c')");
        QCOMPARE(m_log->toPlainText(), QStringLiteral("c"));
    }

    void keptObjectsOutliveTheirScript()
    {
        addChannel("x", CFValue(0.25, 0.0, 1.0));
        run("kept = kor\nvalue = kor.getChannelValue('/osc/dev/x')\n");
        // Python still holds both names after the C++ object is gone. Calls through them must give
        // None instead of reaching freed memory, and the channel value ends together with the
        // scripting object that handed it out.
        m_kor.reset();
        QCOMPARE(eval("repr([kept.getSurfaceCount(), value.toString(), kept.setChannelValue('/osc/dev/x', value)])"),
            QStringLiteral("[None, None, None]"));
    }
};

KORVALITE_TEST_MAIN(TestScriptableObject)
#include "tst_scriptableobject.moc"
