#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

// CPython's object type, declared as its own headers declare it, so that this
// header does not pull Python in.
typedef struct _object PyObject;

struct QMetaObject;
struct PythonQtPrivate;

// One owned reference to a Python object (a module, most often). Copies take
// a reference of their own; the destructor releases it. Main thread only, and
// only while the interpreter runs (PythonQt::init to PythonQt::cleanup): a
// reference still held at cleanup is given up with the interpreter, and one
// taken from an earlier interpreter is never touched by a later one.
class PythonQtObjectPtr
{
public:
    PythonQtObjectPtr() = default;
    // Takes a reference of its own to object (null is allowed).
    explicit PythonQtObjectPtr(PyObject *object);
    PythonQtObjectPtr(const PythonQtObjectPtr &other);
    PythonQtObjectPtr &operator=(const PythonQtObjectPtr &other);
    ~PythonQtObjectPtr();

    PyObject *object() const { return m_object; }
    bool isNull() const { return m_object == nullptr; }

    // Runs script with this module's names as its globals. start is Python's
    // grammar start symbol: 257 runs the text as the statements of a module,
    // 258 evaluates one expression. Errors (syntax errors, exceptions, an
    // interruption by the run-time limit) are reported on the interpreter's
    // error stream and never reach the caller, who gets an invalid QVariant.
    // The result of an expression comes back for the plain types (bool, int,
    // float, str); anything else gives an invalid QVariant.
    QVariant evalScript(const QString &script, int start = 257);

private:
    PyObject *m_object = nullptr;
    // The interpreter the reference belongs to (PythonQt::init counts them).
    int m_generation = 0;
};

// The embedded Python interpreter, one per process, as the script dialog uses
// it. Python sees Qt objects through their meta-objects: an object published
// with addObject, or handed out by a slot, offers its public slots by name and
// its signals through obj.connect("signature()", callable).
//
// Calls from Python pick the first slot of that name, in declaration order,
// whose parameters match the arguments' exact Python types (bool, int, float,
// str, a wrapped object or None for an object pointer); failing that, the first
// that accepts them with widening (an int or a bool for a double, a bool for an
// int). Results: None, bool, int, float, str, a list of str, a wrapped object or
// None. A call on an object that has been deleted does nothing and gives None.
//
// Objects a script is given cannot be destroyed or re-parented from Python:
// the slots QObject itself declares (deleteLater) are not offered.
//
// The interpreter is shut off from its surroundings: no site module, no user
// site folder, no PYTHON* environment variables, no bytecode written, no signal
// handlers of Python's own.
//
// Python runs on a thread of its own (the interpreter's main thread); the
// calls below hand it their work and wait, and slot calls and output come back
// to the calling thread, which carries them out while it waits. So a run
// cannot hold the program for longer than its limit: any evaluation or
// signal-driven call that runs longer than runLimitMs is interrupted with a
// KeyboardInterrupt, blocking calls (sleeps, waits on locks and events) are
// broken off by a signal to that thread, and from then on every line the run
// executes raises again, so that catching the interruption does not help. A
// run that has still not ended kGraceMs after its interruption (stuck in code
// that never looks at the interpreter's state) is abandoned: runStopped(true),
// and the interpreter is lost to this process (isLost); every call then does
// nothing. An evaluation started while the main thread carries out a slot
// call of another run (an edit of the script during a model import) is a run
// of its own, with its own limit and its own grace.
//
// Ending the interpreter (cleanup) does not wait for threads a script started:
// while any lives, the interpreter is left standing, stopped, for the process
// to end with.
//
// Main thread only.
class PythonQt : public QObject
{
    Q_OBJECT

public:
    enum InitFlags {
        // The interpreter's sys.stdout and sys.stderr become pythonStdOut and pythonStdErr.
        RedirectStdOut = 1,
        // The site module is never imported here; the flag is accepted for the callers' sake.
        IgnoreSiteModule = 2
    };

    static const int kDefaultRunLimitMs = 2000;
    // How long an interrupted run has to end before it is abandoned.
    static constexpr int kGraceMs = 2000;

    // Starts the interpreter unless it runs already. The module name (for a
    // module of Qt helpers) is not used: this layer publishes none.
    static void init(int flags = IgnoreSiteModule | RedirectStdOut, const QByteArray &pythonQtModuleName = QByteArray());
    // Ends the interpreter: every connection to a Python callable is dropped,
    // wrapped objects forget their Qt objects, and a later init starts afresh.
    static void cleanup();
    // The running interpreter, or null.
    static PythonQt *self();

    // Prepares the class's slot table, so that objects of the class handed to
    // Python are wrapped without working it out at their first use. The other
    // arguments are accepted and ignored.
    void registerClass(const QMetaObject *metaObject, const char *package = nullptr, void *wrapperCreator = nullptr,
                       void *shell = nullptr);
    // A reference to the interpreter's "__main__" module (the same module at every call).
    PythonQtObjectPtr getMainModule();
    // Publishes qObject in module object under name. The Qt object stays owned
    // by the caller; once it is deleted, calls on it do nothing.
    void addObject(PyObject *object, const QString &name, QObject *qObject);

    // Runs work on the interpreter's thread, holding the interpreter lock, as
    // a run under the limit, for callers that use Python's own API beside this
    // layer. False when there is no interpreter or the run was abandoned.
    static bool runInInterpreter(const std::function<void()> &work);

    // How long an evaluation or a callable may run before it is interrupted.
    static void setRunLimitMs(int ms);
    static int runLimitMs();
    // How many runs have been interrupted since the process started.
    static int interruptionCount();
    // True once a run has been abandoned: no interpreter can be used again
    // until the program starts anew (init does nothing).
    static bool isLost();

Q_SIGNALS:
    void pythonStdOut(const QString &str);
    void pythonStdErr(const QString &str);
    // A run went past the limit and was interrupted (abandoned false), or
    // would not end and was abandoned (true). Emitted once the run is over.
    void runStopped(bool abandoned);

private:
    explicit PythonQt(int flags);
    ~PythonQt() override;

    std::unique_ptr<PythonQtPrivate> d;
};
