/*
 * Clones shader programs from per-slot prototypes and caches the clones by slot and key. The
 * static calls work on the registry last passed to setInstance(), which stays owned by whoever set
 * it. A request checks the cache first and calls create() on the prototype only on a miss, so
 * registration has to come before the first request for a slot. Nothing here touches OpenGL.
 */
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

// Defaulted here and not in the header, because deleting through the unique_ptr members needs the
// complete ShaderProgram type, which the header only forward-declares.
ShaderProgramRegistry::~ShaderProgramRegistry() = default;

ShaderProgramRegistry *ShaderProgramRegistry::instance()
{
    return currentRegistry;
}

void ShaderProgramRegistry::setInstance(ShaderProgramRegistry *registry)
{
    currentRegistry = registry;
}

ShaderProgram *ShaderProgramRegistry::prototype(int slot) const
{
    const auto found = m_prototypes.find(slot);
    // find() instead of operator[], which would insert an empty entry for an unknown slot and
    // cannot be used in a const method.
    return found == m_prototypes.end() ? nullptr : found->second.get();
}

void ShaderProgramRegistry::registerProgram(int slot, std::unique_ptr<ShaderProgram> prototype)
{
    ShaderProgramRegistry *registry = currentRegistry;
    if (!registry) {
        qLogMsg() << "ShaderProgramRegistry: no registry to register slot" << slot;
        return;
    }
    registry->m_prototypes[slot] = std::move(prototype);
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
    // Asking for slot 5 on an empty table grows it to six maps. This happens before the prototype
    // lookup, so slotCount() also counts slots that have no prototype.
    if (size_t(slot) >= registry->m_instances.size())
        registry->m_instances.resize(size_t(slot) + 1);

    // Taken after the resize, which may move the maps. Programs already handed out keep their
    // addresses, since each lives in its own heap object.
    std::unordered_map<int, std::unique_ptr<ShaderProgram>> &instances = registry->m_instances[size_t(slot)];
    const auto found = instances.find(key);
    if (found != instances.end())
        return found->second.get();

    ShaderProgram *prototype = registry->prototype(slot);
    if (!prototype) {
        qLogMsg() << "ShaderProgramRegistry: no shader program registered for slot" << slot;
        return nullptr;
    }
    // Reached only with a prototype at hand, so a failed request leaves no null entry behind and
    // can succeed once the slot is registered.
    std::unique_ptr<ShaderProgram> &program = instances[key];
    program.reset(prototype->create());
    return program.get();
}

void ShaderProgramRegistry::registerStandardPrograms()
{
    registerProgram(0, std::make_unique<FixtureShaderProgram>(false));
    registerProgram(1, std::make_unique<FixtureShaderProgram>(true));
    registerProgram(2, std::make_unique<SolidColorShaderProgram>());
    registerProgram(3, std::make_unique<OffsetSolidColorShaderProgram>());
    // The 3D slots follow 4 + 2 (no shadow map) + 1 (rectangle texture): without shadow map and
    // for rectangle textures that is 4 + 2 + 1 = 7.
    registerProgram(4, std::make_unique<Surface3DShaderProgram>(true, false));
    registerProgram(5, std::make_unique<Surface3DShaderProgram>(true, true));
    registerProgram(6, std::make_unique<Surface3DShaderProgram>(false, false));
    registerProgram(7, std::make_unique<Surface3DShaderProgram>(false, true));
}
