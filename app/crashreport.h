#pragma once

#include <QtCore/QString>

// The program's own crash reporter. No service of this system writes a report
// where the start-up check looks (CrashLog::crashReportFolders), so a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) writes
// one there itself: the signal, where it came from, the time, the version
// and the program, and the backtrace of the thread that received it. The
// report is named "Korvalite_<UTC date and time>_<process id>.crash", so
// that the next start offers it, and ends with the line "End of report"; the
// process then ends with the signal's default action, as it would have
// without the report. A report whose text could not be written whole (a full
// disk lets the file be made and takes none of its text) is removed again,
// and the terminal is told that no crash report could be written.
//
// The handler uses only calls that are safe in a signal handler (open,
// write, fsync, close, unlink, mkdir, backtrace_symbols_fd, raise): the
// folder and the fixed texts are prepared by install, which also loads what
// backtrace needs.
namespace CrashReport {

// Installs the handler for each fatal signal that has its default action
// (a sanitizer or a debugger keeps its own), with an alternate stack for the
// calling thread, so that a stack overflow there is reported too. The folder
// is made when the first report is written. Call once, early, on the main
// thread. False, with a log line, when nothing could be installed.
bool install(const QString &folder);

} // namespace CrashReport
