/*
 * Turns the printf-style error calls of ALSA into log lines. The handler formats a message and
 * passes it to take, which decides under the mutex whether the text is new and whether it is the
 * first sign of a missing card or sequencer. The set of texts and the two flags serve the whole
 * process, and forget clears them together.
 */
#include "audio/alsamessages.h"

#include "core/log.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace {

std::mutex s_mutex;
std::set<std::string> s_said;
bool s_noCardSaid = false;
bool s_noSequencerSaid = false;

void handler(const char *file, int line, const char *function, int error, const char *format, ...)
{
    Q_UNUSED(line)
    Q_UNUSED(function)
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Cuts a longer message to 1023 characters and the closing null.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    AlsaMessages::take(file, error, text);
}

} // namespace

void AlsaMessages::install()
{
    snd_lib_error_set_handler(&handler);
}

void AlsaMessages::take(const char *file, int error, const std::string &text)
{
    const std::string source = file ? file : "";
    std::string said = text;
    if (error)
        said += std::string(": ") + std::strerror(error);
    bool noCard = false;
    bool noSequencer = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // The error text is part of the key, so one message with two different errors is logged
        // twice.
        if (!s_said.insert(said).second)
            return;
        if (!s_noCardSaid && text == "cannot find card '0'")
            noCard = s_noCardSaid = true;
        if (!s_noSequencerSaid && source == "seq_hw.c" && error == ENOENT)
            noSequencer = s_noSequencerSaid = true;
    }
    if (noCard)
        qLogMsg() << "No sound card found: no sound input, and movies play silently";
    if (noSequencer)
        qLogMsg() << "No MIDI sequencer found (no /dev/snd/seq): no MIDI ports";
    qInfoMsg().noquote() << QStringLiteral("ALSA: %1").arg(QString::fromStdString(said));
}

void AlsaMessages::forget()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_said.clear();
    s_noCardSaid = false;
    s_noSequencerSaid = false;
}
