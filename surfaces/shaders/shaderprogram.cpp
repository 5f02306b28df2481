/*
 * Compiles and links GLSL programs from resource files or source strings and owns the linked
 * result. A source first passes through an optimizer that reports what it rejects, then goes to
 * the driver unchanged; an empty source leaves its stage out. Compiling needs a current OpenGL
 * context. A failed step is logged and yields a null program, so validity, uniform lookup and the
 * setters of derived classes all hang on that one pointer.
 */
#include "surfaces/shaders/shaderprogram.h"

#include "core/log.h"
#include "platform/glsl/glsloptimizer.h"

#include <QtCore/QFile>
#include <QtOpenGL/QGLShaderProgram>

namespace {

const GlslOptimizer &optimizerContext()
{
    // One context for the life of the process; the function-level static makes
    // concurrent first calls safe.
    static GlslOptimizer *context = new GlslOptimizer(GlslOptimizer::OpenGL);
    // The context is never deleted, so it stays usable even while other statics are being
    // destroyed at exit.
    return *context;
}

// Writes one GLSL comment line per variable, so the text it is appended to remains valid shader
// source.
void appendVariables(QString &text, const QVector<GlslOptimizer::Variable> &variables)
{
    for (int i = 0; i < variables.size(); ++i) {
        const GlslOptimizer::Variable &v = variables.at(i);
        QString line = QString::asprintf("//  #%i: %s (%s %s) %ix%i [%i]", i, v.name.toUtf8().constData(),
            GlslOptimizer::Shader::precisionName(v.precision), GlslOptimizer::Shader::typeName(v.type), v.vectorSize,
            v.matrixSize, v.arraySize);
        // A negative location means none was assigned, and the suffix is left out.
        if (v.location >= 0)
            line += QString::asprintf(" loc %i", v.location);
        text += line + QLatin1Char('\n');
    }
}

} // namespace

// Returns the optimized source followed by statistics as comments, or a null string when the
// optimizer rejects the input. Sections for inputs, uniforms and textures appear only when they
// have entries.
QString optimizeShaderSource(const QString &source, ShaderProgram::Stage stage)
{
    const GlslOptimizer::ShaderType type =
        stage == ShaderProgram::VertexStage ? GlslOptimizer::VertexShader : GlslOptimizer::FragmentShader;
    const std::unique_ptr<GlslOptimizer::Shader> shader = optimizerContext().optimize(type, source.toUtf8(), 0);
    if (!shader->status()) {
        qLogMsg() << "GLSL optimize error";
        return QString();
    }

    QString text = shader->output();
    text += QString::asprintf("\n// stats: %i alu %i tex %i flow\n", shader->mathInstructions(),
        shader->textureInstructions(), shader->flowInstructions());
    if (!shader->inputs().isEmpty()) {
        text += QString::asprintf("// inputs: %i\n", int(shader->inputs().size()));
        appendVariables(text, shader->inputs());
    }
    if (!shader->uniforms().isEmpty()) {
        text += QString::asprintf("// uniforms: %i (total size: %i)\n", int(shader->uniforms().size()),
            shader->uniformTotalSize());
        appendVariables(text, shader->uniforms());
    }
    if (!shader->textures().isEmpty()) {
        text += QString::asprintf("// textures: %i\n", int(shader->textures().size()));
        appendVariables(text, shader->textures());
    }
    return text;
}

ShaderProgram::ShaderProgram() = default;

ShaderProgram::~ShaderProgram()
{
    delete m_program;
}

void ShaderProgram::build()
{
}

QString ShaderProgram::stageText(const QString &path, const QStringList &defines)
{
    QString text;
    // No path means no stage: returning before the defines are added keeps the text empty, which
    // is how the compile step knows to skip it.
    if (path.isEmpty())
        return text;
    for (const QString &define : defines)
        text += QLatin1String("#define ") + define + QLatin1Char('\n');
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray content = file.readAll();
        // The text ends at the first zero byte, so a resource with a terminator or padding after
        // it does not pass those bytes to the compiler.
        const int zero = content.indexOf('\0');
        if (zero >= 0)
            content.truncate(zero);
        text += QString::fromUtf8(content);
    }
    return text;
}

void ShaderProgram::buildFromResources(const QString &vertexPath, const QString &fragmentPath, const QStringList &defines)
{
    buildFromSources(stageText(vertexPath, defines), stageText(fragmentPath, defines));
}

void ShaderProgram::buildFromSources(const QString &vertexSource, const QString &fragmentSource)
{
    // The old program goes before the new one is compiled, so a failed build leaves none at all
    // and not the previous one. Uniform locations taken from it are void from here on.
    delete m_program;
    m_program = compileAndLink(vertexSource, fragmentSource);
    m_valid = m_program != nullptr;
}

QGLShaderProgram *ShaderProgram::compileAndLink(const QString &vertexSource, const QString &fragmentSource)
{
    // The front end only vets the sources: its rejection is logged, and the
    // driver still gets to compile the very text it was given.
    if (!vertexSource.isEmpty())
        optimizeShaderSource(vertexSource, VertexStage);
    if (!fragmentSource.isEmpty())
        optimizeShaderSource(fragmentSource, FragmentStage);

    // Belongs to the context current at this moment. Shaders added from source are owned by the
    // program, so deleting it on a failure path frees them as well.
    auto *program = new QGLShaderProgram(QGLContext::currentContext());
    if (!vertexSource.isEmpty() && !program->addShaderFromSourceCode(QGLShader::Vertex, vertexSource)) {
        qLogMsg() << "Error compiling the Vertex Shader : " << program->log();
        delete program;
        return nullptr;
    }
    if (!fragmentSource.isEmpty() && !program->addShaderFromSourceCode(QGLShader::Fragment, fragmentSource)) {
        // The log is read before the delete because it lives in the program object.
        qLogMsg() << "Error compiling the Fragment Shader : " << program->log();
        delete program;
        return nullptr;
    }
    if (!program->link()) {
        qLogMsg() << "Error linking the Fragment Shader : " << program->log();
        delete program;
        return nullptr;
    }
    return program;
}

// Runs the same compile and link as a real build but discards the result, leaving the program held
// by this class untouched.
bool ShaderProgram::testSources(const QString &vertexSource, const QString &fragmentSource)
{
    QGLShaderProgram *program = compileAndLink(vertexSource, fragmentSource);
    const bool ok = program != nullptr;
    delete program;
    return ok;
}

int ShaderProgram::uniformLocation(const QString &name) const
{
    // Without a program the answer is -1, the same value Qt gives for a name the linked program
    // does not use.
    return m_program ? m_program->uniformLocation(name) : -1;
}
