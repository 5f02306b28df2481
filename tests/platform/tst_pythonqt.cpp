// The embedded interpreter: evaluation in the main module, Qt objects seen
// from Python (slots by name and overload, signals to callables), errors kept
// inside, the isolated start, the run-time limit and restarts.
#include "platform/pythonqt/pythonqt.h"

#include "tests/support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>

// Drives an embedded Python interpreter through a QObject that scripts know as kor. init() starts
// the interpreter and takes its main module before each test or data row, and cleanup() ends it
// afterwards, so what one script defines cannot reach the next row. A test runs statements with
// evalScript(), then reads results back by evaluating an expression with 258 as the second
// argument. Printed text and errors are watched through the interpreter's own signals. Tests that
// call cleanup() themselves must call init() again, because QtTest still runs the final cleanup().
class Probe : public QObject
{
    Q_OBJECT

public:
    explicit Probe(QObject *parent = nullptr) : QObject(parent) {}

    QStringList calls;

public Q_SLOTS:
    // Declared int first: a Python bool is an int too, yet must reach the bool one.
    QString take(int v) { return record(QStringLiteral("int %1").arg(v)); }
    // arg() prints a bool as a number, so True gives "bool 1". The word in front is what tells a
    // test which overload ran.
    QString take(bool v) { return record(QStringLiteral("bool %1").arg(v)); }
    QString take(double v) { return record(QStringLiteral("double %1").arg(v)); }
    QString take(QString v) { return record(QStringLiteral("string %1").arg(v)); }
    // The double parameter makes widening visible: kor.half(3) must give 1.5, where an integer
    // division would give 1.
    double half(double v) { return v / 2.0; }
    int twice(int v) { return v * 2; }
    bool negate(bool v) { return !v; }
    QStringList words() const { return {QStringLiteral("a"), QStringLiteral("bé")}; }
    // Created on first use and parented to this probe. Later calls return the same pointer, which
    // the wrapper identity row relies on, and deleting the probe deletes the child too, which
    // deletedObjectsDoNothing() relies on.
    Probe *child() { return m_child ? m_child : (m_child = new Probe(this)); }
    // A null pointer of a known class has to arrive in Python as None. nameOf() checks the
    // opposite direction, None arriving as a null pointer.
    Probe *none() { return nullptr; }
    QString nameOf(Probe *p) { return p ? QStringLiteral("probe") : QStringLiteral("null"); }
    void touch() { calls << QStringLiteral("touch"); }

Q_SIGNALS:
    // Scripts connect by the signature text, 'fired(QString)' or 'ticked()', so a change of
    // parameters here must be carried into those strings.
    void fired(QString text);
    void ticked();

private:
    // Returns the text as well as storing it, so a script gets the name of the chosen overload as
    // the result of its call.
    QString record(const QString &call)
    {
        calls << call;
        return call;
    }

    Probe *m_child = nullptr;
};

namespace {

// Reads an expression back as text. Values that are not strings are wrapped in repr() or str() by
// the caller, and a failed evaluation gives an invalid variant and so an empty string, which then
// fails the comparison.
QString evalText(PythonQtObjectPtr &module, const QString &expression)
{
    return module.evalScript(expression, 258).toString();
}

} // namespace

class TestPythonQt : public QObject
{
    Q_OBJECT

private:
    // Holds a reference into the running interpreter, so it is set in init() and dropped in
    // cleanup() before the interpreter ends.
    PythonQtObjectPtr m_main;

private Q_SLOTS:
    // Makes the pointer type known by name to the meta-object system, as slots that take or return
    // a Probe * are called through run-time type information. Once is enough, since the
    // registration does not belong to an interpreter.
    void initTestCase() { qRegisterMetaType<Probe *>(); }

    void init()
    {
        PythonQt::init(PythonQt::IgnoreSiteModule | PythonQt::RedirectStdOut);
        // A failed QVERIFY returns from init(), so getMainModule() is not called through a null
        // pointer.
        QVERIFY(PythonQt::self());
        m_main = PythonQt::self()->getMainModule();
        QVERIFY(!m_main.isNull());
    }

    void cleanup()
    {
        // The reference goes first, while there is still an interpreter to give it back to.
        // restartsAfterCleanup() covers the opposite order on purpose.
        m_main = PythonQtObjectPtr();
        // endlessRunsAreInterrupted() shortens the limit to as little as 200 ms. Putting the
        // default back here keeps that from cutting short a later test, even when the row failed.
        PythonQt::setRunLimitMs(PythonQt::kDefaultRunLimitMs);
        PythonQt::cleanup();
        QVERIFY(!PythonQt::self());
    }

