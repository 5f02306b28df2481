// The project file commands of the application command tree, sent as OSC
// messages by a real sender (oscsend) on loopback to the running program
// while a show plays: a movie on a quad drawn in an output window, and a
// fixture on the same movie whose DMX goes out as Art-Net on loopback.
// Whatever a control asks, nobody is asked anything, the show goes on (the
// output draws frames, the Art-Net keeps coming), the saved show stays as
// saved, and a model import waits its turn and never lands in another
// project.
#include "app/application.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "dmx/artnetpackets.h"
#include "editor/graphicsview.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surface3d/mesh3dfilepath.h"
#include "surfaces/quad.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/dmx/artnetpeer.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/loopbackartnet.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/modelloadrunner.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The directed broadcast address of the loopback Art-Net interface.
constexpr std::uint32_t ArtNetBroadcast = 0x7f0000ff;

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// A clip of 64 x 48 pixels, 25 frames a second, each frame different.
QString writeClip(const QString &path, int seconds)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
            QString::number(seconds), "-c:v", "mpeg4", "-pix_fmt", "yuv420p", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return path;
}

// OBJ text of a flat grid of n x n quads: 2 n^2 triangles.
QByteArray gridObj(int n)
{
    QByteArray text;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " " + QByteArray::number((i * j) % 5)
                + "\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1;
            text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " "
                + QByteArray::number(a + n + 2) + " " + QByteArray::number(a + n + 1) + "\n";
        }
    return text;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the show puts out: the frames the output view draws (the paints that
// find a frame due) and the Art-Net DMX datagrams a node on loopback gets.
// Counted by an event filter and a timer, so that the counts go on whatever
// event loop the main thread is in. They are also counted by stretches of
// time: `stretch`, asked at each count, names the current one (0: none).
class ShowMeter : public QObject
{
public:
    explicit ShowMeter(GraphicsView *output) : m_view(output), m_node(ArtNetBroadcast, ArtNet::Port)
    {
        m_view->viewport()->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
    }
    ~ShowMeter() override
    {
        if (m_view)
            m_view->viewport()->removeEventFilter(this);
    }

    bool isListening() const { return m_node.isBound(); }

    std::function<int()> stretch;
    int frames = 0;
    int datagrams = 0;
    QMap<int, int> framesIn;
    QMap<int, int> datagramsIn;

    void poll()
    {
        m_node.drain();
        const auto dmx = withOpCode(m_node.received, ArtNet::OpDmx);
        const int arrived = int(dmx.size());
        m_node.received.clear();
        datagrams += arrived;
        if (const int current = stretch ? stretch() : 0)
            datagramsIn[current] += arrived;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view->viewport() && event->type() == QEvent::Paint && m_view->isFrameDue()) {
            ++frames;
            if (const int current = stretch ? stretch() : 0)
                ++framesIn[current];
        }
        return false;
    }

private:
    QPointer<GraphicsView> m_view;
    ArtNetPeer m_node;
    QTimer m_timer;
};

// A person at the screen who takes a while with every box and file dialog:
// each stays open (in an event loop of its own, as a modal box does) until
// the show has drawn some frames and sent some Art-Net, or for at most 20 s.
// Notes what the show did meanwhile.
class SlowPerson : public DialogResponder
{
public:
    explicit SlowPerson(ShowMeter *meter) : m_meter(meter) {}

    QStringList asked;
    // Frames and datagrams while each question was open.
    QList<int> framesWhileOpen;
    QList<int> datagramsWhileOpen;

    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
    {
        take(request.title + ": " + request.text);
        return request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Cancel;
    }
    QStringList answer(const Dialogs::FileRequest &request) override
    {
        take(request.caption);
        return {};
    }
    int answerChoice(const Dialogs::MessageRequest &request, const QStringList &, QMessageBox::StandardButton *button)
        override
    {
        take(request.title + ": " + request.text);
        *button = request.unattendedButton;
        return -1;
    }

private:
    void take(const QString &question)
    {
        asked << question;
        const int frames = m_meter->frames;
        const int datagrams = m_meter->datagrams;
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (m_meter->frames - frames >= 10 && m_meter->datagrams - datagrams >= 10)
                loop.quit();
        });
        check.start(10);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        framesWhileOpen << m_meter->frames - frames;
        datagramsWhileOpen << m_meter->datagrams - datagrams;
    }

    ShowMeter *m_meter;
};

