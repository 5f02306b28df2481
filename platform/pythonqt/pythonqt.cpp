// Python.h first: it must come before any standard header.
#include <pybind11/embed.h>
#include <pybind11/pybind11.h>

#include "platform/pythonqt/pythonqt.h"

#include <QtCore/QHash>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------
// The interpreter's thread and the hand-over of work

std::atomic<int> g_runLimitMs{PythonQt::kDefaultRunLimitMs};
std::atomic<int> g_interruptions{0};

// How often an interrupted run is signalled again while it has not ended.
const int kRepeatMs = 100;

// The signal that breaks the interpreter's thread out of a blocking call: its
// handler is Python's own, which runs onInterruptSignal below once the thread
// is back in the interpreter (at once for a sleep or a wait on a lock).
int interruptSignal()
{
    return SIGRTMAX - 3;
}

// One piece of work handed to the other side. Shared: after an abandoned run
// the interpreter's thread may still hold its task when the caller has gone.
struct Task
{
    std::function<void(Task &)> work;
    QVariant result;
    bool done = false;
    bool refused = false;
};

using TaskPtr = std::shared_ptr<Task>;

// The two queues between the main thread and the interpreter's thread. Made
// once and never freed: an abandoned interpreter thread may still use it.
struct Exchange
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TaskPtr> toInterpreter;
    std::deque<TaskPtr> toMain;
    // No more work is taken: the interpreter ended, or was abandoned.
    bool closed = true;
};

Exchange &exchange()
{
    static Exchange *shared = new Exchange;
    return *shared;
}

// Set by the main thread when the run it waits for has gone past its limit;
// read by the interpreter's thread.
std::atomic<bool> g_interrupting{false};
// The interpreter was abandoned: its thread must never reach Qt or the main
// thread again.
std::atomic<bool> g_abandoned{false};
// The interpreter's thread, for the interruption signal; valid while it runs a task.
pthread_t g_interpreterHandle{};
std::thread::id g_interpreterId;

// Main thread only: one run handed to the interpreter and waited for. Runs
// nest: while the main thread carries out a slot call of one run (a model
// import that shows its progress), an edit of the script or a signal starts
// another. Each has its own limit from its own start and its own grace from
// its own interruption; the interpreter is interrupted for the innermost
// run only, the one whose code it executes.
struct Run
{
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point interruptedAt;
    bool interrupted = false;
    bool abandoned = false;
    Run *outer = nullptr;
};
Run *g_run = nullptr;
// While Python ends, its handler of the interruption signal may be gone and
// the signal would end the process: the run is only ever abandoned then.
bool g_signalsOff = false;

// Set by the interpreter's thread at cleanup when a thread of the script
// still lives: the interpreter is then left standing.
std::atomic<bool> g_keepStanding{false};

// Interpreter thread only: the interruption's trace function is installed;
// an error is being reported (which a further interruption must not break).
bool g_tracing = false;
bool g_reporting = false;

// The interpreter's thread, once a run past its limit has been signalled:
// every line and call of the run raises again, so that a script that catches
// the interruption is ended all the same.
int traceInterrupted(PyObject *, PyFrameObject *, int what, PyObject *)
{
    if (!g_interrupting.load() || (what != PyTrace_LINE && what != PyTrace_CALL))
        return 0;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return -1;
}

