/*
 * Checks the probing functions of the core library: displays and renderers, the guarded graphics
 * probe, memory use, path lookup, wheel filters, folders and the texture set-up. Most of the
 * renderer tests put canned providers in place through a scope object, call the function, then
 * compare its answer with the captured log and the providers' call counters. State that outlives a
 * single test is reset by hand: the kept Intel answer by forgetIntelRendererAnswer() at the start
 * of a test that needs a fresh one, the crash marker in QSettings by cleanup(). The path tests
 * share one temporary tree that initTestCase() fills before they run.
 */
#include "core/log.h"
#include "core/probes.h"
#include "platform/displays/displays.h"
#include "platform/gl/renderers.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <GL/gl.h>

#include <cstring>
#include <functional>
#include <vector>

// The program's own slider lives above the core library, which recognises it by
// class name; these stand in for it and for a subclass of it.
class Slider : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// Its meta-object reports the class name FineSlider, so a filter that compares className() alone
// would miss it. Recognising it takes a look along the superclass chain, as QObject::inherits()
// does.
class FineSlider : public Slider
{
    Q_OBJECT
public:
    using Slider::Slider;
};

namespace {

class FixedDisplays : public DisplayProvider
{
public:
    // Hands out the list even when succeeds is false, so a test can pair a reported error with
    // displays that were still found.
    QVector<DisplayInfo> activeDisplays(bool *ok) const override
    {
        ++calls;
        *ok = succeeds;
        return displays;
    }

    // Displays may share a glScreen; the id alone tells them apart.
    void add(int glScreen)
    {
        DisplayInfo info;
        // Taken before the append, so the ids run 0, 1, 2 in the order of the calls.
        info.id = quint32(displays.size());
        info.glScreen = glScreen;
        displays.append(info);
    }

    QVector<DisplayInfo> displays;
    bool succeeds = true;
    mutable int calls = 0;
};

class FixedRenderers : public RendererProvider
{
public:
    // Counts the query first, then runs the hook, then answers. A test can therefore look at
    // outside state at the moment when a query is under way.
    QVector<RendererInfo> renderers(int glScreen, bool *ok) const override
    {
        ++calls;
        // Calling an empty std::function throws, and most tests set no hook.
        if (whileQuerying)
            whileQuerying();
        *ok = byScreen.contains(glScreen);
        // value() gives an empty vector for an unknown screen without inserting it, so a failed
        // query stays a failed query the next time.
        return byScreen.value(glScreen);
    }

    void add(int glScreen, quint32 id, bool accelerated)
    {
        RendererInfo info;
        info.rendererId = id;
        info.accelerated = accelerated;
        // operator[] creates the entry for a new screen, so the first renderer added also turns
        // that screen's query from failing to succeeding.
        byScreen[glScreen].append(info);
    }

    QMap<int, QVector<RendererInfo>> byScreen; // a screen left out fails its query
    std::function<void()> whileQuerying;
    mutable int calls = 0;
};

// Puts fixed providers in place for one test and the system's back after it.
class ProviderScope
{
public:
    // Declare the scope after the providers it is given. Locals are destroyed in reverse order, so
    // the system's providers are back before the fixed ones go away.
    ProviderScope(const DisplayProvider *displays, const RendererProvider *renderers)
    {
        setDisplayProvider(displays);
        setRendererProvider(renderers);
    }
    ~ProviderScope()
    {
        // Resets to the system's provider, not to the one set before, so scopes must not be
        // nested: the end of an inner one would also end the outer one's effect.
        setDisplayProvider(nullptr);
        setRendererProvider(nullptr);
    }
};

// One display whose only renderer has the given ID.
struct OneRenderer {
    OneRenderer(quint32 id, bool accelerated)
        : scope(&displays, &renderers)
    {
        // Display 0 and the renderer both use screen 0, so one probe that goes through the
        // displays makes exactly one renderer query.
        displays.add(0);
        renderers.add(0, id, accelerated);
    }
    FixedDisplays displays;
    FixedRenderers renderers;
    // Has to stay the last member: it is built from the addresses of the two providers and must be
    // destroyed before them.
    ProviderScope scope;
};

QString crashedCheckingRadeonKey()
{
    return QStringLiteral("crashedCheckingRadeon");
}

// Records the objects that a wheel event reached it through.
class WheelRecorder : public QObject
{
public:
    // Returning false lets the event travel on to the object, so recording does not change how the
    // event is handled.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel)
            seen.append(watched);
        return false;
    }
    QList<QObject *> seen;
};

