/*
 * Builds the two textured programs from resource shaders and feeds their three uniforms.
 * initialize() calls the virtual build(), so the rectangle variant swaps in its own second shader
 * and shares the rest. It must run before setUniforms(), which writes to the locations stored
 * there.
 */
#include "surfaces/shaders/texturedshaderprogram.h"

#include "core/qdoublematrix4x4.h"

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtOpenGL/QGLShaderProgram>

ShaderProgram *TexturedShaderProgram::create() const
{
    return new TexturedShaderProgram;
}

void TexturedShaderProgram::build()
{
    buildFromResources(QStringLiteral(":default.shader"), QStringLiteral(":texture.shader"), QStringList());
}

void TexturedShaderProgram::initialize()
{
    build();
    // After a first build that fails, the locations keep their initial -1, which OpenGL ignores
    // when a uniform is set.
    if (!isValid())
        return;
    program()->bind();
    m_poseProjectionViewLocation = uniformLocation(QStringLiteral("poseProjectionView"));
    m_colorLocation = uniformLocation(QStringLiteral("color"));
    m_texLocation = uniformLocation(QStringLiteral("tex"));
    program()->release();
}

void TexturedShaderProgram::setUniforms(const QDoubleMatrix4x4 &poseProjectionView, const QColor &color, unsigned textureUnit)
{
    QGLShaderProgram *p = program();
    if (!p)
        return;
    p->setUniformValue(m_poseProjectionViewLocation, poseProjectionView.toMatrix4x4());
    p->setUniformValue(m_colorLocation, color);
    // A sampler takes the unit's plain number, 0 for GL_TEXTURE0, not the GL_TEXTURE0 constant.
    p->setUniformValue(m_texLocation, GLint(textureUnit));
}

ShaderProgram *TexturedRectShaderProgram::create() const
{
    return new TexturedRectShaderProgram;
}

void TexturedRectShaderProgram::build()
{
    buildFromResources(QStringLiteral(":default.shader"), QStringLiteral(":textureRect.shader"), QStringList());
}
