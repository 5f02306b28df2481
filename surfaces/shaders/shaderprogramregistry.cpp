#include "surfaces/shaders/shaderprogramregistry.h"

#include "core/log.h"
#include "surfaces/shaders/fixtureshaderprogram.h"
#include "surfaces/shaders/shaderprogram.h"
#include "surfaces/shaders/solidcolorshaderprogram.h"
#include "surfaces/shaders/surface3dshaderprogram.h"

namespace {

// Set by main for the scope of its registry; a plain pointer, so it needs no
// construction of its own.
ShaderProgramRegistry *currentRegistry = nullptr;

} // namespace

ShaderProgramRegistry::ShaderProgramRegistry() = default;

ShaderProgramRegistry::~ShaderProgramRegistry() = default;

ShaderProgramRegistry *ShaderProgramRegistry::instance()
{
    return currentRegistry;
}

void ShaderProgramRegistry::setInstance(ShaderProgramRegistry *registry)
{
    currentRegistry = registry;
}

void ShaderProgramRegistry::registerProgram(int slot, ShaderProgram *prototype)
{
    ShaderProgramRegistry *registry = currentRegistry;
    if (!registry) {
        qLogMsg() << "ShaderProgramRegistry: no registry to register slot" << slot;
        return;
    }
    registry->m_prototypes.insert(slot, prototype);
}

ShaderProgram *ShaderProgramRegistry::program(int slot, int key)
{
    ShaderProgramRegistry *registry = currentRegistry;
    if (!registry) {
        qLogMsg() << "ShaderProgramRegistry: no registry for slot" << slot;
        return nullptr;
    }
    if (slot < 0) {
        qLogMsg() << "ShaderProgramRegistry: no shader program slot" << slot;
        return nullptr;
    }
    if (slot >= registry->m_instances.size())
        registry->m_instances.resize(slot + 1);

    QHash<int, ShaderProgram *> &instances = registry->m_instances[slot];
    const auto found = instances.constFind(key);
    if (found != instances.constEnd())
        return found.value();

    ShaderProgram *prototype = registry->m_prototypes.value(slot, nullptr);
    if (!prototype) {
        qLogMsg() << "ShaderProgramRegistry: no shader program registered for slot" << slot;
        return nullptr;
    }
    ShaderProgram *program = prototype->create();
    instances.insert(key, program);
    return program;
}

void ShaderProgramRegistry::registerStandardPrograms()
{
    registerProgram(0, new FixtureShaderProgram(false));
    registerProgram(1, new FixtureShaderProgram(true));
    registerProgram(2, new SolidColorShaderProgram);
    registerProgram(3, new OffsetSolidColorShaderProgram);
    registerProgram(4, new Surface3DShaderProgram(true, false));
    registerProgram(5, new Surface3DShaderProgram(true, true));
    registerProgram(6, new Surface3DShaderProgram(false, false));
    registerProgram(7, new Surface3DShaderProgram(false, true));
}
