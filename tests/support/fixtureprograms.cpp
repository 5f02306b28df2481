/*
 * Installs a temporary shader registry holding the two fixture programs, and uploads small RGB
 * pictures as textures. The texture helpers need a current GL context.
 */
#include "tests/support/fixtureprograms.h"

#include "surfaces/shaders/fixtureshaderprogram.h"
#include "surfaces/shaders/shaderprogramregistry.h"

#include <GL/gl.h>

#include <memory>

FixtureProgramsScope::FixtureProgramsScope() : m_registry(std::make_unique<ShaderProgramRegistry>())
{
    ShaderProgramRegistry::setInstance(m_registry.get());
    ShaderProgramRegistry::registerProgram(0, std::make_unique<FixtureShaderProgram>(false));
    ShaderProgramRegistry::registerProgram(1, std::make_unique<FixtureShaderProgram>(true));
}

FixtureProgramsScope::~FixtureProgramsScope()
{
    // Runs before m_registry is destroyed, so the global instance never points at a dead registry.
    ShaderProgramRegistry::setInstance(nullptr);
}

unsigned makeRgbTexture(unsigned target, int width, int height, const quint8 *rgb)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGB rows are packed: 3 texels take 9 bytes, where the default alignment of 4 would step 12
    // and skew the rows. The setting stays in the context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return name;
}

unsigned makeRgbRowTexture(int width, const QVector<quint8> &rgb)
{
    return makeRgbTexture(GL_TEXTURE_2D, width, 1, rgb.constData());
}
