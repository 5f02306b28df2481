#include "control/controllers/surfacecontroller.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/controlevents.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

// Who wrote a surface's value travels with the document's change notice: a
// value a mapped control brings names the surface node it reached (whose
// answer then leaves the node's other coordinate alone), a value typed in
// the inspector names no node, and the surface's node shows it.

namespace {

// Counts what a node reports to its mappings (the feedback to controls).
class FeedbackCounter : public CFFeedbackObserver<MappableControlNode>
{
public:
    explicit FeedbackCounter(MappableControlNode *node)
    {
        node->CFFeedbackProducer<MappableControlNode>::addObserver(this,
            [this](const MappableControlNode &, const CFValue &) { ++count; });
    }
    int count = 0;
};

} // namespace

class TestChangeWriters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_device = std::make_unique<TestDevice>("writers", 3, 0);
        QVERIFY(m_device->open());
        QVERIFY(m_device->start());
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1600, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->surfaceWidget();
        QVERIFY(m_panel);
    }

    void cleanupTestCase()
    {
        m_window->document()->mappingTable()->clear();
        m_window.reset();
        m_device->close();
        m_device.reset();
    }

    void init()
    {
        Document *document = m_window->document();
        document->mappingTable()->clear();
        document->selectionModel()->clearSelection();
        while (document->rowCount() > 0) {
            document->selectionModel()->select(document->index(0), QItemSelectionModel::ClearAndSelect);
            QVERIFY(document->removeSelectedSurfaces());
        }
        document->undoStack()->clear();
    }

    void controlValueNamesItsNode_data()
    {
        QTest::addColumn<QString>("nodeName");
        // The field of the change notice the value brings.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("untold");
        QTest::newRow("opacity") << "opacity" << int(SurfaceField::Opacity) << "real/opacity" << QString();
        QTest::newRow("x") << "x" << int(SurfaceField::X) << "real/x" << "y";
        // A position's notice is X, whichever coordinate moved.
        QTest::newRow("y") << "y" << int(SurfaceField::X) << "real/y" << "x";
        QTest::newRow("rotation") << "rot" << int(SurfaceField::Rot) << "real/rot" << QString();
        QTest::newRow("red") << "red" << int(SurfaceField::Red) << "real/red" << QString();
        // The input scene writes the input corners back for the node.
        QTest::newRow("uv x") << "uvX" << int(SurfaceField::UvX) << "real/uvX" << "uvY";
        QTest::newRow("uv y") << "uvY" << int(SurfaceField::UvX) << "real/uvY" << "uvX";
    }
    void controlValueNamesItsNode()
    {
        QFETCH(QString, nodeName);
        QFETCH(int, field);
        QFETCH(QString, channel);
        QFETCH(QString, untold);
        Document *document = m_window->document();
        addQuad();
        MappableControlNode *node = nodeOf(nodeName);
        QVERIFY(node);
        Channel *input = m_device->channel(channel.toStdString());
        QVERIFY(input);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*input);
        document->mappingTable()->setMapping(node, settings);
        std::unique_ptr<FeedbackCounter> other;
        if (!untold.isEmpty())
            other = std::make_unique<FeedbackCounter>(nodeOf(untold));
        SurfaceChangeSpy changes(document, SurfaceField(field));

        const Surface *surface = document->surfaceAt(0);
        const auto values = [surface] {
            return QVariantList{surface->position(), surface->positionUv(), surface->rotation(),
                surface->modulationColor()};
        };
        const QVariantList before = values();
        m_device->queueValue(channel.toStdString(), CFValue(0.8, 0.0, 1.0));
        // Each control tick of the program applies what came in.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        document->mappingTable()->applyPendingValues();
        QTRY_VERIFY(values() != before);

        QVERIFY(!changes.isEmpty());
        for (const void *sender : changes.senders())
            QCOMPARE(sender, static_cast<const void *>(node));
        if (other)
            QCOMPARE(other->count, 0);
        QCOMPARE(document->undoStack()->count(), 0);
    }

    // The input rotation typed in the inspector: one step whose notice names
    // no node, and the surface's "uvRot" node shows the typed angle, then
    // the angle before on undo and the typed one again on redo.
    void typedValueNamesNoNode()
    {
        Document *document = m_window->document();
        addQuad();
        select(0);
        MappableControlNode *node = nodeOf(QStringLiteral("uvRot"));
        QVERIFY(node);
        const double before = document->surfaceAt(0)->rotationUv();
        SurfaceChangeSpy changes(document, SurfaceField::UvRot);
        typeIntoSpinBox(m_panel->rotation, QStringLiteral("30"));
        QCOMPARE(document->surfaceAt(0)->rotationUv(), 30.0);
        QCOMPARE(document->undoStack()->count(), 1);
        QVERIFY(!changes.isEmpty());
        for (const void *sender : changes.senders())
            QCOMPARE(sender, nullptr);
        QVERIFY(std::abs(node->currentValue().doubleValue - 30.0) < 1e-9);

        document->undoStack()->undo();
        QVERIFY(std::abs(node->currentValue().doubleValue - before) < 1e-9);
        document->undoStack()->redo();
        QVERIFY(std::abs(node->currentValue().doubleValue - 30.0) < 1e-9);
        for (const void *sender : changes.senders())
            QCOMPARE(sender, nullptr);
    }

private:
    void addQuad()
    {
        Document *document = m_window->document();
        auto *quad = new Quad(QString());
        quad->setPositions(QPolygonF({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)}));
        quad->setPosition(quad->center(false));
        insertSurface(*document, quad, QStringLiteral("Surface 1"));
        document->undoStack()->clear();
    }

    void select(int row)
    {
        Document *document = m_window->document();
        document->selectionModel()->select(document->index(row), QItemSelectionModel::ClearAndSelect);
        document->undoStack()->clear();
    }

    MappableControlNode *nodeOf(const QString &name) const
    {
        ControlNode *surface = m_window->document()->surfaceController()->surfaceNode(QStringLiteral("Surface 1"));
        return surface ? surface->findMappableNode(name.toStdString()) : nullptr;
    }

    std::unique_ptr<TestDevice> m_device;
    std::unique_ptr<MainWindow> m_window;
    SurfaceWidget *m_panel = nullptr;
};

KORVALITE_TEST_MAIN(TestChangeWriters)
#include "tst_changewriters.moc"
