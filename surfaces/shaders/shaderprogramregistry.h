#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QVector>

class ShaderProgram;

// Hands out shader programs by slot so that drawing code need not know their
// classes. main registers one prototype per slot at start-up; the first request
// for a slot and key makes an instance from the prototype and keeps it. The
// instances come unbuilt: the caller initialises them in its current context.
// Main thread only, no lock.
//
// Slots: 0 and 1 the fixture programs (two-dimensional and rectangle visual
// textures), 2 the solid colour, 3 the offset solid colour, 4 to 7 the 3D
// surface programs (with and without shadow map, each for two-dimensional and
// rectangle textures).
class ShaderProgramRegistry
{
public:
    ShaderProgramRegistry();
    // Frees the tables only: prototypes and instances live until the process
    // ends, since users may still hold them while the program shuts down.
    ~ShaderProgramRegistry();
    ShaderProgramRegistry(const ShaderProgramRegistry &) = delete;
    ShaderProgramRegistry &operator=(const ShaderProgramRegistry &) = delete;

    // The registry in use, null outside main's scope. main sets it after
    // building the registry and sets it back to null before it goes away.
    static ShaderProgramRegistry *instance();
    static void setInstance(ShaderProgramRegistry *registry);

    // Stores the prototype for the slot, replacing an earlier one (which is
    // not deleted). Instances already made stay in use.
    static void registerProgram(int slot, ShaderProgram *prototype);
    // The instance for the slot and key, made on first request. Null, with a
    // log line, when there is no registry or the slot has no prototype.
    static ShaderProgram *program(int slot, int key);
    // Stores the program's prototypes of slots 0 to 7 in the registry in use,
    // as main does at start.
    static void registerStandardPrograms();

    // The number of slots the instance table has grown to.
    int slotCount() const { return m_instances.size(); }
    ShaderProgram *prototype(int slot) const { return m_prototypes.value(slot, nullptr); }

private:
    QVector<QHash<int, ShaderProgram *>> m_instances;
    QMap<int, ShaderProgram *> m_prototypes;
};
