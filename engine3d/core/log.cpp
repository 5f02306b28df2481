/*
 * Filters and formats messages, then delivers each line to a callback, a file and the console, as
 * configured. The four write methods follow one path: reject by level, enabled flag or null text,
 * make sure opening the file has been tried, take the optional mutex, then let emit_line build and
 * send the line. The file is opened lazily, with one attempt until close resets it. A global
 * pointer names the log that get_log returns, without owning it.
 */
#include "engine3d/core/log.h"

#include "engine3d/core/mutex.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace gxl3d {

struct LogData
{
    std::ofstream stream;
    std::string filename;
    bool open = false;
    // Set after one try whether or not it worked, so a file that cannot be opened is not tried
    // again for each message.
    bool open_attempted = false;
    bool enabled = false;
    bool append = false;
    bool console_output = false;
    bool file_output = true;
    int32_t line_counter = 0;
    int32_t level_threshold = 3;
    // Shared by write and write_raw_format, so the mutex has to cover both the formatting and the
    // emit_line call that reads the result.
    char buffer[Log::BufferSize] = {};
    Mutex mutex;
    bool use_mutex = true;
    Log::Callback callback = nullptr;
    void *callback_data = nullptr;
};

namespace {

Log *currentLog = nullptr;

// vsnprintf into the whole buffer: a longer message is cut at the buffer's
// end and always zero-terminated.
void formatInto(char *buffer, const char *format, va_list args)
{
    std::fill(buffer, buffer + Log::BufferSize, '\0');
    vsnprintf(buffer, Log::BufferSize, format, args);
}

} // namespace

Log::Log()
    : d(new LogData)
{
}

Log::~Log()
{
    close();
    // Keeps get_log from returning a destroyed log; a different current log is left alone.
    if (currentLog == this)
        currentLog = nullptr;
}

void Log::enable()
{
    d->enabled = true;
}

void Log::disable()
{
    d->enabled = false;
}

bool Log::is_enabled() const
{
    return d->enabled;
}

void Log::set_level(int level)
{
    d->level_threshold = level;
}

int Log::get_level() const
{
    return d->level_threshold;
}

void Log::set_filename(const char *path)
{
    if (path)
        d->filename = path;
}

const char *Log::get_filename() const
{
    return d->filename.c_str();
}

bool Log::open(const char *path, bool append)
{
    if (path)
        d->filename = path;
    d->append = append;
    // After an earlier attempt this does nothing, so a new path or append mode is only stored
    // until close is called.
    ensure_open();
    return true;
}

bool Log::close()
{
    if (d->open) {
        if (d->stream.is_open()) {
            d->stream.flush();
            d->stream.close();
        }
    }
    d->open = false;
    d->open_attempted = false;
    // A failed open leaves failbit set, and emit_line writes only while good() holds, so the state
    // is reset for the next file.
    d->stream.clear();
    return true;
}

void Log::set_append(bool flag)
{
    d->append = flag;
}

void Log::set_console_output(bool flag)
{
    d->console_output = flag;
}

void Log::set_file_output(bool flag)
{
    d->file_output = flag;
}

void Log::set_use_mutex(bool flag)
{
    d->use_mutex = flag;
}

void Log::set_callback(Callback callback, void *userData)
{
    d->callback = callback;
    d->callback_data = userData;
}

int Log::get_line_counter() const
{
    return d->line_counter;
}

void Log::ensure_open()
{
    if (d->open_attempted)
        return;
    // An empty name opens nothing but still counts as the attempt, so a name set afterwards waits
    // for close.
    if (!d->filename.empty()) {
        if (!d->stream.is_open()) {
            d->stream.clear();
            d->stream.open(d->filename, d->append ? std::ios::out | std::ios::app
                                                  : std::ios::out | std::ios::trunc);
            if (!d->stream.is_open())
                d->stream.setstate(std::ios::failbit);
        } else {
            d->stream.setstate(std::ios::failbit);
        }
        d->open = true;
    }
    d->open_attempted = true;
}

void Log::emit_line(int level, const char *marker, const char *message, bool prefixed)
{
    // The caller holds the mutex when one is used.
    std::string line;
    char prefix[128] = {};
    if (prefixed) {
        // Only prefixed lines are counted; raw ones leave the number unchanged.
        ++d->line_counter;
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        snprintf(prefix, sizeof prefix, "%02d:%02d:%02d@%02d:%02d:%02d(%010d) %s ", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, d->line_counter,
                 marker);
    }
    line.reserve(strlen(prefix) + strlen(message) + 1);
    line += prefix;
    line += message;
    line += '\n';
    // The callback gets the line with its prefix and newline, while the mutex is still held if one
    // is used. The text is valid only during the call, as the string is local.
    if (d->callback)
        d->callback(line.c_str(), d->callback_data);
    if (d->open && d->file_output && d->stream.good()) {
        d->stream << line;
        // Flushing each line keeps it in the file even if the program crashes soon after.
        d->stream.flush();
    }
    if (d->console_output)
        printf("\n%s%s", prefix, message);
    (void)level;
}

void Log::write(int level, const char *format, ...)
{
    // With the initial threshold of 3, a level 3 message passes and a level 4 one is dropped
    // before any file is opened.
    if (d->level_threshold < level || !d->enabled || !format)
        return;
    ensure_open();
    if (d->use_mutex)
        d->mutex.lock();
    va_list args;
    va_start(args, format);
    formatInto(d->buffer, format, args);
    va_end(args);
    emit_line(level, ">", d->buffer, true);
    if (d->use_mutex)
        d->mutex.unlock();
}

void Log::write_text(int level, const char *text)
{
    if (d->level_threshold < level || !d->enabled || !text)
        return;
    ensure_open();
    if (d->use_mutex)
        d->mutex.lock();
    // The text skips the format step and the shared buffer, so percent signs stay literal and long
    // text is not cut.
    emit_line(level, ">>", text, true);
    if (d->use_mutex)
        d->mutex.unlock();
}

void Log::write_raw_format(int level, const char *format, ...)
{
    if (d->level_threshold < level || !d->enabled || !format)
        return;
    ensure_open();
    if (d->use_mutex)
        d->mutex.lock();
    va_list args;
    va_start(args, format);
    formatInto(d->buffer, format, args);
    va_end(args);
    // Without a prefix the marker goes unused, and the line holds just the message and its
    // newline.
    emit_line(level, "", d->buffer, false);
    if (d->use_mutex)
        d->mutex.unlock();
}

void Log::write_raw(int level, const char *text)
{
    if (d->level_threshold < level || !d->enabled || !text)
        return;
    ensure_open();
    if (d->use_mutex)
        d->mutex.lock();
    emit_line(level, "", text, false);
    if (d->use_mutex)
        d->mutex.unlock();
}

Log *get_log()
{
    return currentLog;
}

// Ownership stays with the caller, who must keep the log alive while it is current; null leaves no
// current log.
void set_log(Log *log)
{
    currentLog = log;
}

} // namespace gxl3d
