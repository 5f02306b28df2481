// The fixture pass of the position scene, run by the hidden fixture render
// view: the document's fixtures drawn over their visuals into the DMX
// transmitter's channel image (Mesa under Xvfb) and read back, with the
// transmitter on an Art-Net interface on loopback as the program has it.
#include "core/applicationservices.h"
#include "core/installable.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/dmxtransmitter.h"
#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturerenderer.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/fixtureprograms.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>

namespace {


// What the program object offers the views: here only the transmitter.
class TransmitterServices : public ApplicationServices
{
public:
    QSet<QString> mediaExtensions() const override { return {}; }
    void beforeSceneRendering() override {}
    void onPresetRequest(QObject *, std::function<void()>) override {}
    DMXTransmitter *dmxTransmitterIfActive() const override { return transmitter; }
    DMXTransmitter *transmitter = nullptr;
};

QPolygonF unitSquare()
{
    return QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
}

QString hex(const QVector<int> &bytes)
{
    QStringList texts;
    for (int value : bytes)
        texts << QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    return texts.join(QLatin1Char(' '));
}

} // namespace

class TestFixturePass : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_picture;
    std::unique_ptr<FixtureProgramsScope> m_programs;
    std::unique_ptr<DMXTransmitter> m_transmitter;
    TransmitterServices m_services;
    OpenGL2BitmapToTextureHandler m_uploads;


    // Everything the main window has around its fixture render view.
    struct Stage {
        FixtureDefinition definition; // a 2 x 1 RGB strip
        Document document;
        GraphicsScene scene;
        std::unique_ptr<GraphicsView> view;
        Fixture *fixture = nullptr;
        KVVisual *visual = nullptr;
        int fixtureRow = -1;

        explicit Stage(const QString &picture)
        {
            definition.setWidth(2);
            scene.setDocument(&document);
            scene.setStageRect(0, 0, 800, 600);
            visual = document.mediaModel()->importVisual(picture);
            // A quad over the same picture, on top of the fixture.
            auto *quad = new Quad(QStringLiteral("Quad"));
            quad->setVisualId(visual ? visual->id() : 0);
            fixture = new Fixture(&definition, 0, 1, 1, 1);
            fixture->setVisualId(visual ? visual->id() : 0);
            fixtureRow = insertSurface(document, fixture, QStringLiteral("Strip"));
            insertSurface(document, quad, QString(), 0);
            fixtureRow = document.surfaceRow(fixture);
            document._setUvs(fixtureRow, unitSquare());

            auto *gl = new GLWidget(GLWidget::offscreenFormat(), nullptr, nullptr);
            view = std::make_unique<GraphicsView>(&scene, nullptr);
            view->setObjectName(QStringLiteral("FixtureRenderView"));
            view->setViewport(gl);
            view->setFixtureRenderView(true);
            gl->makeCurrent();
            gl->initializeGL();
            view->hide();
        }
        ~Stage()
        {
            view.reset();
            scene.setDocument(nullptr);
        }
    };

    // One stage for the whole run, as the program keeps one fixture render
    // view: the transmitter's channel image and the fixture programs belong
    // to its context.
    std::unique_ptr<Stage> m_stage;

    // The picture is read in the background and uploaded by the frame
    // tick's trigger, with the view's context current, as the main window does.
    static bool ready(Stage &stage)
    {
        return stage.visual && QTest::qWaitFor([&] {
            static_cast<QGLWidget *>(stage.view->viewport())->makeCurrent();
            stage.scene.triggerVisuals(boost::posix_time::microsec_clock::universal_time());
            return stage.visual->hasFrame();
        }, 5000);
    }

    QVector<int> channels(int row, int count)
    {
        QVector<int> bytes;
        for (int channel = 0; channel < count; ++channel)
            bytes << m_transmitter->channelValue(row, channel);
        return bytes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Two columns, (200, 100, 50) and (10, 20, 30); square, so that the
        // unit square of UVs covers the picture.
        QImage picture(2, 2, QImage::Format_RGB32);
        for (int y = 0; y < 2; ++y) {
            picture.setPixel(0, y, qRgb(200, 100, 50));
            picture.setPixel(1, y, qRgb(10, 20, 30));
        }
        m_picture = m_dir.filePath(QStringLiteral("columns.png"));
        QVERIFY(picture.save(m_picture));

        listOnlyLoopbackArtNet();
        QVERIFY(ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName));
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackArtNetName));

        m_programs = std::make_unique<FixtureProgramsScope>();

        m_transmitter = std::make_unique<DMXTransmitter>(nullptr);
        QVERIFY(m_transmitter->isActive());
        m_services.transmitter = m_transmitter.get();
        CFInstallable<ApplicationServices>::install(&m_services);
        CFInstallable<FixtureRenderer>::install(m_transmitter.get());
        CFInstallable<BitmapToTextureHandler>::install(&m_uploads);
        m_stage = std::make_unique<Stage>(m_picture);
        QVERIFY(ready(*m_stage));
    }

    void cleanupTestCase()
    {
        m_stage.reset();
        CFInstallable<BitmapToTextureHandler>::install(nullptr);
        CFInstallable<FixtureRenderer>::install(nullptr);
        CFInstallable<ApplicationServices>::install(nullptr);
        m_transmitter->stopOutput();
        m_transmitter.reset();
        m_programs.reset();
    }

    // The fixture at its place: channel 1 of universe 17, shown, not selected.
    void init()
    {
        m_services.transmitter = m_transmitter.get();
        Stage &stage = *m_stage;
        stage.document.selectionModel()->clearSelection();
        stage.document._setVisible(stage.fixtureRow, true);
        stage.fixture->setSubnet(1);
        stage.fixture->setUniverse(1);
        stage.fixture->setStartChannel(1);
    }

    // The strip samples the picture's two columns into channels 1 to 6 of
    // universe 17 (subnet 1, universe 1); the quad on top does not reach
    // the channel image.
    void aFixtureReachesItsUniverse()
    {
        Stage &stage = *m_stage;
        stage.view->drawFixtures();
        QCOMPARE(hex(channels(17, 8)), QStringLiteral("C8 64 32 0A 14 1E 00 00"));
        QCOMPARE(hex(channels(0, 4)), QStringLiteral("00 00 00 00"));
        QCOMPARE(m_transmitter->rowState(17), 1);
        QCOMPARE(m_transmitter->rowState(0), 0);
    }

    void whatIsDrawn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("selected lights full") << "select" << "FF FF FF FF FF FF 00";
        QTest::newRow("hidden is not drawn") << "hide" << "00 00 00 00 00 00 00";
        QTest::newRow("moved to channel 4") << "channel 4" << "00 00 00 C8 64 32 0A";
    }

    void whatIsDrawn()
    {
        QFETCH(QString, change);
        QFETCH(QString, bytes);
        Stage &stage = *m_stage;
        if (change == QLatin1String("select"))
            stage.document.selectionModel()->select(
                stage.document.index(stage.fixtureRow, 0), QItemSelectionModel::ClearAndSelect);
        else if (change == QLatin1String("hide"))
            stage.document._setVisible(stage.fixtureRow, false);
        else
            stage.document.setArtNetChannel(stage.fixtureRow, 4);
        stage.view->drawFixtures();
        QCOMPARE(hex(channels(17, 7)), bytes);
    }

    // The Art-Net address, the definition and its selected element change
    // what the fixture pass draws: the scene repaints.
    void fixtureChangesRepaintTheScene()
    {
        Stage &stage = *m_stage;
        QCoreApplication::processEvents();
        QSignalSpy changed(&stage.scene, &QGraphicsScene::changed);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        stage.document.setArtNetSubnet(stage.fixtureRow, 3);
        QVERIFY(changed.wait(1000));
        changed.clear();
        Q_EMIT stage.document.selectedElementChanged();
        QVERIFY(changed.wait(1000));
        changed.clear();
        Q_EMIT stage.document.fixtureChanged(stage.fixtureRow);
        QVERIFY(changed.wait(1000));
    }

    // Without an active transmitter the view draws and sends nothing; once
    // the fixtures are gone, universes drawn before go on blank. Last: it
    // removes the fixture.
    void nothingWithoutTransmitterOrFixtures()
    {
        Stage &stage = *m_stage;
        stage.view->drawFixtures();
        QCOMPARE(m_transmitter->rowState(17), 1);

        m_services.transmitter = nullptr;
        stage.document.setArtNetUniverse(stage.fixtureRow, 2);
        stage.view->drawFixtures();
        // Not drawn again: the old bytes and state stay.
        QCOMPARE(hex(channels(17, 3)), QStringLiteral("C8 64 32"));
        QCOMPARE(m_transmitter->rowState(17), 1);
        QCOMPARE(m_transmitter->rowState(18), 0);

        m_services.transmitter = m_transmitter.get();
        stage.document.beginSurfaceRemoval(stage.fixtureRow);
        stage.document._removeSurface(stage.fixtureRow, true);
        stage.document.endSurfaceRemoval();
        QCOMPARE(stage.document.fixturesProxy()->rowCount(), 0);
        stage.view->drawFixtures();
        // The universe the fixture left goes out blank once, then idles.
        QCOMPARE(hex(channels(17, 3)), QStringLiteral("00 00 00"));
        QCOMPARE(m_transmitter->rowState(17), 0);
        QCOMPARE(m_transmitter->rowState(18), 0);
    }
};

KORVALITE_TEST_MAIN(TestFixturePass)
#include "tst_fixturepass.moc"
