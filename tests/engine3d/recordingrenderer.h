/*
 * Stands in for the GPU and the engine log, so that tests can read back what the engine did. The
 * renderer's overrides draw nothing: they append to public lists, raise counters or keep the last
 * value, and tests set the failing stages and the matrices handed out beforehand. The log capture
 * swaps itself in as the current log on construction and puts the previous one back on
 * destruction, so nested captures must end in reverse order.
 */
#pragma once

#include "engine3d/core/log.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstring>

// A renderer that records what the engine asks of it: the shader stages it
// was given (failing the stages it is told to fail, with a compiler log),
// the lines it draws and the matrices it loads.
class RecordingRenderer : public gxl3d::Renderer
{
public:
    bool gpu_program_load_shader_from_memory(gxl3d::GpuProgramData *program, int stage, const char *source,
                                             size_t length) override
    {
        // Recorded before the failure check, so a stage told to fail is listed too.
        compiled << stage;
        // Stops at the first null byte or at the given length, whichever comes first, so the
        // source needn't be terminated.
        sources << QString::fromUtf8(source, int(strnlen(source, length)));
        if (failingStages.contains(stage)) {
            const QByteArray log = "error in stage " + QByteArray::number(stage);
            program->set_compile_log(stage, log.constData(), size_t(log.size()));
            return false;
        }
        return true;
    }

    bool gpu_program_activate(gxl3d::GpuProgramData *program) override
    {
        active = program;
        return true;
    }

    bool gpu_program_deactivate() override
    {
        // Activations don't nest: after two of them, one call here leaves no active program.
        active = nullptr;
        return true;
    }

    gxl3d::GpuProgramData *gpu_program_get_active_program() override { return active; }

    const float *get_view_matrix() override
    {
        ++viewMatrixReads;
        return view;
    }

    const float *get_projection_matrix() override { return projection; }

    void gl2_matrix_load(const float *p, const float *mv, const float *, const float *) override
    {
        ++matrixLoads;
        // Copies all 16 floats, so the matrix outlives the caller's; each load overwrites the
        // last.
        memcpy(loadedModelView, mv, sizeof loadedModelView);
        (void)p;
    }

    void render_line(const float *, const float *, const float *, const float *) override { ++lines; }

    void material_set_colors(const float *ambient, const float *diffuse, const float *specular,
                             float shininess) override
    {
        // %g keeps six significant digits, so 0.1f is recorded as "0.1" and expected strings can
        // be written by hand.
        colorCalls << QString::asprintf("%g %g %g %g|%g %g %g %g|%g %g %g %g|%g", ambient[0], ambient[1],
                                        ambient[2], ambient[3], diffuse[0], diffuse[1], diffuse[2], diffuse[3],
                                        specular[0], specular[1], specular[2], specular[3], shininess);
    }

    QList<int> compiled;
    QStringList sources;
    QSet<int> failingStages;
    gxl3d::GpuProgramData *active = nullptr;
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // All zeros until the first load, which tells no load apart from a loaded identity.
    float loadedModelView[16] = {};
    int viewMatrixReads = 0;
    int matrixLoads = 0;
    int lines = 0;
    QStringList colorCalls;
};

// Collects the engine log's lines while it lives, through a log of its own
// installed as the process's current engine log.
class EngineLogCapture
{
public:
    explicit EngineLogCapture(int level = 4)
    {
        m_previous = gxl3d::get_log();
        m_log.set_level(level);
        m_log.set_file_output(false);
        // The log keeps this object's address, so the capture must stay in place while installed.
        m_log.set_callback(&EngineLogCapture::collect, this);
        m_log.enable();
        gxl3d::set_log(&m_log);
    }

    // Runs before the members are destroyed, so the current log never points to a dead m_log.
    ~EngineLogCapture() { gxl3d::set_log(m_previous); }

    // The lines without their time stamp and counter prefix.
    QStringList messages() const
    {
        QStringList out;
        for (const QString &line : lines) {
            // Cuts after the first marker, four characters long: "(7) > ready" gives "ready". A
            // line without it is kept whole, only trimmed.
            const int marker = line.indexOf(QLatin1String(") > "));
            out << (marker >= 0 ? line.mid(marker + 4) : line).trimmed();
        }
        return out;
    }

    // Raw lines as received. Declared before m_log and so destroyed after it.
    QStringList lines;

private:
    // Static, to serve as a plain callback; the object comes back through the second argument.
    static void collect(const char *line, void *self)
    {
        static_cast<EngineLogCapture *>(self)->lines << QString::fromUtf8(line);
    }

    gxl3d::Log m_log;
    gxl3d::Log *m_previous = nullptr;
};
