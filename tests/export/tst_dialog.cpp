// The export dialog as the user meets it: a MiniKor card appearing among the
// mounted volumes (a folder behind a volume list of the test's own), its
// software judged and updated, an export clicked through to the end with
// the real ffmpeg and ffprobe (or stand-ins that fail on purpose) and the
// card ejected through a recording udisksctl; a folder in place of a card.
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsview.h"
#include "export/exporttominikordialog.h"
#include "export/minikorhost.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// The information file of a card whose software counts as accepted. The status label, the version
// element of the mapping and the success text of the update are compared with the same numbers, so
// a change here has to be carried into those texts.
const QByteArray kAcceptedInfo = "MiniKor\nmodel MK-1\nversion 0.3.1\nbuild 5277\n";
const QString kSuccess = QStringLiteral("Export has finished successfully.");
const QString kSuccessEjected = QStringLiteral(
    "Export has finished successfully.\n\nThe MiniKor SD-card has been ejected.\n\nYou can now use it the MiniKor.");

// Makes the folders on the way first, so a caller can name a path whose folder does not exist yet.
// A file already there is truncated, which lets a test replace a script or the information file
// that init wrote.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty. The call lists below rely on it:
// until a recording script has run there is no record, and the list is then empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the owner's execute bit as well; without it the script could not be started by its name
// through PATH.
void writeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the encoder by its full path, past the recording script at the front of PATH, so
// encoderCalls counts the dialog's runs alone. A clip of 1.0 second has 25 frames of 64x48 in
// mpeg4, the source exportToCard describes by hand.
bool makeClip(const QString &path, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
            QString::number(seconds), "-c:v", "mpeg4", path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// Codec, width and height of a movie as ffprobe says them.
QString probe(const QString &path)
{
    QProcess ffprobe;
    // With p=0 the csv output drops its section name, which leaves one line such as "h264,64,48"
    // to be compared as it stands once the line end is trimmed.
    ffprobe.start(QStringLiteral("/usr/bin/ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height", "-of",
            "csv=p=0", path});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

// The window's counts and writer, reached as the window reaches them; the
// mapping writer can be made to fail.
class WindowHost : public MiniKorExportHost
{
public:
    // Constructor and destructor install and remove the host, so one may live at a time: an older
    // host destroyed after a newer was made would leave none installed. The window is not owned
    // and has to outlive the host.
    explicit WindowHost(MainWindow *window) : m_window(window) { install(this); }
    ~WindowHost() override { install(nullptr); }
    bool isSurfaceOnOutput(int row, int outputRow) const override
    {
        return m_window->isSurfaceOnOutput(row, outputRow);
    }
    int countSurfacesOnOutput(int outputRow) const override { return m_window->countSurfacesOnOutput(outputRow); }
    int countQuadsOnOutput(int outputRow) const override { return m_window->countQuadsOnOutput(outputRow); }
    int countTrianglesOnOutput(int outputRow) const override
    {
        return m_window->countTrianglesOnOutput(outputRow);
    }
    bool isMiniKorCompatibleSurface(int row) const override { return m_window->isMiniKorCompatibleSurface(row); }
    // The failing branch writes through the error pointer without looking at it, so the caller has
    // to pass one. It returns before the window is asked, so this call writes no file then.
    bool exportMiniKorMapping(const QString &path, int outputRow, const QSize &resolution, int frequency,
        const QString &version, const QString &media, int audio, QString *error) const override
    {
        if (failMapping) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        return m_window->exportMiniKorMapping(path, outputRow, resolution, frequency, version, media, audio, error);
    }
    // The window's function maps through a view, which the host's interface does not mention; the
    // preview view is filled in here.
    QSizeF mapSizeFromNormalized(const QSizeF &size) const override
    {
        return m_window->mapSizeFromNormalized(m_window->previewView(), size);
    }
    // Set through m_host after makeProject, since the host does not exist before that.
    bool failMapping = false;

private:
    MainWindow *m_window;
};

} // namespace

class TestMiniKorDialog : public QObject
{
    Q_OBJECT

private:
    QByteArray m_path;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_card;
    QString m_tools;
    // Read by the volume provider at each call. Flipping it is how a test takes the card out or
    // puts it in; the dialog has to notice by itself.
    bool m_cardInserted = false;
    QByteArray m_cardInfo = kAcceptedInfo;
    // Declared before the host that points to it: members are destroyed in reverse order, so the
    // host goes first here just as in cleanup.
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<WindowHost> m_host;
    QStringList m_movies;

    // Without a name this is the mapping folder itself, with one a file in it: "old.png" gives a
    // path ending in "/mapping/old.png".
    QString mapping(const QString &name = QString()) const
    {
        return m_card + QStringLiteral("/mapping") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    // One entry for a call, its arguments joined by blanks as the script noted them. The record
    // ends in a line break, so without skipping empty parts the count would be one too high.
    QStringList udisksCalls() const
    {
        return QString::fromUtf8(readFile(m_tools + QStringLiteral("/udisksctl.calls")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Runs that fail or are cancelled count too, because the scripts note the call before they do
    // anything else.
    QStringList encoderCalls() const
    {
        return QString::fromUtf8(readFile(m_tools + QStringLiteral("/ffmpeg.calls")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The project: one output, a quad filling it that shows the first movie,
    // a still and the movies named.
    void makeProject(const QStringList &movies)
    {
        m_window = std::make_unique<MainWindow>();
        m_host = std::make_unique<WindowHost>(m_window.get());
        Document *document = m_window->document();
        // Output 0 has to exist for the quad and for the counts; a document that starts with an
        // output keeps it.
        if (document->outputModel()->rowCount() == 0)
            document->addOutput();
        const QString media = m_root->filePath(QStringLiteral("media"));
        QDir().mkpath(media);
        // exportToCard measures the converted logo.png against these 40x30 pixels.
        QImage still(40, 30, QImage::Format_RGB32);
        still.fill(Qt::darkCyan);
        QVERIFY(still.save(media + QStringLiteral("/logo.bmp"), "BMP"));
        KVVisual *first = nullptr;
        for (const QString &name : movies) {
            const QString path = media + QLatin1Char('/') + name;
            QVERIFY(makeClip(path, 1.0));
            KVVisual *visual = document->mediaModel()->importVisual(path);
            QVERIFY(visual);
            document->mediaModel()->loadVisualSource(visual);
            QVERIFY(visual->source());
            if (!first)
                first = visual;
        }
        // Imported after the movies, so the still takes the last row of the dialog's list: with
        // one movie, row 0 is clip.mov and row 1 logo.bmp.
        KVVisual *logo = document->mediaModel()->importVisual(media + QStringLiteral("/logo.bmp"));
        QVERIFY(logo);
        document->mediaModel()->loadVisualSource(logo);
        const Output *output = document->outputModel()->output(0);
        const QSizeF size = output->stageSize();
        auto *quad = new Quad(QStringLiteral("Quad"));
        // The four corners are given in the output's own coordinates, in turn round the edge, and
        // mapped to the stage. The quad so covers the output wherever that lies on the stage.
        quad->setPositions(QPolygonF() << output->mapToStage(QPointF(0, 0)) << output->mapToStage(QPointF(size.width(), 0))
                                       << output->mapToStage(QPointF(size.width(), size.height()))
                                       << output->mapToStage(QPointF(0, size.height())));
        // With no movies named the quad gets no visual, and the still is the one medium imported
        // here.
        if (first)
            quad->setVisualId(first->id());
        insertSurface(*document, quad, QStringLiteral("Quad"));
        // The "1 quad" in the dialog and the quad element in the mapping both depend on the quad
        // being counted on this output.
        QCOMPARE(m_window->countQuadsOnOutput(0), 1);
    }

    // Finds a widget by type and object name together, so renaming one in the dialog shows up
    // here. qFatal ends the program with the name, where a null pointer would fail in the caller
    // without saying which widget was meant.
    template <typename T> T *child(ExportToMiniKorDialog &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    // Waits, since the button becomes enabled some time after the dialog opens. Its text is
    // checked because the same button reads "Cancel" during an export, and a click would then stop
    // the run.
    void clickExport(ExportToMiniKorDialog &dialog)
    {
        auto *button = child<QPushButton>(dialog, "exportButton");
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QCOMPARE(button->text(), QStringLiteral("Export"));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Compares whole texts. kSuccess is also the beginning of kSuccessEjected, but a box with the
    // longer text does not pass for the shorter, so the tests can tell a folder export from an
    // ejected card.
    bool hasMessage(const DialogResponder &responder, const QString &text) const
    {
        for (const Dialogs::MessageRequest &request : responder.messages)
            if (request.text == text)
                return true;
        return false;
    }
    QString messagesText(const DialogResponder &responder) const
    {
        QStringList texts;
        for (const Dialogs::MessageRequest &request : responder.messages)
            texts << request.text;
        return texts.join(QStringLiteral(" | "));
    }

private Q_SLOTS:
    // Read once, before a test has put its own folder in front, so that cleanup can restore it.
    void initTestCase() { m_path = qgetenv("PATH"); }

    void init()
    {
        // Clears the setting that exportToFolder writes, which would otherwise reach the next test
        // or data row.
        QSettings().clear();
        m_root = std::make_unique<QTemporaryDir>();
        m_card = m_root->filePath(QStringLiteral("card"));
        m_tools = m_root->filePath(QStringLiteral("tools"));
        m_cardInserted = true;
        m_cardInfo = kAcceptedInfo;
        writeFile(m_card + QStringLiteral("/app/minikor.info"), m_cardInfo);
        // Of these four files an export has to remove the two marked stale, with the suffix in
        // upper case too, and to leave the text file and the .avi alone.
        writeFile(mapping(QStringLiteral("notes.txt")), "kept");
        writeFile(mapping(QStringLiteral("clip.avi")), "kept");
        writeFile(mapping(QStringLiteral("CLIP.MOV")), "stale");
        writeFile(mapping(QStringLiteral("old.png")), "stale");
        // The script finds its record through its own path, so the folder it is started in does
        // not matter.
        writeScript(m_tools + QStringLiteral("/udisksctl"),
            "echo \"$*\" >> \"$(dirname \"$0\")/udisksctl.calls\"\n");
        // The real encoder, each call noted.
        writeScript(m_tools + QStringLiteral("/ffmpeg"),
            "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.calls\"\nexec /usr/bin/ffmpeg \"$@\"\n");
        // The tools folder comes first, so its two scripts win over installed programs of the same
        // name. ffprobe has no script there and is still found further along.
        qputenv("PATH", m_tools.toLocal8Bit() + ':' + m_path);
        // The function runs anew whenever the volumes are asked for and reads the members at that
        // moment. It uses m_root, so it has to be taken away before the folder goes.
        MiniKorVolumes::setProvider([this] {
            QList<MiniKorVolume> volumes;
            if (!m_cardInserted)
                return volumes;
            MiniKorVolume card;
            card.name = QStringLiteral("MINIKOR");
            card.rootPath = m_card;
            card.fileSystemType = QStringLiteral("ext4");
            card.device = QStringLiteral("/dev/sdz2");
            // Expected in the status as "Capacity: 1 MB": the figure is cut off, where rounding
            // would give 2.
            card.bytesTotal = 1999999;
            // Lies on the same disk as the card, sdz, so an eject has to unmount it too before the
            // disk can be powered off.
            MiniKorVolume boot;
            boot.name = QStringLiteral("boot");
            boot.rootPath = m_root->filePath(QStringLiteral("boot"));
            boot.fileSystemType = QStringLiteral("vfat");
            boot.device = QStringLiteral("/dev/sdz1");
            // A volume on another disk, which no udisksctl call may name.
            MiniKorVolume other;
            other.name = QStringLiteral("data");
            other.rootPath = QStringLiteral("/");
            other.device = QStringLiteral("/dev/sda1");
            // The card stands last, so taking the first volume would not find it.
            return QList<MiniKorVolume>{other, boot, card};
        });
    }

    // The order matters: the provider reads m_root and goes before the folder does, and the host
    // goes before the window it points to.
    void cleanup()
    {
        MiniKorVolumes::setProvider({});
        m_host.reset();
        m_window.reset();
        m_root.reset();
        qputenv("PATH", m_path);
    }

    // A card with accepted software: its description, an export of the
    // mapping, the still and the movie, the folder cleaned, the card ejected.
    // The card then comes again: the movie on it is up to date, nothing is
    // encoded a second time.
    void exportToCard()
    {
        makeProject({QStringLiteral("clip.mov")});
        DialogResponder responder;
        // Queued ahead because the box comes up inside the event loop, while the test is still
        // waiting for it.
        responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        dialog.setWindowTitle(QStringLiteral("Export to MiniKor"));
        showAndActivate(&dialog);
        auto *status = child<QLabel>(dialog, "status");
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
            QStringLiteral("Model: MK-1\nVersion: 0.3.1\nBuild: 5277\nCapacity: 1 MB"), 5000);
        QCOMPARE(child<QLineEdit>(dialog, "surfacesLabel")->text(), QStringLiteral("1 quad"));
        auto *list = child<QListWidget>(dialog, "sourceFilesList");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("clip.mov"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("logo.bmp"));
        QVERIFY(list->item(0)->isSelected());
        QVERIFY(child<QToolButton>(dialog, "ejectMiniKorButton")->isVisible());

        clickExport(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(responder, kSuccessEjected), 30000);
        QCOMPARE(responder.unexpected, 0);
        TestArtifacts::saveScreen(QStringLiteral("export_minikor_card"));

        const QByteArray written = readFile(mapping(QStringLiteral("mapping.minikor")));
        // The version written has to be the one in the card's information file.
        QVERIFY2(written.contains("<version>0.3.1</version>"), written.constData());
        QVERIFY(written.contains("<media>clip.mov</media>"));
        QVERIFY(written.contains("<quad>"));
        // The BMP arrives as a PNG with its pixel size unchanged.
        QCOMPARE(QImage(mapping(QStringLiteral("logo.png"))).size(), QSize(40, 30));
        // The movie's size depends on the resolution the dialog chose, so the expected one is
        // worked out by targetStreamInfo, whose own numbers tst_formats checks.
        const QSize size = dialog.exportResolution();
        const MovieStreamInfo source{QStringLiteral("mpeg4"), 64, 48, 25.0f, 25};
        const MovieStreamInfo target = ExportToMiniKorDialog::targetStreamInfo(source, size.width(), size.height());
        QCOMPARE(probe(mapping(QStringLiteral("clip.mov"))),
            QStringLiteral("h264,%1,%2").arg(target.width).arg(target.height));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("CLIP.MOV"))));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("old.png"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("notes.txt"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("clip.avi"))));
        // The five are mapping.minikor, logo.png, clip.mov and the two files marked kept. Hidden
        // files are counted as well, so an unfinished movie left behind would show.
        QCOMPARE(QDir(mapping()).entryList(QDir::Files | QDir::Hidden).size(), 5);
        // One movie means one run; the still is converted without this encoder.
        QCOMPARE(encoderCalls().size(), 1);
        // The eject runs on: each command once the one before has ended.
        QTRY_COMPARE_WITH_TIMEOUT(udisksCalls(),
            (QStringList{"unmount -b /dev/sdz1", "unmount -b /dev/sdz2", "power-off -b /dev/sdz"}), 5000);

        // Ejected, then inserted again.
        m_cardInserted = false;
        // The dialog has to be seen losing the card before it comes back. Switching the flag off
        // and on without this wait could fall between two looks at the volumes.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Insert a MiniKor SD-card"), 5000);
        m_cardInserted = true;
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QLatin1String("Model: MK-1")), 5000);
        responder.queue(QMessageBox::Ok);
        // The first run's box is still in the list, so hasMessage would be true at once; counting
        // on from here waits for the new one.
        const int messages = responder.messages.size();
        clickExport(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), messages + 1, 30000);
        QCOMPARE(responder.messages.last().text, kSuccessEjected);
        // The record covers both runs, so a count of 1 means that the second started no encoder.
        QCOMPARE(encoderCalls().size(), 1);
        QCOMPARE(responder.unexpected, 0);
    }

    // Whatever fails ends the run with a box naming the file, and no success.
    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        // What the text of the box has to contain: the file being worked on or, where the encoder
        // cannot be started, the program.
        QTest::addColumn<QString>("named");
        QTest::newRow("encoder exits with 1") << "exit" << "clip.mov";
        QTest::newRow("encoder missing") << "missing" << "ffmpeg";
        QTest::newRow("mapping not written") << "mapping" << "mapping.minikor";
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, named);
        // The script notes its call and ends with 1. The clip for the project is not affected,
        // since makeClip does not go through PATH.
        if (failure == QLatin1String("exit"))
            writeScript(m_tools + QStringLiteral("/ffmpeg"), "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.calls\"\nexit 1\n");
        // Removing the script alone would uncover an installed encoder further along PATH. The
        // link keeps ffprobe within reach once PATH is cut down to the tools folder.
        if (failure == QLatin1String("missing")) {
            QFile::remove(m_tools + QStringLiteral("/ffmpeg"));
            QFile::link(QStringLiteral("/usr/bin/ffprobe"), m_tools + QStringLiteral("/ffprobe"));
        }
        makeProject({QStringLiteral("clip.mov")});
        // Cut down after the project is made and before the dialog exists; cleanup restores the
        // whole PATH.
        if (failure == QLatin1String("missing"))
            qputenv("PATH", m_tools.toLocal8Bit());
        m_host->failMapping = failure == QLatin1String("mapping");
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        clickExport(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), 1, 30000);
        const Dialogs::MessageRequest box = responder.messages.first();
        QCOMPARE(box.kind, Dialogs::MessageKind::Critical);
        QVERIFY2(box.text.contains(named), qPrintable(box.text));
        auto *button = child<QPushButton>(dialog, "exportButton");
        QCOMPARE(button->text(), QStringLiteral("Export"));
        QVERIFY(!dialog.isExporting());
        // Holds in all three rows, the failed mapping included: after a failure no finished movie
        // may lie on the card.
        QVERIFY(!QFile::exists(mapping(QStringLiteral("clip.mov"))));
        // An entry list leaves hidden files out unless asked, so the filter names them; an
        // unfinished file with a dot in front would go unnoticed otherwise.
        QCOMPARE(QDir(mapping()).entryList({QStringLiteral("*.partial.mov")}, QDir::Files | QDir::Hidden).size(), 0);
        // A failed export must not eject the card.
        QVERIFY(udisksCalls().isEmpty());
        // Leaves time for a late second box, for which no answer is queued.
        QTest::qWait(600);
        QCOMPARE(responder.unexpected, 0);
    }

    // Cancel while the second movie is encoded: the first stays, the second's
    // unfinished file goes.
    void cancelSecondMovie()
    {
        // For a call that names "second" the loop leaves the last argument, the output, in its
        // variable; "file:" is cut from its front and a few bytes are written there as the
        // unfinished movie. With exec the sleep takes the place of the shell, so ending the
        // process ends the sleep as well. Other calls reach the real encoder.
        writeScript(m_tools + QStringLiteral("/ffmpeg"),
            "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.calls\"\n"
            "case \"$*\" in *second*) for a in \"$@\"; do last=\"$a\"; done; echo partial > \"${last#file:}\";"
            " exec sleep 30;; esac\n"
            "exec /usr/bin/ffmpeg \"$@\"\n");
        makeProject({QStringLiteral("clip.mov"), QStringLiteral("second.mov")});
        DialogResponder responder;
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        clickExport(dialog);
        auto *label = child<QLabel>(dialog, "loadingInformationLabel");
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("exporting second.mov"), 30000);
        // The label can change before the script has written anything. Waiting for the file makes
        // sure that there is something to remove when Cancel is clicked.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(mapping()).entryList({QStringLiteral("*.partial.mov")}, QDir::Files | QDir::Hidden).size(), 1, 5000);
        auto *button = child<QPushButton>(dialog, "exportButton");
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Ten seconds are fewer than the thirty the script sleeps, so the run has to stop the
        // encoder and cannot just wait for it to end.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isExporting(), 10000);
        QCOMPARE(button->text(), QStringLiteral("Export"));
        QVERIFY(QFile::exists(mapping(QStringLiteral("clip.mov"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("logo.png"))));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("second.mov"))));
        QCOMPARE(QDir(mapping()).entryList({QStringLiteral("*.partial.mov")}, QDir::Files | QDir::Hidden).size(), 0);
        // The stale file is gone although the run did not reach its end.
        QVERIFY(!QFile::exists(mapping(QStringLiteral("CLIP.MOV"))));
        QCOMPARE(label->text(), QStringLiteral("loading media information"));
        // Cancelled by the user: no box.
        QCOMPARE(responder.messages.size(), 0);
        QVERIFY(udisksCalls().isEmpty());
    }

    // Out-dated software: the update is offered; an archive that does not
    // unpack leaves the card's software as it was.
    void failedUpdateKeepsSoftware()
    {
        // Patch 0 is below the 1 of the accepted 0.3.1, and the high build 9000 does not make up
        // for it.
        m_cardInfo = "MiniKor\nmodel MK-1\nversion 0.3.0\nbuild 9000\n";
        writeFile(m_card + QStringLiteral("/app/minikor.info"), m_cardInfo);
        // The test makes no such file, so the unpacking is bound to fail.
        setMiniKorUpdateArchive(m_root->filePath(QStringLiteral("missing.zip")));
        makeProject({});
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        responder.queue(QMessageBox::Ok);
        responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        auto *update = child<QPushButton>(dialog, "updateButton");
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 5000);
        QVERIFY(hasMessage(responder,
            QStringLiteral("MiniKor's version is out-dated.\n\nPlease update MiniKor before being able to export.")));
        // Gives the dialog time to enable the export after all; the refusal has to last.
        QTest::qWait(600);
        QVERIFY(!child<QPushButton>(dialog, "exportButton")->isEnabled());
        // Leaves out the boxes shown before the click: the update has to add exactly one, the
        // critical box.
        const int before = responder.messages.size();
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), before + 1, 10000);
        QCOMPARE(responder.messages.last().kind, Dialogs::MessageKind::Critical);
        QCOMPARE(readFile(m_card + QStringLiteral("/app/minikor.info")), m_cardInfo);
        // The failed update leaves no folder of its own on the card.
        QVERIFY(!QFile::exists(m_card + QStringLiteral("/update")));
    }

    // A complete archive replaces the software; the card is then read again
    // and accepted.
    void update()
    {
        m_cardInfo = "MiniKor\nmodel MK-1\nversion 0.3.0\nbuild 9000\n";
        writeFile(m_card + QStringLiteral("/app/minikor.info"), m_cardInfo);
        // A file the new archive does not hold. It has to be gone afterwards, so the update must
        // replace the app folder and not merely copy over it.
        writeFile(m_card + QStringLiteral("/app/old-player"), "old");
        const QString staging = m_root->filePath(QStringLiteral("staging"));
        writeFile(staging + QStringLiteral("/app/minikor.info"), kAcceptedInfo);
        const QString archive = m_root->filePath(QStringLiteral("MiniKor_update.zip"));
        QProcess zip;
        // Zipping from inside the staging folder makes the entries begin with "app/", the card's
        // own layout. The archive lies outside that folder and so does not take itself in.
        zip.setWorkingDirectory(staging);
        zip.start(QStringLiteral("zip"), {"-q", "-r", archive, "app"});
        QVERIFY(zip.waitForFinished(10000) && zip.exitCode() == 0);
        setMiniKorUpdateArchive(archive);
        makeProject({});
        DialogResponder responder;
        for (int i = 0; i < 3; ++i)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        auto *update = child<QPushButton>(dialog, "updateButton");
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 5000);
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            hasMessage(responder, QStringLiteral("MiniKor was successfully updated to version 0.3.1 build 5277")),
            10000);
        QCOMPARE(readFile(m_card + QStringLiteral("/app/minikor.info")), kAcceptedInfo);
        QVERIFY(!QFile::exists(m_card + QStringLiteral("/app/old-player")));
        QVERIFY(!QFile::exists(m_card + QStringLiteral("/update")));
        // The card was not taken out in between, so an enabled button shows that the new
        // information was read from the same card.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, "exportButton")->isEnabled(), 5000);
        QCOMPARE(responder.unexpected, 0);
    }

    // A folder laid out like a card, when the settings allow it: its
    // software is judged as a card's, a cancelled choice changes nothing.
    void exportToFolder_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<bool>("exportable");
        QTest::newRow("accepted software") << kAcceptedInfo << true;
        QTest::newRow("out-dated software") << QByteArray("MiniKor\nversion 0.3.0\nbuild 9000\n") << false;
    }
    void exportToFolder()
    {
        QFETCH(QByteArray, info);
        QFETCH(bool, exportable);
        m_cardInserted = false;
        // Written before the dialog is made. Without a card among the volumes the choice of a
        // folder is what remains.
        QSettings().setValue(QLatin1String(SettingsKeys::AllowMiniKorExportToFolder.name), true);
        const QString folder = m_root->filePath(QStringLiteral("folder"));
        writeFile(folder + QStringLiteral("/app/minikor.info"), info);
        QDir().mkpath(folder + QStringLiteral("/mapping"));
        makeProject({});
        DialogResponder responder;
        // Two answers for the folder choice, in the order of the clicks: the empty list stands for
        // a cancelled choice, the second names the folder.
        responder.queue(QStringList());
        responder.queue(QStringList{folder});
        // The out-dated row is answered here for its warning; the accepted one queues its answer
        // just before the export.
        if (!exportable)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        auto *eject = child<QToolButton>(dialog, "ejectMiniKorButton");
        auto *status = child<QLabel>(dialog, "status");
        // With no card present, this same button opens the choice of a folder instead of ejecting.
        QTRY_VERIFY_WITH_TIMEOUT(eject->isVisible() && eject->isEnabled(), 5000);
        QCOMPARE(status->text(), QStringLiteral("Insert a MiniKor SD-card"));
        QTest::mouseClick(eject, Qt::LeftButton);
        // Compared without waiting, since the choice is asked for and answered within the click.
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(status->text(), QStringLiteral("Insert a MiniKor SD-card"));
        QTest::mouseClick(eject, Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        QCOMPARE(responder.fileRequests.last().kind, Dialogs::FileKind::ExistingDirectory);
        QVERIFY(status->text().startsWith(QStringLiteral("Path: ") + folder + QLatin1Char('\n')));
        // A chosen folder cannot be ejected, so the button goes.
        QVERIFY(!eject->isVisible());
        auto *button = child<QPushButton>(dialog, "exportButton");
        if (exportable) {
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
            responder.queue(QMessageBox::Ok);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(hasMessage(responder, kSuccess), 10000);
            QVERIFY(QFile::exists(folder + QStringLiteral("/mapping/mapping.minikor")));
            QVERIFY(QFile::exists(folder + QStringLiteral("/mapping/logo.png")));
            // Allowed to export to a folder: the button stays.
            QVERIFY(button->isEnabled());
        } else {
            // Leaves time for a button that would be enabled late.
            QTest::qWait(1200);
            QVERIFY(!button->isEnabled());
            QVERIFY(hasMessage(responder,
                QStringLiteral("MiniKor's version is out-dated.\n\nPlease update MiniKor before being able to export.")));
        }
        QVERIFY(udisksCalls().isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    // A card whose information cannot be read is reported once, even while
    // the box stays open across several ticks; the eject then reaches that
    // card only.
    void unreadableCardReportedOnce()
    {
        QFile::remove(m_card + QStringLiteral("/app/minikor.info"));
        makeProject({});
        // Slows down message boxes alone. Overriding one overload of answer hides the others of
        // the base, and the using line at the end brings them back.
        struct SlowResponder : DialogResponder {
            QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
            {
                // A person reading the box: the event loop goes on meanwhile.
                QTest::qWait(1600);
                return DialogResponder::answer(request);
            }
            using DialogResponder::answer;
        } responder;
        // More answers than one report needs, so a repeated box would be answered and counted and
        // then fail the comparison below.
        for (int i = 0; i < 4; ++i)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        // Longer than two boxes of 1600 ms in a row, 3200 ms, so a second report made after the
        // first box has closed is noticed too.
        QTest::qWait(4500);
        int refusals = 0;
        for (const Dialogs::MessageRequest &request : responder.messages)
            refusals += request.text.startsWith(QLatin1String("Your MiniKor version is out-dated")) ? 1 : 0;
        QCOMPARE(refusals, 1);
        auto *eject = child<QToolButton>(dialog, "ejectMiniKorButton");
        QVERIFY(eject->isVisible());
        QTest::mouseClick(eject, Qt::LeftButton);
        // The two unmounts and the power-off of sdz. Software that cannot be read does not keep
        // the card from being ejected.
        QTRY_COMPARE_WITH_TIMEOUT(udisksCalls().size(), 3, 5000);
        QCOMPARE(udisksCalls().last(), QStringLiteral("power-off -b /dev/sdz"));
    }
};

// The moc file included below holds the meta-object code of the class; a class with Q_OBJECT
// declared in a source file needs it there to link.
KORVALITE_TEST_MAIN(TestMiniKorDialog)
#include "tst_dialog.moc"