// Sends one notch of a common mouse wheel: 120 eighths of a degree, or 15 degrees. sendEvent()
// delivers before it returns, so the recorder is up to date right after the call and the event can
// live on the stack.
void sendWheel(QObject *target)
{
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
}

bool writeFile(const QString &path)
{
    // The result can be ignored: without the folder, the open below fails and the function returns
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestProbes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. Some names are repeated on purpose to test precedence:
    // both.mov is in cwd and first, twice.mov and abs.mov are in first and second.
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        const QString root = m_tree.path();
        for (const char *file : {"cwd/here.txt", "cwd/both.mov", "first/both.mov", "first/clip.mov",
                 "first/sub/deep.mov", "first/twice.mov", "second/twice.mov", "second/sub2/other.mov",
                 "second/abs.mov", "first/abs.mov"})
            QVERIFY(writeFile(root + QLatin1Char('/') + QLatin1String(file)));
    }

    // Runs after each test function and each data row, passed or failed. A marker left at true by
    // the crash test would make later graphics probes answer false without asking.
    void cleanup()
    {
        QSettings().remove(crashedCheckingRadeonKey());
    }

    // --- displays and renderers ---

    void noDisplaysGivesAnEmptyList()
    {
        FixedDisplays displays;
        FixedRenderers renderers;
        ProviderScope scope(&displays, &renderers);
        LogCapture capture;

        QVERIFY(listDisplaysAndRenderers().isEmpty());
        QCOMPARE(capture.texts(),
            QStringList({QStringLiteral("LOG: Found 0 displays."), QStringLiteral("LOG: IDs found : QSet()")}));
        // With no display there is no screen to ask about, so the renderer provider must stay
        // untouched.
        QCOMPARE(renderers.calls, 0);
    }

    // Display 1 uses a screen without an entry, so its query fails and it gets no log line.
    // Displays 0 and 2 both report 0x24403, which is listed once, as 148483 in decimal. 0x21900 is
    // counted among the 2 renderers but left out of the result because it is not accelerated.
    void eachDisplayIsAskedAndFailedQueriesAreSkipped()
    {
        FixedDisplays displays;
        displays.add(0);
        displays.add(1); // its query fails
        displays.add(0); // shares its renderers with display 0
        FixedRenderers renderers;
        renderers.add(0, 0x24403, true);
        renderers.add(0, 0x21900, false);
        ProviderScope scope(&displays, &renderers);
        LogCapture capture;

        QCOMPARE(listDisplaysAndRenderers(), QVector<int>({0x24403}));
        QCOMPARE(capture.texts(),
            QStringList({QStringLiteral("LOG: Found 3 displays."), QStringLiteral("LOG: Display 0 has 2 renderers."),
                QStringLiteral("LOG: Display 2 has 2 renderers."), QStringLiteral("LOG: IDs found : QSet(148483)")}));
        QCOMPARE(renderers.calls, 3);
    }

    void enumerationErrorWarnsAndGoesOnWithWhatWasFound()
    {
        FixedDisplays displays;
        displays.succeeds = false;
        displays.add(0);
        FixedRenderers renderers;
        renderers.add(0, 0x21901, true);
        ProviderScope scope(&displays, &renderers);
        LogCapture capture;

        QCOMPARE(listDisplaysAndRenderers(), QVector<int>({0x21901}));
        const QList<LogCapture::Line> lines = capture.lines();
        // Guards the at() calls below, which need both lines to exist. Lines after the second are
        // left unchecked.
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.at(0).type, int(QtWarningMsg));
        QCOMPARE(lines.at(0).text, QStringLiteral("WARNING: CGGetActiveDisplayList returned an error"));
        QCOMPARE(lines.at(1).text, QStringLiteral("LOG: Found 1 displays."));
    }

    // The 40 displays share screen 0, so a single renderer entry answers each query and the call
    // counter equals the number of displays that were asked: 32.
    void atMost32DisplaysAreAsked()
    {
        FixedDisplays displays;
        for (int i = 0; i < 40; ++i)
            displays.add(0);
        FixedRenderers renderers;
        renderers.add(0, 0x24000, true);
        ProviderScope scope(&displays, &renderers);
        LogCapture capture;

        listDisplaysAndRenderers();
        QVERIFY(capture.contains(QStringLiteral("LOG: Found 32 displays.")));
        QCOMPARE(renderers.calls, 32);
    }

    // The hardware of the machine the tests run on: Xvfb's llvmpipe, a software
    // renderer, so no ID is found.
    void systemQueryAnswersUnderXvfb()
    {
        // True for an unset variable as well as for an empty one.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (run under xvfb-run)");

        // Starts at the opposite of the expected value, so a call that leaves the flag alone fails
        // the check. missingOk below starts at true for the same reason.
        bool displaysOk = false;
        const QVector<DisplayInfo> displays = activeDisplays(&displaysOk);
        QVERIFY(displaysOk);
        QCOMPARE(displays.size(), QGuiApplication::screens().size());
        QVERIFY(!displays.isEmpty());
        for (const DisplayInfo &display : displays)
            QCOMPARE(display.glScreen, 0);

        bool renderersOk = false;
        const QVector<RendererInfo> renderers = screenRenderers(0, &renderersOk);
        QVERIFY(renderersOk);
        QCOMPARE(renderers.size(), 1);
        QVERIFY(!renderers.first().accelerated);
        // llvmpipe has no PCI ids (all bits set): a family of its own.
        QCOMPARE(renderers.first().rendererId, 0xFFFFFu);

        bool missingOk = true;
        // The displays above are all on screen 0, so this number lies well past them: 8 with one
        // display.
        QVERIFY(screenRenderers(displays.size() + 7, &missingOk).isEmpty());
        QVERIFY(!missingOk);

        LogCapture capture;
        QVERIFY(listDisplaysAndRenderers().isEmpty());
        // With one display the log reads "Found 1 displays.", "Display 0 has 1 renderers." and an
        // empty set: the software renderer is counted, but its ID is not collected.
        QStringList expected{QStringLiteral("LOG: Found %1 displays.").arg(displays.size())};
        for (int i = 0; i < displays.size(); ++i)
            expected.append(QStringLiteral("LOG: Display %1 has 1 renderers.").arg(i));
        expected.append(QStringLiteral("LOG: IDs found : QSet()"));
        QCOMPARE(capture.texts(), expected);
    }

    // In these rows the ID is a family base plus the low byte of the device. Device 0x0166 of
    // vendor 0x8086 gives 0x24400 + 0x66 = 0x24466. Devices 0x7100 to 0x72FF of vendor 0x1002 use
    // base 0x21900, with both ends of the range tested along with their outer neighbours. The
    // remaining rows use 0xFFF00, so 0x7140 of another vendor gives 0xFFF40.
    void rendererIdsFromPciIds_data()
    {
        QTest::addColumn<quint32>("vendor");
        QTest::addColumn<quint32>("device");
        QTest::addColumn<quint32>("id");
        QTest::newRow("Intel HD 4000") << 0x8086u << 0x0166u << 0x24466u;
        QTest::newRow("Intel, any device") << 0x8086u << 0x9BC5u << 0x244C5u;
        QTest::newRow("Radeon X1800 (first R500 id)") << 0x1002u << 0x7100u << 0x21900u;
        QTest::newRow("Radeon X1950 (last R500 id)") << 0x1002u << 0x72FFu << 0x219FFu;
        QTest::newRow("ATI before the R500 ids") << 0x1002u << 0x70FFu << 0xFFFFFu;
        QTest::newRow("ATI after the R500 ids") << 0x1002u << 0x7300u << 0xFFF00u;
        QTest::newRow("X1000 device ids of another vendor") << 0x10DEu << 0x7140u << 0xFFF40u;
        QTest::newRow("software renderer without ids") << 0xFFFFFFFFu << 0xFFFFFFFFu << 0xFFFFFu;
    }

    void rendererIdsFromPciIds()
    {
        QFETCH(quint32, vendor);
        QFETCH(quint32, device);
        QFETCH(quint32, id);
        QCOMPARE(rendererIdFromPci(vendor, device), id);
    }

    // --- Intel ---

    void intelAnswerIsKeptOnceAsked()
    {
        // The answer is kept for the whole process, so one left by an earlier test has to be
        // dropped first.
        forgetIntelRendererAnswer();
        {
            // The block ends this scope before the next one starts; otherwise its destructor would
            // remove the second pair of providers.
            OneRenderer intel(0x24400, true);
            QVERIFY(hasIntelRenderer());
        }
        // The machine has lost its Intel renderer, but the answer stands and the
        // displays are not asked again.
        FixedDisplays none;
        // Asking these providers would give false and raise the call counter, so a repeated query
        // would show up in both checks.
        FixedRenderers nothing;
        ProviderScope scope(&none, &nothing);
        LogCapture capture;
        QVERIFY(hasIntelRenderer());
        QCOMPARE(none.calls, 0);
        QVERIFY(capture.lines().isEmpty());
    }

    // The rows expect a match on the family bits alone: 0x242FF without its low byte is 0x24200,
    // and 0x1024405 without its low byte and the bits above the lowest 20 is 0x24400. The matching
    // families are not one continuous range, as 0x24100 lies between two of them and must be
    // refused.
    void intelFamilies_data()
    {
        QTest::addColumn<quint32>("rendererId");
        QTest::addColumn<bool>("accelerated");
        QTest::addColumn<bool>("intel");
        QTest::newRow("GMA 900") << 0x24000u << true << true;
        QTest::newRow("X3100, low byte ff") << 0x242FFu << true << true;
        QTest::newRow("HD, low byte 01") << 0x24301u << true << true;
        QTest::newRow("HD 4000") << 0x24400u << true << true;
        QTest::newRow("bits above the family ignored") << 0x1024405u << true << true;
        QTest::newRow("between GMA 900 and X3100") << 0x24100u << true << false;
        QTest::newRow("below GMA 900") << 0x23F00u << true << false;
        QTest::newRow("above HD 4000") << 0x24500u << true << false;
        QTest::newRow("Radeon X1000") << 0x21900u << true << false;
        QTest::newRow("HD 4000, not accelerated") << 0x24400u << false << false;
    }

    void intelFamilies()
    {
        QFETCH(quint32, rendererId);
        QFETCH(bool, accelerated);
        QFETCH(bool, intel);
        // Needed for each row: the answer of the first row, true, would otherwise be returned for
        // the rest.
        forgetIntelRendererAnswer();
        OneRenderer machine(rendererId, accelerated);
        QCOMPARE(hasIntelRenderer(), intel);
    }

    // The match is the second renderer of the second display, so a search that stops at the first
    // display, or at the first renderer of each, fails here.
    void intelRendererOfASecondDisplayCounts()
    {
        forgetIntelRendererAnswer();
        FixedDisplays displays;
        displays.add(0);
        displays.add(1);
        FixedRenderers renderers;
        renderers.add(0, 0xFFF12, true);
        renderers.add(1, 0x21900, true);
        renderers.add(1, 0x24312, true);
        ProviderScope scope(&displays, &renderers);
        QVERIFY(hasIntelRenderer());
    }

    // --- Radeon X1000 under its crash guard ---

    void radeonFamily_data()
    {
        QTest::addColumn<quint32>("rendererId");
        QTest::addColumn<bool>("accelerated");
        QTest::addColumn<bool>("radeon");
        QTest::newRow("X1000") << 0x21900u << true << true;
        QTest::newRow("X1000, low byte ff") << 0x219FFu << true << true;
        // The low 20 bits are 0x21902, which belongs to family 0x21900.
        QTest::newRow("bits above the family ignored") << 0x1021902u << true << true;
        QTest::newRow("family below") << 0x21800u << true << false;
        QTest::newRow("family above") << 0x21A00u << true << false;
        QTest::newRow("Intel HD 4000") << 0x24400u << true << false;
        QTest::newRow("X1000, not accelerated") << 0x21900u << false << false;
    }

    void radeonFamily()
    {
        QFETCH(quint32, rendererId);
        QFETCH(bool, accelerated);
        QFETCH(bool, radeon);
        OneRenderer machine(rendererId, accelerated);
        QCOMPARE(probeGraphicsRenderers(), radeon);
        // One query in each row shows that this probe asks afresh. Unlike the Intel answer, it
        // needs no forget call between rows.
        QCOMPARE(machine.renderers.calls, 1);
    }

    // Reads the settings file itself from inside the query. QSettings objects in one process share
    // values not yet written, so asking another one would not prove that the marker had reached
    // the disk, where it must be to survive a crash.
    void radeonMarkerIsOnDiskWhileProbingAndClearedAfter()
    {
        OneRenderer machine(0x21900, true);
        const QString settingsFile = QSettings().fileName();
        // Stays empty if no query runs or the file cannot be opened, and the check on its contents
        // then fails.
        QString onDisk;
        machine.renderers.whileQuerying = [&] {
            QFile file(settingsFile);
            if (file.open(QIODevice::ReadOnly))
                onDisk = QString::fromUtf8(file.readAll());
        };

        QVERIFY(probeGraphicsRenderers());
        QVERIFY2(onDisk.contains(QLatin1String("crashedCheckingRadeon=true")), qPrintable(onDisk));
        QCOMPARE(QSettings().value(crashedCheckingRadeonKey()), QVariant(false));
    }

    // A marker still at true stands for a run that died between setting and clearing it. The probe
    // must then touch neither provider, although a matching renderer is present, and must leave
    // the marker set so that later runs keep away too.
    void radeonProbeAfterACrashAnswersFalseUnasked()
    {
        QSettings().setValue(crashedCheckingRadeonKey(), true);
        OneRenderer machine(0x21900, true);
        LogCapture capture;

        QVERIFY(!probeGraphicsRenderers());
        QVERIFY(capture.lines().isEmpty());
        QCOMPARE(machine.displays.calls, 0);
        QCOMPARE(machine.renderers.calls, 0);
        QCOMPARE(QSettings().value(crashedCheckingRadeonKey()).toBool(), true);
    }

    // --- memory ---

    void processMemoryUsageGrowsWithTouchedMemory()
    {
        unsigned residentBefore = 0;
        unsigned virtualBefore = 0;
        processMemoryUsage(&residentBefore, &virtualBefore);
        QVERIFY(residentBefore > 1024 * 1024);
        QVERIFY(virtualBefore > 1024 * 1024);

        // Asks for 64 MiB but requires growth of only 60, which leaves 4 MiB for other memory
        // given back in the meantime. The memory is written to because pages merely reserved need
        // not count as resident.
        const size_t size = 64 * 1024 * 1024;
        std::vector<char> block(size);
        std::memset(block.data(), 1, size);
        unsigned residentAfter = 0;
        processMemoryUsage(&residentAfter, nullptr);
        QVERIFY2(residentAfter >= residentBefore + 60u * 1024 * 1024,
            qPrintable(QStringLiteral("%1 -> %2").arg(residentBefore).arg(residentAfter)));
        // Reading a byte after the measurement keeps the block in use, so the writes cannot be
        // dropped as having no effect.
        QCOMPARE(block[size / 2], char(1));

        // Either pointer may be null when that figure is not wanted. The value 7 is no plausible
        // size, so a change proves that the other figure was still written.
        unsigned untouched = 7;
        processMemoryUsage(nullptr, &untouched);
        QVERIFY(untouched != 7);
        processMemoryUsage(nullptr, nullptr);
    }

    // --- file paths ---

    void resolveFilePath_data()
    {
        // %root is the temporary tree, %cwd the current folder during the call.
        QTest::addColumn<QString>("path");
        // The rows fix the order of the lookup: the path as it stands, then the first folder, then
        // the second. A folder is tried with the relative path and with the bare file name:
        // elsewhere/twice.mov does not exist under first, but twice.mov does, and it wins over the
        // copy in second.
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty path") << QString() << QString();
        QTest::newRow("existing file relative to the current folder") << "here.txt" << "%cwd/here.txt";
        QTest::newRow("existing file wins over the first folder") << "both.mov" << "%cwd/both.mov";
        QTest::newRow("existing absolute path wins over the first folder")
            << "%root/second/abs.mov" << "%root/second/abs.mov";
        QTest::newRow("bare name found in the first folder") << "clip.mov" << "%root/first/clip.mov";
        QTest::newRow("file name of a moved path found in the first folder")
            << "/gone/media/clip.mov" << "%root/first/clip.mov";
        QTest::newRow("relative path under the first folder") << "sub/deep.mov" << "%root/first/sub/deep.mov";
        QTest::newRow("relative path cleaned") << "sub/./..//sub/deep.mov" << "%root/first/sub/deep.mov";
        QTest::newRow("relative path under the second folder") << "sub2/other.mov" << "%root/second/sub2/other.mov";
        QTest::newRow("first folder before the second") << "elsewhere/twice.mov" << "%root/first/twice.mov";
        QTest::newRow("nothing found: unchanged") << "missing/none.mov" << "missing/none.mov";
        // The file name part is empty here. Joined to a folder it would name the folder itself,
        // which exists, so this row makes sure that a folder is not returned as a match.
        QTest::newRow("folder only, nothing found: unchanged") << "nowhere/" << "nowhere/";
    }

    void resolveFilePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QString root = m_tree.path();
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root + QStringLiteral("/cwd")));
        // Read back instead of reusing the string above, since the system may report the folder
        // with symbolic links resolved.
        const QString cwd = QDir::currentPath();
        // Takes the text by value because replace() changes it in place.
        const auto expand = [&](QString text) {
            return text.replace(QLatin1String("%root"), root).replace(QLatin1String("%cwd"), cwd);
        };
        // Folders given unclean, as stored paths sometimes are.
        const QDir first(root + QStringLiteral("//first/"));
        const QDir second(root + QStringLiteral("/first/../second"));

        // The leading :: is required: inside the class the plain name means this test slot, which
        // takes no arguments.
        const QString resolved = ::resolveFilePath(expand(path), first, second);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the following tests in the wrong folder.
        QDir::setCurrent(previous);
        QCOMPARE(resolved, expand(expected));
    }

    // --- wheel filter ---

    void wheelFilterReachesValueWidgetsAtAnyDepth()
    {
        // Owns the widgets below through the parent chain, so nothing is deleted by hand.
        QWidget root;
        auto *spin = new QSpinBox(&root);
        auto *level1 = new QWidget(&root);
        auto *level2 = new QWidget(level1);
        auto *doubleSpin = new QDoubleSpinBox(level2);
        auto *combo = new QComboBox(level2);
        auto *slider = new Slider(level1);
        // The extra parent puts this one four levels below the root, deeper than the other value
        // widgets.
        auto *fineSlider = new FineSlider(new QWidget(level2));
        auto *lineEdit = new QLineEdit(level2);
        auto *button = new QPushButton(&root);
        auto *label = new QLabel(level1);
        // A child that is no widget: the walk over the children has to cope with it and leave it
        // without a filter.
        QObject *plain = new QObject(level2);
        WheelRecorder recorder;

        installWheelFilter(&root, &recorder);

        const QList<QObject *> valueWidgets{spin, doubleSpin, combo, slider, fineSlider};
        for (QObject *target : valueWidgets) {
            recorder.seen.clear();
            sendWheel(target);
            // A wheel event that a widget ignores goes on to its parent, so other objects could be
            // recorded as well. Counting the target itself ties the result to the class named in
            // the message.
            QVERIFY2(recorder.seen.count(target) == 1, target->metaObject()->className());
        }
        const QList<QObject *> others{&root, level1, level2, lineEdit, button, label, plain};
        for (QObject *target : others) {
            recorder.seen.clear();
            sendWheel(target);
            QVERIFY2(!recorder.seen.contains(target), target->metaObject()->className());
        }
    }

    // The walk must include the object it starts from, not just its descendants.
    void wheelFilterIncludesAValueWidgetRoot()
    {
        QComboBox root;
        WheelRecorder recorder;
        installWheelFilter(&root, &recorder);
        sendWheel(&root);
        QVERIFY(recorder.seen.contains(&root));
    }

    // --- folders ---

    void folders()
    {
        QCOMPARE(homeLocation(), QDir::homePath());
        // The test main points the data home at a private folder.
        const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        // An empty value would mean that the private folder is not in force, and the comparison
        // below would then be made against a path starting at the root.
        QVERIFY(!dataHome.isEmpty());
        QCOMPARE(dataLocation(),
            dataHome + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
                + QCoreApplication::applicationName());
    }

    // --- OpenGL ---

    void linearClampedTextureParameters()
    {
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        // Puts the state at odds with what is checked later: unit 3 active, 2D texturing off on
        // units 3 and 0. The enable flag belongs to each unit, so the checks below pass only if
        // the function itself selects unit 0 and switches texturing on there.
        glActiveTexture(GL_TEXTURE3);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE3);

        GLuint texture = 0;
        createLinearClampedTexture(&texture);
        QVERIFY(texture != 0);
        // A generated name counts as a texture only once it has been bound, so this also proves
        // the binding.
        QVERIFY(glIsTexture(texture));

        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        QCOMPARE(active, GLint(GL_TEXTURE0));
        QVERIFY(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        QCOMPARE(GLuint(bound), texture);

        // GL's defaults are a mipmapping minification filter and repeat wrapping, so those checks
        // fail if the function sets nothing. With the default filter, a texture that has a single
        // level would be incomplete.
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        QCOMPARE(value, GLint(GL_LINEAR));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
        QCOMPARE(value, GLint(GL_LINEAR));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        QCOMPARE(value, GLint(GL_CLAMP_TO_EDGE));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
        QCOMPARE(value, GLint(GL_CLAMP_TO_EDGE));
        // The default priority is 1, so reading 0 shows that it was set.
        GLfloat priority = 1.0f;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
        QCOMPARE(priority, 0.0f);
        // A failed query would leave the previous value in the variable and could pass unnoticed;
        // the error flag catches that.
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

        glDeleteTextures(1, &texture);
    }

    // A 2x1 texture, red then blue, stretched over the whole framebuffer: the
    // outer quarters lie beyond the texel centres, where clamping to the edge
    // gives the edge texel exactly (repeating would blend in the far texel),
    // and the middle is a blend of both (nearest sampling would not blend).
    void linearClampedTextureDraws()
    {
        GlFixture gl(QSize(64, 8));
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        GLuint texture = 0;
        createLinearClampedTexture(&texture);
        const unsigned char texels[] = {255, 0, 0, 255, 0, 0, 255, 255};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Relies on createLinearClampedTexture() leaving the new texture bound on the active unit.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // Takes the texture colour alone, without mixing in the vertex colour, so that pixels can
        // be compared exactly.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

        // With both matrices at identity, the corners at -1 and 1 span the whole viewport, and s
        // runs from 0 at the left edge to 1 at the right.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

        const QImage image = gl.readPixels();
        const QRgb red = qRgba(255, 0, 0, 255);
        const QRgb blue = qRgba(0, 0, 255, 255);
        for (int y = 0; y < image.height(); ++y) {
            // Pixel x samples at s = (x + 0.5) / 64; texel centres lie at s = 0.25
            // and 0.75.
            for (int x = 0; x < 16; ++x)
                QCOMPARE(image.pixel(x, y), red);
            // Pixel 48 is the first beyond the right texel centre, at 48.5 / 64 = 0.758; pixel 15
            // is the last before the left one, at 15.5 / 64 = 0.242.
            for (int x = 48; x < 64; ++x)
                QCOMPARE(image.pixel(x, y), blue);
            // s = 0.5078: 48.4 % red, 51.6 % blue.
            const QRgb middle = image.pixel(32, y);
            // The blue weight is (0.5078 - 0.25) / 0.5 = 0.516, which gives 131.5 for blue and
            // 123.5 for red out of 255. The margin of 3 allows for rounding and for the limited
            // precision of texture filtering; green is in neither texel and must be exactly 0.
            QVERIFY2(qAbs(qRed(middle) - 123) <= 3 && qAbs(qBlue(middle) - 132) <= 3 && qGreen(middle) == 0,
                qPrintable(QStringLiteral("middle pixel %1").arg(middle, 8, 16)));
        }

        glDeleteTextures(1, &texture);
    }

private:
    // Created with the test object and removed, with its contents, when that object is destroyed.
    // Creation can fail silently, which is why initTestCase() checks isValid().
    QTemporaryDir m_tree;
};

// The Q_OBJECT classes are defined in this source file, not in a header, so the code moc generates
// for them has to be included after their definitions.
KORVALITE_TEST_MAIN(TestProbes)
#include "tst_probes.moc"
