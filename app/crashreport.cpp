#include "app/crashreport.h"

#include "app/version.h"
#include "core/log.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Everything below is written by install before the handler can run, and
// only read by the handler.
char g_folder[4096];
size_t g_folderLength = 0;
// The report's first lines: the program, its version, its process and start.
char g_header[8192];
size_t g_headerLength = 0;
// The calling thread's alternate stack, where a handler runs after a stack
// overflow. A fixed size: SIGSTKSZ need not be a constant.
alignas(16) char g_alternateStack[64 * 1024];

// The thread writing a report, 0 while none does.
std::atomic<long> g_reportingThread{0};
static_assert(std::atomic<long>::is_always_lock_free, "used in a signal handler");

const int kMaxFrames = 128;

// ---- Texts built without the C library's buffers, locale or heap.

// A line of text in a fixed buffer; what does not fit is cut off.
class Text
{
public:
    Text &add(const char *data, size_t length)
    {
        for (size_t i = 0; i < length && m_length + 1 < sizeof m_data; ++i)
            m_data[m_length++] = data[i];
        m_data[m_length] = '\0';
        return *this;
    }
    Text &add(const char *data) { return add(data, std::strlen(data)); }
    // Decimal, at least `width` digits with leading zeros.
    Text &number(unsigned long long value, int width = 1)
    {
        char digits[24];
        int count = 0;
        do {
            digits[sizeof digits - 1 - count] = char('0' + value % 10);
            value /= 10;
            ++count;
        } while (value != 0);
        while (count < width && count < int(sizeof digits)) {
            digits[sizeof digits - 1 - count] = '0';
            ++count;
        }
        return add(digits + sizeof digits - count, size_t(count));
    }
    Text &signedNumber(long long value)
    {
        if (value < 0)
            return add("-").number(0ULL - static_cast<unsigned long long>(value));
        return number(static_cast<unsigned long long>(value));
    }
    Text &hex(unsigned long long value)
    {
        char digits[2 + 16] = {'0', 'x'};
        for (int i = 0; i < 16; ++i)
            digits[2 + i] = "0123456789abcdef"[(value >> (4 * (15 - i))) & 0xf];
        return add(digits, sizeof digits);
    }
    // The UTC date, `between`, and the time of day with `separator` between
    // hours, minutes and seconds: "2024-03-01 12:00:00".
    Text &time(time_t seconds, const char *between, const char *separator);

    const char *data() const { return m_data; }
    size_t size() const { return m_length; }

private:
    char m_data[sizeof g_folder + 256] = {};
    size_t m_length = 0;
};

// Writes all of it, going on after an interruption; false when some of it
// could not be written (a full disk, a quota, an I/O error).
bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}

bool writeAll(int fd, const Text &text)
{
    return writeAll(fd, text.data(), text.size());
}