QProgressDialog *visibleProgress(QWidget *window)
{
    for (QProgressDialog *dialog : window->findChildren<QProgressDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class TestRemoteCommands : public QObject
{
    Q_OBJECT

public:
    explicit TestRemoteCommands(int oscPort) : m_oscPort(oscPort) {}

private:
    int m_oscPort = 0;
    // The shader programs main registers, so that the views draw as the
    // program's do.
    ShaderProgramRegistry m_programs;
    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<Output> m_output;
    GraphicsView *m_outputView = nullptr;
    std::unique_ptr<ShowMeter> m_meter;
    KVVisual *m_movie = nullptr;
    QHash<QString, bool> m_pressed;

    Document *document() const { return m_window->document(); }

    bool oscSend(const QStringList &message)
    {
        QStringList arguments{QStringLiteral("127.0.0.1"), QString::number(m_oscPort)};
        arguments += message;
        return QProcess::execute(QStringLiteral("oscsend"), arguments) == 0;
    }
    bool oscSendText(const QString &address, const QString &text)
    {
        return oscSend({address, QStringLiteral("s"), text});
    }
    // A button: true, then false the next time, as a press and a release
    // would (a channel reports changes only, and a trigger node runs its
    // command at both).
    bool oscPress(const QString &address)
    {
        bool &down = m_pressed[address];
        down = !down;
        return oscSend({address, down ? QStringLiteral("T") : QStringLiteral("F")});
    }

    // The show: the movie on a quad and on a fixture, as a new project.
    void playShow()
    {
        m_window->newFileNoConfirmation();
        const QString clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        if (!QFileInfo::exists(clip))
            QVERIFY(!writeClip(clip, 4).isEmpty());
        m_movie = document()->mediaModel()->importVisual(clip);
        QVERIFY(m_movie);
        document()->setEditedVisualId(m_movie->id());
        auto *quad = new Quad(QStringLiteral("Movie"));
        quad->setVisualId(m_movie->id());
        document()->addSurface(quad);
        m_window->fixtureWidget()->addFixture(false);
        QCOMPARE(document()->rowCount(), 2);
    }

    // The show is playing: the output draws and the Art-Net comes.
    void showRuns(const char *when)
    {
        const int frames = m_meter->frames;
        const int datagrams = m_meter->datagrams;
        QTRY_VERIFY2_WITH_TIMEOUT(m_meter->frames - frames >= 10 && m_meter->datagrams - datagrams >= 10,
            qPrintable(QStringLiteral("%1: %2 frames, %3 Art-Net datagrams")
                           .arg(QLatin1String(when))
                           .arg(m_meter->frames - frames)
                           .arg(m_meter->datagrams - datagrams)),
            30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        useProgramStyle();
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->scriptDialog());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // After the window restored its own geometry.
        m_window->setGeometry(40, 40, 1280, 800);
        QTRY_COMPARE(m_window->size(), QSize(1280, 800));
        m_output = std::make_unique<Output>(QStringLiteral("Projector"));
        m_outputView = static_cast<GraphicsView *>(m_window->createOutputView(m_output.get()));
        m_outputView->setGeometry(1400, 40, 320, 240);
        m_outputView->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_outputView));
        m_meter = std::make_unique<ShowMeter>(m_outputView);
        QVERIFY(m_meter->isListening());
    }

    void init()
    {
        playShow();
        showRuns("before the commands");
    }

    void cleanupTestCase()
    {
        m_meter.reset();
        if (m_window && m_outputView)
            m_window->deleteOutputView(m_outputView);
        m_window.reset();
        m_output.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }

    // A save that fails, and a save with no file to save to, box nothing:
    // the failure or the refusal goes to the log and the status bar, and the
    // ticks run on.
    void aFileCommandFromAControlBoxesNothing_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("status");
        QTest::newRow("two save-as that fail")
            << QStringList{"/application/file/saveAs", "/proc/a.kor", "/application/file/saveAs", "/proc/b.kor"}
            << "Save file failed" << "Error saving file";
        QTest::newRow("save of a show never saved")
            << QStringList{"/application/file/save", "", "/application/file/save", ""}
            << "Refused command from control: \"Save\"" << "Save from a control refused: the project has no file yet";
    }

    void aFileCommandFromAControlBoxesNothing()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, logged);
        QFETCH(QString, status);
        SlowPerson person(m_meter.get());
        LogCapture log;
        for (int i = 0; i < commands.size(); i += 2) {
            if (commands.at(i + 1).isEmpty())
                QVERIFY(oscPress(commands.at(i)));
            else
                QVERIFY(oscSendText(commands.at(i), commands.at(i + 1)));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(log.texts().filter(logged).size() >= 2 || !person.asked.isEmpty(),
            qPrintable(log.texts().join('\n')), 60000);
        QVERIFY2(person.asked.isEmpty(),
            qPrintable(QStringLiteral("asked \"%1\"; while open: %2 frames, %3 Art-Net datagrams")
                           .arg(person.asked.join("\", \""))
                           .arg(person.framesWhileOpen.value(0))
                           .arg(person.datagramsWhileOpen.value(0))));
        QCOMPARE(m_window->statusBar()->currentMessage(), status);
        TestArtifacts::saveScreen(QStringLiteral("ui-mainwindow-remotecommands-refused"));
        showRuns("after the commands");
        QCOMPARE(document()->rowCount(), 2);
    }

    // The show saved as show.kor, then changed: a control can neither clear
    // it, nor open another project over it, nor save anything over the
    // saved file; it can save the show to its own file, and to a new one.
    void aControlNeverReplacesTheSavedShow()
    {
        const QString folder = m_dir.filePath(QStringLiteral("shows"));
        QVERIFY(QDir().mkpath(folder));
        const QString show = folder + QStringLiteral("/show.kor");
        QFile::remove(show);
        QVERIFY(m_window->saveFile(show));
        const QByteArray saved = contents(show);
        QVERIFY(!saved.isEmpty());
        QVERIFY(QFile::link(folder + QStringLiteral("/made-by-link.kor"), folder + QStringLiteral("/x.kor")));
        Document other;
        QVERIFY(other.saveProject(folder + QStringLiteral("/other.kor")));
        // An unsaved change.
        document()->addSurface(new Quad(QStringLiteral("Late")));
        QTRY_VERIFY(m_window->isWindowModified());

        SlowPerson person(m_meter.get());
        LogCapture log;
        QVERIFY(oscPress(QStringLiteral("/application/file/new")));
        QVERIFY(oscSendText(QStringLiteral("/application/file/open"), folder + QStringLiteral("/other.kor")));
        QVERIFY(oscSendText(QStringLiteral("/application/file/saveAs"), folder + QStringLiteral("/./show.kor")));
        QVERIFY(oscSendText(QStringLiteral("/application/file/saveAs"), folder + QStringLiteral("/x.kor")));
        QTRY_VERIFY_WITH_TIMEOUT(log.texts().filter(QStringLiteral("Refused")).size() >= 4, 60000);
        QVERIFY2(person.asked.isEmpty(), qPrintable(person.asked.join(", ")));
        QCOMPARE(document()->rowCount(), 3);
        QVERIFY(m_window->isWindowModified());
        QCOMPARE(contents(show), saved);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/made-by-link.kor")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/x.kor")).isSymLink());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("show[*] - Korvalite"));

        // Save writes the show's own file; save-as a new name makes a new one.
        QVERIFY(oscPress(QStringLiteral("/application/file/save")));
        QTRY_VERIFY_WITH_TIMEOUT(contents(show) != saved, 60000);
        QTRY_VERIFY(!m_window->isWindowModified());
        const QString copy = folder + QStringLiteral("/copy.kor");
        QVERIFY(oscSendText(QStringLiteral("/application/file/saveAs"), copy));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(copy), 60000);
        QCOMPARE(contents(copy).size(), contents(show).size());
        QVERIFY(person.asked.isEmpty());

        // Saved, the show may be replaced: by a new, empty project.
        QVERIFY(oscPress(QStringLiteral("/application/file/new")));
        QTRY_COMPARE_WITH_TIMEOUT(document()->rowCount(), 0, 60000);
        QVERIFY(person.asked.isEmpty());
        QFile::remove(folder + QStringLiteral("/x.kor"));
    }

    // Model imports from a control load as the menu's do, behind the
    // progress dialog, one after the other (those sent while one loads wait
    // their turn), while the show plays on.
    void importsFromAControlKeepTheShowRunning()
    {
        QStringList models;
        for (int i = 0; i < 3; ++i) {
            models << m_dir.filePath(QStringLiteral("terrain%1.obj").arg(i));
            QFile file(models.last());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(gridObj(400));
        }
        auto *runner = m_window->findChild<ModelLoadRunner *>();
        QVERIFY(runner);
        const int delay = runner->dialogDelay();
        // The progress shows at once, however fast this machine loads.
        runner->setDialogDelay(0);
        const int rows = document()->mesh3DFiles()->rowCount();
        const int steps = document()->undoStack()->count();

        // A stretch for each progress dialog on top, from when it shows to
        // when another one covers it or it goes.
        QList<QPointer<QProgressDialog>> shown;
        QProgressDialog *top = nullptr;
        int stretches = 0;
        int current = 0;
        int mostShownAtOnce = 0;
        m_meter->framesIn.clear();
        m_meter->datagramsIn.clear();
        m_meter->stretch = [&] {
            for (QProgressDialog *dialog : m_window->findChildren<QProgressDialog *>())
                if (dialog->isVisible() && !shown.contains(dialog))
                    shown << dialog;
            shown.erase(std::remove_if(shown.begin(), shown.end(),
                            [](const QPointer<QProgressDialog> &d) { return !d || !d->isVisible(); }),
                shown.end());
            mostShownAtOnce = std::max(mostShownAtOnce, int(shown.size()));
            QProgressDialog *now = shown.isEmpty() ? nullptr : shown.last().data();
            if (now != top) {
                top = now;
                current = now ? ++stretches : 0;
            }
            return current;
        };
        // The later ones are sent once the first one loads: from a timer,
        // since the test may itself be waiting inside a load.
        bool restSent = false;
        QTimer sender;
        connect(&sender, &QTimer::timeout, this, [&] {
            if (restSent || !visibleProgress(m_window.get()))
                return;
            restSent = true;
            oscSendText(QStringLiteral("/application/file/import3dObject"), models.at(1));
            oscSendText(QStringLiteral("/application/file/import3dObject"), models.at(2));
        });
        sender.start(5);
        SlowPerson person(m_meter.get());
        QVERIFY(oscSendText(QStringLiteral("/application/file/import3dObject"), models.at(0)));
        QTRY_COMPARE_WITH_TIMEOUT(document()->mesh3DFiles()->rowCount(), rows + 3, 100000);
        QTRY_VERIFY(!visibleProgress(m_window.get()));
        m_meter->stretch = nullptr;
        runner->setDialogDelay(delay);

        QStringList counts;
        bool drawn = stretches > 0;
        int datagrams = 0;
        for (int stretch = 1; stretch <= stretches; ++stretch) {
            counts << QStringLiteral("%1 frames, %2 Art-Net datagrams")
                          .arg(m_meter->framesIn.value(stretch))
                          .arg(m_meter->datagramsIn.value(stretch));
            drawn = drawn && m_meter->framesIn.value(stretch) >= 2;
            datagrams += m_meter->datagramsIn.value(stretch);
        }
        QVERIFY2(drawn && datagrams >= 2, qPrintable(QStringLiteral("while loading: ") + counts.join("; ")));
        QCOMPARE(mostShownAtOnce, 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(document()->mesh3DFiles()->entry(rows + i).fileName(), models.at(i));
        QVERIFY(person.asked.isEmpty());
        QCOMPARE(document()->undoStack()->count(), steps + 3);
        showRuns("after the imports");
    }

    // A new project asked for while a model loads for the old one stops the
    // load: the model lands in no project.
    void aNewProjectStopsTheImportOfTheOldOne()
    {
        const QString model = m_dir.filePath(QStringLiteral("statue.obj"));
        {
            QFile file(model);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(gridObj(500));
        }
        // Saved: a new project may replace it.
        QVERIFY(m_window->saveFile(m_dir.filePath(QStringLiteral("before.kor"))));
        QVERIFY(!m_window->isWindowModified());
        auto *runner = m_window->findChild<ModelLoadRunner *>();
        const int delay = runner->dialogDelay();
        runner->setDialogDelay(0);
        const int rows = document()->mesh3DFiles()->rowCount();
        SlowPerson person(m_meter.get());
        LogCapture log;
        bool newSent = false;
        // Sent once the progress shows, from a timer: before the mend the
        // test itself waits inside the load.
        QTimer sender;
        connect(&sender, &QTimer::timeout, this, [&] {
            if (!newSent && visibleProgress(m_window.get())) {
                newSent = true;
                oscPress(QStringLiteral("/application/file/new"));
            }
        });
        sender.start(5);
        QVERIFY(oscSendText(QStringLiteral("/application/file/import3dObject"), model));
        QTRY_VERIFY_WITH_TIMEOUT(newSent, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!runner->isRunning() && document()->rowCount() == 0, 60000);
        runner->setDialogDelay(delay);
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows);
        QCOMPARE(document()->mesh3DFileIndex(FilePath(model)), -1);
        QCOMPARE(document()->undoStack()->count(), 0);
        // Nothing arrives later either: a command sent after the new one is
        // handled after whatever the load left behind.
        QVERIFY(oscPress(QStringLiteral("/application/file/save")));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("the project has no file yet")), 60000);
        QCOMPARE(document()->rowCount(), 0);
        QCOMPARE(document()->mesh3DFiles()->rowCount(), rows);
        QVERIFY(log.contains(QStringLiteral("Model load cancelled:")));
        QVERIFY(person.asked.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Art-Net's port 6454 in a network of the test's own where the machine
    // allows it.
    TestSupport::enterPrivateNetwork();
    TestSupport::prepareEnvironment(argc, argv);
    listOnlyLoopbackArtNet();
    const int oscPort = freeUdpPort();
    {
        QSettings settings;
        settings.setValue(QStringLiteral("oscPort"), oscPort);
        // The application command tree comes with scripting.
        settings.setValue(QStringLiteral("enableScripting"), true);
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackArtNetName));
    }
    // The log goes through the capture from the start: the application
    // object makes the log while it is being built.
    LogCapture::install();
    QLog::recreate();
    int result = 0;
    {
        Application app(argc, argv);
        TestRemoteCommands tc(oscPort);
        QTEST_SET_MAIN_SOURCE_PATH
        result = TestSupport::run(&tc, argc, argv);
    }
    return result;
}

#include "tst_remotecommands.moc"