// Python's handler of the interruption signal. A signal that arrives after
// its run ended changes nothing.
void onInterruptSignal(py::args)
{
    if (!g_interrupting.load() || g_reporting)
        return;
    PyEval_SetTrace(&traceInterrupted, nullptr);
    g_tracing = true;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

// The interpreter's thread, at the end of a run: later runs go untraced.
void stopTracing()
{
    if (!g_tracing)
        return;
    PyEval_SetTrace(nullptr, nullptr);
    g_tracing = false;
}

// The interpreter's thread, holding the interpreter lock, once it has been
// abandoned: it keeps the lock for good, so that no thread of the script runs
// Python again, and waits for the process to end.
[[noreturn]] void park()
{
    Exchange &x = exchange();
    std::unique_lock<std::mutex> lock(x.mutex);
    for (;;)
        x.changed.wait(lock);
}

void finish(Exchange &x, const TaskPtr &task)
{
    std::lock_guard<std::mutex> lock(x.mutex);
    task->done = true;
    x.changed.notify_all();
}

// The interpreter's thread, holding the interpreter lock. The work reports
// its own Python errors.
void runOnInterpreterThread(const TaskPtr &task)
{
    try {
        task->work(*task);
    } catch (...) {
    }
    stopTracing();
    if (g_abandoned.load())
        park();
    finish(exchange(), task);
}

// The main thread, without the lock of the exchange.
void runOnMainThread(const TaskPtr &task)
{
    try {
        task->work(*task);
    } catch (...) {
    }
    finish(exchange(), task);
}

// Closes the exchange: whatever waits in it is refused.
void closeExchange(Exchange &x)
{
    x.closed = true;
    for (std::deque<TaskPtr> *queue : {&x.toInterpreter, &x.toMain}) {
        for (const TaskPtr &task : *queue)
            task->refused = true;
        queue->clear();
    }
    x.changed.notify_all();
}

// Main thread, after a run that had to be interrupted.
void runEnded(bool abandoned);

// Main thread: hands work to the interpreter's thread and waits for it,
// carrying out meanwhile what that thread hands back (slot calls, output).
// Every call is a run under the run-time limit, nested ones too (see Run).
// False when the work was not done: no interpreter, or the run (or one
// started inside it) was abandoned.
//
// The work must not reach the caller's stack: after an abandoned run it may
// still go on when the caller has returned. It passes results in the task.
bool onInterpreter(const std::function<void(Task &)> &work, QVariant *result = nullptr)
{
    Exchange &x = exchange();
    auto task = std::make_shared<Task>();
    task->work = work;
    std::unique_lock<std::mutex> lock(x.mutex);
    if (x.closed)
        return false;
    x.toInterpreter.push_back(task);
    x.changed.notify_all();
    Run run;
    run.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_runLimitMs.load());
    run.outer = g_run;
    g_run = &run;
    // The code of this run is not to be interrupted before its own limit,
    // whatever became of the run it started in.
    g_interrupting = false;
    while (!task->done && !task->refused) {
        // A run started inside this one was abandoned: the interpreter's
        // thread will never come back to this one either.
        if (g_abandoned.load())
            break;
        if (!x.toMain.empty()) {
            TaskPtr request = x.toMain.front();
            x.toMain.pop_front();
            lock.unlock();
            runOnMainThread(request);
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < run.deadline) {
            x.changed.wait_until(lock, run.deadline);
            continue;
        }
        if (run.interrupted && now >= run.interruptedAt + std::chrono::milliseconds(PythonQt::kGraceMs)) {
            // Stuck where the interruption cannot reach: given up for good.
            g_abandoned = true;
            run.abandoned = true;
            closeExchange(x);
            break;
        }
        if (!run.interrupted) {
            // Counted from now, not from the limit: the main thread may have
            // been carrying out a long slot call when the limit passed.
            run.interrupted = true;
            run.interruptedAt = now;
            ++g_interruptions;
            g_interrupting = true;
        }
        if (!g_signalsOff)
            pthread_kill(g_interpreterHandle, interruptSignal());
        x.changed.wait_for(lock, std::chrono::milliseconds(kRepeatMs));
    }
    const bool done = task->done;
    if (done && result)
        *result = task->result;
    g_run = run.outer;
    // Back to the run this one started in, interrupted or not.
    g_interrupting = g_run && g_run->interrupted;
    lock.unlock();
    if (run.interrupted)
        runEnded(run.abandoned);
    return done;
}

// Main thread: hands work to the interpreter's thread without waiting for it.
void postToInterpreter(const std::function<void(Task &)> &work)
{
    Exchange &x = exchange();
    auto task = std::make_shared<Task>();
    task->work = work;
    std::lock_guard<std::mutex> lock(x.mutex);
    if (x.closed)
        return;
    x.toInterpreter.push_back(task);
    x.changed.notify_all();
}

bool isInterpreterThread()
{
    return std::this_thread::get_id() == g_interpreterId;
}

// Any Python thread, holding the interpreter lock: hands work to the main
// thread and waits for it with the lock released. The main thread carries it
// out while it waits for a run; a thread the script started may so wait for
// the next run. The interpreter's thread meanwhile does what the main thread
// hands it (a signal-driven call from inside a slot). False when it was
// refused: the interpreter is ending or was abandoned.
bool onMainThread(const std::function<void(Task &)> &work)
{
    Exchange &x = exchange();
    auto task = std::make_shared<Task>();
    task->work = work;
    const bool interpreterThread = isInterpreterThread();
    PyThreadState *state = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> lock(x.mutex);
        if (x.closed) {
            task->refused = true;
        } else {
            x.toMain.push_back(task);
            x.changed.notify_all();
        }
        while (!task->done && !task->refused) {
            if (interpreterThread && !x.toInterpreter.empty()) {
                TaskPtr request = x.toInterpreter.front();
                x.toInterpreter.pop_front();
                lock.unlock();
                PyEval_RestoreThread(state);
                runOnInterpreterThread(request);
                state = PyEval_SaveThread();
                lock.lock();
                continue;
            }
            x.changed.wait(lock);
        }
    }
    PyEval_RestoreThread(state);
    if (interpreterThread && g_abandoned.load())
        park();
    return task->done;
}

