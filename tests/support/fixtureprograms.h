#pragma once

#include <QtCore/QVector>

#include <memory>

class ShaderProgramRegistry;

// The fixture programs in slots 0 (2D textures) and 1 (rectangle textures),
// as the program registers them at start, for as long as the scope lives.
class FixtureProgramsScope
{
public:
    FixtureProgramsScope();
    ~FixtureProgramsScope();
    FixtureProgramsScope(const FixtureProgramsScope &) = delete;
    FixtureProgramsScope &operator=(const FixtureProgramsScope &) = delete;

private:
    std::unique_ptr<ShaderProgramRegistry> m_registry;
};

// An RGB picture as a texture of the target (GL_TEXTURE_2D or
// GL_TEXTURE_RECTANGLE), one byte triple per texel, rows packed, nearest
// filtering and clamped to its edges; left bound, and the current GL context
// owns it.
unsigned makeRgbTexture(unsigned target, int width, int height, const quint8 *rgb);

// A one-row RGB picture as a 2D texture (see makeRgbTexture).
unsigned makeRgbRowTexture(int width, const QVector<quint8> &rgb);
