#pragma once

// What the export dialog's tests share: a project made once (one output, a
// quad filling it, two movies made by ffmpeg and a still), a MiniKor card
// that is a folder behind a volume list of the test's own, a recording
// udisksctl and a recording stand-in before the real ffmpeg on the search
// path.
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

namespace MiniKorTest {

const QByteArray kAcceptedInfo = "MiniKor\nmodel MK-1\nversion 0.3.1\nbuild 5277\n";
const QString kSuccess = QStringLiteral("Export has finished successfully.");
const QString kSuccessEjected = QStringLiteral(
    "Export has finished successfully.\n\nThe MiniKor SD-card has been ejected.\n\nYou can now use it the MiniKor.");

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline bool makeClip(const QString &path, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t",
            QString::number(seconds), "-c:v", "mpeg4", path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// Codec, width and height of a movie as ffprobe says them.
inline QString probe(const QString &path)
{
    QProcess ffprobe;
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
    bool exportMiniKorMapping(const QString &path, int outputRow, const QSize &resolution, int frequency,
        const QString &version, const QString &media, int audio, QString *error) const override
    {
        if (failMapping) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        return m_window->exportMiniKorMapping(path, outputRow, resolution, frequency, version, media, audio, error);
    }
    QSizeF mapSizeFromNormalized(const QSizeF &size) const override
    {
        return m_window->mapSizeFromNormalized(m_window->previewView(), size);
    }
    bool failMapping = false;

private:
    MainWindow *m_window;
};

} // namespace MiniKorTest

using namespace MiniKorTest;

class MiniKorDialogFixture : public QObject
{
    Q_OBJECT

protected:
    QByteArray m_path;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_card;
    QString m_tools;
    bool m_cardInserted = false;
    QByteArray m_cardInfo = kAcceptedInfo;
    // One project for every case: made once, as a window takes a while.
    std::unique_ptr<QTemporaryDir> m_mediaRoot;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<WindowHost> m_host;

    QString mapping(const QString &name = QString()) const
    {
        return m_card + QStringLiteral("/mapping") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    QStringList udisksCalls() const
    {
        return QString::fromUtf8(readFile(m_tools + QStringLiteral("/udisksctl.calls")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList encoderCalls() const
    {
        return QString::fromUtf8(readFile(m_tools + QStringLiteral("/ffmpeg.calls")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The project: one output, a quad filling it that shows the first movie,
    // a still and two movies. A test of other media makes its own.
    virtual void makeProject()
    {
        const QStringList movies{QStringLiteral("clip.mov"), QStringLiteral("second.mov")};
        m_window = std::make_unique<MainWindow>();
        m_host = std::make_unique<WindowHost>(m_window.get());
        Document *document = m_window->document();
        if (document->outputModel()->rowCount() == 0)
            document->addOutput();
        m_mediaRoot = std::make_unique<QTemporaryDir>();
        const QString media = m_mediaRoot->filePath(QStringLiteral("media"));
        QDir().mkpath(media);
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
        KVVisual *logo = document->mediaModel()->importVisual(media + QStringLiteral("/logo.bmp"));
        QVERIFY(logo);
        document->mediaModel()->loadVisualSource(logo);
        addFullQuad(first);
        QCOMPARE(m_window->countQuadsOnOutput(0), 1);
    }

    // A quad filling the first output, showing visual (none when null).
    void addFullQuad(const KVVisual *visual)
    {
        Document *document = m_window->document();
        const Output *output = document->outputModel()->output(0);
        const QSizeF size = output->stageSize();
        auto *quad = new Quad(QStringLiteral("Quad"));
        quad->setPositions(QPolygonF() << output->mapToStage(QPointF(0, 0)) << output->mapToStage(QPointF(size.width(), 0))
                                       << output->mapToStage(QPointF(size.width(), size.height()))
                                       << output->mapToStage(QPointF(0, size.height())));
        if (visual)
            quad->setVisualId(visual->id());
        insertSurface(*document, quad, QStringLiteral("Quad"));
    }

    template <typename T> T *child(ExportToMiniKorDialog &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    void clickExport(ExportToMiniKorDialog &dialog)
    {
        auto *button = child<QPushButton>(dialog, "exportButton");
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
        QCOMPARE(button->text(), QStringLiteral("Export"));
        QTest::mouseClick(button, Qt::LeftButton);
    }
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
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        makeProject();
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_window.reset();
        m_mediaRoot.reset();
    }

    void init()
    {
        QSettings().clear();
        m_root = std::make_unique<QTemporaryDir>();
        m_card = m_root->filePath(QStringLiteral("card"));
        m_tools = m_root->filePath(QStringLiteral("tools"));
        m_cardInserted = true;
        m_cardInfo = kAcceptedInfo;
        writeFile(m_card + QStringLiteral("/app/minikor.info"), m_cardInfo);
        writeFile(mapping(QStringLiteral("notes.txt")), "kept");
        writeFile(mapping(QStringLiteral("clip.avi")), "kept");
        writeFile(mapping(QStringLiteral("CLIP.MOV")), "stale");
        writeFile(mapping(QStringLiteral("old.png")), "stale");
        writeScript(m_tools + QStringLiteral("/udisksctl"),
            "echo \"$*\" >> \"$(dirname \"$0\")/udisksctl.calls\"\n");
        // The real encoder, each call noted.
        writeScript(m_tools + QStringLiteral("/ffmpeg"),
            "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.calls\"\nexec /usr/bin/ffmpeg \"$@\"\n");
        qputenv("PATH", m_tools.toLocal8Bit() + ':' + m_path);
        MiniKorVolumes::setProvider([this] {
            QList<MiniKorVolume> volumes;
            if (!m_cardInserted)
                return volumes;
            MiniKorVolume card;
            card.name = QStringLiteral("MINIKOR");
            card.rootPath = m_card;
            card.fileSystemType = QStringLiteral("ext4");
            card.device = QStringLiteral("/dev/sdz2");
            card.bytesTotal = 1999999;
            MiniKorVolume boot;
            boot.name = QStringLiteral("boot");
            boot.rootPath = m_root->filePath(QStringLiteral("boot"));
            boot.fileSystemType = QStringLiteral("vfat");
            boot.device = QStringLiteral("/dev/sdz1");
            MiniKorVolume other;
            other.name = QStringLiteral("data");
            other.rootPath = QStringLiteral("/");
            other.device = QStringLiteral("/dev/sda1");
            return QList<MiniKorVolume>{other, boot, card};
        });
    }

    void cleanup()
    {
        MiniKorVolumes::setProvider({});
        m_host->failMapping = false;
        m_root.reset();
        qputenv("PATH", m_path);
    }
};
