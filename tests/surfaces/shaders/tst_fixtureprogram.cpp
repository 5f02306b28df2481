/*
 * Draws strips of fixture channels through FixtureShaderProgram into a GL framebuffer and compares
 * the pixels read back with the expected bytes. One pixel stands for one channel: red holds its
 * value and alpha tells whether the channel is mapped and in use. A pixel test fills a
 * FixtureDefinition, builds a program from it and calls draw, which wraps the uniforms in a
 * callback for drawWith, where the GL work is done. The other tests check locations, failed builds
 * and the registry without drawing. The GL context is shared, made current again before each test,
 * and drawWith puts back the state it changes.
 */
#include "fixtures/fixturedefinition.h"
#include "surfaces/shaders/fixtureshaderprogram.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/support/fixtureprograms.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtGui/QVector3D>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using Component = FixtureDefinition::Component;

// What a fixture brings to one draw besides its definition.
struct FixtureSettings {
    // Multiplies the texel before the response power is applied, so white leaves the sampled value
    // as it is.
    QVector3D colour{1, 1, 1};
    // Exponent on the normalised value; 1 changes nothing, 2 darkens and 0.5 brightens.
    float responsePower = 1.0f;
    // Samples per cell side: 1 reads the cell centre, 8 averages 8 x 8 samples.
    int oversampling = 1;
    // Values by slider position; setSliderUniforms gets the list as it is, longer or shorter than
    // the number of sliders.
    QVector<float> sliders;
    // The components per pixel given to the program; 0: the definition's.
    int pixelSize = 0;
};

// An RGB image, one row of bytes per texel row, nearest filtering.
GLuint makeImage(GLenum target, int width, int height, const QVector<quint8> &rgb)
{
    // The pointer carries no length, so rgb must hold width * height * 3 bytes. The caller deletes
    // the returned texture.
    return makeRgbTexture(target, width, height, rgb.constData());
}

Component component(int type, const QString &name = QString())
{
    Component made;
    made.type = type;
    made.name = name;
    return made;
}

