// The DMX transmitter on a real GL context (Mesa under Xvfb): fixtures drawn
// through Fixture::render into the channel image, read back, and sent as
// ArtDmx by an Art-Net interface on loopback (127.0.0.5/24, broadcasting to
// 127.0.0.255, where a peer listens).
#include "dmx/dmxtransmitter.h"

#include "core/installable.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturerenderer.h"
#include "surfaces/shaders/fixtureshaderprogram.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/fixtureprograms.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtOpenGL/QGLFramebufferObject>
#include <QtTest/QSignalSpy>

#include <GL/gl.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t BroadcastAddress = 0x7f0000ff; // 127.0.0.255

// An RGB definition of width pixels in a row, channels 1 .. 3 x width.
std::unique_ptr<FixtureDefinition> rgbStrip(int width)
{
    // Relies on a new definition being RGB and one row high. Fixture is handed the raw pointer, so
    // the tests declare the definition before the fixtures that use it and it is destroyed after
    // them.
    auto definition = std::make_unique<FixtureDefinition>();
    definition->setWidth(width);
    return definition;
}

QString hex(const QVector<int> &bytes)
{
    // Each byte becomes two upper-case digits, so {200, 10} gives "C8 0A" and a failed comparison
    // can be read channel by channel.
    QStringList texts;
    for (int value : bytes)
        texts << QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    return texts.join(QLatin1Char(' '));
}

// One fixture of a pass: drawn over its own image, highlighted or not, with
// the brightness the scene hands on.
struct Drawn {
    // Owns neither the fixture nor the texture. {&fixture, image} is enough for a plain fixture,
    // as the highlight then stays off and the brightness 1.
    Fixture *fixture = nullptr;
    GLuint image = 0;
    bool highlight = false;
    double brightness = 1.0;
};

// A picture of width x height texels of random bytes (the same for a seed),
// as a 2D or a rectangle texture with nearest filtering, clamped; its RGB
// bytes row by row from texture row 0 in *rgb.
GLuint makeNoiseTexture(int width, int height, bool rectangle, unsigned seed, std::vector<quint8> *rgb)
{
    rgb->resize(std::size_t(width * height * 3));
    // The standard fixes the numbers this engine yields for a seed, so the picture is the same
    // everywhere. The top byte of each 32-bit number is used directly, since the library's
    // distributions are not fixed in that way.
    std::mt19937 random(seed);
    for (quint8 &byte : *rgb)
        byte = quint8(random() >> 24);
    const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    const GLuint name = makeRgbTexture(target, width, height, rgb->data());
    // Leaves nothing bound, so a later draw samples only what it binds itself.
    glBindTexture(target, 0);
    return name;
}

// The mean colour (0..1) of cell (column, row) of a grid of columns x rows
// cells (row 0 at the top) laid over the area (u0, v0)-(u1, v1) of a picture,
// from samples x samples nearest texels at the centres of an even grid inside
// the cell. False when a sample falls so near a texel edge that the texel it
// reads is a matter of rounding.
bool referenceAverage(const std::vector<quint8> &rgb, int width, int height, const QRectF &area, int columns,
    int rows, int column, int row, int samples, double mean[3])
{
    // Returning false leaves partial sums here, so the caller must use the result only after true.
    mean[0] = mean[1] = mean[2] = 0;
    for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
            // Samples sit at the centres of their sub-cells. In column 0 of 5 with 8 samples, the
            // first lies at (0 + 0.0625) / 5 = 0.0125 of the area's width.
            const double s = (column + (i + 0.5) / samples) / columns;
            // Grid rows count from the top but texture rows from the bottom, hence the reversal:
            // row 0 of 3 covers t from 2/3 to 1.
            const double t = ((rows - row - 1) + (j + 0.5) / samples) / rows;
            // Continues the example: over an area from 0.125 with width 0.75, on 37 texels, x =
            // (0.125 + 0.0125 * 0.75) * 37 = 4.97, which is texel 4.
            const double x = (area.left() + s * area.width()) * width;
            const double y = (area.top() + t * area.height()) * height;
            // Within a thousandth of a texel of an edge the GPU's rounding could pick the
            // neighbour, and the reference would then be a guess.
            if (std::abs(x - std::round(x)) < 1e-3 || std::abs(y - std::round(y)) < 1e-3)
                return false;
            // Truncation serves as rounding down because the coordinates are not negative. Texels
            // are packed three bytes each with no row padding.
            const quint8 *texel = &rgb[std::size_t((int(y) * width + int(x)) * 3)];
            for (int c = 0; c < 3; ++c)
                mean[c] += texel[c] / 255.0;
        }
    }
    for (int c = 0; c < 3; ++c)
        mean[c] /= samples * samples;
    return true;
}

void setOutput(const QString &device, const QString &identifier = QString::fromLatin1(LoopbackArtNetName))
{
    // Only stores the choice. It takes effect when a DMXTransmitter is constructed or
    // updateOutputSettings() runs, so it has to be called before either.
    QSettings settings;
    settings.setValue(QStringLiteral("dmxOutDevice"), device);
    settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), identifier);
}

} // namespace

// One GL context and one set of shader programs serve all tests, while each test and each data row
// gets a new transmitter. A test therefore starts with an output running, no read-back done and
// all channels reading 0.
class TestDmxTransmitter : public QObject
{
    Q_OBJECT

    std::unique_ptr<GlFixture> m_gl;
    // Needs the context of m_gl, so it is made after it and released before it.
    std::unique_ptr<FixtureProgramsScope> m_registry;
    std::unique_ptr<DMXTransmitter> m_transmitter;

    // Valid only between init() and cleanup(), which make and destroy the transmitter.
    DMXTransmitter &tx() { return *m_transmitter; }