// ---------------------------------------------------------------------------
// Slot tables

enum class Kind { Unsupported, Void, Bool, Int, Double, String, StringList, Object };

struct TypeInfo
{
    Kind kind = Kind::Unsupported;
    const QMetaObject *objectClass = nullptr; // for Kind::Object
};

TypeInfo typeInfo(int type)
{
    switch (type) {
    case QMetaType::Void:
        return {Kind::Void, nullptr};
    case QMetaType::Bool:
        return {Kind::Bool, nullptr};
    case QMetaType::Int:
        return {Kind::Int, nullptr};
    case QMetaType::Double:
        return {Kind::Double, nullptr};
    case QMetaType::QString:
        return {Kind::String, nullptr};
    case QMetaType::QStringList:
        return {Kind::StringList, nullptr};
    default:
        break;
    }
    if (type != QMetaType::UnknownType && (QMetaType::typeFlags(type) & QMetaType::PointerToQObject))
        return {Kind::Object, QMetaType::metaObjectForType(type)};
    return {};
}

struct Overload
{
    int methodIndex = -1;
    TypeInfo result;
    std::vector<TypeInfo> parameters;
};

using Overloads = std::vector<Overload>;

struct SlotTable
{
    // Slot name -> its overloads in declaration order.
    std::unordered_map<std::string, Overloads> byName;
};

// Tables live as long as the process: meta-objects are static, and bound
// slots in Python point into them.
SlotTable &slotTable(const QMetaObject *metaObject)
{
    static std::unordered_map<const QMetaObject *, std::unique_ptr<SlotTable>> tables;
    std::unique_ptr<SlotTable> &table = tables[metaObject];
    if (table)
        return *table;
    table = std::make_unique<SlotTable>();
    // QObject's own slots (deleteLater) are not offered: the objects a script
    // is given belong to the program, and one of them is not even on the heap.
    for (int i = QObject::staticMetaObject.methodCount(); i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        if (method.access() != QMetaMethod::Public
            || (method.methodType() != QMetaMethod::Slot && method.methodType() != QMetaMethod::Method))
            continue;
        Overload overload;
        overload.methodIndex = i;
        overload.result = typeInfo(method.returnType());
        bool usable = overload.result.kind != Kind::Unsupported;
        for (int p = 0; p < method.parameterCount() && usable; ++p) {
            const TypeInfo parameter = typeInfo(method.parameterType(p));
            usable = parameter.kind != Kind::Unsupported && parameter.kind != Kind::Void
                && parameter.kind != Kind::StringList;
            overload.parameters.push_back(parameter);
        }
        if (usable)
            table->byName[method.name().toStdString()].push_back(std::move(overload));
    }
    return *table;
}


// ---------------------------------------------------------------------------
// Python's view of Qt objects
//
// Python code only ever holds guarded pointers to Qt objects: they are made,
// followed and called on the main thread (onMainThread), never where Python runs.

struct Wrapper
{
    QPointer<QObject> object;
    // The object's class when it was wrapped, for matching slot arguments.
    const QMetaObject *objectClass = nullptr;
};

struct BoundSlot
{
    QPointer<QObject> object;
    const Overloads *overloads = nullptr;
    std::string name;
};

struct StreamWriter
{
    bool error = false;
};

// Storage for one argument or result; argv entries point into it.
struct Value
{
    bool b = false;
    int i = 0;
    double d = 0.0;
    QString s;
    QStringList l;
    QObject *o = nullptr;
    // An object argument or result as it travels between the threads.
    QPointer<QObject> pointer;
    const QMetaObject *objectClass = nullptr;

    void *address(Kind kind)
    {
        switch (kind) {
        case Kind::Bool:
            return &b;
        case Kind::Int:
            return &i;
        case Kind::Double:
            return &d;
        case Kind::String:
            return &s;
        case Kind::StringList:
            return &l;
        case Kind::Object:
            return &o;
        default:
            return nullptr;
        }
    }
};

py::object wrap(const Value &value);

