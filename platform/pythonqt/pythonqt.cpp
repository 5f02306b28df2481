// Python.h first: it must come before any standard header.
#include <pybind11/embed.h>
#include <pybind11/pybind11.h>

#include "platform/pythonqt/pythonqt.h"

#include <QtCore/QHash>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------
// The run-time limit

std::atomic<int> g_runLimitMs{PythonQt::kDefaultRunLimitMs};
std::atomic<int> g_interruptions{0};

// A thread that waits for the deadline of the outermost running evaluation or
// call and raises KeyboardInterrupt in it; a script that swallows the
// interruption gets another one each time the limit has passed again.
//
// The main thread holds the interpreter lock from init to cleanup. Asking for
// it from here makes the interpreter's loop hand it over at its next check
// (within its switch interval); holding it, this thread marks the exception
// for the main thread, which raises it as soon as it runs Python code again.
// A run that ends while this thread waits for the lock hands it over on its
// way out (leave), so this thread never waits long, and what it marked for a
// run that has ended is taken back there.
class Watchdog
{
public:
    Watchdog() : m_mainThread(PyThread_get_thread_ident()), m_thread([this] { run(); }) {}
    // Main thread, with the interpreter lock.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        Py_BEGIN_ALLOW_THREADS
        m_thread.join();
        Py_END_ALLOW_THREADS
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // Main thread, with the interpreter lock: the start and end of Python
    // code run from C++. Nested runs (a slot that calls back into Python)
    // share the outermost deadline.
    void enter()
    {
        if (m_depth++ != 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run = ++m_lastRun;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_runLimitMs.load());
        m_changed.notify_all();
    }
    void leave()
    {
        if (--m_depth != 0)
            return;
        bool waiting = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_run = 0;
            waiting = m_waitingForLock;
            m_changed.notify_all();
        }
        if (m_interrupted) {
            // Not raised before the run ended: it must not hit the next one.
            PyThreadState_SetAsyncExc(m_mainThread, nullptr);
            m_interrupted = false;
        }
        if (waiting) {
            Py_BEGIN_ALLOW_THREADS
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_waitingForLock; });
            Py_END_ALLOW_THREADS
        }
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (m_run == 0) {
                m_changed.wait(lock);
                continue;
            }
            const std::uint64_t run = m_run;
            if (m_changed.wait_until(lock, m_deadline) != std::cv_status::timeout || m_run != run || m_stop)
                continue;
            m_waitingForLock = true;
            lock.unlock();
            const PyGILState_STATE state = PyGILState_Ensure();
            // The main thread waits outside Python now: m_run cannot change.
            lock.lock();
            if (m_run == run && !m_stop) {
                PyThreadState_SetAsyncExc(m_mainThread, PyExc_KeyboardInterrupt);
                m_interrupted = true;
                ++g_interruptions;
                m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_runLimitMs.load());
            }
            lock.unlock();
            PyGILState_Release(state);
            lock.lock();
            m_waitingForLock = false;
            m_changed.notify_all();
        }
    }

    const unsigned long m_mainThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_waitingForLock = false;
    std::uint64_t m_run = 0;
    std::uint64_t m_lastRun = 0;
    std::chrono::steady_clock::time_point m_deadline;
    // Main thread only.
    int m_depth = 0;
    // Written by this thread while the main thread waits for the lock.
    bool m_interrupted = false;
    std::thread m_thread;
};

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
    for (int i = 0; i < metaObject->methodCount(); ++i) {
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

struct Wrapper
{
    QPointer<QObject> object;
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

py::object wrap(QObject *object);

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
            value.o = nullptr;
            return true;
        }
        py::handle handle(argument);
        if (!py::isinstance<Wrapper>(handle))
            return false;
        QObject *object = handle.cast<Wrapper &>().object.data();
        // A deleted object arrives as no object.
        if (object && parameter.objectClass && !object->metaObject()->inherits(parameter.objectClass))
            return false;
        value.o = object;
        return true;
    }
    default:
        return false;
    }
}

