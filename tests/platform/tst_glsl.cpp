/*
 * Checks GLSL sources of both shader stages and compares what is reported about them: inputs,
 * uniforms, textures and instruction counts. An accepted source comes back unchanged with these
 * lists, while a rejected one yields no output but a log. The last tests go through
 * optimizeShaderSource(), which appends the lists to the source as comments, or returns an empty
 * text and logs one line. The two legacy sources at the top are shared, so a changed declaration
 * in them alters the expected lists and sizes in several tests.
 */
#include "platform/glsl/glsloptimizer.h"
#include "surfaces/shaders/shaderprogram.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QRegularExpression>

namespace {

using Variable = GlslOptimizer::Variable;

// Returns a pointer into the given vector's storage, which has to outlive it, or null for an
// unknown name. Most callers use the result unchecked and rely on a names() comparison just before
// to prove that the variable is there.
const Variable *find(const QVector<Variable> &variables, const QString &name)
{
    for (const Variable &v : variables) {
        if (v.name == name)
            return &v;
    }
    return nullptr;
}

// Sorted, so the tests do not depend on the order in which the variables are reported.
QStringList names(const QVector<Variable> &variables)
{
    QStringList list;
    for (const Variable &v : variables)
        list << v.name;
    list.sort();
    return list;
}

// A legacy vertex stage without #version, as the programs' resources are.
const char *const LegacyVertex = R"(
uniform mat4 poseProjectionView;
uniform vec3 lightPositions[4];
attribute vec3 offset;
attribute float weight;
varying vec3 toLight;
void main()
{
    toLight = lightPositions[0] + offset * weight;
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_Position = gl_ProjectionMatrix * poseProjectionView * gl_ModelViewMatrix * gl_Vertex;
}
)";

// Has one sampler of each tested kind, one uniform each of float, int and bool type, three texture
// lookups and one branch. The fragment test and the description test count on exactly this mix.
const char *const LegacyFragment = R"(
uniform vec4 color;
uniform int count;
uniform bool enabled;
uniform sampler2D tex;
uniform sampler3D volume;
uniform samplerCube sky;
varying vec3 toLight;
void main()
{
    vec4 c = color * texture2D(tex, gl_TexCoord[0].st);
    if (enabled && count > 0)
        c += texture3D(volume, toLight) + textureCube(sky, toLight);
    gl_FragColor = c;
}
)";

} // namespace