// Converts one Python argument for a parameter; strict allows only the exact
// Python type, otherwise ints and bools widen.
bool convertArgument(PyObject *argument, const TypeInfo &parameter, bool strict, Value &value)
{
    PyTypeObject *type = Py_TYPE(argument);
    switch (parameter.kind) {
    case Kind::Bool:
        if (type != &PyBool_Type)
            return false;
        value.b = argument == Py_True;
        return true;
    case Kind::Int: {
        if (!(PyLong_CheckExact(argument) || (!strict && type == &PyBool_Type)))
            return false;
        int overflow = 0;
        const long number = PyLong_AsLongAndOverflow(argument, &overflow);
        if (overflow != 0 || number < INT_MIN || number > INT_MAX) {
            PyErr_Clear();
            return false;
        }
        value.i = int(number);
        return true;
    }
    case Kind::Double:
        if (PyFloat_CheckExact(argument)) {
            value.d = PyFloat_AS_DOUBLE(argument);
            return true;
        }
        if (strict || !(PyLong_CheckExact(argument) || type == &PyBool_Type))
            return false;
        value.d = PyLong_AsDouble(argument);
        if (value.d == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    case Kind::String: {
        if (!PyUnicode_Check(argument))
            return false;
        Py_ssize_t size = 0;
        const char *text = PyUnicode_AsUTF8AndSize(argument, &size);
        if (!text) {
            PyErr_Clear();
            return false;
        }
        value.s = QString::fromUtf8(text, int(size));
        return true;
    }
    case Kind::Object: {
        if (argument == Py_None) {
            value.pointer.clear();
            return true;
        }
        py::handle handle(argument);
        if (!py::isinstance<Wrapper>(handle))
            return false;
        const Wrapper &wrapper = handle.cast<Wrapper &>();
        // A deleted object arrives as no object.
        if (!wrapper.object.isNull() && parameter.objectClass && wrapper.objectClass
            && !wrapper.objectClass->inherits(parameter.objectClass))
            return false;
        value.pointer = wrapper.object;
        return true;
    }
    default:
        return false;
    }
}

py::object toPython(Kind kind, const Value &value)
{
    switch (kind) {
    case Kind::Bool:
        return py::bool_(value.b);
    case Kind::Int:
        return py::int_(value.i);
    case Kind::Double:
        return py::float_(value.d);
    case Kind::String:
        return py::str(value.s.toStdString());
    case Kind::StringList: {
        py::list list;
        for (const QString &text : value.l)
            list.append(py::str(text.toStdString()));
        return std::move(list);
    }
    case Kind::Object:
        return wrap(value);
    default:
        return py::none();
    }
}

// Slots take few arguments; their storage stays on the stack.
const std::size_t kMaxArguments = 8;

bool matchArguments(const Overload &overload, const py::args &args, bool strict, Value *values)
{
    if (overload.parameters.size() != args.size())
        return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!convertArgument(PyTuple_GET_ITEM(args.ptr(), Py_ssize_t(i)), overload.parameters[i], strict, values[i]))
            return false;
    }
    return true;
}

[[noreturn]] void throwStopped()
{
    throw std::runtime_error("scripting has stopped");
}

void watch(QObject *object);

// Main thread: an object about to be handed to Python, as a guarded pointer
// with its class.
void prepareObject(Value &value, QObject *object)
{
    value.o = object;
    value.pointer = object;
    value.objectClass = object ? object->metaObject() : nullptr;
    if (object)
        watch(object);
}

// Any Python thread, holding the interpreter lock.
py::object callSlot(const BoundSlot &slot, const py::args &args)
{
    if (args.size() > kMaxArguments)
        throw py::type_error("too many arguments for " + slot.name);
    Value values[kMaxArguments];
    const Overload *chosen = nullptr;
    for (bool strict : {true, false}) {
        for (const Overload &overload : *slot.overloads) {
            if (matchArguments(overload, args, strict, values)) {
                chosen = &overload;
                break;
            }
        }
        if (chosen)
            break;
    }
    if (!chosen)
        throw py::type_error("no overload of " + slot.name + " takes these arguments");

    Value result;
    bool gone = false;
    std::string failure;
    const std::size_t count = args.size();
    const bool called = onMainThread([&](Task &) {
        QObject *object = slot.object.data();
        if (!object) {
            gone = true;
            return;
        }
        void *argv[kMaxArguments + 1];
        argv[0] = result.address(chosen->result.kind);
        for (std::size_t i = 0; i < count; ++i) {
            if (chosen->parameters[i].kind == Kind::Object)
                values[i].o = values[i].pointer.data();
            argv[i + 1] = values[i].address(chosen->parameters[i].kind);
        }
        try {
            QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, chosen->methodIndex, argv);
        } catch (const std::exception &e) {
            failure = slot.name + " failed: " + e.what();
        } catch (...) {
            failure = slot.name + " failed";
        }
        if (chosen->result.kind == Kind::Object)
            prepareObject(result, result.o);
    });
    if (!called)
        throwStopped();
    if (gone)
        return py::none();
    if (!failure.empty())
        throw py::value_error(failure);
    return toPython(chosen->result.kind, result);
}

