#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>

// The GLSL front end that shader programs pass each stage through before they
// compile it. It parses and validates a desktop GLSL source of the version the
// source declares (1.10 when it declares none, compatibility built-ins
// available) and describes what the stage uses: its inputs, uniforms and
// textures (samplers), and approximate instruction counts. The source passes
// through unchanged: output() is the text that went in.
//
// One context serves any number of stages; optimize() may be called from any
// thread.
class GlslOptimizer
{
public:
    enum Target {
        OpenGL = 0
    };
    enum ShaderType {
        VertexShader = 0,
        FragmentShader = 1
    };
    enum Precision {
        PrecisionHigh = 0,
        PrecisionMedium = 1,
        PrecisionLow = 2,
        PrecisionUnknown = 3
    };
    enum BasicType {
        TypeFloat = 0,
        TypeInt,
        TypeBool,
        TypeTex2D,
        TypeTex3D,
        TypeTexCube,
        TypeOther
    };

    // One input, uniform or texture of a stage.
    struct Variable
    {
        QString name;
        Precision precision = PrecisionUnknown;
        BasicType type = TypeOther;
        int vectorSize = 1;  // components of a vector, columns' length of a matrix
        int matrixSize = 1;  // columns of a matrix, 1 otherwise
        int arraySize = -1;  // -1 when not an array
        int location = -1;   // -1 when the source gives none
    };

    // The result of one stage. Released by its owner.
    class Shader
    {
    public:
        bool status() const { return m_status; }
        // The source unchanged when the status is true, else empty.
        const QString &output() const { return m_output; }
        // The parser's messages; empty when it had none.
        const QString &log() const { return m_log; }

        int mathInstructions() const { return m_math; }
        int textureInstructions() const { return m_texture; }
        int flowInstructions() const { return m_flow; }

        const QVector<Variable> &inputs() const { return m_inputs; }
        const QVector<Variable> &uniforms() const { return m_uniforms; }
        // In vec4 registers: a matrix takes one per column, an array one per
        // element.
        int uniformTotalSize() const { return m_uniformTotalSize; }
        const QVector<Variable> &textures() const { return m_textures; }

        static const char *precisionName(Precision precision);
        static const char *typeName(BasicType type);

    private:
        friend class GlslOptimizer;
        bool m_status = false;
        QString m_output;
        QString m_log;
        int m_math = 0;
        int m_texture = 0;
        int m_flow = 0;
        QVector<Variable> m_inputs;
        QVector<Variable> m_uniforms;
        int m_uniformTotalSize = 0;
        QVector<Variable> m_textures;
    };

    explicit GlslOptimizer(Target target = OpenGL);
    ~GlslOptimizer();
    GlslOptimizer(const GlslOptimizer &) = delete;
    GlslOptimizer &operator=(const GlslOptimizer &) = delete;

    // Desktop OpenGL is the only target.
    Target target() const { return m_target; }

    // Parses one stage's UTF-8 source. There are no options; the argument is
    // kept for the callers that pass 0.
    std::unique_ptr<Shader> optimize(ShaderType type, const QByteArray &source, unsigned options = 0) const;

private:
    Target m_target;
};