    // The fixture pass as the scene runs it: fixtures in drawing order, each
    // over its image on unit 0 with an identity texture matrix; a highlighted
    // one with texturing off.
    void pass(const QVector<Drawn> &fixtures)
    {
        m_gl->makeCurrent();
        // Without this the channels of an earlier pass would remain, and as the first fixture
        // drawn keeps a channel, they could win over the new ones.
        tx().clearFramebuffer();
        // A failure here leaves pass() only: the calling test is marked as failed but runs on with
        // its next line.
        QVERIFY(tx().beginFixtureRendering());
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        for (const Drawn &drawn : fixtures) {
            // Chosen anew for each fixture, so the image lands on unit 0 whichever unit the
            // previous render left active.
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, drawn.image);
            // The loop doesn't turn texturing on again. A strip drawn after a highlighted one must
            // still show its image, which filteredStripsKeepTheDrawingOrder covers.
            if (drawn.highlight)
                glDisable(GL_TEXTURE_2D);
            drawn.fixture->render(nullptr, false, false, drawn.highlight, false, drawn.brightness);
        }
        tx().endFixtureRendering();
        // Does the read-back that channelValue() and row() depend on. Without a running output
        // nothing is read back and they keep giving 0.
        tx().transmitChanges();
    }

    // Channels count from 0 here but from 1 in a Fixture, so a fixture starting at channel 509 is
    // read from 508.
    QVector<int> row(int universeRow, int from, int count)
    {
        QVector<int> bytes;
        for (int channel = from; channel < from + count; ++channel)
            bytes << tx().channelValue(universeRow, channel);
        return bytes;
    }

    // Bytes the given channel values make when drawn by one RGB strip
    // starting at channel 1 of row 0 (the values padded to whole pixels).
    void writeBytes(const QVector<int> &values)
    {
        QVector<quint8> rgb;
        for (int value : values)
            rgb << quint8(value);
        // A strip draws whole RGB pixels. 512 values get one zero more and become 171 pixels,
        // whose 513th channel is cut off at the end of the row.
        while (rgb.size() % 3)
            rgb << 0;
        auto definition = rgbStrip(rgb.size() / 3);
        Fixture writer(definition.get(), 0, 0, 0, 1);
        const GLuint image = makeRgbRowTexture(rgb.size() / 3, rgb);
        pass({{&writer, image}});
        // The texture can go as soon as the pass is over: the channel values have been drawn and
        // read back by then.
        glDeleteTextures(1, &image);
    }

