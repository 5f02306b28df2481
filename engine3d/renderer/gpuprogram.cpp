#include "engine3d/renderer/gpuprogram.h"

#include <cstring>

namespace gxl3d {

namespace {

const char *const DefaultEntryNames[StageCount] = {"VS", "PS", "GS", "HS", "DS", "main", "main", "main"};

const char *const DefaultUniformNames[UniformNameCount] = {
    "gxl3d_ModelMatrix",          "gxl3d_ViewMatrix",
    "gxl3d_ProjectionMatrix",     "gxl3d_ModelViewMatrix",
    "gxl3d_ViewProjectionMatrix", "gxl3d_ModelViewProjectionMatrix",
    "gxl3d_Viewport"};

const char *const DefaultAttribNames[10] = {"gxl3d_Position",          "gxl3d_Color",
                                            "gxl3d_Normal",            "gxl3d_TexCoord0",
                                            "gxl3d_TexCoord1",         "gxl3d_Tangent",
                                            "gxl3d_Instance_Position", "gxl3d_Instance_Rotation",
                                            "gxl3d_Instance_Scale",    "gxl3d_Instance_Color"};

bool validStage(int stage)
{
    return stage >= 0 && stage < StageCount;
}

const char *textOf(const std::optional<std::string> &text)
{
    return text ? text->c_str() : nullptr;
}

} // namespace

GpuProgramData::GpuProgramData()
{
    for (int i = 0; i < UniformNameCount; ++i)
        m_uniformNames[i] = DefaultUniformNames[i];
    for (int i = 0; i < 10; ++i)
        m_attribNames[i] = DefaultAttribNames[i];
}

bool GpuProgramData::set_compile_log(int stage, const char *text, size_t length)
{
    if (!validStage(stage) || !text || length == 0)
        return false;
    m_logs[stage] = std::string(text, strnlen(text, length));
    return true;
}

const char *GpuProgramData::get_compile_log(int stage) const
{
    return validStage(stage) ? textOf(m_logs[stage]) : nullptr;
}

bool GpuProgramData::set_link_log(const char *text, size_t length)
{
    if (!text || length == 0)
        return false;
    m_linkLog = std::string(text, strnlen(text, length));
    return true;
}

const char *GpuProgramData::get_link_log() const
{
    return textOf(m_linkLog);
}

void GpuProgramData::set_stage_source(int stage, const char *text, size_t length)
{
    if (!validStage(stage))
        return;
    if (!text) {
        m_sources[stage].reset();
        return;
    }
    m_sources[stage] = std::string(text, strnlen(text, length));
}

const char *GpuProgramData::get_stage_source(int stage) const
{
    return validStage(stage) ? textOf(m_sources[stage]) : nullptr;
}

void GpuProgramData::clear_texts()
{
    for (int i = 0; i < StageCount; ++i) {
        m_sources[i].reset();
        m_logs[i].reset();
        m_entryNames[i].reset();
    }
    m_linkLog.reset();
    for (auto &name : m_uniformNames)
        name.reset();
    for (auto &name : m_attribNames)
        name.reset();
}

void GpuProgramData::set_entry_name(int stage, const char *name)
{
    if (!validStage(stage))
        return;
    if (!name) {
        m_entryNames[stage].reset();
        return;
    }
    m_entryNames[stage] = std::string(name, strnlen(name, EntryNameSize - 1));
}

const char *GpuProgramData::get_entry_name(int stage) const
{
    if (!validStage(stage))
        return nullptr;
    return m_entryNames[stage] ? m_entryNames[stage]->c_str() : DefaultEntryNames[stage];
}

uint32_t GpuProgramData::get_shader(int stage) const
{
    return validStage(stage) ? shaders[stage] : 0;
}

void GpuProgramData::set_uniform_name(int which, const char *name)
{
    if (which < 0 || which >= UniformNameCount)
        return;
    if (name)
        m_uniformNames[which] = name;
    else
        m_uniformNames[which].reset();
}

const char *GpuProgramData::get_uniform_name(int which) const
{
    if (which < 0 || which >= UniformNameCount)
        return nullptr;
    return textOf(m_uniformNames[which]);
}

bool GpuProgramData::set_attrib_name(int slot, const char *name)
{
    if (slot < 0 || slot >= AttribSlots)
        return false;
    if (name)
        m_attribNames[slot] = name;
    else
        m_attribNames[slot].reset();
    locations_changed = true;
    return true;
}

const char *GpuProgramData::get_attrib_name(int slot) const
{
    if (slot < 0 || slot >= AttribSlots)
        return nullptr;
    return textOf(m_attribNames[slot]);
}

} // namespace gxl3d