// Formats the red bytes as two upper-case hex digits each, so 200, 10 gives "C8 0A" and a failed
// comparison shows the whole strip at once.
QString hexRed(const QVector<QRgb> &pixels)
{
    QStringList bytes;
    for (QRgb pixel : pixels)
        bytes << QStringLiteral("%1").arg(qRed(pixel), 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

QVector<int> alphas(const QVector<QRgb> &pixels)
{
    QVector<int> values;
    for (QRgb pixel : pixels)
        values << qAlpha(pixel);
    return values;
}

// A registry of the test's own, in use for the scope; it deletes what it holds.
struct RegistryScope
{
    ShaderProgramRegistry registry;
    RegistryScope() { ShaderProgramRegistry::setInstance(&registry); }
    // The destructor body runs before the registry member is destroyed, so the static instance
    // never points at a dead registry.
    ~RegistryScope() { ShaderProgramRegistry::setInstance(nullptr); }
};

} // namespace

// Needed before addColumn and QFETCH can carry a component list in transparentChannels. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<FixtureDefinition::Component>)

class Testfixtureprogram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The width has to hold the longest strip drawn here, 200 cells of 3 channels = 600
        // pixels; a longer one would be clipped and read back as garbage.
        m_gl = std::make_unique<GlFixture>(QSize(640, 4));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    }
    void cleanupTestCase() { m_gl.reset(); }
    // Runs before each data row too, so a row does not depend on the context or framebuffer that
    // the one before it left bound.
    void init()
    {
        m_gl->makeCurrent();
        m_gl->bindFramebuffer();
    }

    void twoPixelsGiveTheirBytes_data()
    {
        QTest::addColumn<bool>("rectangle");
        QTest::newRow("2D texture, slot 0") << false;
        QTest::newRow("rectangle texture, slot 1") << true;
    }
    void twoPixelsGiveTheirBytes()
    {
        QFETCH(bool, rectangle);
        FixtureDefinition definition;
        definition.setWidth(2);
        // The texture kind is fixed at construction and has to agree with the rectangle flag given
        // to draw, which picks the target the image is bound to.
        FixtureShaderProgram program(rectangle);
        program.build(definition);
        QVERIFY(program.isValid());
        const QVector<QRgb> pixels = draw(program, definition, {200, 100, 50, 10, 20, 30}, QSize(2, 1), {}, rectangle);
        // Six channels in image order: 200, 100, 50 of the first texel, then 10, 20, 30 of the
        // second.
        QCOMPARE(hexRed(pixels), QStringLiteral("C8 64 32 0A 14 1E"));
        QCOMPARE(alphas(pixels), QVector<int>(6, 255));
        for (QRgb pixel : pixels)
            QVERIFY(qGreen(pixel) == 0 && qBlue(pixel) == 0);
    }

    void everyChannelOfALongStripReadsItsOwnCode_data()
    {
        QTest::addColumn<bool>("truncating");
        QTest::newRow("lookup rounded") << false;
        // The lookup line as it read before: the normalised code times 65535,
        // truncated. Kept to show that this strip catches it.
        QTest::newRow("lookup truncated misreads") << true;
    }
    void everyChannelOfALongStripReadsItsOwnCode()
    {
        QFETCH(bool, truncating);
        FixtureDefinition definition;
        definition.setWidth(200);
        QCOMPARE(definition.channelCount(), 600);
        QVector<quint8> image;
        // Cell i gets i, 3i + 7 and 255 - i, modulo 256. Each component differs between
        // neighbouring cells, so reading the cell next door shows up.
        for (int i = 0; i < 200; ++i)
            image << quint8(i) << quint8((i * 3 + 7) % 256) << quint8(255 - i);

        QVector<QRgb> pixels;
        if (!truncating) {
            FixtureShaderProgram program(false);
            program.build(definition);
            QVERIFY(program.isValid());
            pixels = draw(program, definition, image, QSize(200, 1), {}, false);
        } else {
            const QString mended = QStringLiteral("float(0xFFFF) + 0.5);");
            QString source = definition.shaderSource(false);
            // A replace that finds nothing is silent, and the row would then draw with the
            // unchanged source; exactly one hit proves that the edit lands on the lookup line.
            QCOMPARE(source.count(mended), 1);
            source.replace(mended, QStringLiteral("float(0xFFFF));"));
            // The smallest concrete ShaderProgram: it lets the edited source be compiled directly,
            // where FixtureShaderProgram would take the source from the definition again.
            struct Plain : ShaderProgram
            {
                ShaderProgram *create() const override { return new Plain; }
            } plain;
            plain.buildFromSources(QString(), source);
            QVERIFY(plain.isValid());
            pixels = drawWith(plain.program(), [&plain] {
                QGLShaderProgram *p = plain.program();
                // Samplers take texture unit numbers: drawWith puts the image on unit 0 and the
                // lookup texture on unit 1. The uniforms are set by name because Plain keeps no
                // locations.
                p->setUniformValue("fixtureTex", 0);
                p->setUniformValue("lookupTex", 1);
                p->setUniformValue("width", 200);
                p->setUniformValue("height", 1);
                p->setUniformValue("pixelSize", 3);
                p->setUniformValue("oversampling", 1);
                p->setUniformValue("responsePower", 1.0f);
            }, definition, image, QSize(200, 1), {}, false);
        }

        // Gathers every misread channel instead of stopping at the first, since the truncated row
        // has to know which one comes first and the message gives the count.
        QVector<int> wrong;
        for (int channel = 0; channel < 600; ++channel) {
            if (qRed(pixels.at(channel)) != image.at(channel) || qAlpha(pixels.at(channel)) != 255)
                wrong << channel;
        }
        if (!truncating) {
            // The list is empty when all is well; value(0) then gives 0 where first() would
            // assert, so the message can be built either way.
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("first wrong channel %1 of %2")
                                                     .arg(wrong.value(0)).arg(wrong.size())));
        } else {
            QVERIFY(!wrong.isEmpty());
            // A product just under 257 is cut to 256. Channel 257 is component 2 of cell 85, 255 -
            // 85 = 170, while channel 256 is component 1, 262 % 256 = 6, so the misread is
            // visible.
            QCOMPARE(wrong.first(), 257);
        }
    }

    void colourAndResponseShapeTheValue_data()
    {
        QTest::addColumn<QVector3D>("colour");
        QTest::addColumn<float>("power");
        QTest::newRow("as sampled") << QVector3D(1, 1, 1) << 1.0f;
        QTest::newRow("red halved") << QVector3D(0.5f, 1, 1) << 1.0f;
        QTest::newRow("squared") << QVector3D(1, 1, 1) << 2.0f;
        QTest::newRow("square root") << QVector3D(1, 1, 1) << 0.5f;
        // Red: 0.5 * 200 = 100, and 100 * 100 / 255 is about 39. Squaring before dimming would
        // give about 78, so this row fixes the order of the two steps.
        QTest::newRow("dimmed and squared") << QVector3D(0.5f, 0.25f, 0.8f) << 2.0f;
    }
    void colourAndResponseShapeTheValue()
    {
        QFETCH(QVector3D, colour);
        QFETCH(float, power);
        // A default definition is one cell of three components, so the strip is three pixels long
        // and pixel c shows byte c of the texel.
        FixtureDefinition definition;
        FixtureShaderProgram program(false);
        program.build(definition);
        QVERIFY(program.isValid());
        FixtureSettings settings;
        settings.colour = colour;
        settings.responsePower = power;
        const QVector<quint8> texel{200, 100, 50};
        const QVector<QRgb> pixels = draw(program, definition, texel, QSize(1, 1), settings, false);
        for (int c = 0; c < 3; ++c) {
            const double expected = 255.0 * std::pow(colour[c] * texel.at(c) / 255.0, double(power));
            // One step of tolerance covers rounding to 8 bits and the limited precision of the
            // shader's power function.
            QVERIFY2(qAbs(qRed(pixels.at(c)) - expected) <= 1.0,
                qPrintable(QStringLiteral("channel %1: %2, expected %3").arg(c).arg(qRed(pixels.at(c))).arg(expected)));
        }
    }

    void transparentChannels_data()
    {
        QTest::addColumn<QList<Component>>("components");
        QTest::addColumn<QVector<int>>("cells");
        QTest::addColumn<QString>("reds");
        QTest::addColumn<QVector<int>>("alphas");
        using D = FixtureDefinition;
        const QList<Component> rgb = D::predefinedComponents(D::RGB);
        // The first cell starts at channel 3 and the second has no channel (-1). Channels 0 to 2
        // therefore stay transparent and 3 to 5 show the first texel, 200, 100, 50.
        QTest::newRow("unmapped pixel 0") << rgb << QVector<int>{3, -1} << "00 00 00 C8 64 32"
                                          << QVector<int>{0, 0, 0, 255, 255, 255};
        // An unused component still takes up its channel, so the second cell starts at 3, not 2;
        // channels 1 and 4 come out with red 0 and alpha 0.
        QTest::newRow("unused component")
            << QList<Component>{component(D::R), component(D::Unused), component(D::B)} << QVector<int>{0, 3}
            << "C8 00 32 0A 00 1E" << QVector<int>{255, 0, 255, 255, 0, 255};
    }
    void transparentChannels()
    {
        QFETCH(QList<Component>, components);
        QFETCH(QVector<int>, cells);
        QFETCH(QString, reds);
        QFETCH(QVector<int>, alphas);
        FixtureDefinition definition;
        definition.setComponents(components);
        // The width comes before setChannel, because a default definition has one column and the
        // loop addresses column 1.
        definition.setWidth(cells.size());
        for (int column = 0; column < cells.size(); ++column)
            definition.setChannel(column, 0, cells.at(column));
        FixtureShaderProgram program(false);
        program.build(definition);
        QVERIFY(program.isValid());
        const QVector<QRgb> pixels = draw(program, definition, {200, 100, 50, 10, 20, 30}, QSize(2, 1), {}, false);
        QCOMPARE(hexRed(pixels), reds);
        // The fetched column hides the helper of the same name, hence the global scope operator.
        QCOMPARE(::alphas(pixels), alphas);
    }

    void componentPastTheListIsTransparent()
    {
        // The lookup texels only name components of the definition; with a
        // pixel size above the component count, code 3 is component 3 of
        // cell 0, past the list.
        FixtureDefinition definition;
        definition.setWidth(2);
        FixtureShaderProgram program(false);
        program.build(definition);
        QVERIFY(program.isValid());
        FixtureSettings settings;
        settings.pixelSize = 4;
        const QVector<QRgb> pixels = draw(program, definition, {200, 100, 50, 10, 20, 30}, QSize(2, 1), settings, false);
        // Codes 0..5 with 4 per pixel: cell 0 components 0..3, cell 1 components 0, 1.
        QCOMPARE(hexRed(pixels), QStringLiteral("C8 64 32 00 0A 14"));
        // Only code 3 is transparent. Codes 4 and 5 are the first two components of cell 1, 10 and
        // 20, so the image's last byte, 30, is never shown.
        QCOMPARE(alphas(pixels), (QVector<int>{255, 255, 255, 0, 255, 255}));
    }

    void oversamplingAveragesTheCell_data()
    {
        QTest::addColumn<int>("oversampling");
        QTest::addColumn<int>("red");
        // The one cell spans four texels with red 0, 200, 200, 0. Its centre is the border between
        // the two middle texels, and both hold 200.
        QTest::newRow("off: the cell centre") << 1 << 200;
        // Eight sample columns over four texels give two per texel: (0 + 200 + 200 + 0) / 4 = 100.
        QTest::newRow("on: 8 x 8 samples") << 8 << 100;
    }
    void oversamplingAveragesTheCell()
    {
        QFETCH(int, oversampling);
        QFETCH(int, red);
        FixtureDefinition definition;
        FixtureShaderProgram program(false);
        program.build(definition);
        FixtureSettings settings;
        settings.oversampling = oversampling;
        const QVector<QRgb> pixels =
            draw(program, definition, {0, 0, 0, 200, 0, 0, 200, 0, 0, 0, 0, 0}, QSize(4, 1), settings, false);
        QCOMPARE(qRed(pixels.at(0)), red);
    }

    void slidersPairByPosition()
    {
        FixtureDefinition definition;
        definition.setComponents({component(FixtureDefinition::Slider, "Dimmer 1"), component(FixtureDefinition::R),
            component(FixtureDefinition::Slider, "Gobo")});
        // The first argument is the index in the component list, so the second slider belongs to
        // component 2, not 1.
        definition.addSlider(0, QStringLiteral("Dimmer 1"));
        definition.addSlider(2, QStringLiteral("Gobo"));
        FixtureShaderProgram program(false);
        program.build(definition);
        QVERIFY(program.isValid());
        QCOMPARE(program.sliderLocations().size(), 2);
        // A location of -1 would make GL ignore the value silently, so both uniforms must have
        // survived linking.
        QVERIFY(program.sliderLocations().at(0) >= 0 && program.sliderLocations().at(1) >= 0);

        FixtureSettings settings;
        // The third value has no slider and must do no harm. 0.4 * 255 = 102 is 66 in hex and 0.2
        // * 255 = 51 is 33; the R component between them still reads the texel's 200.
        settings.sliders = {0.4f, 0.2f, 0.9f};
        QVector<QRgb> pixels = draw(program, definition, {200, 100, 50}, QSize(1, 1), settings, false);
        QCOMPARE(hexRed(pixels), QStringLiteral("66 C8 33"));
        // A shorter list leaves the second slider as it was.
        settings.sliders = {1.0f};
        // Uniform values stay in a linked program between draws, so the second slider keeps 0.2
        // and its pixel stays 33 while the first goes to FF.
        pixels = draw(program, definition, {200, 100, 50}, QSize(1, 1), settings, false);
        QCOMPARE(hexRed(pixels), QStringLiteral("FF C8 33"));
    }

    void locationsAfterABuild()
    {
        FixtureDefinition definition;
        FixtureShaderProgram program(false);
        // Before a build the locations are -1, the value GL ignores when a uniform is set.
        QCOMPARE(program.fixtureTexLocation(), -1);
        QCOMPARE(program.widthLocation(), -1);
        program.build(definition);
        QVERIFY(program.isValid());
        QGLShaderProgram *p = program.program();
        QCOMPARE(program.fixtureTexLocation(), p->uniformLocation("fixtureTex"));
        QCOMPARE(program.lookupTexLocation(), p->uniformLocation("lookupTex"));
        QCOMPARE(program.widthLocation(), p->uniformLocation("width"));
        QCOMPARE(program.heightLocation(), p->uniformLocation("height"));
        QCOMPARE(program.pixelSizeLocation(), p->uniformLocation("pixelSize"));
        QCOMPARE(program.oversamplingLocation(), p->uniformLocation("oversampling"));
        QCOMPARE(program.responsePowerLocation(), p->uniformLocation("responsePower"));
        // The time location is compared but not required to exist below: a linker may drop a
        // uniform that has no effect on the output, and uniformLocation then gives -1.
        QCOMPARE(program.timeLocation(), p->uniformLocation("time"));
        for (int location : {program.fixtureTexLocation(), program.lookupTexLocation(), program.widthLocation(),
                 program.heightLocation(), program.pixelSizeLocation(), program.oversamplingLocation(),
                 program.responsePowerLocation()})
            QVERIFY(location >= 0);
        QVERIFY(program.sliderLocations().isEmpty());
    }

    void expressionThatDoesNotCompileLeavesItUnbuilt()
    {
        FixtureDefinition definition;
        definition.setComponentType(1, FixtureDefinition::Expresion);
        // The dangling operator makes the generated fragment shader invalid, so the failure comes
        // from the GLSL compiler.
        definition.setComponentExpression(1, QStringLiteral("R +"));
        FixtureShaderProgram program(false);
        // Has to exist before the build, or the compiler's message would not be caught.
        LogCapture capture;
        program.build(definition);
        QVERIFY(!program.isValid());
        // A failed build must look the same as no build: null program, locations of -1 and no
        // slider locations.
        QVERIFY(!program.program());
        QCOMPARE(program.fixtureTexLocation(), -1);
        QCOMPARE(program.timeLocation(), -1);
        QVERIFY(program.sliderLocations().isEmpty());
        bool logged = false;
        for (const QString &text : capture.texts())
            logged = logged || text.startsWith(QStringLiteral("LOG: Error compiling the Fragment Shader : "));
        QVERIFY2(logged, qPrintable(capture.texts().join('\n')));

        // Fixed, the next build links.
        definition.setComponentExpression(1, QStringLiteral("G * 0.5"));
        // Uses the same program object again, so a failed build must not leave anything behind
        // that blocks the next one.
        program.build(definition);
        QVERIFY(program.isValid());
    }

    void noComponentsBuildNothing()
    {
        FixtureDefinition definition;
        definition.setComponents({});
        FixtureShaderProgram program(false);
        program.build(definition);
        QVERIFY(!program.isValid());
        QVERIFY(!program.program());
        // Without components there is no channel to look up, and 0 is GL's name for no texture.
        QCOMPARE(definition.lookupTexture(), 0u);
    }

    void registryKeepsOneProgramPerKindAndKey()
    {
        RegistryScope scope;
        // The two kinds differ only in the rectangle flag. The registry takes ownership, and the
        // scope destroys it at the end of the test.
        ShaderProgramRegistry::registerProgram(0, std::make_unique<FixtureShaderProgram>(false));
        ShaderProgramRegistry::registerProgram(1, std::make_unique<FixtureShaderProgram>(true));
        FixtureDefinition first;
        FixtureDefinition second;
        second.setWidth(7);
        // The key depends on what shapes the shader source; the width is handed over as a uniform,
        // so it must not split programs.
        QCOMPARE(second.programKey(), first.programKey());

        auto *a = dynamic_cast<FixtureShaderProgram *>(ShaderProgramRegistry::program(0, first.programKey()));
        auto *b = dynamic_cast<FixtureShaderProgram *>(ShaderProgramRegistry::program(0, second.programKey()));
        auto *c = dynamic_cast<FixtureShaderProgram *>(ShaderProgramRegistry::program(1, first.programKey()));
        QVERIFY(a && c);
        // Equal kind and key give the very same object, not a second one of equal content.
        QCOMPARE(b, a);
        QVERIFY(!a->isRectangleTexture());
        QVERIFY(c->isRectangleTexture());
        // The registry hands out a program that is still unbuilt; building it is up to the user.
        QVERIFY(!a->isValid());

        // Another component type changes the key, so the definition can no longer share the first
        // program.
        second.setComponentType(2, FixtureDefinition::W);
        auto *d = ShaderProgramRegistry::program(0, second.programKey());
        QVERIFY(d != a);
    }

