/*
 * Builds shader programs, draws quads with them into a 64 by 64 target and checks the pixels,
 * uniforms, log lines and registry entries that result. One GL fixture serves the whole run: it is
 * made once, then made current and reset ahead of each test row. A drawing test builds its
 * program, binds it, sets uniforms, draws, releases and reads pixels back; binding has to come
 * before the uniforms, because GL sets them on the bound program. The context outlives each test,
 * so state that resetState() doesn't touch, such as the active texture unit, has to be put back by
 * the test that changes it.
 */
#include "core/qdoublematrix4x4.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/shaders/litshaderprograms.h"
#include "surfaces/shaders/shaderprogram.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "surfaces/shaders/solidcolorshaderprogram.h"
#include "surfaces/shaders/texturedshaderprogram.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QVector3D>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <memory>

namespace {

// The state the scene leaves before a program draws: identity matrices,
// no blending, no depth test, a cleared target.
void resetState()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Model-view is left as the current matrix mode, so a later matrix call without a
    // glMatrixMode() of its own edits that stack and not the texture one.
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    // Clearing alpha to 0 lets a test tell an uncovered pixel from a drawn one by its alpha alone.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A quad over the whole target at clip depth z, texture coordinates 0..sMax,
// 0..tMax, fed through the fixed-function arrays.
void drawQuad(float z, float sMax = 1.0f, float tMax = 1.0f)
{
    // With identity matrices, x and y from -1 to 1 cover the whole viewport. The corners run
    // counterclockwise from the bottom left, the order the triangle fan needs to form the full
    // rectangle.
    const GLfloat vertices[] = {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z};
    const GLfloat coords[] = {0, 0, sMax, 0, sMax, tMax, 0, tMax};
    // No normal array is enabled, so all four vertices take the current normal; the tests that
    // light the quad set it with glNormal3f() beforehand.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // GL keeps just the address of these local arrays and reads them in glDrawArrays(). Both
    // client states are therefore switched off before returning, or a later draw would read a dead
    // stack frame.
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Needs a current context: QOpenGLContext::currentContext() is null without one, and the result is
// dereferenced at once.
QOpenGLFunctions *gl()
{
    return QOpenGLContext::currentContext()->functions();
}

// Reads a uniform back by program id, so the program need not be bound. GL writes as many floats
// as the uniform's type has, so count must be at least that: 16 for a 4x4 matrix, 4 for a vec4, 3
// for a vec3. For an array, a location names one element, and the array's own location gives
// element 0.
QVector<float> uniformFloats(ShaderProgram &program, int location, int count)
{
    QVector<float> values(count);
    gl()->glGetUniformfv(program.program()->programId(), location, values.data());
    return values;
}

int uniformInt(ShaderProgram &program, int location)
{
    // GL leaves the variable alone when the query fails, so a bad location comes back as -12345
    // and can't pass for a plausible 0 or 1.
    GLint value = -12345;
    gl()->glGetUniformiv(program.program()->programId(), location, &value);
    return value;
}

// QMatrix4x4 stores its values column by column, the same order in which GL returns a matrix
// uniform, so the result compares directly with uniformFloats().
QVector<float> matrixValues(const QMatrix4x4 &matrix)
{
    QVector<float> values(16);
    std::copy(matrix.constData(), matrix.constData() + 16, values.begin());
    return values;
}

// Compares channel by channel, alpha included. The tolerance applies to each channel separately
// and isn't a summed distance.
bool near(QRgb actual, QRgb expected, int tolerance)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

// Comparing two such strings with QCOMPARE makes a failure print the channels in decimal instead
// of one packed number.
QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

// Creates the texture on whichever unit is active and leaves it bound there, so the caller selects
// the unit first and later deletes the name. The vector must hold width times height texels, each
// with its bytes in memory in the order red, green, blue, alpha.
GLuint makeTexture(GLenum target, int width, int height, const QVector<quint32> &rgba)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete. Nearest filtering also keeps neighbouring texels from mixing, and rectangle
    // textures accept neither mipmap filters nor the default repeat wrapping.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constData());
    return name;
}

// Starts from a white light at (0, 0, 1000) aimed at the origin and lets the settings replace
// single entries. Passing just a pos, for example, keeps the white colour.
Surface3DLight makeLight(const QVariantMap &settings)
{
    QVariantMap map;
    map.insert(QStringLiteral("pos"), QVector3D(0, 0, 1000));
    map.insert(QStringLiteral("color"), QVector3D(1, 1, 1));
    map.insert(QStringLiteral("spotLookAt"), QVector3D(0, 0, 0));
    // Inserting an existing key into a QVariantMap replaces its value, so the caller's entries win
    // because they go in last.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        map.insert(it.key(), it.value());
    Surface3DLight light;
    light.fromVariantMap(map);
    return light;
}

// A registry of the test's own, in use for the scope; it deletes what it holds.
struct RegistryScope
{
    // The destructor's body runs before this member is destroyed, so the global instance is
    // cleared while the registry it points to still exists.
    ShaderProgramRegistry registry;
    RegistryScope() { ShaderProgramRegistry::setInstance(&registry); }
    ~RegistryScope() { ShaderProgramRegistry::setInstance(nullptr); }
};

// Registers a new program of the kind for the slot; the registry owns it.
template <typename Kind>
Kind *registerNew(int slot)
{
    // The plain pointer is taken before the move, which empties the unique_ptr. It stays usable
    // for as long as the registry keeps the program; registering the same slot again ends that.
    auto program = std::make_unique<Kind>();
    Kind *registered = program.get();
    ShaderProgramRegistry::registerProgram(slot, std::move(program));
    return registered;
}

// A solid colour program that counts the programs of its kind alive.
class CountedProgram : public SolidColorShaderProgram
{
public:
    // Shared by all objects of the class: constructors raise it and destructors lower it, so it
    // returns to 0 once the last one has been deleted.
    static int alive;
    CountedProgram() { ++alive; }
    ~CountedProgram() override { --alive; }
    // Returns this same kind, so the instances the registry makes from a prototype are counted too
    // and can be cast back to CountedProgram.
    ShaderProgram *create() const override { return new CountedProgram; }
};
int CountedProgram::alive = 0;

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the suffix, which then runs once for each row, with init() called before
// each of those runs.
class Testshaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Failing here stops the run: Qt Test executes no test function after a failed
        // initTestCase(), so the tests can use m_gl without checking it.
        m_gl = std::make_unique<GlFixture>(QSize(64, 64));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    }
    // Frees the fixture while the run is still being wound up, rather than leaving it to the
    // destructor of the test object.
    void cleanupTestCase() { m_gl.reset(); }
    void init()
    {
        // The order matters: GL calls need a current context, and the framebuffer must be bound
        // before resetState() so that the clear reaches the target the test will draw to.
        m_gl->makeCurrent();
        m_gl->bindFramebuffer();
        resetState();
    }

    // --- building from resources ---

    void definesComeFirstInEachStage_data()
    {
        // The hasFileContent column tells the test whether to read the file itself and append its
        // text to the expected prefix.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("defines");
        QTest::addColumn<QString>("expectedPrefix");
        QTest::addColumn<bool>("hasFileContent");
        QTest::newRow("two defines, in order") << ":default.shader" << QStringList({"A", "B"})
                                               << "#define A\n#define B\n" << true;
        QTest::newRow("define with a value") << ":solidColor.shader" << QStringList({"MAXLIGHTS 4"})
                                             << "#define MAXLIGHTS 4\n" << true;
        QTest::newRow("no defines") << ":texture.shader" << QStringList() << "" << true;
        // A path that can't be opened and an empty path differ: the first still yields the define
        // lines, while the second yields an empty text even though a define is passed.
        QTest::newRow("missing file keeps only the defines") << ":no-such.shader" << QStringList({"A", "B"})
                                                             << "#define A\n#define B\n" << false;
        QTest::newRow("empty path gives nothing") << "" << QStringList({"A"}) << "" << false;
    }
    void definesComeFirstInEachStage()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, defines);
        QFETCH(QString, expectedPrefix);
        QFETCH(bool, hasFileContent);
        QString content;
        if (hasFileContent) {
            // The expected text is read straight from the resource. Requiring it to be non-empty
            // keeps a row from passing on the defines alone.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            content = QString::fromUtf8(file.readAll());
            QVERIFY(!content.isEmpty());
        }
        // In rows without file content, content is still empty here, so the stage text has to
        // equal the prefix exactly.
        QCOMPARE(ShaderProgram::stageText(path, defines), expectedPrefix + content);
    }

    void definesReachTheCompiledProgram()
    {
        // The define selects the colour: the program sees it ahead of its body.
        QTemporaryDir dir;
        const QString fragmentPath = dir.filePath("select.shader");
        QFile fragment(fragmentPath);
        QVERIFY(fragment.open(QIODevice::WriteOnly));
        fragment.write("#ifdef RED\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"
                       "#else\nvoid main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n#endif\n");
        // Closing flushes the buffered text to disk; buildFromResources() opens the file by its
        // path and could otherwise find it empty.
        fragment.close();

        // A bare subclass that adds nothing but create(), so that the test exercises the building
        // code of the base class directly.
        struct Program : ShaderProgram
        {
            ShaderProgram *create() const override { return new Program; }
        } program;
        program.buildFromResources(":default.shader", fragmentPath, {"RED"});
        QVERIFY(program.isValid());
        program.program()->bind();
        // Uniforms are zero after linking, and a zero matrix would collapse the quad, so the
        // identity has to be set before drawing.
        program.program()->setUniformValue("poseProjectionView", QMatrix4x4());
        drawQuad(0.0f);
        program.program()->release();
        // Red appears if the define stands ahead of the #ifdef; were it missing or placed after
        // the body, the other branch would give blue.
        QCOMPARE(describe(m_gl->pixelAt(10, 10)), describe(qRgba(255, 0, 0, 255)));
    }

    void emptyPathLeavesAStageOut_data()
    {
        QTest::addColumn<QString>("vertexPath");
        QTest::addColumn<QString>("fragmentPath");
        QTest::addColumn<int>("stageType");
        // A program with a single stage still links in a compatibility context, where
        // fixed-function processing takes the place of the absent one.
        QTest::newRow("fragment only") << "" << ":solidColor.shader" << int(QGLShader::Fragment);
        QTest::newRow("vertex only") << ":default.shader" << "" << int(QGLShader::Vertex);
    }
    void emptyPathLeavesAStageOut()
    {
        QFETCH(QString, vertexPath);
        QFETCH(QString, fragmentPath);
        QFETCH(int, stageType);
        struct Program : ShaderProgram
        {
            ShaderProgram *create() const override { return new Program; }
        } program;
        program.buildFromResources(vertexPath, fragmentPath, QStringList());
        QVERIFY(program.isValid());
        const QList<QGLShader *> shaders = program.program()->shaders();
        // Besides being valid, the program must hold a single shader of the expected type, which
        // rules out an empty shader object being attached for the absent stage.
        QCOMPARE(shaders.size(), 1);
        QCOMPARE(int(shaders.first()->shaderType()), stageType);
    }

    void compileAndLinkFailuresAreLogged_data()
    {
        QTest::addColumn<QString>("vertex");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("message");
        const QString goodVertex = "void main() { gl_Position = gl_Vertex; }\n";
        const QString goodFragment = "void main() { gl_FragColor = vec4(1.0); }\n";
        // The three rows fail at different points: an undeclared name in the vertex stage, a
        // missing semicolon in the fragment stage, and a fragment stage that compiles but has no
        // main() and so fails at linking. Each message ends with the opening quote of the
        // compiler's own text.
        QTest::newRow("vertex does not compile") << "void main() { gl_Position = vertex; }\n" << goodFragment
                                                 << "LOG: Error compiling the Vertex Shader :  \"";
        QTest::newRow("fragment does not compile") << goodVertex << "void main() { gl_FragColor = 1.0 }\n"
                                                   << "LOG: Error compiling the Fragment Shader :  \"";
        QTest::newRow("no main to link") << goodVertex << "vec4 shade() { return vec4(1.0); }\n"
                                         << "LOG: Error linking the Fragment Shader :  \"";
    }
    void compileAndLinkFailuresAreLogged()
    {
        QFETCH(QString, vertex);
        QFETCH(QString, fragment);
        QFETCH(QString, message);
        // Capturing starts before the build so that the messages logged while compiling are
        // caught.
        LogCapture capture;
        struct Program : ShaderProgram
        {
            ShaderProgram *create() const override { return new Program; }
        } program;
        program.buildFromSources(vertex, fragment);
        QVERIFY(!program.isValid());
        QVERIFY(!program.program());

        // The front end rejects the bad stage first; compiling goes on and the
        // compiler's own message follows, and nothing after it. (Qt adds a
        // warning of its own, which is not ours to pin.)
        const QStringList lines = capture.texts().filter(QRegularExpression("^LOG: "));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QString("LOG: GLSL optimize error"));
        QVERIFY2(lines.at(1).startsWith(message), qPrintable(lines.at(1)));
        // The log line must have text between its quotes. An empty message would be exactly one
        // character longer than the expected start, the closing quote, hence the test for more
        // than size() + 1.
        QVERIFY2(lines.at(1).endsWith('"') && lines.at(1).size() > message.size() + 1, qPrintable(lines.at(1)));

        // The static check has to reach the same verdict on the same pair of sources as the build
        // did.
        QVERIFY(!ShaderProgram::testSources(vertex, fragment));
    }

    // A failed rebuild must not leave the earlier program in use: an object that was valid turns
    // invalid and gives a null program().
    void rebuildingReplacesTheProgram()
    {
        SolidColorShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());
        LogCapture capture;
        // The name vertex is undeclared, so the vertex stage can't compile; the fragment source is
        // left empty.
        program.buildFromSources("void main() { gl_Position = vertex; }\n", QString());
        QVERIFY(!program.isValid());
        QVERIFY(!program.program());
        // The counterpart to the failing pairs in compileAndLinkFailuresAreLogged(): a good pair
        // must give true, so a testSources() that rejected everything would be noticed.
        QVERIFY(ShaderProgram::testSources("void main() { gl_Position = gl_Vertex; }\n",
            "void main() { gl_FragColor = vec4(1.0); }\n"));
    }

    // --- solid colour ---

    void solidColorFillsWithTheColourExactly_data()
    {
        QTest::addColumn<bool>("offset");
        QTest::newRow("solid colour") << false;
        QTest::newRow("offset solid colour") << true;
    }
    void solidColorFillsWithTheColourExactly()
    {
        QFETCH(bool, offset);
        // The offset program derives from the plain one, so one pointer type serves both rows and
        // the rest of the test is the same for them.
        std::unique_ptr<SolidColorShaderProgram> program(
            offset ? new OffsetSolidColorShaderProgram : new SolidColorShaderProgram);
        QVERIFY(!program->isValid());
        program->initialize();
        QVERIFY(program->isValid());
        // GL gives -1 for a name that isn't an active uniform, so a location of 0 or more means
        // the uniform was found.
        QVERIFY(program->poseProjectionViewLocation() >= 0);
        QVERIFY(program->colorLocation() >= 0);
        QVERIFY(program->minZLocation() >= 0);
        QVERIFY(program->maxZLocation() >= 0);

        program->program()->bind();
        // With both depth limits at 0, the quad at window depth 0.5 lies above maxZ and keeps its
        // full alpha. Blending is off, so the alpha of 170 is stored as it is.
        program->setUniforms(QColor(10, 200, 30, 170), 0.0f, 0.0f);
        drawQuad(0.0f);
        program->program()->release();

        QImage expected(m_gl->size(), QImage::Format_RGBA8888);
        expected.fill(QColor(10, 200, 30, 170));
        QString why;
        QVERIFY2(GlFixture::compare(m_gl->readPixels(), expected, 0, QTest::currentDataTag(), &why), qPrintable(why));
    }

    void solidColorFadesByDepth_data()
    {
        QTest::addColumn<float>("clipZ");
        QTest::addColumn<int>("alpha");
        // Window depth = (clip z + 1) / 2 with identity matrices.
        QTest::newRow("depth 0.3, below minZ: transparent") << -0.4f << 0;
        // (0.5 - 0.4) / (0.6 - 0.4) = 0.5, and half of the colour's alpha of 204 is 102.
        QTest::newRow("depth 0.5, half way: half alpha") << 0.0f << 102;
        QTest::newRow("depth 0.7, above maxZ: the colour") << 0.4f << 204;
    }
    void solidColorFadesByDepth()
    {
        QFETCH(float, clipZ);
        QFETCH(int, alpha);
        SolidColorShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());
        program.program()->bind();
        program.setUniforms(QColor(40, 80, 160, 204), 0.4f, 0.6f);
        drawQuad(clipZ);
        program.program()->release();
        const QRgb pixel = m_gl->pixelAt(20, 20);
        // Red, green and blue are expected unchanged at each depth, since the fade acts on alpha
        // alone. One step of tolerance allows for rounding.
        QVERIFY2(near(pixel, qRgba(40, 80, 160, alpha), 1), qPrintable(describe(pixel)));
    }

    // Uniforms keep their values in the program between calls. The test therefore sets a pose
    // other than the identity first; if the colour-only overload left the matrix alone, that pose
    // would still be there.
    void colourOnlyFormResetsThePoseMatrix()
    {
        SolidColorShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());
        program.program()->bind();
        QDoubleMatrix4x4 pose;
        pose.translate(0.25, -0.5, 0.125);
        pose.scale(2.0);
        program.setUniforms(pose, QColor(255, 0, 0), 0.1f, 0.9f);
        // The pose is held in doubles and narrowed to floats for GL, so the expected values go
        // through the same toMatrix4x4() conversion and can be compared exactly.
        QCOMPARE(uniformFloats(program, program.poseProjectionViewLocation(), 16), matrixValues(pose.toMatrix4x4()));
        QCOMPARE(uniformFloats(program, program.minZLocation(), 1), QVector<float>({0.1f}));
        QCOMPARE(uniformFloats(program, program.maxZLocation(), 1), QVector<float>({0.9f}));
        QCOMPARE(uniformFloats(program, program.colorLocation(), 4), QVector<float>({1.0f, 0.0f, 0.0f, 1.0f}));

        program.setUniforms(QColor(0, 0, 255), 0.0f, 1.0f);
        QCOMPARE(uniformFloats(program, program.poseProjectionViewLocation(), 16), matrixValues(QMatrix4x4()));
        program.program()->release();
    }

    void poseMatrixSitsBetweenProjectionAndModelView()
    {
        // Model-view moves the quad right by 1, the pose scales by 0.5, the
        // projection moves up by 0.5: only the top-right quarter-ish is covered.
        SolidColorShaderProgram program;
        program.initialize();
        glMatrixMode(GL_PROJECTION);
        // glTranslatef() multiplies the current matrix; init() has set both stacks to the
        // identity, so each ends up holding just its translation.
        glTranslatef(0.0f, 0.5f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(1.0f, 0.0f, 0.0f);
        QDoubleMatrix4x4 pose;
        pose.scale(0.5, 0.5, 1.0);
        program.program()->bind();
        program.setUniforms(pose, QColor(255, 255, 255), 0.0f, 0.0f);
        drawQuad(0.0f);
        program.program()->release();
        // x: (±1 + 1) * 0.5 = 0..1; y: ±0.5 + 0.5 = 0..1 in clip space.
        QCOMPARE(qAlpha(m_gl->pixelAt(48, 48)), 255);
        // Pixel centre 16 of 64 is at 16.5 / 32 - 1 = -0.48 in clip space and pixel 48 is at about
        // 0.52, so these two probes fall left of and below the covered area. Rows count from the
        // bottom here.
        QCOMPARE(qAlpha(m_gl->pixelAt(16, 48)), 0);
        QCOMPARE(qAlpha(m_gl->pixelAt(48, 16)), 0);
    }

    // Both quads have the same clip depth of 0.5, which is window depth 0.75. GL_LESS rejects
    // equal depths, so the second quad shows up just when its program moves it nearer to the
    // viewer.
    void offsetProgramWinsTheDepthTest_data()
    {
        QTest::addColumn<bool>("offset");
        QTest::addColumn<int>("red");
        QTest::newRow("plain program loses on equal depth") << false << 0;
        QTest::newRow("offset program draws over") << true << 255;
    }
    void offsetProgramWinsTheDepthTest()
    {
        QFETCH(bool, offset);
        QFETCH(int, red);
        SolidColorShaderProgram first;
        first.initialize();
        std::unique_ptr<SolidColorShaderProgram> second(
            offset ? new OffsetSolidColorShaderProgram : new SolidColorShaderProgram);
        second->initialize();
        QVERIFY(first.isValid() && second->isValid());
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // The first quad passes against the cleared depth of 1 and leaves 0.75 in the depth buffer
        // for the second one to beat.
        first.program()->bind();
        first.setUniforms(QColor(0, 0, 255), 0.0f, 0.0f);
        drawQuad(0.5f);
        second->program()->bind();
        second->setUniforms(QColor(255, 0, 0), 0.0f, 0.0f);
        drawQuad(0.5f);
        second->program()->release();
        glDisable(GL_DEPTH_TEST);
        // The first colour has no red and the second has full red, so this one channel tells which
        // quad won.
        QCOMPARE(qRed(m_gl->pixelAt(32, 32)), red);
    }

    // --- textured ---

    void texturedProgramsMultiplyColourAndTexel_data()
    {
        QTest::addColumn<bool>("rectangle");
        QTest::newRow("two-dimensional texture") << false;
        QTest::newRow("rectangle texture") << true;
    }
    void texturedProgramsMultiplyColourAndTexel()
    {
        QFETCH(bool, rectangle);
        std::unique_ptr<TexturedShaderProgram> program(
            rectangle ? new TexturedRectShaderProgram : new TexturedShaderProgram);
        program->initialize();
        QVERIFY(program->isValid());
        QVERIFY(program->texLocation() >= 0);

        // Left column white, right column (0, 128, 255); bottom and top rows alike.
        const quint32 white = 0xffffffffu;
        const quint32 blueish = qToLittleEndian<quint32>(0xffff8000u); // bytes 00 80 ff ff
        const GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
        // The texture goes on unit 1 rather than the default unit 0, so a sampler uniform that was
        // never set, and so still 0, would be noticed. The value passed to setUniforms() is the
        // unit's index, not the GL_TEXTURE1 constant.
        glActiveTexture(GL_TEXTURE1);
        const GLuint texture = makeTexture(target, 2, 2, {white, blueish, white, blueish});
        glActiveTexture(GL_TEXTURE0);

        program->program()->bind();
        program->setUniforms(QDoubleMatrix4x4(), QColor(255, 128, 0, 255), 1);
        QCOMPARE(uniformInt(*program, program->texLocation()), 1);
        // Rectangle textures are addressed in texels, so the quad runs from 0 to 2 for this 2 by 2
        // texture, while an ordinary texture is addressed from 0 to 1.
        drawQuad(0.0f, rectangle ? 2.0f : 1.0f, rectangle ? 2.0f : 1.0f);
        program->program()->release();
        // The clean-up must act on the unit that holds the texture. Unit 0 is then made active
        // again, because resetState() works on whichever unit is active.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(target, 0);
        glDeleteTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);

        const QRgb left = m_gl->pixelAt(10, 32);
        const QRgb right = m_gl->pixelAt(54, 32);
        QVERIFY2(near(left, qRgba(255, 128, 0, 255), 1), qPrintable(describe(left)));
        // The texel (0, 128, 255) times the colour (255, 128, 0), scaled by 255, gives (0, 64, 0).
        // The white texel on the left leaves the colour as it is.
        QVERIFY2(near(right, qRgba(0, 64, 0, 255), 1), qPrintable(describe(right)));
    }

    // --- registry ---

    void registryMakesOneInstancePerSlotAndKey()
    {
        // A slot and a key together select an instance: the same pair gives the same pointer
        // again, while another key or slot gives another object. The registered prototype itself
        // is never handed out.
        RegistryScope scope;
        auto *solid = registerNew<SolidColorShaderProgram>(2);
        registerNew<OffsetSolidColorShaderProgram>(3);

        ShaderProgram *a = ShaderProgramRegistry::program(2, 0);
        ShaderProgram *b = ShaderProgramRegistry::program(2, 0);
        ShaderProgram *c = ShaderProgramRegistry::program(2, 1);
        ShaderProgram *d = ShaderProgramRegistry::program(3, 0);
        QVERIFY(a);
        QCOMPARE(a, b);
        QVERIFY(c && c != a);
        QVERIFY(a != solid);
        // Instances are of the prototype's kind, and unbuilt.
        QVERIFY(dynamic_cast<SolidColorShaderProgram *>(a));
        // The offset kind derives from the solid one, so the cast above would accept either; this
        // check shows that slot 2 gives the plain kind.
        QVERIFY(!dynamic_cast<OffsetSolidColorShaderProgram *>(a));
        QVERIFY(dynamic_cast<OffsetSolidColorShaderProgram *>(d));
        QVERIFY(!a->isValid() && !a->program());
        // The count is the highest registered slot plus one, so slots 2 and 3 give 4, with slots 0
        // and 1 counted although they have no prototype.
        QCOMPARE(scope.registry.slotCount(), 4);

        // The caller builds an instance in its own context.
        static_cast<SolidColorShaderProgram *>(a)->initialize();
        QVERIFY(a->isValid());
        // Building an instance doesn't change its place in the registry: the same slot and key
        // still find it.
        QCOMPARE(ShaderProgramRegistry::program(2, 0), a);
    }

    void askingForAHighSlotGrowsTheTable()
    {
        RegistryScope scope;
        registerNew<TexturedRectShaderProgram>(7);
        ShaderProgram *instance = ShaderProgramRegistry::program(7, 0);
        QVERIFY(dynamic_cast<TexturedRectShaderProgram *>(instance));
        // Slot 7 is the eighth counting from 0, so the table has 8 entries even though seven of
        // them have no prototype.
        QCOMPARE(scope.registry.slotCount(), 8);
    }

    // Replacing a prototype affects keys asked for later. Key 0 already has an instance of the old
    // kind and keeps it, so callers holding that pointer aren't cut off; key 5 is new and is made
    // from the second prototype.
    void replacingAPrototypeKeepsEarlierInstances()
    {
        RegistryScope scope;
        registerNew<TexturedShaderProgram>(2);
        ShaderProgram *early = ShaderProgramRegistry::program(2, 0);
        auto *second = registerNew<TexturedRectShaderProgram>(2);
        QCOMPARE(scope.registry.prototype(2), second);
        ShaderProgram *sameKey = ShaderProgramRegistry::program(2, 0);
        ShaderProgram *newKey = ShaderProgramRegistry::program(2, 5);
        QCOMPARE(sameKey, early);
        QVERIFY(!dynamic_cast<TexturedRectShaderProgram *>(early));
        QVERIFY(dynamic_cast<TexturedRectShaderProgram *>(newKey));
    }

    // The registry owns its prototypes and the instances it made: a replaced
    // prototype goes at once, the rest with the registry, built programs
    // with their GL objects while their context is current.
    void theRegistryDeletesTheProgramsItHolds()
    {
        m_gl->makeCurrent();
        GLuint built = 0;
        {
            // The inner block ends the registry's life before the final checks. The count runs:
            // prototype 1, key 0 makes 2, key 1 makes 3, the second prototype adds one while the
            // first is deleted, so still 3, and key 2 makes 4.
            RegistryScope scope;
            registerNew<CountedProgram>(2);
            auto *drawn = static_cast<CountedProgram *>(ShaderProgramRegistry::program(2, 0));
            QVERIFY(ShaderProgramRegistry::program(2, 1));
            registerNew<CountedProgram>(2);
            QCOMPARE(CountedProgram::alive, 3);
            QVERIFY(ShaderProgramRegistry::program(2, 2));
            QCOMPARE(CountedProgram::alive, 4);
            drawn->initialize();
            QVERIFY(drawn->isValid());
            // The id is copied to the outer variable because drawn points to a deleted object once
            // the block ends.
            built = drawn->program()->programId();
            // Checked while the program lives, so that the negative answer after the block means
            // it was deleted and not that the id was never valid.
            QVERIFY(QOpenGLContext::currentContext()->functions()->glIsProgram(built));
        }
        QCOMPARE(CountedProgram::alive, 0);
        QVERIFY(!QOpenGLContext::currentContext()->functions()->glIsProgram(built));
    }

    void missingPrototypeGivesNullAndALogLine_data()
    {
        QTest::addColumn<int>("slot");
        QTest::newRow("slot 0 without prototype") << 0;
        QTest::newRow("slot 5 without prototype") << 5;
        QTest::newRow("slot beyond every registration") << 42;
        QTest::newRow("negative slot") << -1;
    }
    void missingPrototypeGivesNullAndALogLine()
    {
        QFETCH(int, slot);
        RegistryScope scope;
        registerNew<SolidColorShaderProgram>(2);
        // The capture begins after the registration, so the single line counted below comes from
        // the request.
        LogCapture capture;
        QCOMPARE(ShaderProgramRegistry::program(slot, 0), nullptr);
        QCOMPARE(capture.texts().size(), 1);
        QVERIFY2(capture.texts().first().startsWith("LOG: ShaderProgramRegistry: no shader program"),
            qPrintable(capture.texts().first()));
        // Asking again still finds nothing: no empty instance was stored.
        QCOMPARE(ShaderProgramRegistry::program(slot, 0), nullptr);
    }

    void noRegistryGivesNullAndALogLine()
    {
        // Set explicitly so that the test doesn't depend on what ran before it.
        ShaderProgramRegistry::setInstance(nullptr);
        LogCapture capture;
        QCOMPARE(ShaderProgramRegistry::program(2, 0), nullptr);
        // The whole text is compared here, including the slot number from the request.
        QCOMPARE(capture.texts(), QStringList({"LOG: ShaderProgramRegistry: no registry for slot 2"}));
    }

    // --- lit programs ---

    void litProgramsFindAllTheirUniforms_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("lit textured") << 0;
        QTest::newRow("lit rectangle textured") << 1;
        QTest::newRow("phong") << 2;
    }
    void litProgramsFindAllTheirUniforms()
    {
        QFETCH(int, kind);
        // The locations are copied out of the program, since each branch destroys its program at
        // the closing brace and the checks come afterwards.
        LitUniformLocations l;
        bool valid = false;
        if (kind == 2) {
            PhongShaderProgram program;
            program.initialize();
            valid = program.isValid();
            l = program.locations();
        } else {
            std::unique_ptr<LightedTexturedShaderProgram> program(
                kind == 1 ? new LightedTexturedRectShaderProgram : new LightedTexturedShaderProgram);
            program->initialize();
            valid = program->isValid();
            l = program->locations();
        }
        QVERIFY(valid);
        // The linker drops uniforms that the shader doesn't use, and those report -1 too. A
        // location of 0 or more therefore shows that the uniform is declared under the expected
        // name and used.
        const int all[] = {l.poseProjectionView, l.color, l.ambient, l.specular, l.shininess, l.numLights,
            l.lightPositions, l.lightColors, l.lightAttenuated, l.lightAttenuations, l.lightSpot,
            l.lightSpotDirections, l.lightSpotExponent, l.lightSpotCutoff, l.lightShadowMapsIds, l.lightShadowMaps,
            l.lightShadowMapsSize, l.lightShadowMapsSamples, l.lightShadowMapsOffset};
        for (int location : all)
            QVERIFY(location >= 0);
        // The texture sampler must be found in both textured kinds and must be absent from phong,
        // which is kind 2.
        QCOMPARE(l.tex >= 0, kind != 2);
    }

    // The light carries one attenuation factor and a type. The type decides which component of the
    // vector receives the factor, in the order constant, linear, quadratic, and the other two must
    // be 0.
    void litUniformsReachTheProgram_data()
    {
        QTest::addColumn<int>("attenuationType");
        QTest::addColumn<QVector3D>("attenuations");
        QTest::newRow("linear attenuation") << int(GL_LINEAR_ATTENUATION) << QVector3D(0, 0.5f, 0);
        QTest::newRow("quadratic attenuation") << int(GL_QUADRATIC_ATTENUATION) << QVector3D(0, 0, 0.5f);
        QTest::newRow("constant attenuation") << int(GL_CONSTANT_ATTENUATION) << QVector3D(0.5f, 0, 0);
    }
    void litUniformsReachTheProgram()
    {
        QFETCH(int, attenuationType);
        QFETCH(QVector3D, attenuations);
        LightedTexturedShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());
        const LitUniformLocations &l = program.locations();

        // Looking from (1, 2, 3) at (1, 2, 0) gives the direction (0, 0, -3), which is expected at
        // unit length as (0, 0, -1).
        const Surface3DLight light = makeLight({{"pos", QVector3D(1, 2, 3)}, {"color", QVector3D(0.25f, 0.5f, 1.0f)},
            {"isAttenuated", true}, {"attenuationType", attenuationType}, {"attenuation", 0.5f}, {"isSpot", true},
            {"spotLookAt", QVector3D(1, 2, 0)}, {"spotExponent", 2.5f}, {"spotCutoff", 30.0f},
            {"shadowMapSize", 1024}, {"shadowMapSamples", 3}, {"shadowMapOffset", 0.01f}});
        QDoubleMatrix4x4 pose;
        pose.translate(0.5, 0.25, 0.0);

        program.program()->bind();
        // Colour, ambient and specular are red, green and blue so that a mix-up between them would
        // show. The 3 is the texture's unit, 16 the shininess, and the last list gives the shadow
        // map unit for each light.
        program.setUniforms(pose, QColor(255, 0, 0, 51), QColor(0, 255, 0), QColor(0, 0, 255), 3, 16.0f, {light}, {5});
        QCOMPARE(uniformFloats(program, l.poseProjectionView, 16), matrixValues(pose.toMatrix4x4()));
        // Colours arrive as fractions of 255, so the alpha of 51 becomes 0.2.
        QCOMPARE(uniformFloats(program, l.color, 4), QVector<float>({1, 0, 0, 0.2f}));
        QCOMPARE(uniformFloats(program, l.ambient, 4), QVector<float>({0, 1, 0, 1}));
        QCOMPARE(uniformFloats(program, l.specular, 4), QVector<float>({0, 0, 1, 1}));
        QCOMPARE(uniformFloats(program, l.shininess, 1), QVector<float>({16.0f}));
        QCOMPARE(uniformInt(program, l.tex), 3);
        QCOMPARE(uniformInt(program, l.numLights), 1);
        // The location is that of the array's first element, so these three floats belong to the
        // first light, the only one passed.
        QCOMPARE(uniformFloats(program, l.lightPositions, 3), QVector<float>({1, 2, 3}));
        QCOMPARE(uniformFloats(program, l.lightColors, 3), QVector<float>({0.25f, 0.5f, 1.0f}));
        QCOMPARE(uniformInt(program, l.lightAttenuated), 1);
        QCOMPARE(uniformFloats(program, l.lightAttenuations, 3),
            QVector<float>({attenuations.x(), attenuations.y(), attenuations.z()}));
        QCOMPARE(uniformInt(program, l.lightSpot), 1);
        QCOMPARE(uniformFloats(program, l.lightSpotDirections, 3), QVector<float>({0, 0, -1}));
        QCOMPARE(uniformFloats(program, l.lightSpotExponent, 1), QVector<float>({2.5f}));
        QCOMPARE(uniformFloats(program, l.lightSpotCutoff, 1), QVector<float>({30.0f}));
        QCOMPARE(uniformFloats(program, l.lightShadowMapsSize, 1), QVector<float>({1024.0f}));
        QCOMPARE(uniformInt(program, l.lightShadowMapsSamples), 3);
        QCOMPARE(uniformFloats(program, l.lightShadowMapsOffset, 1), QVector<float>({0.01f}));
        // The unit number 5 is expected twice: in a plain integer uniform and in the sampler
        // itself.
        QCOMPARE(uniformInt(program, l.lightShadowMapsIds), 5);
        QCOMPARE(uniformInt(program, l.lightShadowMaps), 5);
        program.program()->release();
    }

    // Passes 12 lights where the program takes 10. The surplus is dropped from the end, so the
    // first light, at x = 0, remains in the first array element.
    void moreThanTenLightsAreClampedToTheArrays()
    {
        PhongShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());
        QVector<Surface3DLight> lights;
        // Each light has its index as its x position, which makes the one found in a given element
        // recognisable.
        for (int i = 0; i < 12; ++i)
            lights.append(makeLight({{"pos", QVector3D(float(i), 0, 1)}}));
        LogCapture capture;
        program.program()->bind();
        program.setUniforms(QDoubleMatrix4x4(), Qt::white, Qt::black, Qt::black, 0.0f, lights, {});
        QCOMPARE(uniformInt(program, program.locations().numLights), 10);
        QCOMPARE(uniformFloats(program, program.locations().lightPositions, 3), QVector<float>({0, 0, 1}));
        // Drawing with the clamped count stays well defined.
        glNormal3f(0, 0, 1);
        drawQuad(0.0f);
        program.program()->release();
        // GL holds an error until it is read, so this covers the uniform calls and the readbacks
        // above as well as the draw.
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // The clamping is silent: no log line is written for the lights left out.
        QVERIFY(capture.texts().isEmpty());
    }

    void phongLightsByLambert_data()
    {
        QTest::addColumn<QVariantMap>("light");
        QTest::addColumn<QColor>("ambient");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QRgb>("expected");
        // On a white surface facing the light, the fractions scale to 0.5 * 255 = 128, 0.25 * 255
        // = 64 and 255, within the tolerance.
        const QVector3D lightColor(0.5f, 0.25f, 1.0f);
        // Colour alpha 0.6 is the output alpha whatever the lighting.
        QTest::newRow("light in front: light colour times N.L = 1")
            << QVariantMap({{"pos", QVector3D(0, 0, 1000)}, {"color", lightColor}}) << QColor(Qt::black)
            << QPoint(32, 32) << qRgba(128, 64, 255, 153);
        // The light is on the far side of the surface, so N.L is negative and has to count as 0
        // instead of darkening the ambient.
        QTest::newRow("light behind: only the ambient")
            << QVariantMap({{"pos", QVector3D(0, 0, -1000)}, {"color", lightColor}}) << QColor(20, 40, 60)
            << QPoint(32, 32) << qRgba(20, 40, 60, 153);
        // Attenuation is worked out per vertex: at height sqrt(2) every corner
        // of the quad is 2 units from the light.
        QTest::newRow("linear attenuation 0.5 at distance 2 is 1")
            << QVariantMap({{"pos", QVector3D(0, 0, float(M_SQRT2))}, {"color", lightColor}, {"isAttenuated", true},
                   {"attenuationType", int(GL_LINEAR_ATTENUATION)}, {"attenuation", 0.5f}})
            << QColor(Qt::black) << QPoint(32, 32) << qRgba(128, 64, 255, 153);
        // 1 / (1 * 2) = 0.5, so white light gives 128. With a factor of 0.5 the row above has 1 /
        // (0.5 * 2) = 1 and keeps the full colour.
        QTest::newRow("linear attenuation 1 at distance 2 halves")
            << QVariantMap({{"pos", QVector3D(0, 0, float(M_SQRT2))}, {"color", QVector3D(1, 1, 1)}, {"isAttenuated", true},
                   {"attenuationType", int(GL_LINEAR_ATTENUATION)}, {"attenuation", 1.0f}})
            << QColor(Qt::black) << QPoint(32, 32) << qRgba(128, 128, 128, 153);
        // The light is 1 unit in front of the quad, so a point at distance x from the centre is
        // atan(x) off the axis.
        QVariantMap spot({{"pos", QVector3D(0, 0, 1)}, {"color", QVector3D(1, 1, 1)}, {"isSpot", true},
            {"spotLookAt", QVector3D(0, 0, 0)}, {"spotCutoff", 30.0f}, {"spotExponent", 1.0f},
            {"shadowMapSize", 512}, {"shadowMapSamples", 1}, {"shadowMapOffset", 0.0f}});
        // Pixel 59 of 64 lies at x = 0.859, 40.7 degrees off the spot axis.
        QTest::newRow("spot: 40 degrees off a 30 degree cone is black, ambient too")
            << spot << QColor(20, 40, 60) << QPoint(59, 32) << qRgba(0, 0, 0, 153);
        // Pixel 32 is about a degree off the axis. Nearly full light plus ambient goes past 1 in
        // each channel and is capped at 255.
        QTest::newRow("spot: on the axis, lit and the ambient kept")
            << spot << QColor(20, 40, 60) << QPoint(32, 32) << qRgba(255, 255, 255, 153);
    }
    void phongLightsByLambert()
    {
        QFETCH(QVariantMap, light);
        QFETCH(QColor, ambient);
        QFETCH(QPoint, pixel);
        QFETCH(QRgb, expected);
        PhongShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());

        // The spot's shadow map: depth 1 everywhere, so nothing is shadowed.
        glActiveTexture(GL_TEXTURE2);
        // The map sits on unit 2, the index handed to setUniforms() below. It is bound for the
        // rows without a spot as well, which keeps the test body the same for all of them.
        const GLuint shadowMap = makeTexture(GL_TEXTURE_2D, 1, 1, {0xffffffffu});
        glActiveTexture(GL_TEXTURE0);

        program.program()->bind();
        // Specular is black, so what is left in the result is ambient and diffuse light. Alpha 153
        // is 0.6 * 255.
        program.setUniforms(QDoubleMatrix4x4(), QColor(255, 255, 255, 153), ambient, Qt::black, 0.0f,
            {makeLight(light)}, {2});
        // drawQuad() passes no normals; this current normal applies to the whole quad and points
        // towards the viewer, at the lights with positive z.
        glNormal3f(0, 0, 1);
        drawQuad(0.0f);
        program.program()->release();
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &shadowMap);
        glActiveTexture(GL_TEXTURE0);

        const QRgb actual = m_gl->pixelAt(pixel.x(), pixel.y());
        QVERIFY2(near(actual, expected, 2), qPrintable(describe(actual) + " against " + describe(expected)));
    }

    void litTexturedMultipliesTheTexel()
    {
        LightedTexturedShaderProgram program;
        program.initialize();
        QVERIFY(program.isValid());
        glActiveTexture(GL_TEXTURE1);
        // The conversion fixes the byte order in memory, so red is c0 on hosts of either
        // endianness.
        const GLuint texture = makeTexture(GL_TEXTURE_2D, 1, 1, {qToLittleEndian<quint32>(0xff4080c0u)});
        glActiveTexture(GL_TEXTURE0);
        program.program()->bind();
        // White material, a white light straight ahead and black ambient and specular make the
        // lighting factor 1, so the pixel should show the texel unchanged. The light takes its
        // position from the defaults in makeLight().
        program.setUniforms(QDoubleMatrix4x4(), QColor(255, 255, 255, 255), Qt::black, Qt::black, 1, 0.0f,
            {makeLight({{"color", QVector3D(1, 1, 1)}})}, {});
        glNormal3f(0, 0, 1);
        drawQuad(0.0f);
        program.program()->release();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        // Texel bytes c0 80 40 ff; the output alpha is the colour's.
        const QRgb actual = m_gl->pixelAt(32, 32);
        QVERIFY2(near(actual, qRgba(0xc0, 0x80, 0x40, 255), 1), qPrintable(describe(actual)));
    }

private:
    // Holds the shared GL context from initTestCase() to cleanupTestCase(); programs and textures
    // created by the tests live in it.
    std::unique_ptr<GlFixture> m_gl;
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
KORVALITE_TEST_MAIN(Testshaders)
#include "tst_shaders.moc"
