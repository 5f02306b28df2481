#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QGLShaderProgram;

// One OpenGL shader program built from GLSL sources. Each kind of program is a
// subclass naming its sources, the "#define" lines it injects and its uniforms.
// Instances come unbuilt from the shader program registry and are built in the
// OpenGL context that is current when their user first initialises them; a
// program that failed to build stays unbuilt (isValid() false) and its users
// skip drawing with it. Main thread only.
class ShaderProgram
{
public:
    enum Stage {
        VertexStage = 0,
        FragmentStage = 1
    };

    ShaderProgram();
    virtual ~ShaderProgram();
    ShaderProgram(const ShaderProgram &) = delete;
    ShaderProgram &operator=(const ShaderProgram &) = delete;

    // A new, unbuilt program of the same kind that carries over only the
    // construction flags of this one. The registry calls it on its prototypes.
    virtual ShaderProgram *create() const = 0;
    // Compiles the kind's sources into program(). Kinds built from generated
    // texts call buildFromSources() themselves instead; the base builds nothing.
    virtual void build();

    // The linked program, or null before a successful build. Owned.
    QGLShaderProgram *program() const { return m_program; }
    // True when the last build produced a linked program.
    bool isValid() const { return m_valid; }

    // Builds from two resource files, each preceded by one "#define <entry>\n"
    // line per define, in order. An empty path leaves that stage out; a file
    // that cannot be opened contributes only its define lines.
    void buildFromResources(const QString &vertexPath, const QString &fragmentPath, const QStringList &defines);
    // Replaces the program by one compiled from the two texts.
    void buildFromSources(const QString &vertexSource, const QString &fragmentSource);

    // Compiles and links the non-empty texts in the current context; logs the
    // compiler's message and returns null on failure. The caller owns the result.
    static QGLShaderProgram *compileAndLink(const QString &vertexSource, const QString &fragmentSource);
    // Whether the two texts compile and link in the current context.
    static bool testSources(const QString &vertexSource, const QString &fragmentSource);

    // The text one stage of buildFromResources() compiles: a "#define <entry>\n"
    // line per define, in order, then the file's content decoded as UTF-8 up to
    // its first zero byte (nothing when the file does not open). An empty path
    // gives an empty text, defines and all.
    static QString stageText(const QString &path, const QStringList &defines);

    // The location of a uniform of the built program, -1 when absent or unbuilt.
    int uniformLocation(const QString &name) const;

private:
    QGLShaderProgram *m_program = nullptr;
    bool m_valid = false;
};

// Passes one stage's text through the GLSL front end before it is compiled. A
// rejected source logs "GLSL optimize error" and gives an empty text; an
// accepted one gives the source followed by comment lines describing its
// statistics, inputs, uniforms and textures. The compiler never uses the
// result: only the rejection has an effect, the log line.
QString optimizeShaderSource(const QString &source, ShaderProgram::Stage stage);