private Q_SLOTS:
    void initTestCase()
    {
        listOnlyLoopbackArtNet();
        QVERIFY(ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName));
        // Comes before the shader programs, which need a current context to be compiled in.
        m_gl = std::make_unique<GlFixture>(QSize(16, 16));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
        m_registry = std::make_unique<FixtureProgramsScope>();
    }

    void cleanupTestCase()
    {
        // Releasing GL objects needs their context, so it is made current first and destroyed
        // last, after the transmitter and the programs.
        m_gl->makeCurrent();
        m_transmitter.reset();
        m_registry.reset();
        m_gl.reset();
    }

    void init()
    {
        m_gl->makeCurrent();
        // The constructor below picks its output from the settings, so they have to be in place
        // first.
        setOutput(QStringLiteral("ArtNet"));
        m_transmitter = std::make_unique<DMXTransmitter>(nullptr);
        // Fixture::render draws through the installed renderer. With none installed it draws
        // nothing, as the "no transmitter" row shows.
        CFInstallable<FixtureRenderer>::install(m_transmitter.get());
    }

    void cleanup()
    {
        m_gl->makeCurrent();
        // Uninstalled before it is destroyed, so no pointer to a dead transmitter stays behind.
        // Stopping the output gives the interface back, and the next test can again count itself
        // as the only user.
        CFInstallable<FixtureRenderer>::install(nullptr);
        m_transmitter->stopOutput();
        m_transmitter.reset();
    }

    // ---- Drawing and read-back

    void aStripFillsItsUniverseRow()
    {
        auto definition = rgbStrip(2);
        Fixture fixture(definition.get(), 0, 1, 1, 1);
        // The image row is subnet * 16 + universe: subnet 1, universe 1 give row 17.
        QCOMPARE(fixture.artnetUniverse(), 17);
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        QCOMPARE(tx().channelValue(17, 0), 0);
        pass({{&fixture, image}});
        glDeleteTextures(1, &image);
        QCOMPARE(hex(row(17, 0, 8)), QStringLiteral("C8 64 32 0A 14 1E 00 00"));
        // The rest of the row: 6 + 506 = 512 channels.
        QCOMPARE(row(17, 6, 506), QVector<int>(506, 0));
        // Nothing on the rows around it.
        QCOMPARE(row(16, 0, 6), QVector<int>(6, 0));
        QCOMPARE(row(18, 0, 6), QVector<int>(6, 0));
        // State 1 marks a row that a fixture has put values on; it goes back to 0 once the row is
        // blanked.
        QCOMPARE(tx().rowState(17), 1);
    }

    void aStripIsCutAtChannel512()
    {
        auto definition = rgbStrip(2);
        Fixture fixture(definition.get(), 0, 0, 3, 509);
        // The fixture itself still counts all six channels, 509 to 514. The cut is made in the
        // drawing, so only the first four bytes arrive.
        QCOMPARE(fixture.lastChannel(), 514);
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        pass({{&fixture, image}});
        glDeleteTextures(1, &image);
        QCOMPARE(hex(row(3, 508, 4)), QStringLiteral("C8 64 32 0A"));
        // The cut channels do not run on into the next row.
        QCOMPARE(row(4, 0, 4), QVector<int>(4, 0));
    }

    // The scene draws from the last document row to row 0, so the fixture
    // nearest row 0 of the list is drawn last and loses the shared channels.
    void theFixtureDrawnFirstKeepsSharedChannels()
    {
        auto definition = rgbStrip(2);
        Fixture lastInList(definition.get(), 0, 0, 5, 1);  // channels 1-6, drawn first
        Fixture firstInList(definition.get(), 0, 0, 5, 4); // channels 4-9, drawn second
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        // Only the second strip is dimmed, so its bytes can be told from the first one's: its last
        // pixel 10, 20, 30 becomes 5, 10, 15.
        pass({{&lastInList, image}, {&firstInList, image, false, 0.5}});
        // 4-6 keep the first strip's second pixel; 7-9 are the second strip's
        // second pixel at half brightness.
        QCOMPARE(hex(row(5, 0, 10)), QStringLiteral("C8 64 32 0A 14 1E 05 0A 0F 00"));

        // The same strips in the other order: channels 4 to 6 now hold the dimmed first pixel,
        // 100, 50, 25, and the undimmed strip keeps just channels 1 to 3.
        pass({{&firstInList, image, false, 0.5}, {&lastInList, image}});
        QCOMPARE(hex(row(5, 0, 10)), QStringLiteral("C8 64 32 64 32 19 05 0A 0F 00"));
        glDeleteTextures(1, &image);
    }

    void aHighlightedFixtureReadsFullOnEveryChannel()
    {
        auto definition = rgbStrip(2);
        Fixture plain(definition.get(), 0, 0, 2, 1);
        Fixture selected(definition.get(), 0, 0, 2, 4);
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        // The selected strip is drawn second and shares channels 4 to 6 with the plain one.
        // Highlighting is the exception to the rule that the first fixture keeps a channel, so
        // those channels read FF.
        pass({{&plain, image}, {&selected, image, true}});
        glDeleteTextures(1, &image);
        QCOMPARE(hex(row(2, 0, 10)), QStringLiteral("C8 64 32 FF FF FF FF FF FF 00"));
    }

    // A filtered fixture averages each cell over an 8 x 8 grid of samples;
    // an unfiltered one takes the cell's centre. The channels hold the
    // average's components as the pixel type orders them, whichever way the
    // transmitter gets there, over a picture of one random colour per texel
    // with cells several texels wide and a grid of several rows.
    void aCellsChannelsHoldItsAverageColour_data()
    {
        QTest::addColumn<QString>("pixelType");
        QTest::addColumn<bool>("filtering");
        QTest::addColumn<bool>("rectangle");
        QTest::addColumn<bool>("skewed");
        // Twelve rows: three pixel types, filtered or not, with either kind of texture.
        for (const char *type : {"RGB", "RGBW", "L"}) {
            for (bool filtering : {false, true}) {
                for (bool rectangle : {false, true}) {
                    QTest::addRow("%s, oversampling %d, %s texture", type, filtering ? 8 : 1,
                        rectangle ? "rectangle" : "2D")
                        << QString::fromLatin1(type) << filtering << rectangle << false;
                }
            }
        }
        // Over an area in perspective, where only the comparison of the two
        // ways is made.
        for (bool rectangle : {false, true}) {
            QTest::addRow("RGBW, oversampling 8, %s texture, area in perspective", rectangle ? "rectangle" : "2D")
                << QStringLiteral("RGBW") << true << rectangle << true;
        }
    }

    void aCellsChannelsHoldItsAverageColour()
    {
        QFETCH(QString, pixelType);
        QFETCH(bool, filtering);
        QFETCH(bool, rectangle);
        QFETCH(bool, skewed);
        // Sizes that are no multiple of the grid make a cell 0.75 * 37 / 5 = 5.55 texels wide and
        // 0.5 * 23 / 3 = 3.83 high, so cells start at different places within a texel.
        const int pictureWidth = 37;
        const int pictureHeight = 23;
        const int columns = 5;
        const int rows = 3;
        const QRectF area(0.125, 0.25, 0.75, 0.5);

        m_gl->makeCurrent();
        std::vector<quint8> rgb;
        const GLuint picture = makeNoiseTexture(pictureWidth, pictureHeight, rectangle, 11, &rgb);
        FixtureDefinition definition;
        definition.setPixelType(FixtureDefinition::pixelTypeFromName(pixelType));
        definition.setWidth(columns);
        definition.setHeight(rows);
        // Two fixtures of the definition on rows of their own, a third of an
        // RGB strip between them: the averages of several grids at once.
        auto strip = rgbStrip(7);
        // Three neighbouring rows with different grids and start channels, so a value averaged for
        // one fixture but written for another shows up as a wrong byte.
        Fixture first(&definition, 0, 0, 4, 1);
        Fixture between(strip.get(), 0, 0, 5, 1);
        Fixture second(&definition, 0, 0, 6, 3);
        for (Fixture *fixture : {&first, &between, &second}) {
            // Both polygons list their corners in the same turning order. The skewed one is no
            // parallelogram, so its samples are not evenly spaced over the picture.
            if (skewed)
                fixture->setUvs(
                    QPolygonF({QPointF(0.1, 0.2), QPointF(0.93, 0.05), QPointF(0.8, 0.97), QPointF(0.03, 0.7)}));
            else
                fixture->setUvs(QPolygonF({area.topLeft(), area.topRight(), area.bottomRight(), area.bottomLeft()}));
            fixture->setFiltering(filtering);
        }

        // The three drawn inside a fixture pass, as the scene draws them, or
        // each straight into the channel image, averaging its own cells; the
        // bytes of rows 4 to 6 read back.
        const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
        // Draws the same fixtures in one of the two ways and returns the bytes read back. All else
        // is equal between the calls, so a difference can only come from the way the averages are
        // made.
        const auto draw = [&](bool inPass) {
            tx().clearFramebuffer();
            if (inPass)
                tx().beginFixtureRendering();
            else
                tx().framebuffer()->bind();
            glActiveTexture(GL_TEXTURE0);
            // Fixtures carry coordinates from 0 to 1. For a rectangle texture the texture matrix
            // stretches them to 37 x 23 texels.
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            // A rectangle texture is addressed in texels.
            if (rectangle)
                glScalef(float(pictureWidth), float(pictureHeight), 1.0f);
            glMatrixMode(GL_MODELVIEW);
            for (Fixture *fixture : {&first, &between, &second}) {
                glBindTexture(target, picture);
                fixture->render(nullptr, false, rectangle, false, false, 1.0);
            }
            if (inPass)
                tx().endFixtureRendering();
            else
                tx().framebuffer()->release();
            tx().transmitChanges();
            // Puts the identity back, so the scaling for a rectangle texture ends with this
            // drawing.
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            return QVector<QVector<int>>({row(4, 0, 512), row(5, 0, 512), row(6, 0, 512)});
        };
        const QVector<QVector<int>> eachForItself = draw(false);
        // Drawn last on purpose: the transmitter keeps one set of bytes, so the channelValue()
        // checks below read the result of the fixture pass.
        const QVector<QVector<int>> inPass = draw(true);
        glDeleteTextures(1, &picture);
        QCOMPARE(inPass, eachForItself);
        // Two black results would be equal too, so the agreement only counts when something was
        // drawn.
        QVERIFY(inPass != QVector<QVector<int>>(3, QVector<int>(512, 0)));
        // referenceAverage() spaces its samples evenly over a rectangle, which doesn't hold in
        // perspective, so there is no expected value to compare with.
        if (skewed)
            return;

        const int samples = filtering ? 8 : 1;
        const int components = definition.componentCount();
        int checked = 0;
        // A failed check inside this lambda ends the lambda only, not the test. The remaining
        // grids are still compared.
        const auto check = [&](const FixtureDefinition &grid, const Fixture &fixture, int gridColumns, int gridRows) {
            const int universeRow = fixture.artnetUniverse();
            for (int row = 0; row < gridRows; ++row) {
                for (int column = 0; column < gridColumns; ++column) {
                    double mean[3];
                    QVERIFY2(referenceAverage(rgb, pictureWidth, pictureHeight, area, gridColumns, gridRows, column,
                                 row, samples, mean),
                        "a sample on a texel edge");
                    const QString type = grid.pixelTypeName();
                    QVector<double> values;
                    // The luminance weights add up to 1, so a white cell gives 255.
                    if (type == QLatin1String("L"))
                        values << 0.299 * mean[0] + 0.587 * mean[1] + 0.114 * mean[2];
                    else
                        values << mean[0] << mean[1] << mean[2];
                    // White is the smallest component of the finished average, not an average of
                    // each sample's smallest component.
                    if (type == QLatin1String("RGBW"))
                        values << std::min({mean[0], mean[1], mean[2]});
                    // Start channel and channelOfPixel() both count from 1 and the read-back from
                    // 0, hence the 2. A fixture at channel 3 has its first pixel at 3 - 2 + 1 = 2.
                    const int channel = fixture.startChannel() - 2 + grid.channelOfPixel(column, row);
                    for (int c = 0; c < values.size(); ++c) {
                        const int expected = int(std::lround(values[c] * 255));
                        const int actual = tx().channelValue(universeRow, channel + c);
                        // One step of tolerance covers the rounding of the GPU's sums and of its
                        // 8-bit target.
                        QVERIFY2(std::abs(actual - expected) <= 1,
                            qPrintable(QStringLiteral("cell (%1, %2) component %3 of row %4: %5, expected %6")
                                           .arg(column)
                                           .arg(row)
                                           .arg(c)
                                           .arg(universeRow)
                                           .arg(actual)
                                           .arg(expected)));
                        ++checked;
                    }
                }
            }
        };
        check(definition, first, columns, rows);
        check(*strip, between, 7, 1);
        check(definition, second, columns, rows);
        // Shows that no cell was passed over. For RGBW this is 2 * 5 * 3 * 4 = 120, plus 7 pixels
        // of 3 channels for the strip between: 141.
        QCOMPARE(checked, 2 * columns * rows * components + 21);
        // Nothing past the grids.
        QCOMPARE(tx().channelValue(4, columns * rows * components), 0);
        // The second fixture starts at channel 3, so index 1 lies just before it.
        QCOMPARE(tx().channelValue(6, 1), 0);
    }

    // Filtered strips keep their place among the others: the first strip
    // drawn on a channel keeps it, however each one gets its values.
    void filteredStripsKeepTheDrawingOrder()
    {
        auto definition = rgbStrip(2);
        Fixture filteredFirst(definition.get(), 0, 0, 7, 1); // channels 1-6
        Fixture plain(definition.get(), 0, 0, 7, 4);         // channels 4-9
        Fixture filteredLast(definition.get(), 0, 0, 7, 7);  // channels 7-12
        filteredFirst.setFiltering(true);
        filteredLast.setFiltering(true);
        const GLuint red = makeRgbRowTexture(2, {200, 100, 50, 200, 100, 50});
        const GLuint blue = makeRgbRowTexture(2, {10, 20, 30, 10, 20, 30});
        const GLuint grey = makeRgbRowTexture(2, {90, 80, 70, 90, 80, 70});
        // Each strip shares three channels with the next. The unfiltered one in the middle has to
        // lose channels 4 to 6 and win 7 to 9, which fails if filtered strips are all drawn before
        // or after the others.
        pass({{&filteredFirst, red}, {&plain, blue}, {&filteredLast, grey}});
        QCOMPARE(hex(row(7, 0, 13)), QStringLiteral("C8 64 32 C8 64 32 0A 14 1E 5A 50 46 00"));
        // Highlighted between two filtered strips: it overwrites the first
        // one's channels and keeps its own from the last one.
        pass({{&filteredFirst, red}, {&plain, blue, true}, {&filteredLast, grey}});
        // The highlighted strip takes all of 4 to 9, so the first one is left with 1 to 3 and the
        // last with 10 to 12.
        QCOMPARE(hex(row(7, 0, 13)), QStringLiteral("C8 64 32 FF FF FF FF FF FF 5A 50 46 00"));
        glDeleteTextures(1, &red);
        glDeleteTextures(1, &blue);
        glDeleteTextures(1, &grey);
    }

    // An expression that reads the sampling itself sees the fixture's own:
    // 8 samples a side when it is filtered, 1 when not.
    void anExpressionSeesTheFixturesOwnSampling_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("filtering");
        QTest::addColumn<int>("expected");
        // The expected bytes are the expression times 255. Filtered, 8 / 8 gives 255; unfiltered,
        // 1 / 8 gives 31.875, rounded to 32.
        QTest::newRow("OVERSAMPLING, filtered") << "OVERSAMPLING / 8" << true << 255;
        QTest::newRow("OVERSAMPLING, not filtered") << "OVERSAMPLING / 8" << false << 32;
        // invSize is one over the number of samples: 32 / 64 is a half and gives 128, while
        // unfiltered 32 / 1 is clamped to 255.
        QTest::newRow("invSize, filtered") << "invSize * 32" << true << 128;
        QTest::newRow("invSize, not filtered") << "invSize * 32" << false << 255;
        // pTexWidth is one over the samples along a side, so 1 / 8 gives 32 and 1 gives 255.
        QTest::newRow("pTexWidth, filtered") << "pTexWidth" << true << 32;
        QTest::newRow("pTexWidth, not filtered") << "pTexWidth" << false << 255;
        QTest::newRow("no sampling, filtered") << "R * 0.5" << true << 100;
    }

    void anExpressionSeesTheFixturesOwnSampling()
    {
        QFETCH(QString, expression);
        QFETCH(bool, filtering);
        QFETCH(int, expected);
        auto definition = rgbStrip(1);
        // Only the middle component becomes an expression. The first and last stay plain red and
        // blue, which shows that the sampling of the others is not disturbed.
        definition->setComponentType(1, FixtureDefinition::Expresion);
        definition->setComponentExpression(1, expression);
        Fixture fixture(definition.get(), 0, 0, 8, 1);
        fixture.setFiltering(filtering);
        const GLuint image = makeRgbRowTexture(1, {200, 100, 50});
        pass({{&fixture, image}});
        glDeleteTextures(1, &image);
        QCOMPARE(row(8, 0, 3), QVector<int>({200, expected, 50}));
    }

    // ---- What is not drawn

    void nothingIsDrawnWithoutSomethingToDrawWith_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("no definition") << QStringLiteral("no definition");
        QTest::newRow("no components") << QStringLiteral("no components");
        QTest::newRow("no transmitter installed") << QStringLiteral("no transmitter");
        QTest::newRow("lookup texture too wide") << QStringLiteral("too wide");
        QTest::newRow("universe 320") << QStringLiteral("universe 320");
        QTest::newRow("universe -16") << QStringLiteral("universe -16");
    }
    void nothingIsDrawnWithoutSomethingToDrawWith()
    {
        QFETCH(QString, what);
        auto definition = rgbStrip(2);
        Fixture fixture(definition.get(), 0, 0, 7, 1);
        std::unique_ptr<Fixture> universeFixture;
        if (what == QLatin1String("no definition")) {
            fixture.setFixtureDefinition(nullptr);
        } else if (what == QLatin1String("no components")) {
            // An empty component list needs the custom type; the definition is present but has no
            // channel to draw.
            definition->setPixelType(FixtureDefinition::Custom);
            definition->setComponents({});
            QCOMPARE(definition->componentCount(), 0);
        } else if (what == QLatin1String("no transmitter")) {
            CFInstallable<FixtureRenderer>::install(nullptr);
        } else if (what == QLatin1String("too wide")) {
            GLint maxWidth = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxWidth);
            // Three channels a pixel make this the first width that exceeds the limit. With a
            // limit of 16384 it is 5462 pixels, or 16386 channels.
            definition->setWidth(maxWidth / 3 + 1);
            QVERIFY(definition->channelCount() > maxWidth);
        } else if (what == QLatin1String("universe 320")) {
            fixture.setFixtureDefinition(nullptr);
            universeFixture = std::make_unique<Fixture>(definition.get(), 0, 20, 0, 1);
            // 20 * 16 = 320 lies past the 256 rows of the image, and the subnet of -1 below gives
            // -16, before its first row.
            QCOMPARE(universeFixture->artnetUniverse(), 320);
        } else {
            universeFixture = std::make_unique<Fixture>(definition.get(), 0, -1, 0, 1);
            QCOMPARE(universeFixture->artnetUniverse(), -16);
        }
        Fixture &drawn = universeFixture ? *universeFixture : fixture;
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        // Directly too, past the fixture's own check of its definition.
        if (what != QLatin1String("no transmitter")) {
            tx().clearFramebuffer();
            QVERIFY(tx().beginFixtureRendering());
            tx().renderFixture(false, &drawn, false);
            tx().endFixtureRendering();
        }
        pass({{&drawn, image}});
        glDeleteTextures(1, &image);
        for (int r = 0; r < DMXTransmitter::ImageHeight; ++r)
            QCOMPARE(row(r, 0, 512), QVector<int>(512, 0));
        // The rows must not be marked as used either, or a universe would be sent for a fixture
        // that isn't drawn.
        for (int r = 0; r < DMXTransmitter::ImageHeight; ++r)
            QCOMPARE(tx().rowState(r), 0);
        // A null preview counts as black here, so the cases whose preview has no pixels pass as
        // well.
        QCOMPARE(fixturePreviewIsBlack(drawn), true);
        CFInstallable<FixtureRenderer>::install(m_transmitter.get());
    }

    // The read-back takes the red bytes alone; it gives what reading
    // luminance with green and blue scaled to 0 gave, on a picture whose
    // green, blue and alpha all differ from its red.
    void theChannelsAreTheRedBytesTheLuminanceReadGave()
    {
        const int width = DMXTransmitter::ImageWidth;
        const int height = DMXTransmitter::ImageHeight;
        std::vector<quint8> picture(std::size_t(width * height * 4));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                quint8 *pixel = &picture[std::size_t((y * width + x) * 4)];
                // Red and green add up to 255, which is odd, so they differ in every pixel. Pixel
                // (1, 1) holds 20, 235, 4 and 1.
                pixel[0] = quint8(x * 7 + y * 13);
                pixel[1] = quint8(255 - pixel[0]);
                pixel[2] = quint8(x + 3 * y);
                pixel[3] = quint8(y);
            }
        }
        auto definition = rgbStrip(1);
        Fixture fixture(definition.get(), 0, 0, 0, 1);
        m_gl->makeCurrent();
        tx().clearFramebuffer();
        QVERIFY(tx().beginFixtureRendering());
        glDisable(GL_TEXTURE_2D);
        fixture.render(nullptr, false, false, true, false, 1.0);
        // Over the whole image, the strip included.
        glBindTexture(GL_TEXTURE_2D, tx().framebuffer()->texture());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Writes the bytes straight into the texture behind the framebuffer, with no shader,
        // blending or clamping in between, so the picture arrives unchanged.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        tx().endFixtureRendering();
        tx().transmitChanges();

        std::vector<quint8> luminance(std::size_t(width * height));
        tx().framebuffer()->bind();
        glPixelTransferf(GL_RED_SCALE, 1);
        // OpenGL forms luminance on a read as the sum of red, green and blue. With green and blue
        // scaled to 0 only red remains.
        glPixelTransferf(GL_GREEN_SCALE, 0);
        glPixelTransferf(GL_BLUE_SCALE, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance.data());
        // The scales belong to the context, which all tests share. Left at 0 they would spoil
        // later pixel transfers.
        glPixelTransferf(GL_GREEN_SCALE, 1);
        glPixelTransferf(GL_BLUE_SCALE, 1);
        tx().framebuffer()->release();

        int differing = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int expected = luminance[std::size_t(y * width + x)];
                // Proves the reference itself first: the luminance read has to give the red bytes
                // before the transmitter is measured against it.
                QCOMPARE(expected, int(picture[std::size_t((y * width + x) * 4)]));
                if (tx().channelValue(y, x) != expected)
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);
        // The last channel of the last row, by itself: 511 * 7 + 255 * 13 = 6892, whose low byte
        // is 236.
        QCOMPARE(tx().channelValue(255, 511), int(picture[std::size_t((255 * width + 511) * 4)]));
    }

    void channelValueStaysInsideTheImage_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("value");
        QTest::newRow("first") << 0 << 0 << 7;
        QTest::newRow("row -1") << -1 << 0 << 0;
        QTest::newRow("row 256") << 256 << 0 << 0;
        // The bytes lie row after row, so channel -1 of row 1 would be the last channel of row 0,
        // and channel 512 of row 0 the first of row 1. Each coordinate is held to its own range
        // instead.
        QTest::newRow("channel -1 of row 1") << 1 << -1 << 0;
        QTest::newRow("channel 512 of row 0") << 0 << 512 << 0;
        QTest::newRow("channel 600") << 0 << 600 << 0;
    }
    void channelValueStaysInsideTheImage()
    {
        QFETCH(int, row);
        QFETCH(int, channel);
        QFETCH(int, value);
        QCOMPARE(tx().channelValue(0, 0), 0); // before any read-back
        writeBytes({7, 9, 9});
        QCOMPARE(tx().channelValue(row, channel), value);
    }

    // ---- Preview

    void previewShowsTheChannels_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVector<int>>("bytes");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("RGB") << "RGB" << QVector<int>{200, 100, 50} << qRgb(200, 100, 50);
        QTest::newRow("BGR") << "BGR" << QVector<int>{200, 100, 50} << qRgb(50, 100, 200);
        QTest::newRow("GRB") << "GRB" << QVector<int>{200, 100, 50} << qRgb(100, 200, 50);
        // Cyan, magenta and yellow are complements: 255 - 200 = 55, 255 - 100 = 155 and 255 - 50 =
        // 205.
        QTest::newRow("CMY") << "CMY" << QVector<int>{200, 100, 50} << qRgb(55, 155, 205);
        QTest::newRow("L") << "L" << QVector<int>{90, 1, 2} << qRgb(90, 90, 90);
        QTest::newRow("LRGB") << "LRGB" << QVector<int>{9, 200, 100, 50} << qRgb(200, 100, 50);
        // Each colour takes two channels with the high byte first, so 1, 2 and 3 are low bytes
        // that don't show.
        QTest::newRow("RGB16 reads the high bytes") << "RGB16" << QVector<int>{200, 1, 100, 2, 50, 3}
                                                    << qRgb(200, 100, 50);
        // White is added to each colour: 20 + 100, 10 + 100 and 0 + 100. In the next row 200 + 100
        // is held at 255.
        QTest::newRow("RGBW adds white") << "RGBW" << QVector<int>{20, 10, 0, 100} << qRgb(120, 110, 100);
        QTest::newRow("RGBW saturates at 255") << "RGBW" << QVector<int>{200, 10, 0, 100} << qRgb(255, 110, 100);
        // The leading 5 is the L channel, which leaves the preview's colour alone; white then adds
        // 10 to 250, 0 and 30.
        QTest::newRow("LRGBW saturates at 255") << "LRGBW" << QVector<int>{5, 250, 0, 30, 10} << qRgb(255, 10, 40);
    }
    void previewShowsTheChannels()
    {
        QFETCH(QString, type);
        QFETCH(QVector<int>, bytes);
        QFETCH(QRgb, colour);
        // The bytes are drawn by an RGB strip and then read through another definition at the same
        // channels, so the preview depends on the channel values alone and not on how that type is
        // drawn.
        writeBytes(bytes);
        FixtureDefinition definition;
        definition.setPixelType(FixtureDefinition::pixelTypeFromName(type));
        Fixture fixture(&definition, 0, 0, 0, 1);
        const QImage preview = tx().fixturePreview(fixture);
        QCOMPARE(preview.size(), QSize(1, 1));
        QCOMPARE(preview.format(), QImage::Format_RGB32);
        QCOMPARE(QColor(preview.pixel(0, 0)), QColor(colour));
    }

    void previewBeforeTheFirstReadBackIsBlackAndCustomIsNull()
    {
        auto definition = rgbStrip(3);
        Fixture fixture(definition.get(), 0, 0, 0, 1);
        const QImage black = tx().fixturePreview(fixture);
        QCOMPARE(black.size(), QSize(3, 1));
        QCOMPARE(fixturePreviewIsBlack(fixture), true);
        // A custom fixture has no fixed meaning for its channels, so there is no colour to show
        // and the image is null rather than black.
        definition->setPixelType(FixtureDefinition::Custom);
        QVERIFY(tx().fixturePreview(fixture).isNull());
    }

    void previewCellsPastChannel512StayBlack()
    {
        QVector<int> bytes(512, 0);
        bytes[508] = 200;
        bytes[509] = 100;
        bytes[510] = 50;
        // Channel 512 belongs to the second pixel, whose other two channels fall off the row. The
        // 77 must not show: a cell that is cut stays black as a whole.
        bytes[511] = 77;
        writeBytes(bytes);
        auto definition = rgbStrip(2);
        Fixture fixture(definition.get(), 0, 0, 0, 509);
        QCOMPARE(fixture.lastChannel(), 514);
        const QImage preview = tx().fixturePreview(fixture);
        QCOMPARE(QColor(preview.pixel(0, 0)), QColor(200, 100, 50));
        QCOMPARE(QColor(preview.pixel(1, 0)), QColor(Qt::black));
    }

    // ---- Output selection

    void settingsPickTheOutput_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("None") << "None" << LoopbackArtNetName << false << QString();
        QTest::newRow("ArtNet") << "ArtNet" << LoopbackArtNetName << true << "Starting ArtNet interface:";
        QTest::newRow("ArtNet, unknown interface")
            << "ArtNet" << "Ethernet (gone)" << true
            << "The selected Dmx input artNet interface is not available: \"Ethernet (gone)\" , will use default "
               "interface";
        // The name "None" is matched exactly. In lower case it is looked up as a device, isn't
        // found, and leaves the output inactive.
        QTest::newRow("none in lower case names a device")
            << "none" << LoopbackArtNetName << false << "The selected Dmx output device is not present: \"none\"";
    }
    void settingsPickTheOutput()
    {
        QFETCH(QString, device);
        QFETCH(QString, identifier);
        QFETCH(bool, active);
        QFETCH(QString, logLine);
        ArtNetInterface *lo = ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
        QSignalSpy updated(m_transmitter.get(), &DMXTransmitter::artnetUpdated);
        setOutput(device, identifier);
        QSettings().setValue(QStringLiteral("artNetOutputMaxFps"), 40);
        // Started after init(), so the log holds only what this update writes, including the stop
        // of the output init() had started.
        LogCapture log;
        tx().updateOutputSettings();
        // Removed before the first check, since a failing check leaves the test at once and would
        // pass the setting on to the next one.
        QSettings().remove(QStringLiteral("artNetOutputMaxFps"));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(tx().isActive(), active);
        QCOMPARE(tx().artnetInterface(), active ? lo : nullptr);
        // An output that is switched off has to give the interface back, and one that is restarted
        // must not be counted twice.
        QCOMPARE(lo->userCount(), active ? 1 : 0);
        QVERIFY(!tx().outputDevice());
        // The previous output was stopped first every time.
        QVERIFY(log.contains(QStringLiteral("Stopping ArtNet interface: \"Ethernet (lo) - 127.0.0.5\"")));
        QVERIFY(log.contains(QStringLiteral("Done updating DMX output settings")));
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.texts().join('\n')));
        if (active) {
            // 40 packets a second are 1000 / 40 = 25 ms apart. The keep-alive of 500 ms is the
            // value used with no "artNetOutputMinFps" stored.
            QCOMPARE(lo->sendPeriodMs(), 25.0);
            QCOMPARE(lo->keepAliveMs(), 500.0);
        }
        // Whatever the output, the rows start idle.
        for (int r = 0; r < DMXTransmitter::ImageHeight; ++r)
            QCOMPARE(tx().rowState(r), 0);
    }

    void aRateNearZeroIsHeldAndStopsPromptly_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("periodMs");
        // Rates are held between 1 and 1000 a second: 0, 0.01 and -5 become one packet in 1000 ms,
        // a million becomes one in 1 ms.
        QTest::newRow("0") << QVariant(0) << 1000.0;
        QTest::newRow("0.01") << QVariant(0.01) << 1000.0;
        QTest::newRow("-5") << QVariant(-5) << 1000.0;
        QTest::newRow("a million") << QVariant(1000000) << 1.0;
    }

    // A stored "artNetOutputMaxFps" is held to a rate the sender can keep,
    // and switching the output off with the sender in its sleep returns at
    // once.
    void aRateNearZeroIsHeldAndStopsPromptly()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, periodMs);
        ArtNetInterface *lo = ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
        QSettings().setValue(QStringLiteral("artNetOutputMaxFps"), stored);
        LogCapture log;
        tx().updateOutputSettings();
        QSettings().remove(QStringLiteral("artNetOutputMaxFps"));
        QCOMPARE(tx().artnetInterface(), lo);
        QCOMPARE(lo->sendPeriodMs(), periodMs);
        QVERIFY2(log.contains(QStringLiteral("Setting artNetOutputMaxFps holds ") + stored.toString()),
            qPrintable(log.texts().join('\n')));
        // Gives the interface something to send, so that its sender thread is running when the
        // output is switched off.
        writeBytes({1, 2, 3});
        QVERIFY(lo->hasSenderThread());
        // Switched off from a helper, so that a sender that sleeps on fails
        // the test instead of holding it.
        std::atomic<bool> stopped{false};
        std::thread off([this, &stopped] {
            tx().stopOutput();
            stopped.store(true);
        });
        // A failed check returns early, and destroying a std::thread that is still joinable ends
        // the whole program. The helper is therefore joined when it has finished and detached when
        // it hangs.
        const auto finish = qScopeGuard([&] {
            if (stopped.load())
                off.join();
            else
                off.detach();
        });
        // Only a bound against hanging. It keeps the event loop running and goes on as soon as the
        // helper reports.
        QTRY_VERIFY_WITH_TIMEOUT(stopped.load(), 60000);
        QCOMPARE(lo->userCount(), 0);
        QVERIFY(!lo->hasSenderThread());
    }

    void stoppingReleasesTheInterface()
    {
        ArtNetInterface *lo = ArtNetInterfaceRegistry::instance()->interfaceByName(LoopbackArtNetName);
        QCOMPARE(lo->userCount(), 1);
        QVERIFY(lo->hasSockets());
        tx().stopOutput();
        QCOMPARE(lo->userCount(), 0);
        // The sockets close with the last user, and the transmitter was the only one.
        QVERIFY(!lo->hasSockets());
        QVERIFY(!tx().isActive());
        // Nothing is read back or sent without an output.
        writeBytes({1, 2, 3});
        QCOMPARE(tx().channelValue(0, 0), 0);
    }

    // ---- Shader check

    void aComponentChangeChecksTheShader_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("valid");
        QTest::newRow("compiles") << "R * 0.5" << true;
        QTest::newRow("does not compile") << "R * (" << false;
    }
    void aComponentChangeChecksTheShader()
    {
        QFETCH(QString, expression);
        QFETCH(bool, valid);
        FixtureDefinition definition;
        definition.setComponentType(1, FixtureDefinition::Expresion);
        definition.setComponentExpression(1, expression);
        QSignalSpy changed(&definition, &FixtureDefinition::componentValidityChanged);
        tx().checkShaderAfterComponentChanged(&definition, 1);
        QCOMPARE(changed.count(), 1);
        // The second argument of the signal is the validity, and it has to agree with what the
        // definition itself reports afterwards.
        QCOMPARE(changed.at(0).at(1).toBool(), valid);
        QCOMPARE(definition.isValid(), valid);
        // A component the definition does not have is left alone.
        tx().checkShaderAfterComponentChanged(&definition, 3);
        // An RGB definition has components 0 to 2, so 3 and -1 are the nearest indices on either
        // side.
        tx().checkShaderAfterComponentChanged(&definition, -1);
        QCOMPARE(changed.count(), 1);
    }

    // ---- On the wire

    void aPeerReceivesTheUniverseThenOneBlankUniverse()
    {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        // Fails rather than skips, so a machine without the tool can't pass with the packets
        // unchecked.
        if (tshark.isEmpty())
            QFAIL("tshark is missing (Debian package tshark, scripts/packages.txt)");
        ArtNetPeer peer(BroadcastAddress, ArtNet::Port);
        QVERIFY(peer.isBound());
        // A keep-alive of 1 s keeps the interface's repeat of the blank
        // universe apart from the transmitter dropping it after 500 ms.
        QSettings().setValue(QStringLiteral("artNetOutputMinFps"), 1);
        tx().updateOutputSettings();
        QSettings().remove(QStringLiteral("artNetOutputMinFps"));

        auto definition = rgbStrip(2);
        Fixture fixture(definition.get(), 0, 1, 1, 1);
        const GLuint image = makeRgbRowTexture(2, {200, 100, 50, 10, 20, 30});
        // The render tick (about 60 Hz) with the 5 ms output tick between.
        const auto run = [&](int ms, const std::function<void()> &frame) {
            // Runs one frame each 16 ms against a fixed schedule, so a late frame doesn't shift
            // those after it. Draining the peer in each turn keeps its socket buffer from filling
            // up.
            QElapsedTimer timer;
            timer.start();
            qint64 nextFrame = 0;
            while (timer.elapsed() < ms) {
                if (timer.elapsed() >= nextFrame) {
                    frame();
                    nextFrame += 16;
                }
                tx().triggerDMXOutput();
                QThread::msleep(5);
                peer.drain();
            }
        };
        run(300, [&] { pass({{&fixture, image}}); });
        glDeleteTextures(1, &image);
        const std::size_t drawnCount = peer.received.size();
        QVERIFY(drawnCount >= 1);
        QElapsedTimer sinceRemoval;
        sinceRemoval.start();
        // Long enough to see the end: the blank universe goes out at once and is dropped after 500
        // ms, so a repeat at the 1 s keep-alive would still fall inside this run.
        run(1500, [&] { tx().transmitChangesIfAnyActiveUniverse(); });
        // Leaves time for a datagram that is still on its way.
        QThread::msleep(60);
        peer.drain();

        QVector<QByteArray> dmx;
        for (const PeerDatagram &datagram : peer.received) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(datagram.bytes.constData());
            // The peer may hear other Art-Net packets on the same port; only the DMX ones are
            // compared.
            if (artNetOpCode(bytes, datagram.bytes.size()) == ArtNet::OpDmx)
                dmx << datagram.bytes;
        }
        QVERIFY(dmx.size() >= 2);
        QByteArray expected(ArtNet::Channels, '\0');
        // 0xC8 doesn't fit a signed char, and without the cast the braces would reject it as a
        // narrowing conversion.
        const char drawn[] = {char(0xC8), 0x64, 0x32, 0x0A, 0x14, 0x1E};
        expected.replace(0, 6, QByteArray(drawn, 6));
        for (const QByteArray &packet : dmx) {
            QCOMPARE(packet.size(), ArtNet::DmxPacketSize);
            QCOMPARE(int(std::uint8_t(packet.at(14))), 0x11); // SubUni: subnet 1, universe 1
            QCOMPARE(int(packet.at(15)), 0);                  // Net
        }
        // Every packet but the last has to carry the full picture, so no half-drawn or early blank
        // universe may slip in between.
        for (int i = 0; i < dmx.size() - 1; ++i)
            QCOMPARE(dmx.at(i).mid(ArtNet::DmxHeaderSize), expected);
        // Exactly one blank universe, the last packet, then nothing.
        QCOMPARE(dmx.last().mid(ArtNet::DmxHeaderSize), QByteArray(ArtNet::Channels, '\0'));
        ArtNetInterface *lo = tx().artnetInterface();
        QVERIFY(!lo->isUniverseActive(1, 1));
        QVERIFY(tx().rowState(17) == 0);

        QTemporaryDir folder;
        const QString capture = folder.filePath(QStringLiteral("transmitter.pcap"));
        QVERIFY(peer.writeCapture(capture));
        QProcess fields;
        // Has the capture decoded by an independent dissector, one line of "universe,length" for
        // each DMX packet, so the packet layout is not judged by this program's own constants
        // alone.
        fields.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-Y"), QStringLiteral("artnet.output"),
                                 QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-E"),
                                 QStringLiteral("separator=,"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.output.universe"), QStringLiteral("-e"),
                                 QStringLiteral("artnet.output.length")});
        QVERIFY(fields.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(fields.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), dmx.size());
        for (const QString &line : lines) {
            const QStringList parts = line.split(QLatin1Char(','));
            QVERIFY2(parts.size() == 2, qPrintable(line));
            // Base 0 accepts both 0x0011 and 17, whichever way the tool prints the field.
            QCOMPARE(parts[0].toInt(nullptr, 0), 0x11);
            QCOMPARE(parts[1].toInt(nullptr, 0), 512);
        }
        QProcess problems;
        problems.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-Y"),
                                   QStringLiteral("_ws.malformed || _ws.expert.severity >= warning")});
        QVERIFY(problems.waitForFinished(60000));
        // A rejected filter or an unreadable capture would leave the output empty too, so the exit
        // code has to show that the tool really looked.
        QCOMPARE(problems.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(problems.readAllStandardOutput()), QString());
    }

    void idleTransmittingEndsHalfASecondAfterTheLastBlanking()
    {
        // Made before the first pass, so the times the transmitter notes come from this clock and
        // the half second passes only when the test says so.
        ManualClock clock;
        auto definition = rgbStrip(1);
        Fixture fixture(definition.get(), 0, 0, 1, 1);
        const GLuint image = makeRgbRowTexture(1, {9, 8, 7});
        pass({{&fixture, image}});
        glDeleteTextures(1, &image);
        ArtNetInterface *lo = tx().artnetInterface();
        QVERIFY(lo->isUniverseActive(0, 1));
        // Created after the pass, so the signals of the drawing itself are not counted.
        QSignalSpy updated(m_transmitter.get(), &DMXTransmitter::artnetUpdated);
        tx().transmitChangesIfAnyActiveUniverse(); // blanks row 1
        QCOMPARE(updated.count(), 1);
        QCOMPARE(tx().rowState(1), 0);
        QVERIFY(lo->isUniverseActive(0, 1));
        // Exactly 500 ms is still inside the limit; the universe is dropped at 501.
        clock.advanceMs(500);
        tx().transmitChangesIfAnyActiveUniverse();
        QCOMPARE(updated.count(), 2);
        QVERIFY(lo->isUniverseActive(0, 1));
        clock.advanceMs(1);
        tx().transmitChangesIfAnyActiveUniverse();
        QCOMPARE(updated.count(), 3);
        QVERIFY(!lo->isUniverseActive(0, 1));
        tx().transmitChangesIfAnyActiveUniverse();
        // With no universe left active the call does nothing and emits no signal.
        QCOMPARE(updated.count(), 3);
    }

private:
    // Private but not a slot, so Qt Test doesn't run it as a test of its own.
    bool fixturePreviewIsBlack(const Fixture &fixture)
    {
        const QImage preview = tx().fixturePreview(fixture);
        // A null image has a height of 0, so the loops are skipped and the answer is true. The
        // mask below drops the alpha byte, which pixel() gives as FF for an RGB32 image.
        for (int y = 0; y < preview.height(); ++y)
            for (int x = 0; x < preview.width(); ++x)
                if ((preview.pixel(x, y) & 0xFFFFFF) != 0)
                    return false;
        return true;
    }
};

KORVALITE_TEST_MAIN(TestDmxTransmitter)
#include "tst_dmxtransmitter.moc"