py::object toPython(Kind kind, void *data)
{
    switch (kind) {
    case Kind::Bool:
        return py::bool_(*static_cast<bool *>(data));
    case Kind::Int:
        return py::int_(*static_cast<int *>(data));
    case Kind::Double:
        return py::float_(*static_cast<double *>(data));
    case Kind::String:
        return py::str(static_cast<QString *>(data)->toStdString());
    case Kind::StringList: {
        py::list list;
        for (const QString &text : *static_cast<QStringList *>(data))
            list.append(py::str(text.toStdString()));
        return std::move(list);
    }
    case Kind::Object:
        return wrap(*static_cast<QObject **>(data));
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

py::object callSlot(const BoundSlot &slot, const py::args &args)
{
    QObject *object = slot.object.data();
    if (!object)
        return py::none();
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
    void *argv[kMaxArguments + 1];
    argv[0] = result.address(chosen->result.kind);
    for (std::size_t i = 0; i < args.size(); ++i)
        argv[i + 1] = values[i].address(chosen->parameters[i].kind);
    try {
        QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, chosen->methodIndex, argv);
    } catch (const std::exception &e) {
        throw py::value_error(slot.name + " failed: " + e.what());
    } catch (...) {
        throw py::value_error(slot.name + " failed");
    }
    return toPython(chosen->result.kind, argv[0]);
}

// Reports the pending Python error on the error stream and clears it. Unlike
// PyErr_Print, a SystemExit does not end the program.
void reportError()
{
    PyObject *type = nullptr;
    PyObject *value = nullptr;
    PyObject *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type)
        return;
    PyErr_NormalizeException(&type, &value, &traceback);
    PyErr_Display(type, value, traceback);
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
    std::unique_ptr<Watchdog> watchdog;
    // One wrapper per live Qt object, so that a script sees the same object
    // each time and its slot attributes are made once.
    std::unordered_map<QObject *, py::object> wrappers;
    std::vector<QPointer<SignalReceiver>> receivers;
};

namespace {

PythonQt *g_self = nullptr;
PythonQtPrivate *g_private = nullptr;

// Python code run from C++: an evaluation or a callable called by a signal.
class RunScope
{
public:
    RunScope()
    {
        if (g_private && g_private->watchdog)
            g_private->watchdog->enter();
    }
    ~RunScope()
    {
        if (g_private && g_private->watchdog)
            g_private->watchdog->leave();
    }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;
};

} // namespace

namespace {

// Calls a Python callable when the signal it is connected to is emitted.
// Connected by index, without a meta-object of its own: the invocation
// arrives in qt_metacall with the first index past QObject's methods. A child
// of the sender, so that the connection goes with it.
class SignalReceiver : public QObject
{
public:
    SignalReceiver(QObject *sender, const QMetaMethod &signal, py::object callable)
        : QObject(sender), m_callable(std::move(callable))
    {
        for (int p = 0; p < signal.parameterCount(); ++p)
            m_parameters.push_back(typeInfo(signal.parameterType(p)).kind);
    }
    ~SignalReceiver() override
    {
        // Without an interpreter the reference cannot be given back.
        if (!g_self)
            m_callable.release();
    }
    SignalReceiver(const SignalReceiver &) = delete;
    SignalReceiver &operator=(const SignalReceiver &) = delete;

    bool connectTo(QObject *sender, int signalIndex)
    {
        return bool(QMetaObject::connect(sender, signalIndex, this, QObject::staticMetaObject.methodCount(),
            Qt::DirectConnection));
    }

    // Before the interpreter ends.
    void dropCallable() { m_callable = py::object(); }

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
        if (!g_self || !m_callable)
            return;
        RunScope scope;
        try {
            py::tuple args(m_parameters.size());
            for (std::size_t i = 0; i < m_parameters.size(); ++i)
                args[i] = toPython(m_parameters[i], argv[i + 1]);
            // Kept alive should the callable end its own connection.
            py::object callable = m_callable;
            callable(*args);
        } catch (py::error_already_set &e) {
            e.restore();
            reportError();
        } catch (const std::exception &e) {
            PySys_WriteStderr("%.900s\n", e.what());
        }
    }

    py::object m_callable;
    std::vector<Kind> m_parameters;
};

py::object wrap(QObject *object)
{
    if (!object || !g_private)
        return py::none();
    const auto found = g_private->wrappers.find(object);
    if (found != g_private->wrappers.end())
        return found->second;

    py::object wrapper = py::cast(Wrapper{QPointer<QObject>(object)});
    for (const auto &entry : slotTable(object->metaObject()).byName) {
        // A plain function object: no bound instance to convert at each call.
        BoundSlot slot{QPointer<QObject>(object), &entry.second, entry.first};
        py::setattr(wrapper, entry.first.c_str(),
            py::cpp_function([slot](py::args args) { return callSlot(slot, args); }, py::name(entry.first.c_str())));
    }
    g_private->wrappers.emplace(object, wrapper);
    QObject::connect(object, &QObject::destroyed, g_self, [object] {
        if (g_private)
            g_private->wrappers.erase(object);
    });
    return wrapper;
}

py::object connectSignal(Wrapper &wrapper, const std::string &signature, py::object callable)
{
    QObject *object = wrapper.object.data();
    if (!object || !g_private)
        return py::none();
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.c_str());
    const int index = object->metaObject()->indexOfSignal(normalized.constData());
    if (index < 0 || !PyCallable_Check(callable.ptr()))
        return py::bool_(false);
    const QMetaMethod signal = object->metaObject()->method(index);
    for (int p = 0; p < signal.parameterCount(); ++p) {
        const Kind kind = typeInfo(signal.parameterType(p)).kind;
        if (kind == Kind::Unsupported || kind == Kind::Void)
            return py::bool_(false);
    }
    auto *receiver = new SignalReceiver(object, signal, std::move(callable));
    if (!receiver->connectTo(object, index)) {
        delete receiver;
        return py::bool_(false);
    }
    g_private->receivers.emplace_back(receiver);
    return py::bool_(true);
}

