#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class ShaderProgram;

// Hands out shader programs by slot so that drawing code need not know their
// classes. main registers one prototype per slot at start-up; the first request
// for a slot and key makes an instance from the prototype and keeps it. The
// instances come unbuilt: the caller initialises them in its current context.
// Main thread only, no lock.
//
// The registry owns its prototypes and instances and deletes them when it
// goes, so it must outlive every user of a program it handed out (main builds
// it before the window and drops it after). A built program's GL object goes
// with its context: deleted at once when a context of its share group is
// current, else when one is next made current, or freed with the group when
// its last context has gone before the registry (as at the program's exit).
//
// Slots: 0 and 1 the fixture programs (two-dimensional and rectangle visual
// textures), 2 the solid colour, 3 the offset solid colour, 4 to 7 the 3D
// surface programs (with and without shadow map, each for two-dimensional and
// rectangle textures).
class ShaderProgramRegistry
{
public:
    ShaderProgramRegistry();
    ~ShaderProgramRegistry();
    ShaderProgramRegistry(const ShaderProgramRegistry &) = delete;
    ShaderProgramRegistry &operator=(const ShaderProgramRegistry &) = delete;

    // The registry in use, null outside main's scope. main sets it after
    // building the registry and sets it back to null before it goes away.
    static ShaderProgramRegistry *instance();
    static void setInstance(ShaderProgramRegistry *registry);

    // Stores the prototype for the slot, replacing (and deleting) an earlier
    // one; instances already made from that stay in use. Without a registry
    // the prototype is dropped, with a log line.
    static void registerProgram(int slot, std::unique_ptr<ShaderProgram> prototype);
    // The instance for the slot and key, made on first request and owned by
    // the registry. Null, with a log line, when there is no registry or the
    // slot has no prototype.
    static ShaderProgram *program(int slot, int key);
    // Stores the program's prototypes of slots 0 to 7 in the registry in use,
    // as main does at start.
    static void registerStandardPrograms();

    // The number of slots the instance table has grown to.
    int slotCount() const { return int(m_instances.size()); }
    ShaderProgram *prototype(int slot) const;

private:
    std::vector<std::unordered_map<int, std::unique_ptr<ShaderProgram>>> m_instances;
    std::map<int, std::unique_ptr<ShaderProgram>> m_prototypes;
};