// Reports the pending Python error on the error stream and clears it. Unlike
// PyErr_Print, a SystemExit does not end the program.
void reportError()
{
    stopTracing();
    PyObject *type = nullptr;
    PyObject *value = nullptr;
    PyObject *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type)
        return;
    PyErr_NormalizeException(&type, &value, &traceback);
    g_reporting = true;
    PyErr_Display(type, value, traceback);
    g_reporting = false;
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
}

} // namespace

// ---------------------------------------------------------------------------
// The interpreter's state

namespace {
class SignalReceiver;
}

// Hidden like pybind11's own types, which it holds.
struct __attribute__((visibility("hidden"))) PythonQtPrivate
{
    int flags = 0;
    std::thread thread;
    // Main thread: the connections to Python callables, and the objects whose
    // end is watched for.
    std::vector<QPointer<SignalReceiver>> receivers;
    QSet<QObject *> watched;
};

namespace {

PythonQt *g_self = nullptr;
PythonQtPrivate *g_private = nullptr;
// Counts the interpreters started, so that a reference from an ended one is
// never given back to a later one.
int g_generation = 0;
// Main thread: an interpreter was abandoned, or left standing at cleanup.
bool g_lost = false;

// Interpreter thread (or any Python thread holding the interpreter lock):
// one wrapper per live Qt object, so that a script sees the same object each
// time and its slot attributes are made once. Freed by cleanup; left with a
// lost interpreter.
std::unordered_map<QObject *, py::object> *g_wrappers = nullptr;

bool running()
{
    return g_self && !g_abandoned.load();
}

void runEnded(bool abandoned)
{
    if (abandoned)
        qWarning("Python: a script that would not end was abandoned; scripting is off until the next start");
    if (g_self)
        Q_EMIT g_self->runStopped(abandoned);
}

// Main thread: once the object goes, its wrapper forgets it.
void watch(QObject *object)
{
    if (!g_private || g_private->watched.contains(object))
        return;
    g_private->watched.insert(object);
    QObject::connect(object, &QObject::destroyed, g_self, [object] {
        if (g_private)
            g_private->watched.remove(object);
        postToInterpreter([object](Task &) {
            if (g_wrappers)
                g_wrappers->erase(object);
        });
    });
}

// Calls a Python callable when the signal it is connected to is emitted.
// Connected by index, without a meta-object of its own: the invocation
// arrives in qt_metacall with the first index past QObject's methods. A child
// of the sender, so that the connection goes with it. Main thread.
class SignalReceiver : public QObject
{
public:
    // Takes over the reference to callable.
    SignalReceiver(QObject *sender, const QMetaMethod &signal, PyObject *callable)
        : QObject(sender), m_callable(callable), m_generation(g_generation)
    {
        for (int p = 0; p < signal.parameterCount(); ++p)
            m_parameters.push_back(typeInfo(signal.parameterType(p)).kind);
    }
    ~SignalReceiver() override { dropCallable(); }
    SignalReceiver(const SignalReceiver &) = delete;
    SignalReceiver &operator=(const SignalReceiver &) = delete;

    bool connectTo(QObject *sender, int signalIndex)
    {
        return bool(QMetaObject::connect(sender, signalIndex, this, QObject::staticMetaObject.methodCount(),
            Qt::DirectConnection));
    }

    void forgetCallable() { m_callable = nullptr; }

    // Gives the reference back (on the interpreter's thread), when its
    // interpreter still runs; otherwise it went with the interpreter.
    void dropCallable()
    {
        PyObject *callable = m_callable;
        m_callable = nullptr;
        if (callable && running() && m_generation == g_generation)
            postToInterpreter([callable](Task &) { Py_DECREF(callable); });
    }