void defineTypes(py::module_ &module)
{
    py::class_<Wrapper>(module, "QtObject", py::dynamic_attr())
        .def("connect", &connectSignal)
        .def("__bool__", [](const Wrapper &wrapper) { return !wrapper.object.isNull(); });
    py::class_<StreamWriter>(module, "QtStream")
        .def("write",
            [](const StreamWriter &stream, py::str text) {
                if (!g_self)
                    return;
                const QString line = QString::fromStdString(std::string(text));
                if (stream.error)
                    Q_EMIT g_self->pythonStdErr(line);
                else
                    Q_EMIT g_self->pythonStdOut(line);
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

} // namespace

// ---------------------------------------------------------------------------

PythonQtObjectPtr::PythonQtObjectPtr(PyObject *object) : m_object(object)
{
    Py_XINCREF(m_object);
}

PythonQtObjectPtr::PythonQtObjectPtr(const PythonQtObjectPtr &other) : m_object(other.m_object)
{
    Py_XINCREF(m_object);
}

PythonQtObjectPtr &PythonQtObjectPtr::operator=(const PythonQtObjectPtr &other)
{
    if (this != &other) {
        PyObject *previous = m_object;
        m_object = other.m_object;
        Py_XINCREF(m_object);
        if (g_self)
            Py_XDECREF(previous);
    }
    return *this;
}

PythonQtObjectPtr::~PythonQtObjectPtr()
{
    // After cleanup the object went with the interpreter.
    if (g_self)
        Py_XDECREF(m_object);
}

QVariant PythonQtObjectPtr::evalScript(const QString &script, int start)
{
    if (!m_object || !g_self || !PyModule_Check(m_object))
        return QVariant();
    PyObject *globals = PyModule_GetDict(m_object);
    const QByteArray text = script.toUtf8();
    QVariant result;
    RunScope scope;
    PyObject *value = PyRun_StringFlags(text.constData(), start, globals, globals, nullptr);
    if (!value) {
        reportError();
        return QVariant();
    }
    if (PyBool_Check(value)) {
        result = QVariant(value == Py_True);
    } else if (PyLong_CheckExact(value)) {
        const long long number = PyLong_AsLongLong(value);
        if (!PyErr_Occurred())
            result = QVariant(qlonglong(number));
    } else if (PyFloat_CheckExact(value)) {
        result = QVariant(PyFloat_AS_DOUBLE(value));
    } else if (PyUnicode_Check(value)) {
        if (const char *utf8 = PyUnicode_AsUTF8(value))
            result = QVariant(QString::fromUtf8(utf8));
    }
    PyErr_Clear();
    Py_DECREF(value);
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
    if (g_self || !startInterpreter())
        return;
    g_self = new PythonQt(flags);
    g_private = g_self->d.get();
    try {
        py::module_ module = py::reinterpret_steal<py::module_>(PyModule_New("korvalite_qt"));
        defineTypes(module);
        if (flags & RedirectStdOut) {
            py::module_ sys = py::module_::import("sys");
            sys.attr("stdout") = py::cast(StreamWriter{false});
            sys.attr("stderr") = py::cast(StreamWriter{true});
        }
    } catch (py::error_already_set &e) {
        e.restore();
        reportError();
    }
    g_private->watchdog = std::make_unique<Watchdog>();
}

void PythonQt::cleanup()
{
    if (!g_self)
        return;
    PythonQt *self = g_self;
    // No interruption can be asked for once the interpreter is going.
    g_private->watchdog.reset();
    for (const QPointer<SignalReceiver> &receiver : g_private->receivers) {
        if (receiver)
            receiver->dropCallable();
    }
    g_private->receivers.clear();
    // Wrappers that scripts still hold forget their objects.
    for (auto &entry : g_private->wrappers)
        entry.second.cast<Wrapper &>().object.clear();
    g_private->wrappers.clear();
    QObject::disconnect(self, nullptr, nullptr, nullptr);
    py::finalize_interpreter();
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
    if (metaObject)
        slotTable(metaObject);
}

PythonQtObjectPtr PythonQt::getMainModule()
{
    // A borrowed reference; the pointer takes its own.
    return PythonQtObjectPtr(PyImport_AddModule("__main__"));
}

void PythonQt::addObject(PyObject *object, const QString &name, QObject *qObject)
{
    if (!object)
        return;
    try {
        py::setattr(py::handle(object), name.toUtf8().constData(), wrap(qObject));
    } catch (py::error_already_set &e) {
        e.restore();
        reportError();
    }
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