class Testglsl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The source also uses built-ins such as gl_Vertex and gl_ModelViewMatrix, but only variables
    // it declares itself are listed. The varying toLight is written by this stage, so it is not an
    // input.
    void vertexStageReportsInputsAndUniforms()
    {
        GlslOptimizer optimizer;
        const QByteArray source(LegacyVertex);
        const auto shader = optimizer.optimize(GlslOptimizer::VertexShader, source);
        QVERIFY2(shader->status(), qPrintable(shader->log()));
        // The source passes through untouched.
        QCOMPARE(shader->output(), QString::fromUtf8(source));

        QCOMPARE(names(shader->inputs()), QStringList({"offset", "weight"}));
        const Variable *offset = find(shader->inputs(), "offset");
        // A vec3 is described as float, vector size 3 and matrix size 1. The value -1 marks a
        // variable that is no array, and likewise one without an explicit location.
        QCOMPARE(offset->type, GlslOptimizer::TypeFloat);
        QCOMPARE(offset->vectorSize, 3);
        QCOMPARE(offset->matrixSize, 1);
        QCOMPARE(offset->arraySize, -1);
        QCOMPARE(offset->location, -1);

        QCOMPARE(names(shader->uniforms()), QStringList({"lightPositions", "poseProjectionView"}));
        const Variable *matrix = find(shader->uniforms(), "poseProjectionView");
        QCOMPARE(matrix->type, GlslOptimizer::TypeFloat);
        QCOMPARE(matrix->vectorSize, 4);
        QCOMPARE(matrix->matrixSize, 4);
        QCOMPARE(matrix->arraySize, -1);
        const Variable *lights = find(shader->uniforms(), "lightPositions");
        QCOMPARE(lights->vectorSize, 3);
        // The declared array size is reported, although the source reads only element 0.
        QCOMPARE(lights->arraySize, 4);
        // A mat4 takes four registers, four vec3 four more.
        QCOMPARE(shader->uniformTotalSize(), 8);
        QVERIFY(shader->textures().isEmpty());
        // Only a lower bound, as the exact count depends on how the compiler breaks the
        // expressions down.
        QVERIFY(shader->mathInstructions() > 0);
        QCOMPARE(shader->textureInstructions(), 0);
    }

    void fragmentStageReportsSamplersAsTextures()
    {
        GlslOptimizer optimizer;
        const auto shader = optimizer.optimize(GlslOptimizer::FragmentShader, QByteArray(LegacyFragment));
        QVERIFY2(shader->status(), qPrintable(shader->log()));

        // Samplers are listed as textures and kept out of the uniforms checked below.
        QCOMPARE(names(shader->textures()), QStringList({"sky", "tex", "volume"}));
        QCOMPARE(find(shader->textures(), "tex")->type, GlslOptimizer::TypeTex2D);
        QCOMPARE(find(shader->textures(), "volume")->type, GlslOptimizer::TypeTex3D);
        QCOMPARE(find(shader->textures(), "sky")->type, GlslOptimizer::TypeTexCube);

        QCOMPARE(names(shader->uniforms()), QStringList({"color", "count", "enabled"}));
        QCOMPARE(find(shader->uniforms(), "count")->type, GlslOptimizer::TypeInt);
        QCOMPARE(find(shader->uniforms(), "enabled")->type, GlslOptimizer::TypeBool);
        QCOMPARE(find(shader->uniforms(), "color")->vectorSize, 4);
        // The vec4, the int and the bool take one register each, and the three samplers add
        // nothing.
        QCOMPARE(shader->uniformTotalSize(), 3);

        // Here toLight is an input because this stage reads it; gl_TexCoord is read as well but is
        // built in and stays out.
        QCOMPARE(names(shader->inputs()), QStringList({"toLight"}));
        QCOMPARE(shader->textureInstructions(), 3);
        // The if around the two extra lookups gives at least one flow instruction.
        QVERIFY(shader->flowInstructions() >= 1);
    }

    void declaredVersionAndLocationsAreUsed()
    {
        // A core source of its own version, with explicit locations.
        const QByteArray source = "#version 330 core\n"
                                  "layout(location = 3) in vec4 position;\n"
                                  "uniform mat3 normalMatrix;\n"
                                  "out vec3 n;\n"
                                  "void main() { n = normalMatrix * position.xyz; gl_Position = position; }\n";
        GlslOptimizer optimizer;
        const auto shader = optimizer.optimize(GlslOptimizer::VertexShader, source);
        QVERIFY2(shader->status(), qPrintable(shader->log()));
        // The output n is not counted among the inputs.
        QCOMPARE(shader->inputs().size(), 1);
        QCOMPARE(shader->inputs().at(0).name, QString("position"));
        // The location comes from the layout qualifier; without one it would be -1, as for the
        // legacy attributes.
        QCOMPARE(shader->inputs().at(0).location, 3);
        const Variable *normalMatrix = find(shader->uniforms(), "normalMatrix");
        QVERIFY(normalMatrix);
        QCOMPARE(normalMatrix->vectorSize, 3);
        QCOMPARE(normalMatrix->matrixSize, 3);
    }

    // The stage is stored as an int, which needs no meta-type declaration, and is cast back to
    // ShaderType in the test. The rows cover sources with and without a #version line, all of
    // which rely on compatibility built-ins.
    void compatibilitySourcesOfTheirOwnVersionAreAccepted_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("defines before the body, no version") << int(GlslOptimizer::VertexShader)
            << QByteArray("#define HAS_SHADOW_MAP\nvoid main() { gl_FrontColor = gl_Color; gl_Position = ftransform(); }\n");
        QTest::newRow("version 120") << int(GlslOptimizer::FragmentShader)
            << QByteArray("#version 120\nuniform sampler2D t;\nvoid main() { gl_FragColor = texture2D(t, gl_TexCoord[0].xy); }\n");
        // An #extension line has to come before the first declaration, so nothing may be put
        // between it and the start of the body.
        QTest::newRow("rectangle texture extension") << int(GlslOptimizer::FragmentShader)
            << QByteArray("#extension GL_ARB_texture_rectangle : enable\nuniform sampler2DRect t;\n"
                          "void main() { gl_FragColor = texture2DRect(t, gl_TexCoord[0].xy); }\n");
        QTest::newRow("version 150 compatibility") << int(GlslOptimizer::VertexShader)
            << QByteArray("#version 150 compatibility\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n");
    }
    void compatibilitySourcesOfTheirOwnVersionAreAccepted()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, source);
        GlslOptimizer optimizer;
        const auto shader = optimizer.optimize(GlslOptimizer::ShaderType(type), source);
        QVERIFY2(shader->status(), qPrintable(shader->log()));
        // Directives such as #version and #extension must also survive in the output, exactly
        // where they were.
        QCOMPARE(shader->output(), QString::fromUtf8(source));
    }

    // Each row breaks a single rule, so a row that suddenly passes shows which check was lost.
    void invalidSourcesAreRejected_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("syntax error") << int(GlslOptimizer::VertexShader)
            << QByteArray("void main() { gl_Position = gl_Vertex }\n");
        QTest::newRow("undeclared identifier") << int(GlslOptimizer::FragmentShader)
            << QByteArray("void main() { gl_FragColor = colour; }\n");
        QTest::newRow("type mismatch") << int(GlslOptimizer::FragmentShader)
            << QByteArray("void main() { vec3 c = vec4(1.0); gl_FragColor = vec4(c, 1.0); }\n");
        QTest::newRow("fragment built-in in a vertex stage") << int(GlslOptimizer::VertexShader)
            << QByteArray("void main() { gl_FragColor = vec4(1.0); gl_Position = gl_Vertex; }\n");
        // The declaration is valid by itself, and only the missing entry point makes the stage
        // unusable. A check of the syntax alone would let it through.
        QTest::newRow("no main") << int(GlslOptimizer::VertexShader)
            << QByteArray("uniform vec4 v;\n");
        QTest::newRow("empty") << int(GlslOptimizer::FragmentShader) << QByteArray();
    }
    void invalidSourcesAreRejected()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, source);
        GlslOptimizer optimizer;
        const auto shader = optimizer.optimize(GlslOptimizer::ShaderType(type), source);
        // All three signs of rejection are required together: a caller may test the status or the
        // empty output, and the log has to give a reason.
        QVERIFY(!shader->status());
        QVERIFY(shader->output().isEmpty());
        QVERIFY(!shader->log().isEmpty());
    }

    void rejectionIsLoggedByTheShaderPass()
    {
        LogCapture capture;
        const QString text = optimizeShaderSource(QStringLiteral("void main() { gl_FragColor = colour; }\n"),
            ShaderProgram::FragmentStage);
        QVERIFY(text.isEmpty());
        // The comparison is exact, so the pass logs this one line and does not repeat the
        // compiler's own messages.
        QCOMPARE(capture.texts(), QStringList({"LOG: GLSL optimize error"}));
    }

    void acceptedSourceGetsItsDescription()
    {
        LogCapture capture;
        const QString source = QString::fromUtf8(LegacyFragment);
        const QString text = optimizeShaderSource(source, ShaderProgram::FragmentStage);
        QVERIFY(capture.texts().isEmpty());
        // The description follows the untouched source as comment lines, so the combined text is
        // still valid GLSL.
        QVERIFY(text.startsWith(source + QStringLiteral("\n// stats: ")));
        // The three texture lookups are fixed by the source, while the other two counts are
        // matched as any number because they depend on the compiler.
        QVERIFY(text.contains(QRegularExpression("// stats: \\d+ alu 3 tex \\d+ flow\n")));
        // The shape reads vector size by matrix size, then the array size in brackets, so a plain
        // vec3 gives 3x1 [-1].
        QVERIFY(text.contains("// inputs: 1\n//  #0: toLight ( float) 3x1 [-1]\n"));
        QVERIFY(text.contains("// uniforms: 3 (total size: 3)\n"));
        // Starts at the colon and leaves out the index, because the order among several uniforms
        // is not fixed.
        QVERIFY(text.contains(": color ( float) 4x1 [-1]\n"));
        QVERIFY(text.contains(": count ( int) 1x1 [-1]\n"));
        QVERIFY(text.contains("// textures: 3\n"));
        QVERIFY(text.contains(": tex ( 2d) 1x1 [-1]\n"));
        QVERIFY(text.contains(": sky ( cube) 1x1 [-1]\n"));

        const QString located = optimizeShaderSource(
            QStringLiteral("#version 330 core\nlayout(location = 2) in vec4 p;\nvoid main() { gl_Position = p; }\n"),
            ShaderProgram::VertexStage);
        // The location is appended only when the source gives one; toLight above ends right after
        // the brackets. Since the text ends here, empty uniform and texture lists get no heading
        // of their own.
        QVERIFY(located.endsWith("// inputs: 1\n//  #0: p ( float) 4x1 [-1] loc 2\n"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output has to be included here, after the
// class is complete.
KORVALITE_TEST_MAIN(Testglsl)
#include "tst_glsl.moc"