    int qt_metacall(QMetaObject::Call call, int id, void **argv) override
    {
        id = QObject::qt_metacall(call, id, argv);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id == 0)
            invoke(argv);
        return -1;
    }

private:
    void invoke(void **argv)
    {
        if (!running() || !m_callable || m_generation != g_generation)
            return;
        // The arguments travel as copies: the interpreter's thread must not
        // reach this stack.
        std::vector<Value> values(m_parameters.size());
        for (std::size_t i = 0; i < m_parameters.size(); ++i) {
            Value &value = values[i];
            switch (m_parameters[i]) {
            case Kind::Bool:
                value.b = *static_cast<bool *>(argv[i + 1]);
                break;
            case Kind::Int:
                value.i = *static_cast<int *>(argv[i + 1]);
                break;
            case Kind::Double:
                value.d = *static_cast<double *>(argv[i + 1]);
                break;
            case Kind::String:
                value.s = *static_cast<QString *>(argv[i + 1]);
                break;
            case Kind::StringList:
                value.l = *static_cast<QStringList *>(argv[i + 1]);
                break;
            case Kind::Object:
                prepareObject(value, *static_cast<QObject **>(argv[i + 1]));
                break;
            default:
                break;
            }
        }
        // Kept alive by the run (a reference of its own) should the callable
        // end its own connection; given back after this run if it does.
        PyObject *callable = m_callable;
        const std::vector<Kind> kinds = m_parameters;
        onInterpreter([callable, values, kinds](Task &) {
            try {
                py::object function = py::reinterpret_borrow<py::object>(callable);
                py::tuple args(kinds.size());
                for (std::size_t i = 0; i < kinds.size(); ++i)
                    args[i] = toPython(kinds[i], values[i]);
                function(*args);
            } catch (py::error_already_set &e) {
                e.restore();
                reportError();
            } catch (const std::exception &e) {
                PySys_WriteStderr("%.900s\n", e.what());
            }
        });
    }

    PyObject *m_callable = nullptr;
    const int m_generation;
    std::vector<Kind> m_parameters;
};

py::object wrap(const Value &value)
{
    if (value.pointer.isNull() || !g_wrappers)
        return py::none();
    // The key is never followed here: the object is on the main thread.
    QObject *key = value.o ? value.o : nullptr;
    const auto found = key ? g_wrappers->find(key) : g_wrappers->end();
    if (found != g_wrappers->end())
        return found->second;

    py::object wrapper = py::cast(Wrapper{value.pointer, value.objectClass});
    for (const auto &entry : slotTable(value.objectClass).byName) {
        // A plain function object: no bound instance to convert at each call.
        BoundSlot slot{value.pointer, &entry.second, entry.first};
        py::setattr(wrapper, entry.first.c_str(),
            py::cpp_function([slot](py::args args) { return callSlot(slot, args); }, py::name(entry.first.c_str())));
    }
    if (key)
        g_wrappers->emplace(key, wrapper);
    return wrapper;
}

// Any Python thread, holding the interpreter lock.
py::object connectSignal(Wrapper &wrapper, const std::string &signature, py::object callable)
{
    const QPointer<QObject> target = wrapper.object;
    const bool isCallable = PyCallable_Check(callable.ptr()) != 0;
    PyObject *reference = callable.inc_ref().ptr();
    int outcome = -1; // -1 object gone, 0 not connected, 1 connected
    const bool ran = onMainThread([&](Task &) {
        QObject *object = target.data();
        if (!object || !g_private)
            return;
        outcome = 0;
        const QByteArray normalized = QMetaObject::normalizedSignature(signature.c_str());
        const int index = object->metaObject()->indexOfSignal(normalized.constData());
        if (index < 0 || !isCallable)
            return;
        const QMetaMethod signal = object->metaObject()->method(index);
        for (int p = 0; p < signal.parameterCount(); ++p) {
            const Kind kind = typeInfo(signal.parameterType(p)).kind;
            if (kind == Kind::Unsupported || kind == Kind::Void)
                return;
        }
        auto *receiver = new SignalReceiver(object, signal, reference);
        if (!receiver->connectTo(object, index)) {
            // Not dropped: the reference is given back below.
            receiver->forgetCallable();
            delete receiver;
            return;
        }
        g_private->receivers.emplace_back(receiver);
        outcome = 1;
    });
    if (outcome != 1)
        py::handle(reference).dec_ref();
    if (!ran)
        throwStopped();
    if (outcome < 0)
        return py::none();
    return py::bool_(outcome == 1);
}

void defineTypes(py::module_ &module)
{
    py::class_<Wrapper>(module, "QtObject", py::dynamic_attr())
        .def("connect", &connectSignal)
        .def("__bool__", [](const Wrapper &wrapper) { return !wrapper.object.isNull(); });
    py::class_<StreamWriter>(module, "QtStream")
        .def("write",
            [](const StreamWriter &stream, py::str text) {
                const QString line = QString::fromStdString(std::string(text));
                const bool error = stream.error;
                onMainThread([&](Task &) {
                    if (!g_self)
                        return;
                    if (error)
                        Q_EMIT g_self->pythonStdErr(line);
                    else
                        Q_EMIT g_self->pythonStdOut(line);
                });
            })
        .def("flush", [](const StreamWriter &) {});
}

