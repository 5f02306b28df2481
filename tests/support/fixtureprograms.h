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

// A one-row RGB picture as a 2D texture, one byte triple per texel, nearest
// filtering and clamped to its edges; the current GL context owns it.
unsigned makeRgbRowTexture(int width, const QVector<quint8> &rgb);
