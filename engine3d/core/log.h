#pragma once

#include <memory>

namespace gxl3d {

struct LogData;

// The engine's log writer. Lines carry a local date and time stamp and a
// ten-digit line counter; a line is written only while the writer is enabled
// and its level is at most the threshold (1 errors, 2 compiler logs and
// renderer notes, 3 plugin notes, 4 trace). The file is opened at the first
// line actually written, not when the writer is created. Writers serialise
// on the writer's own mutex.
class Log
{
public:
    using Callback = void (*)(const char *line, void *userData);

    // Size of the formatting buffer of the printf-style writers, including
    // the terminating zero; longer messages are cut.
    static constexpr int BufferSize = 65536;

    Log();
    ~Log();
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    void enable();
    void disable();
    bool is_enabled() const;
    void set_level(int level);
    int get_level() const;

    void set_filename(const char *path);
    const char *get_filename() const;
    // A null path keeps the current file name.
    bool open(const char *path, bool append);
    bool close();

    void set_append(bool flag);
    void set_console_output(bool flag);
    void set_file_output(bool flag);
    void set_use_mutex(bool flag);
    void set_callback(Callback callback, void *userData);

    // Prefixed line with the "> " marker.
    void write(int level, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    // Prefixed line with the ">> " marker.
    void write_text(int level, const char *text);
    // Lines without prefix; they do not advance the counter.
    void write_raw_format(int level, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    void write_raw(int level, const char *text);

    int get_line_counter() const;

private:
    void ensure_open();
    void emit_line(int level, const char *marker, const char *message, bool prefixed);

    std::unique_ptr<LogData> d;
};

// The process's current engine log (the kernel's writer), null while the
// kernel has none.
Log *get_log();
// Installs the process's current engine log; the kernel calls it.
void set_log(Log *log);

} // namespace gxl3d

// Writes a prefixed line through the current engine log when there is one.
#define GXL3D_LOG(level, ...)                                                                                     \
    do {                                                                                                          \
        if (::gxl3d::Log *gxl3dLog_ = ::gxl3d::get_log())                                                         \
            gxl3dLog_->write((level), __VA_ARGS__);                                                               \
    } while (0)