// The isolated form: nothing from the environment, the user's folders or
// the command line reaches the interpreter, and it writes no files.
bool startInterpreter()
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer every Python object comes from malloc, so that a
    // reference given back once too often, or used after its object went, is
    // caught where it happens rather than hidden in Python's own pools.
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
    if (PyStatus_Exception(Py_PreInitialize(&preconfig)))
        return false;
#endif
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    config.user_site_directory = 0;
    config.use_environment = 0;
    config.write_bytecode = 0;
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    config.buffered_stdio = 0;
    PyStatus status = PyConfig_SetBytesString(&config, &config.home, KORVALITE_PYTHON_HOME);
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    return !PyStatus_Exception(status);
}

// Interpreter thread: any thread of the script still lives.
bool otherThreadsLive()
{
    PyThreadState *self = PyThreadState_Get();
    for (PyThreadState *state = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(self)); state;
         state = PyThreadState_Next(state)) {
        if (state != self)
            return true;
    }
    return false;
}

// What the interpreter's thread does from start to end: it becomes Python's
// main thread (the one Python's signal handlers run on), then does the work
// handed to it, holding the interpreter lock between pieces, until cleanup.
void interpreterMain(int flags, std::shared_ptr<std::promise<bool>> started)
{
    if (!startInterpreter()) {
        started->set_value(false);
        return;
    }
    g_interpreterHandle = pthread_self();
    g_interpreterId = std::this_thread::get_id();
    g_wrappers = new std::unordered_map<QObject *, py::object>();
    try {
        py::module_ module = py::reinterpret_steal<py::module_>(PyModule_New("korvalite_qt"));
        defineTypes(module);
        if (flags & PythonQt::RedirectStdOut) {
            py::module_ sys = py::module_::import("sys");
            sys.attr("stdout") = py::cast(StreamWriter{false});
            sys.attr("stderr") = py::cast(StreamWriter{true});
        }
        py::module_::import("signal").attr("signal")(interruptSignal(), py::cpp_function(&onInterruptSignal));
    } catch (py::error_already_set &e) {
        e.restore();
        PyErr_Clear();
    }
    {
        std::lock_guard<std::mutex> lock(exchange().mutex);
        exchange().closed = false;
    }
    started->set_value(true);

    Exchange &x = exchange();
    std::unique_lock<std::mutex> lock(x.mutex);
    while (!x.closed) {
        if (x.toInterpreter.empty()) {
            x.changed.wait(lock);
            continue;
        }
        TaskPtr task = x.toInterpreter.front();
        x.toInterpreter.pop_front();
        lock.unlock();
        runOnInterpreterThread(task);
        lock.lock();
    }
    lock.unlock();
    if (g_keepStanding.load())
        park();
}

} // namespace

// ---------------------------------------------------------------------------

PythonQtObjectPtr::PythonQtObjectPtr(PyObject *object) : m_object(object), m_generation(g_generation)
{
    if (m_object && running())
        onInterpreter([object](Task &) { Py_INCREF(object); });
}

PythonQtObjectPtr::PythonQtObjectPtr(const PythonQtObjectPtr &other)
    : m_object(other.m_object), m_generation(other.m_generation)
{
    PyObject *object = m_object;
    if (object && running() && m_generation == g_generation)
        onInterpreter([object](Task &) { Py_INCREF(object); });
}

PythonQtObjectPtr &PythonQtObjectPtr::operator=(const PythonQtObjectPtr &other)
{
    if (this != &other) {
        PythonQtObjectPtr copy(other);
        std::swap(m_object, copy.m_object);
        std::swap(m_generation, copy.m_generation);
    }
    return *this;
}

PythonQtObjectPtr::~PythonQtObjectPtr()
{
    // After cleanup the object went with the interpreter.
    PyObject *object = m_object;
    if (object && running() && m_generation == g_generation)
        onInterpreter([object](Task &) { Py_DECREF(object); });
}

QVariant PythonQtObjectPtr::evalScript(const QString &script, int start)
{
    if (!m_object || !running() || m_generation != g_generation)
        return QVariant();
    PyObject *module = m_object;
    const QByteArray text = script.toUtf8();
    QVariant result;
    onInterpreter(
        [module, text, start](Task &task) {
            if (!PyModule_Check(module))
                return;
            PyObject *globals = PyModule_GetDict(module);
            PyObject *value = PyRun_StringFlags(text.constData(), start, globals, globals, nullptr);
            if (!value) {
                reportError();
                return;
            }
            if (PyBool_Check(value)) {
                task.result = QVariant(value == Py_True);
            } else if (PyLong_CheckExact(value)) {
                const long long number = PyLong_AsLongLong(value);
                if (!PyErr_Occurred())
                    task.result = QVariant(qlonglong(number));
            } else if (PyFloat_CheckExact(value)) {
                task.result = QVariant(PyFloat_AS_DOUBLE(value));
            } else if (PyUnicode_Check(value)) {
                if (const char *utf8 = PyUnicode_AsUTF8(value))
                    task.result = QVariant(QString::fromUtf8(utf8));
            }
            PyErr_Clear();
            Py_DECREF(value);
        },
        &result);
    return result;
}