    void statementsRunInTheOneMainModule()
    {
        // Statements give an invalid result, but the names they define stay in the module: the
        // second handle below finds both f and a, and f(21) is 21 * 2 = 42.
        QVERIFY(!m_main.evalScript(QStringLiteral("a = 2\ndef f(x):\n    return x * a\n")).isValid());
        PythonQtObjectPtr again = PythonQt::self()->getMainModule();
        QCOMPARE(again.object(), m_main.object());
        QCOMPARE(again.evalScript(QStringLiteral("f(21)"), 258).toInt(), 42);
        QCOMPARE(evalText(m_main, QStringLiteral("__name__")), QStringLiteral("__main__"));
    }

    // The second column is only a part of the expected error text, since a traceback surrounds it.
    void errorsStayInside_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reported");
        QTest::newRow("half-typed text") << "def f(:" << "SyntaxError";
        QTest::newRow("exception at the top") << "raise ValueError('bad value')" << "ValueError: bad value";
        QTest::newRow("unknown name") << "nothing_here()" << "NameError";
        QTest::newRow("exit asked for") << "import sys\nsys.exit(3)" << "SystemExit";
        QTest::newRow("wrong slot arguments") << "kor.half('x')" << "TypeError";
        QTest::newRow("unknown slot") << "kor.nope()" << "AttributeError";
    }

    void errorsStayInside()
    {
        QFETCH(QString, script);
        QFETCH(QString, reported);
        // The probe dies at the end of this function, before cleanup() ends the interpreter, so
        // the name kor outlives its object for a moment.
        Probe probe;
        PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), &probe);
        QSignalSpy errors(PythonQt::self(), &PythonQt::pythonStdErr);
        QVERIFY(!m_main.evalScript(script).isValid());
        // The error text may come in several emissions, so the pieces are joined before the
        // search. Otherwise "ValueError: bad value" could be split across two of them.
        QStringList text;
        for (const QList<QVariant> &call : errors)
            text << call.at(0).toString();
        QVERIFY2(text.join(QString()).contains(reported), qPrintable(text.join(QString())));
        // The interpreter goes on.
        QCOMPARE(m_main.evalScript(QStringLiteral("1 + 1"), 258).toInt(), 2);
    }

    void printGoesToTheOutputSignal()
    {
        // The spy has to exist before the script runs, or the output would be missed. The pieces
        // are joined because one print() may write its words, spaces and newline separately.
        QSignalSpy output(PythonQt::self(), &PythonQt::pythonStdOut);
        m_main.evalScript(QStringLiteral("print('hello', 3)"));
        QString text;
        for (const QList<QVariant> &call : output)
            text += call.at(0).toString();
        QCOMPARE(text, QStringLiteral("hello 3\n"));
    }

    void startsShutOffFromItsSurroundings()
    {
        // A module the environment would put on the path is not found.
        QTemporaryDir folder;
        QFile module(folder.path() + QStringLiteral("/planted.py"));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write("value = 1\n");
        module.close();
        // The interpreter from init() is already running and has read its environment, so it is
        // ended and started again with the variables set.
        cleanup();
        qputenv("PYTHONPATH", QFile::encodeName(folder.path()));
        qputenv("PYTHONINSPECT", "1");
        init();
        // A failed check inside init() returns from init() only, so these lines are still reached
        // and the variables do not leak into later tests.
        qunsetenv("PYTHONPATH");
        qunsetenv("PYTHONINSPECT");

        // Each entry of checks is one separate promise. PYTHONPATH is answered by the planted
        // module not being found, PYTHONINSPECT by the inspect flag being 0. In a failure the
        // position of the False names the promise that broke.
        const QString script = QStringLiteral(
            "import sys, signal, importlib.util\n"
            "checks = [sys.flags.no_site == 1, 'site' not in sys.modules, sys.flags.ignore_environment == 1,\n"
            "          sys.flags.no_user_site == 1, sys.dont_write_bytecode,\n"
            "          signal.getsignal(signal.SIGINT) is not signal.default_int_handler,\n"
            "          importlib.util.find_spec('planted') is None, sys.flags.inspect == 0]\n");
        m_main.evalScript(script);
        QCOMPARE(evalText(m_main, QStringLiteral("str(checks)")),
            QStringLiteral("[True, True, True, True, True, True, True, True]"));
        // The standard library is there.
        QCOMPARE(m_main.evalScript(QStringLiteral("__import__('math').floor(2.5)"), 258).toInt(), 2);
    }

    // Calls that return a string stand bare, the others are wrapped in repr() so that evalText()
    // can read them.
    void callsPickTheOverloadByExactType_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("result");
        QTest::newRow("int") << "kor.take(7)" << "int 7";
        QTest::newRow("bool before int") << "kor.take(True)" << "bool 1";
        QTest::newRow("float") << "kor.take(1.25)" << "double 1.25";
        QTest::newRow("str") << "kor.take('é')" << "string é";
        QTest::newRow("int widened to double") << "repr(kor.half(3))" << "1.5";
        QTest::newRow("bool widened to int") << "repr(kor.twice(True))" << "2";
        // Conversion goes one way only: True may become 1 for an int, but 0 is not accepted as
        // False.
        QTest::newRow("int not taken for bool") << "repr(kor.negate(0))" << "TypeError";
        QTest::newRow("float not taken for int") << "repr(kor.twice(1.5))" << "TypeError";
        // Cut down to 32 bits, 2**40 would be 0 and twice() would answer 0, so the value has to be
        // refused.
        QTest::newRow("int beyond 32 bits") << "repr(kor.twice(2**40))" << "TypeError";
        QTest::newRow("bool result") << "repr(kor.negate(False))" << "True";
        QTest::newRow("string list") << "repr(kor.words())" << "['a', 'bé']";
        QTest::newRow("object result") << "repr(kor.child().half(5))" << "2.5";
        // Python's "is" compares identity, so the same C++ pointer must lead to the same wrapper
        // object.
        QTest::newRow("same wrapper each time") << "repr(kor.child() is kor.child())" << "True";
        QTest::newRow("null object") << "repr(kor.none())" << "None";
        QTest::newRow("object argument") << "kor.nameOf(kor.child())" << "probe";
        QTest::newRow("None for an object") << "kor.nameOf(None)" << "null";
        QTest::newRow("no result") << "repr(kor.touch())" << "None";
    }

    void callsPickTheOverloadByExactType()
    {
        QFETCH(QString, call);
        QFETCH(QString, result);
        Probe probe;
        PythonQt::self()->registerClass(&Probe::staticMetaObject);
        PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), &probe);
        // Only TypeError is turned into a result. Another exception leaves r undefined in this
        // fresh interpreter, evalText() then gives an empty string, and the row fails.
        m_main.evalScript(QStringLiteral("try:\n    r = %1\nexcept TypeError:\n    r = 'TypeError'\n").arg(call));
        QCOMPARE(evalText(m_main, QStringLiteral("r")), result);
    }

    void deletedObjectsDoNothing()
    {
        auto probe = std::make_unique<Probe>();
        PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), probe.get());
        // Three kinds of reference are kept: the wrapper, a slot taken from it, and the wrapper of
        // a child that the probe's destructor will delete.
        m_main.evalScript(QStringLiteral("kept = kor\nslot = kor.take\nchild = kor.child()\n"));
        probe.reset();
        // Created after the setup, so it holds only what the calls on dead objects report, which
        // must be nothing.
        QSignalSpy errors(PythonQt::self(), &PythonQt::pythonStdErr);
        m_main.evalScript(QStringLiteral("r = [kept.take(1), slot(2), child.half(4), kept.connect('ticked()', print),"
                                         " bool(kept)]\n"));
        QCOMPARE(evalText(m_main, QStringLiteral("repr(r)")), QStringLiteral("[None, None, None, None, False]"));
        QVERIFY(errors.isEmpty());
    }

    void signalsCallTheConnectedCallables()
    {
        Probe probe;
        PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), &probe);
        // The last two connections are meant to fail: nothing() is not a signal of the probe and 5
        // cannot be called. Both must answer False.
        m_main.evalScript(QStringLiteral("heard = []\n"
                                         "def onFired(text):\n    heard.append(text)\n"
                                         "def onTick():\n    heard.append('tick')\n    raise RuntimeError('late')\n"
                                         "ok = [kor.connect('fired(QString)', onFired), kor.connect('ticked()', onTick),"
                                         " kor.connect('nothing()', onTick), kor.connect('ticked()', 5)]\n"));
        QCOMPARE(evalText(m_main, QStringLiteral("repr(ok)")), QStringLiteral("[True, True, False, False]"));
        QSignalSpy errors(PythonQt::self(), &PythonQt::pythonStdErr);
        Q_EMIT probe.fired(QStringLiteral("/midiin/é"));
        // The second tick shows that a callable which raised stays connected. Its error goes to
        // the error signal and does not escape through the emit.
        Q_EMIT probe.ticked();
        Q_EMIT probe.ticked();
        QCOMPARE(evalText(m_main, QStringLiteral("repr(heard)")), QStringLiteral("['/midiin/é', 'tick', 'tick']"));
        QVERIFY(!errors.isEmpty());
    }

    // The rows differ in where the loop is stuck: running bytecode, blocked in a sleep or wait, or
    // catching its interruption. The "swallowed interruption" loop catches two and spins on, so it
    // takes a third to end it.
    void endlessRunsAreInterrupted_data()
    {
        QTest::addColumn<bool>("fromSignal");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("loop");
        const QString plain = QStringLiteral("def loop():\n    while True: pass\n");
        QTest::newRow("evaluation, default limit") << false << int(PythonQt::kDefaultRunLimitMs) << plain;
        QTest::newRow("callable, short limit") << true << 300 << plain;
        QTest::newRow("swallowed interruption") << false << 200
            << QStringLiteral("def loop():\n    n = 0\n    while n < 2:\n        try:\n            while True: pass\n"
                              "        except KeyboardInterrupt:\n            n += 1\n    while True: pass\n");
        QTest::newRow("sleep") << false << 200 << QStringLiteral("import time\ndef loop():\n    time.sleep(30)\n");
        QTest::newRow("sleep in a callable")
            << true << 200 << QStringLiteral("import time\ndef loop():\n    time.sleep(30)\n");
        QTest::newRow("wait for an event")
            << false << 200 << QStringLiteral("import threading\ndef loop():\n    threading.Event().wait(30)\n");
        QTest::newRow("sleeps whose interruption is caught")
            << false << 200
            << QStringLiteral("import time\ndef loop():\n    while True:\n        try:\n            time.sleep(30)\n"
                              "        except BaseException:\n            pass\n");
    }

    void endlessRunsAreInterrupted()
    {
        QFETCH(bool, fromSignal);
        QFETCH(int, limitMs);
        QFETCH(QString, loop);
        PythonQt::setRunLimitMs(limitMs);
        Probe probe;
        PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), &probe);
        // The count runs on across rows, so only its growth is compared.
        const int before = PythonQt::interruptionCount();
        m_main.evalScript(loop);
        QElapsedTimer timer;
        timer.start();
        if (fromSignal) {
            m_main.evalScript(QStringLiteral("kor.connect('ticked()', loop)"));
            Q_EMIT probe.ticked();
        } else {
            m_main.evalScript(QStringLiteral("loop()"));
        }
        // The run must end between the limit and the limit plus the grace time. The lower bound
        // matters as well: a loop that failed to start would return at once and otherwise look
        // like a prompt interruption.
        QVERIFY2(timer.elapsed() < limitMs + PythonQt::kGraceMs, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(timer.elapsed() >= limitMs);
        QVERIFY(PythonQt::interruptionCount() > before);
        QVERIFY(!PythonQt::isLost());
        // Nothing is left pending for the next run.
        QCOMPARE(m_main.evalScript(QStringLiteral("6 * 7"), 258).toInt(), 42);
    }

    void restartsAfterCleanup()
    {
        // One probe lives through all rounds, so connections made under ended interpreters pile up
        // on it. A count of exactly 1 in each round shows that they do not reach the new onTick.
        auto probe = std::make_unique<Probe>();
        for (int round = 0; round < 3; ++round) {
            PythonQt::self()->addObject(m_main.object(), QStringLiteral("kor"), probe.get());
            m_main.evalScript(QStringLiteral("count = 0\ndef onTick():\n    global count\n    count += 1\n"
                                             "kor.connect('ticked()', onTick)\n"));
            Q_EMIT probe->ticked();
            QCOMPARE(m_main.evalScript(QStringLiteral("count"), 258).toInt(), 1);
            // A reference held across the end of the interpreter is given up with it.
            PythonQtObjectPtr held = m_main;
            cleanup();
            // The connection outlives the interpreter harmlessly.
            Q_EMIT probe->ticked();
            // Releases a reference whose interpreter has already ended, which must do no harm.
            held = PythonQtObjectPtr();
            init();
            // The new main module is empty, so the name is unknown and the evaluation gives no
            // value.
            QVERIFY(!m_main.evalScript(QStringLiteral("count"), 258).isValid());
        }
        probe.reset();
    }
};

KORVALITE_TEST_MAIN(TestPythonQt)
#include "tst_pythonqt.moc"