Text &Text::time(time_t seconds, const char *between, const char *separator)
{
    const long long total = static_cast<long long>(seconds);
    long long days = total / 86400;
    long long inDay = total % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    // Days since 1970-01-01 to a date of the Gregorian calendar.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);

    number(static_cast<unsigned long long>(year), 4).add("-").number(month, 2).add("-").number(day, 2);
    add(between).number(static_cast<unsigned long long>(inDay / 3600), 2).add(separator);
    number(static_cast<unsigned long long>(inDay / 60 % 60), 2).add(separator);
    return number(static_cast<unsigned long long>(inDay % 60), 2);
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

// Makes the folder and those above it that are missing.
void makeFolder()
{
    char path[sizeof g_folder];
    std::memcpy(path, g_folder, g_folderLength + 1);
    for (size_t i = 1; i < g_folderLength; ++i) {
        if (path[i] != '/')
            continue;
        path[i] = '\0';
        ::mkdir(path, 0700);
        path[i] = '/';
    }
    ::mkdir(path, 0700);
}

// The last line of a report: its presence shows that everything before it,
// the backtrace included, reached the file.
const char kEndLine[] = "End of report\n";

// The report's text into the open file, which it closes, and to the disk;
// false when any of it could not be written. The backtrace is written by the
// C library, which says nothing of a failure: the end line after it fails as
// well when the disk filled up meanwhile.
bool writeReportText(int fd, int signal, const siginfo_t *info, time_t now)
{
    bool complete = writeAll(fd, g_header, g_headerLength);
    Text line;
    line.add("Thread: ").number(static_cast<unsigned long long>(::syscall(SYS_gettid))).add("\n");
    line.add("Signal: ").number(static_cast<unsigned long long>(signal)).add(" (").add(signalName(signal)).add(")\n");
    if (info) {
        line.add("Code: ").signedNumber(info->si_code).add("\n");
        if (info->si_code <= 0) {
            // Sent by a process (kill, raise, abort), not raised by a fault.
            line.add("Sent by process: ").signedNumber(info->si_pid).add("\n");
        } else if (signal != SIGABRT && signal != SIGSYS) {
            line.add("Address: ").hex(reinterpret_cast<unsigned long long>(info->si_addr)).add("\n");
        }
    }
    line.add("Time: ").time(now, " ", ":").add(" UTC\n\nBacktrace:\n");
    complete = complete && writeAll(fd, line);
    if (complete) {
        void *frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        complete = writeAll(fd, kEndLine, sizeof kEndLine - 1);
    }
    // A file system that takes the text into memory first may find no room
    // for it only now; one that cannot sync (EINVAL) keeps what it took.
    if (complete && ::fsync(fd) != 0 && errno != EINVAL)
        complete = false;
    if (::close(fd) != 0 && errno != EINTR)
        complete = false;
    return complete;
}

void writeReport(int signal, const siginfo_t *info)
{
    const time_t now = ::time(nullptr);
    // Named so that the start-up check takes it for one of ours, and unique
    // by the process.
    Text path;
    path.add(g_folder, g_folderLength).add("/").add(Korvalite::ApplicationName).add("_");
    path.time(now, "-", "").add("_").number(static_cast<unsigned long long>(::getpid())).add(".crash");
    makeFolder();
    const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && writeReportText(fd, signal, info, now);
    // On a full disk the file's entry can be made while none of its text
    // fits: a file without the whole report is no report, and the next start
    // must not offer it.
    if (fd >= 0 && !written)
        ::unlink(path.data());

    Text said;
    said.add(Korvalite::ApplicationName).add(" crashed (").add(signalName(signal)).add("); ");
    said.add(written ? "crash report written to " : "no crash report could be written to ");
    said.add(path.data()).add("\n");
    writeAll(STDERR_FILENO, said);
}

// Ends the process with the signal's default action, as if no handler had
// been there.
[[noreturn]] void endWith(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
    // Only when the default action let the process live (it never does for
    // these signals).
    ::_exit(128 + signal);
}

void onFatalSignal(int signal, siginfo_t *info, void *)
{
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, self)) {
        // The report itself failed: end at once.
        if (expected == self)
            endWith(signal);
        // Another thread writes its report and then ends the process.
        for (;;)
            ::pause();
    }
    writeReport(signal, info);
    endWith(signal);
}

// Copies the text into the buffer; false when it does not fit whole.
bool store(char *buffer, size_t size, size_t *length, const QByteArray &text)
{
    if (size_t(text.size()) >= size)
        return false;
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    *length = size_t(text.size());
    return true;
}

} // namespace

bool CrashReport::install(const QString &folder)
{
    QString cleanFolder = folder;
    while (cleanFolder.size() > 1 && cleanFolder.endsWith(QLatin1Char('/')))
        cleanFolder.chop(1);
    if (cleanFolder.isEmpty() || !store(g_folder, sizeof g_folder, &g_folderLength, QFile::encodeName(cleanFolder))) {
        qLogMsg() << "No crash reports: the folder" << folder << "cannot be used";
        return false;
    }

    char program[4096];
    const ssize_t programLength = ::readlink("/proc/self/exe", program, sizeof program - 1);
    const QByteArray header = QByteArray("Korvalite crash report\nVersion: ") + Korvalite::Version + " ("
        + Korvalite::Build + ")\nProgram: "
        + (programLength > 0 ? QByteArray(program, int(programLength)) : QByteArray("unknown")) + "\nProcess: "
        + QByteArray::number(qint64(::getpid())) + "\nStarted: "
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + " UTC\n";
    if (!store(g_header, sizeof g_header, &g_headerLength, header)) {
        qLogMsg() << "No crash reports: the report header does not fit";
        return false;
    }

    // The first backtrace loads the unwinder, which a signal handler could
    // not do safely.
    void *frame[1];
    ::backtrace(frame, 1);

    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        qLogMsg() << "No alternate stack for crash reports:" << std::strerror(errno);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    int installed = 0;
    for (int signal : kFatalSignals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool isDefault = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
        if (!isDefault)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            ++installed;
        else
            qLogMsg() << "No crash report for" << signalName(signal) << ":" << std::strerror(errno);
    }
    return installed > 0;
}