// ---------------------------------------------------------------------------

PythonQt::PythonQt(int flags) : d(std::make_unique<PythonQtPrivate>())
{
    d->flags = flags;
}

PythonQt::~PythonQt() = default;

void PythonQt::init(int flags, const QByteArray &)
{
    if (g_self || g_lost)
        return;
    g_abandoned = false;
    g_interrupting = false;
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> result = started->get_future();
    g_keepStanding = false;
    std::thread thread(&interpreterMain, flags, started);
    if (!result.get()) {
        thread.join();
        return;
    }
    ++g_generation;
    g_self = new PythonQt(flags);
    g_private = g_self->d.get();
    g_private->thread = std::move(thread);
}

void PythonQt::cleanup()
{
    if (!g_self)
        return;
    PythonQt *self = g_self;
    PythonQtPrivate *d = g_private;
    for (const QPointer<SignalReceiver> &receiver : d->receivers) {
        if (receiver)
            receiver->dropCallable();
    }
    d->receivers.clear();
    bool ended = false;
    if (!g_abandoned.load()) {
        // Wrappers that scripts still hold forget their objects. Then Python
        // ends, unless a thread of the script still lives: Python would wait
        // for it for ever. The interpreter is then left standing, its lock
        // held so that nothing of the script runs again, for the process to
        // end with.
        g_signalsOff = true;
        ended = onInterpreter([](Task &) {
            for (auto &entry : *g_wrappers)
                entry.second.cast<Wrapper &>().object.clear();
            if (otherThreadsLive()) {
                g_keepStanding = true;
            } else {
                delete g_wrappers;
                g_wrappers = nullptr;
                py::finalize_interpreter();
            }
            Exchange &x = exchange();
            std::lock_guard<std::mutex> lock(x.mutex);
            closeExchange(x);
        });
        ended = ended && !g_keepStanding.load();
        g_signalsOff = false;
    }
    {
        Exchange &x = exchange();
        std::lock_guard<std::mutex> lock(x.mutex);
        closeExchange(x);
    }
    if (ended) {
        d->thread.join();
    } else {
        // Never to be joined: it stays with what it holds.
        d->thread.detach();
        g_lost = true;
    }
    g_interrupting = false;
    QObject::disconnect(self, nullptr, nullptr, nullptr);
    g_self = nullptr;
    g_private = nullptr;
    delete self;
}

PythonQt *PythonQt::self()
{
    return g_self;
}

void PythonQt::registerClass(const QMetaObject *metaObject, const char *, void *, void *)
{
    if (metaObject && running())
        onInterpreter([metaObject](Task &) { slotTable(metaObject); });
}

PythonQtObjectPtr PythonQt::getMainModule()
{
    QVariant module;
    if (!running() || !onInterpreter([](Task &task) {
            // A borrowed reference; the pointer takes its own.
            task.result = QVariant::fromValue(quintptr(PyImport_AddModule("__main__")));
        }, &module))
        return PythonQtObjectPtr();
    return PythonQtObjectPtr(reinterpret_cast<PyObject *>(module.value<quintptr>()));
}

void PythonQt::addObject(PyObject *object, const QString &name, QObject *qObject)
{
    if (!object || !running())
        return;
    Value value;
    prepareObject(value, qObject);
    const QByteArray key = name.toUtf8();
    onInterpreter([object, key, value](Task &) {
        try {
            py::setattr(py::handle(object), key.constData(), wrap(value));
        } catch (py::error_already_set &e) {
            e.restore();
            reportError();
        }
    });
}

bool PythonQt::runInInterpreter(const std::function<void()> &work)
{
    if (!running())
        return false;
    return onInterpreter([work](Task &) {
        try {
            work();
        } catch (py::error_already_set &e) {
            e.restore();
            reportError();
        } catch (const std::exception &e) {
            PySys_WriteStderr("%.900s\n", e.what());
        }
    });
}

void PythonQt::setRunLimitMs(int ms)
{
    g_runLimitMs.store(ms);
}

int PythonQt::runLimitMs()
{
    return g_runLimitMs.load();
}

int PythonQt::interruptionCount()
{
    return g_interruptions.load();
}

bool PythonQt::isLost()
{
    return g_lost || g_abandoned.load();
}