private:
    QVector<QRgb> draw(FixtureShaderProgram &program, FixtureDefinition &definition, const QVector<quint8> &image,
        const QSize &imageSize, const FixtureSettings &settings, bool rectangle)
    {
        // The callback captures by reference, which works because drawWith calls it before it
        // returns. The settings' pixel size replaces the component count only when it is above 0.
        return drawWith(program.program(), [&] {
            program.setUniforms(0, 1, definition.width(), definition.height(),
                settings.pixelSize > 0 ? settings.pixelSize : definition.componentCount(), settings.responsePower,
                0.0f, settings.oversampling);
            program.setSliderUniforms(settings.sliders);
        }, definition, image, imageSize, settings, rectangle);
    }

    // Draws the definition's strip over the image as the transmitter does and
    // reads its channel count of pixels back from the bottom row.
    QVector<QRgb> drawWith(QGLShaderProgram *program, const std::function<void()> &setUniforms,
        FixtureDefinition &definition, const QVector<quint8> &image, const QSize &imageSize,
        const FixtureSettings &settings, bool rectangle)
    {
        const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
        const QSize size = m_gl->size();
        glDisable(GL_DEPTH_TEST);
        // Alpha must start at 0 for the blending below: destination alpha scales what is already
        // there, and its complement scales what is drawn.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel, so a quad from 0 to the channel count and one unit high covers
        // exactly that many pixels of the bottom row.
        glOrtho(0, size.width(), 0, size.height(), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        glActiveTexture(GL_TEXTURE1);
        // Called for its effect on the active unit: nothing else here binds the lookup texture, so
        // unit 1 has to be selected first.
        definition.lookupTexture();
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();

        glActiveTexture(GL_TEXTURE0);
        const GLuint imageTexture = makeImage(target, imageSize.width(), imageSize.height(), image);
        // The texture matrix belongs to the active unit, here 0. 2D textures are addressed from 0
        // to 1 but rectangle textures in texels, so the scale below turns 0.5 of a 2 pixel wide
        // image into 1.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        // The whole image is the fixture's area.
        if (rectangle)
            glScalef(float(imageSize.width()), float(imageSize.height()), 1.0f);
        glMatrixMode(GL_MODELVIEW);

        glEnable(GL_BLEND);
        // On a cleared pixel the source factor is 1 - 0 = 1 and the destination factor 0, so the
        // shader's output lands unchanged, alpha included.
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        glColor4f(settings.colour.x(), settings.colour.y(), settings.colour.z(), 1.0f);

        const int channels = definition.channelCount();
        // Uniform values go to the bound program, so the callback must run between bind and
        // release.
        program->bind();
        setUniforms();
        glBegin(GL_QUADS);
        // Only unit 1 gets coordinates. Pixel k samples at (k + 0.5) / channels, the middle of the
        // k-th of that many equal steps, and so meets its own lookup entry.
        glMultiTexCoord2f(GL_TEXTURE1, 0, 0);
        glVertex2f(0, 0);
        glMultiTexCoord2f(GL_TEXTURE1, 1, 0);
        glVertex2f(float(channels), 0);
        glMultiTexCoord2f(GL_TEXTURE1, 1, 1);
        glVertex2f(float(channels), 1);
        glMultiTexCoord2f(GL_TEXTURE1, 0, 1);
        glVertex2f(0, 1);
        glEnd();
        program->release();

        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        // Only the image is deleted here; the lookup texture was obtained from the definition and
        // is left to it.
        glDeleteTextures(1, &imageTexture);
        // Unit 0 is still active, so this takes back the rectangle scaling before the next draw.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);

        QVector<QRgb> pixels(channels);
        QVector<quint8> rgba(channels * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, channels, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int i = 0; i < channels; ++i)
            pixels[i] = qRgba(rgba.at(i * 4), rgba.at(i * 4 + 1), rgba.at(i * 4 + 2), rgba.at(i * 4 + 3));
        return pixels;
    }

    std::unique_ptr<GlFixture> m_gl;
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included after
// the class definition.
KORVALITE_TEST_MAIN(Testfixtureprogram)
#include "tst_fixtureprogram.moc"
