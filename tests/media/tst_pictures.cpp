// Damaged still pictures on the user's roads: the document's import and the
// opening of a saved show that holds one, in this process, and the running
// program opening such a show as a child, its output frames counted with its
// own frame hook (KORVALITE_FRAME_TIMES). The pictures are made at test time
// with ImageMagick, then one header field is changed. A damaged picture is
// refused ("could not be loaded"), the show goes on, and a good picture still
// loads to the pixels ImageMagick decodes.
#include "document/document.h"
#include "media/bitmap/korbitmap.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/picturereaderprocess.h"
#include "media/visualsource.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/programrun.h"
#include "tests/support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

const QString OutputName = QStringLiteral("Main Projector");
// Bounds for a loaded machine; nothing waits this long when all is well.
const int ToolTimeoutMs = 120000;
const int StartTimeoutMs = 180000;
const int FramesTimeoutMs = 120000;
// Frames the output must draw with the show open: the movie plays at 25
// frames a second, so this many mean the program kept drawing it.
const int FramesWanted = 30;
// Frames the output must draw while the picture reader holds a picture (up
// to four seconds, within the reader's limit): the show went on meanwhile. A
// main thread that waits for the reader draws none; a machine with every
// core busy still draws a few.
const int FramesWhileRead = 5;

QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(ToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// A picture of smooth colours and a few sharp edges, in the format the suffix
// of path names, made by ImageMagick: in true colour, or as the options given
// ask; coder, when given, is the ImageMagick writer ("bmp3").
bool writePicture(const QString &path, const QStringList &options = {"-type", "TrueColor"},
                  const QString &coder = QString())
{
    QStringList arguments = QStringList{"-size", "64x48", "gradient:#d02010-#1040e0", "(", "-size", "64x48",
        "pattern:checkerboard", ")", "-compose", "multiply", "-composite", "-depth", "8"}
        + options + QStringList{coder.isEmpty() ? path : coder + QLatin1Char(':') + path};
    // A Targa file with its first row at the top: ImageMagick reads the
    // bottom-up kind it writes by default upside down.
    if (path.endsWith(QLatin1String(".tga"))) {
        for (const char *argument : {"-orient", "TopLeft", "-compress", "RLE"})
            arguments.insert(arguments.size() - 1, QLatin1String(argument));
    }
    // A DirectDraw surface of uncompressed rows, whose pixels both decoders
    // give exactly (its block codings leave each its own rounding).
    if (path.endsWith(QLatin1String(".dds"))) {
        for (const char *argument : {"-define", "dds:compression=none"})
            arguments.insert(arguments.size() - 1, QLatin1String(argument));
    }
    runTool(QStringLiteral("convert"), arguments);
    return QFileInfo(path).size() > 0;
}

// The offset of the value of a named OpenEXR header attribute, or -1.
int exrAttributeValue(const QByteArray &bytes, const QByteArray &name)
{
    int at = 8;
    while (at < bytes.size() && bytes.at(at) != 0) {
        const int nameEnd = bytes.indexOf('\0', at);
        const int typeEnd = nameEnd < 0 ? -1 : bytes.indexOf('\0', nameEnd + 1);
        if (typeEnd < 0 || typeEnd + 4 > bytes.size())
            return -1;
        const int size = qFromLittleEndian<qint32>(bytes.constData() + typeEnd + 1);
        if (bytes.mid(at, nameEnd - at) == name)
            return typeEnd + 5;
        at = typeEnd + 5 + size;
    }
    return -1;
}

// Where one header field of a picture file lies (a fixed offset, or one
// within a named OpenEXR attribute's value), its width and byte order.
struct Field
{
    int offset = -1;
    int bytes = 4;
    bool bigEndian = true;
};

// The value of a tag of a little-endian TIFF's first directory: inline, or
// the first of the values it points at; its width is its type's.
Field tiffValue(const QByteArray &bytes, quint16 tag)
{
    if (bytes.size() < 8 || !bytes.startsWith("II"))
        return {};
    const int directory = qFromLittleEndian<qint32>(bytes.constData() + 4);
    if (directory < 8 || directory + 2 > bytes.size())
        return {};
    const int count = qFromLittleEndian<quint16>(bytes.constData() + directory);
    for (int i = 0; i < count && directory + 2 + 12 * (i + 1) <= bytes.size(); ++i) {
        const char *entry = bytes.constData() + directory + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(entry) != tag)
            continue;
        const int width = qFromLittleEndian<quint16>(entry + 2) == 3 ? 2 : 4;
        const quint32 values = qFromLittleEndian<quint32>(entry + 4);
        const int inlineAt = directory + 2 + 12 * i + 8;
        return {values * quint32(width) <= 4 ? inlineAt : qFromLittleEndian<qint32>(entry + 8), width, false};
    }
    return {};
}

Field fieldOf(const QByteArray &file, const QString &name)
{
    // Photoshop: channels, height, width, depth, big-endian after "8BPS".
    if (name == QLatin1String("psd channels"))
        return {12, 2, true};
    if (name == QLatin1String("psd height"))
        return {14, 4, true};
    if (name == QLatin1String("psd width"))
        return {18, 4, true};
    if (name == QLatin1String("psd depth"))
        return {22, 2, true};
    // Targa: width and height, little-endian, and the pixel depth.
    if (name == QLatin1String("tga width"))
        return {12, 2, false};
    if (name == QLatin1String("tga height"))
        return {14, 2, false};
    // OpenEXR: the data window's yMax, little-endian, and the four bytes over
    // the end of the first attribute's name ("channels").
    if (name == QLatin1String("exr data window yMax")) {
        const int window = exrAttributeValue(file, "dataWindow");
        return {window < 0 ? -1 : window + 12, 4, false};
    }
    if (name == QLatin1String("exr first name end")) {
        const int first = file.indexOf("channels");
        return {first != 8 ? -1 : first + 6, 4, false};
    }
    // Windows icon: the directory's count and its first picture's offset,
    // then that bitmap header's width, height (twice the picture's) and
    // depth, all little-endian.
    if (name == QLatin1String("ico count"))
        return {4, 2, false};
    if (name == QLatin1String("ico offset"))
        return {18, 4, false};
    const int icon = file.size() >= 22 ? qFromLittleEndian<qint32>(file.constData() + 18) : -1;
    if (name == QLatin1String("ico width"))
        return {icon < 0 ? -1 : icon + 4, 4, false};
    if (name == QLatin1String("ico height"))
        return {icon < 0 ? -1 : icon + 8, 4, false};
    if (name == QLatin1String("ico depth"))
        return {icon < 0 ? -1 : icon + 14, 2, false};
    // DirectDraw surface: height, width and the depth of uncompressed rows.
    if (name == QLatin1String("dds height"))
        return {12, 4, false};
    if (name == QLatin1String("dds width"))
        return {16, 4, false};
    if (name == QLatin1String("dds depth"))
        return {88, 4, false};
    // Windows bitmap: the pixels' offset, the header's size, the width,
    // height and depth, all little-endian.
    if (name == QLatin1String("bmp pixel offset"))
        return {10, 4, false};
    if (name == QLatin1String("bmp header size"))
        return {14, 4, false};
    if (name == QLatin1String("bmp width"))
        return {18, 4, false};
    if (name == QLatin1String("bmp height"))
        return {22, 4, false};
    if (name == QLatin1String("bmp depth"))
        return {28, 2, false};
    // TIFF: the first directory's offset, then fields of that directory.
    if (name == QLatin1String("tiff directory offset"))
        return {4, 4, false};
    const struct {
        const char *name;
        quint16 tag;
    } tiffFields[] = {{"tiff width", 256}, {"tiff height", 257}, {"tiff depth", 258}, {"tiff samples", 277},
                      {"tiff strip offsets", 273}, {"tiff strip sizes", 279}};
    for (const auto &tiff : tiffFields) {
        if (name == QLatin1String(tiff.name))
            return tiffValue(file, tiff.tag);
    }
    return {};
}

// The file at path with one header field set to value.
bool damage(const QString &path, const QString &field, quint32 value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const Field where = fieldOf(bytes, field);
    if (where.offset < 0 || where.offset + where.bytes > bytes.size())
        return false;
    char *at = bytes.data() + where.offset;
    if (where.bytes == 2 && where.bigEndian)
        qToBigEndian<quint16>(quint16(value), at);
    else if (where.bytes == 2)
        qToLittleEndian<quint16>(quint16(value), at);
    else if (where.bigEndian)
        qToBigEndian<quint32>(value, at);
    else
        qToLittleEndian<quint32>(value, at);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// The picture's pixels as ImageMagick shows them, rows top first: 8-bit
// RGB (RGBA with alpha), or 32-bit float RGB (linear light through the sRGB
// transfer).
QByteArray magickPixels(const QString &path, bool floats, bool alpha)
{
    if (alpha)
        return runTool(QStringLiteral("convert"), {path + QStringLiteral("[0]"), "-depth", "8", "rgba:-"});
    if (floats) {
        return runTool(QStringLiteral("convert"), {path + QStringLiteral("[0]"), "-colorspace", "sRGB", "-depth", "32",
            "-define", "quantum:format=floating-point", "rgb:-"});
    }
    // A Photoshop file from ImageMagick holds its layer after the merged
    // picture: the first image is the picture.
    return runTool(QStringLiteral("convert"), {path + QStringLiteral("[0]"), "-depth", "8", "rgb:-"});
}

// Compares a decoded bitmap with ImageMagick's decode of the file: 8-bit
// codes exactly (with alpha, their alpha too), float codes within the
// precision of a half float.
bool samePixels(const KorBitmap &bitmap, const QString &path, QString *why, bool alpha = false)
{
    const bool floats = bitmap.format == KorBitmap::Float32RGB || bitmap.format == KorBitmap::Float32RGBA;
    const bool bytes = bitmap.format == KorBitmap::BGR888 || bitmap.format == KorBitmap::BGRA8888;
    if ((!floats && !bytes) || (alpha && bitmap.format != KorBitmap::BGRA8888)) {
        *why = QStringLiteral("unexpected pixel code %1").arg(bitmap.format);
        return false;
    }
    const int channels = alpha ? 4 : 3;
    const QByteArray expected = magickPixels(path, floats, alpha);
    const int sample = floats ? 4 : 1;
    if (expected.size() != bitmap.width * bitmap.height * channels * sample) {
        *why = QStringLiteral("ImageMagick gave %1 bytes").arg(expected.size());
        return false;
    }
    const int step = KorBitmap::bytesPerPixel(bitmap.format);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t *row = bitmap.planes[0].data + std::size_t(y) * std::size_t(bitmap.planes[0].bytesPerRow);
        for (int x = 0; x < bitmap.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int at = ((y * bitmap.width + x) * channels + c) * sample;
                bool same = false;
                if (floats) {
                    float got = 0, want = 0;
                    std::memcpy(&got, row + x * step + c * 4, 4);
                    std::memcpy(&want, expected.constData() + at, 4);
                    same = std::fabs(got - want) <= 1e-4f;
                } else {
                    // BGR(A) against RGB(A).
                    same = row[x * step + (c < 3 ? 2 - c : 3)] == std::uint8_t(expected.at(at));
                }
                if (!same) {
                    *why = QStringLiteral("pixel %1,%2 channel %3 differs").arg(x).arg(y).arg(c);
                    return false;
                }
            }
        }
    }
    return true;
}

// A movie of coloured bars that moves in every frame, made with the ffmpeg tool.
QString writeClip(const QString &path)
{
    runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t",
        "120", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", path});
    return QFileInfo(path).size() > 0 ? path : QString();
}

// A project whose output shows the movie on a quad over the whole stage and
// the picture, when given, on a second quad.
bool writeProject(const QString &path, const QString &clip, const QString &picture)
{
    Document document;
    document.importVisuals(picture.isEmpty() ? QStringList{clip} : QStringList{clip, picture});
    KVVisual *movie = document.mediaModel()->visualByUrl(clip);
    KVVisual *still = picture.isEmpty() ? nullptr : document.mediaModel()->visualByUrl(picture);
    if (!movie || (!picture.isEmpty() && !still))
        return false;
    const QPolygonF square({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
    auto *quad = new Quad;
    quad->setVisualId(movie->id());
    quad->setUvs(square);
    quad->setPositions(square);
    quad->setPosition(quad->center(false));
    insertSurface(document, quad, QStringLiteral("Movie"));
    if (!still) {
        document.addOutput();
        return document.saveProject(path);
    }
    auto *second = new Quad;
    second->setVisualId(still->id());
    second->setUvs(square);
    second->setPositions(QPolygonF({QPointF(0, 0.5), QPointF(0.5, 0.5), QPointF(0.5, 0), QPointF(0, 0)}));
    second->setPosition(second->center(false));
    insertSurface(document, second, QStringLiteral("Picture"));
    document.addOutput();
    return document.saveProject(path);
}

// A little-endian field of a file's bytes.
quint32 fieldValue(const QByteArray &bytes, int offset, int size)
{
    if (offset < 0 || offset + size > bytes.size())
        return 0xffffffffu;
    return size == 2 ? qFromLittleEndian<quint16>(bytes.constData() + offset)
                     : qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// A bitmap of the 124-byte header rewritten with the 108-byte one (the same
// fields without the colour profile's four), as older writers make it.
bool toV4Header(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    if (!bytes.startsWith("BM") || fieldValue(bytes, 14, 4) != 124)
        return false;
    bytes.remove(14 + 108, 16);
    qToLittleEndian<quint32>(quint32(bytes.size()), bytes.data() + 2);
    qToLittleEndian<quint32>(fieldValue(bytes, 10, 4) - 16, bytes.data() + 10);
    qToLittleEndian<quint32>(108, bytes.data() + 14);
    return file.resize(0) && file.write(bytes) == bytes.size();
}

QString refusal(const QString &path)
{
    return QStringLiteral("\"%1\" could not be loaded").arg(path);
}

// Runs step from inside an event loop, as every import, open and control of
// the running program does, and returns once it has returned.
void fromEventLoop(const std::function<void()> &step)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        step();
        loop.quit();
    });
    loop.exec();
}

// A UDP port no socket of this machine holds right now.
int freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The picture reader put behind a gate while it stands: a script in its
// place (KORVALITE_PICTURE_READER) notes each read it is asked for, holds it
// until the gate opens (or for four seconds, within the reader's time
// limit), notes that it answers, then runs the real reader. The readers of
// this process and of programs started meanwhile take it.
class HeldReader
{
public:
    HeldReader()
    {
        const QString real = PictureReaderProcess::readerPath();
        m_script = m_folder.filePath(QStringLiteral("reader.sh"));
        QFile file(m_script);
        if (real.isEmpty() || !file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "touch '%1'\n"
                                  "end=$(( $(date +%s%N) / 1000000 + 4000 ))\n"
                                  "while [ ! -e '%2' ] && [ $(( $(date +%s%N) / 1000000 )) -lt $end ]; do\n"
                                  "    sleep 0.02\n"
                                  "done\n"
                                  "touch '%3'\n"
                                  "exec '%4' \"$@\"\n")
                       .arg(marker("asked"), marker("open"), marker("answering"), real)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KORVALITE_PICTURE_READER", QFile::encodeName(m_script));
        m_ready = PictureReaderProcess::readerPath() == m_script;
    }
    ~HeldReader() { qunsetenv("KORVALITE_PICTURE_READER"); }

    bool ready() const { return m_ready; }
    bool asked() const { return QFileInfo::exists(marker("asked")); }
    bool answering() const { return QFileInfo::exists(marker("answering")); }
    void open() { QFile(marker("open")).open(QIODevice::WriteOnly); }

private:
    QString marker(const char *name) const { return m_folder.filePath(QLatin1String(name)); }

    QTemporaryDir m_folder;
    QString m_script;
    bool m_ready = false;
};

// The picture reader stopped (SIGSTOP) as it starts: a script in its place
// (KORVALITE_PICTURE_READER) notes its process id, stops itself and, once
// continued, becomes the real reader in the same process. The test holds it
// stopped as long as it likes, as a machine too busy to run it would; it
// uses no CPU time meanwhile. The readers of this process take it.
class StoppedReader
{
public:
    StoppedReader()
    {
        const QString real = PictureReaderProcess::readerPath();
        m_script = m_folder.filePath(QStringLiteral("reader.sh"));
        QFile file(m_script);
        if (real.isEmpty() || !file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "echo $$ > '%1.part' && mv '%1.part' '%1'\n"
                                  "kill -STOP $$\n"
                                  "exec '%2' \"$@\"\n")
                       .arg(m_folder.filePath(QStringLiteral("pid")), real)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KORVALITE_PICTURE_READER", QFile::encodeName(m_script));
        m_ready = PictureReaderProcess::readerPath() == m_script;
    }
    ~StoppedReader()
    {
        resume();
        qunsetenv("KORVALITE_PICTURE_READER");
    }

    bool ready() const { return m_ready; }

    // The reader's process id once it stands stopped, else 0.
    pid_t stopped()
    {
        if (m_pid == 0) {
            QFile file(m_folder.filePath(QStringLiteral("pid")));
            if (!file.open(QIODevice::ReadOnly))
                return 0;
            m_pid = pid_t(file.readAll().trimmed().toInt());
        }
        // The state is the field after the parenthesised name.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (m_pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray fields = stat.readAll();
        const int end = fields.lastIndexOf(')');
        return end > 0 && fields.mid(end + 2, 1) == "T" ? m_pid : 0;
    }

    // Continues the reader while it stands stopped (never a process that
    // took its id after it ended).
    void resume()
    {
        if (stopped() > 0)
            ::kill(m_pid, SIGCONT);
    }

private:
    QTemporaryDir m_folder;
    QString m_script;
    pid_t m_pid = 0;
    bool m_ready = false;
};

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private:
    // A show holding the picture, saved as project.
    static bool saveShowHolding(const QString &picture, const QString &project)
    {
        Document document;
        document.importVisuals({picture});
        return document.mediaModel()->visualByUrl(picture) && document.saveProject(project);
    }

    QTemporaryDir m_folder;
    int m_count = 0;

    // A fresh good picture of the suffix, and the damaged copy of it.
    bool makePictures(const QString &suffix, const QString &field, quint32 value, QString *good, QString *damaged)
    {
        ++m_count;
        *good = m_folder.filePath(QStringLiteral("good%1.%2").arg(m_count).arg(suffix));
        *damaged = m_folder.filePath(QStringLiteral("damaged%1.%2").arg(m_count).arg(suffix));
        return writePicture(*good) && QFile::copy(*good, *damaged) && damage(*damaged, field, value);
    }

    // The good picture, imported into document, decodes to ImageMagick's pixels.
    static void checkGoodPicture(Document &document, const QString &good)
    {
        document.importVisuals({good});
        checkPixels(document.mediaModel()->visualByUrl(good), good);
    }

    static void checkPixels(KVVisual *visual, const QString &good)
    {
        QVERIFY2(visual, qPrintable(good));
        auto *source = dynamic_cast<VisualSource *>(visual->source().get());
        QVERIFY(source);
        KorBitmap *bitmap = source->currentBitmap();
        QVERIFY(bitmap);
        QCOMPARE(bitmap->width, 64);
        QCOMPARE(bitmap->height, 48);
        QString why;
        QVERIFY2(samePixels(*bitmap, good, &why), qPrintable(why));
    }

    static void damagedRows()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("value");
        QTest::newRow("psd height 0xffffffff") << "psd" << "psd height" << 0xffffffffu;
        QTest::newRow("psd height 0xfffffff0") << "psd" << "psd height" << 0xfffffff0u;
        QTest::newRow("psd width 0xffffffff") << "psd" << "psd width" << 0xffffffffu;
        QTest::newRow("psd width 0xfffffff0") << "psd" << "psd width" << 0xfffffff0u;
        QTest::newRow("psd depth 0xffff") << "psd" << "psd depth" << 0xffffu;
        QTest::newRow("psd depth 0x7fff") << "psd" << "psd depth" << 0x7fffu;
        QTest::newRow("psd channels 0x7fff") << "psd" << "psd channels" << 0x7fffu;
        QTest::newRow("exr data window yMax 0x10000000") << "exr" << "exr data window yMax" << 0x10000000u;
        QTest::newRow("exr first name end 0xffffffff") << "exr" << "exr first name end" << 0xffffffffu;
        QTest::newRow("exr first name end 0x7fffffff") << "exr" << "exr first name end" << 0x7fffffffu;
        QTest::newRow("tga width 0xffff") << "tga" << "tga width" << 0xffffu;
        QTest::newRow("tga height 0xffff") << "tga" << "tga height" << 0xffffu;
        // The icon reader overflows the rows it allocated for a depth of no
        // bitmap and for a negative side, reads a damaged directory's
        // count of entries, and allocates what a side of 16 million takes.
        QTest::newRow("ico depth 0x21") << "ico" << "ico depth" << 0x21u;
        QTest::newRow("ico depth 0xffff") << "ico" << "ico depth" << 0xffffu;
        QTest::newRow("ico width 0xfffffff0") << "ico" << "ico width" << 0xfffffff0u;
        QTest::newRow("ico height 0xfffffff0") << "ico" << "ico height" << 0xfffffff0u;
        QTest::newRow("ico width 0x1000000") << "ico" << "ico width" << 0x1000000u;
        QTest::newRow("ico count 0xffff") << "ico" << "ico count" << 0xffffu;
        QTest::newRow("ico offset 0xfffffff0") << "ico" << "ico offset" << 0xfffffff0u;
        // The DirectDraw reader takes its sides as signed numbers, and
        // allocates what they declare before it reads a row.
        QTest::newRow("dds width 0xfffffff0") << "dds" << "dds width" << 0xfffffff0u;
        QTest::newRow("dds width 0xffffffff") << "dds" << "dds width" << 0xffffffffu;
        QTest::newRow("dds width 0x1000000") << "dds" << "dds width" << 0x1000000u;
        QTest::newRow("dds height 0x1000000") << "dds" << "dds height" << 0x1000000u;
        QTest::newRow("dds depth 0x21") << "dds" << "dds depth" << 0x21u;
        // The TIFF reader gives a picture of what a damaged side declares
        // from a file that holds a thousandth of it, and its directory and
        // fields must lie in the file.
        QTest::newRow("tiff width 0xffff") << "tiff" << "tiff width" << 0xffffu;
        QTest::newRow("tiff height 0xffff") << "tiff" << "tiff height" << 0xffffu;
        QTest::newRow("tiff width 0") << "tiff" << "tiff width" << 0u;
        QTest::newRow("tiff depth 0x7fff") << "tiff" << "tiff depth" << 0x7fffu;
        QTest::newRow("tiff samples 0xffff") << "tiff" << "tiff samples" << 0xffffu;
        QTest::newRow("tiff strip offsets 0xfffffff0") << "tiff" << "tiff strip offsets" << 0xfffffff0u;
        QTest::newRow("tiff strip sizes 0xfffffff0") << "tiff" << "tiff strip sizes" << 0xfffffff0u;
        QTest::newRow("tiff directory offset 0xfffffff0") << "tiff" << "tiff directory offset" << 0xfffffff0u;
        // A bitmap neither the picture library nor the second decoder
        // reads: sides past any picture, a depth and a header of no kind,
        // pixels past the end of the file.
        QTest::newRow("bmp width 0x7fffffff") << "bmp" << "bmp width" << 0x7fffffffu;
        QTest::newRow("bmp height 0x7fffffff") << "bmp" << "bmp height" << 0x7fffffffu;
        QTest::newRow("bmp depth 0x21") << "bmp" << "bmp depth" << 0x21u;
        QTest::newRow("bmp header size 0xffff") << "bmp" << "bmp header size" << 0xffffu;
        QTest::newRow("bmp pixel offset 0xfffffff0") << "bmp" << "bmp pixel offset" << 0xfffffff0u;
    }

    // Damaged pictures of the three readers that fall over, and a good one.
    static void heldRows()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<bool>("loads");
        QTest::newRow("psd height 0xffffffff") << "psd" << "psd height" << 0xffffffffu << false;
        QTest::newRow("exr first name end 0xffffffff") << "exr" << "exr first name end" << 0xffffffffu << false;
        QTest::newRow("tga width 0xffff") << "tga" << "tga width" << 0xffffu << false;
        QTest::newRow("good psd") << "psd" << "psd height" << 0xffffffffu << true;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    // Import Media... gives the document's import: the damaged picture is
    // refused with the program alive, no visual and no undo step for it,
    // then a good one of the same format loads.
    void importRefusesDamagedPicture_data() { damagedRows(); }

    void importRefusesDamagedPicture()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, field);
        QFETCH(quint32, value);
        QString good, damaged;
        QVERIFY(makePictures(suffix, field, value, &good, &damaged));

        Document document;
        LogCapture log;
        document.importVisuals({damaged});
        QVERIFY(!document.mediaModel()->visualByUrl(damaged));
        QVERIFY2(log.contains(refusal(damaged)), qPrintable(damaged));
        checkGoodPicture(document, good);
    }

    // Sound Windows bitmaps of every kind ImageMagick writes, imported from
    // the running program's event loop as Import Media... and a drop do: the
    // ones the picture library does not read come from the second decoder
    // in the reader, to ImageMagick's pixels (alpha too).
    void importShowsSoundBitmaps_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("coder");
        QTest::addColumn<bool>("v4");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("coding");   // 0 none, 1 run-length, 3 bit fields
        QTest::addColumn<bool>("alpha");
        const QStringList trueColour{"-type", "TrueColor"};
        QTest::newRow("124-byte header (ImageMagick's default)")
            << trueColour << QString() << false << 124 << 24 << 0 << false;
        // ImageMagick codes a palette's rows by runs unless told otherwise.
        QTest::newRow("8-bit run-length coded (ImageMagick's default for a palette)")
            << QStringList{"-type", "Palette"} << QString() << false << 124 << 8 << 1 << false;
        QTest::newRow("8-bit run-length coded, 40-byte header")
            << QStringList{"-type", "Palette", "-compress", "RLE"} << "bmp3" << false << 40 << 8 << 1 << false;
        QTest::newRow("32-bit with alpha")
            << QStringList{"-alpha", "set", "-channel", "A", "-fx", "0.2+0.7*i/w", "+channel", "-type",
                   "TrueColorAlpha"}
            << QString() << false << 124 << 32 << 3 << true;
        QTest::newRow("108-byte header") << trueColour << QString() << true << 108 << 24 << 0 << false;
        QTest::newRow("16-bit 565")
            << QStringList{"-type", "TrueColor", "-define", "bmp:subtype=RGB565"} << QString() << false << 124 << 16
            << 3 << false;
        QTest::newRow("40-byte header") << trueColour << "bmp3" << false << 40 << 24 << 0 << false;
    }

    void importShowsSoundBitmaps()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, coder);
        QFETCH(bool, v4);
        QFETCH(int, header);
        QFETCH(int, depth);
        QFETCH(int, coding);
        QFETCH(bool, alpha);
        const QString path = m_folder.filePath(QStringLiteral("bitmap%1.bmp").arg(++m_count));
        QVERIFY(writePicture(path, options, coder));
        if (v4)
            QVERIFY(toV4Header(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The kind the row names, as ImageMagick wrote it.
        QCOMPARE(int(fieldValue(bytes, 14, 4)), header);
        QCOMPARE(int(fieldValue(bytes, 28, 2)), depth);
        QCOMPARE(int(fieldValue(bytes, 30, 4)), coding);

        Document document;
        LogCapture log;
        fromEventLoop([&] { document.importVisuals({path}); });
        KVVisual *visual = document.mediaModel()->visualByUrl(path);
        QVERIFY2(visual, qPrintable(path));
        QTRY_VERIFY2_WITH_TIMEOUT(visual->source() || !document.mediaModel()->isReading(visual),
                                  qPrintable(path), 60000);
        QVERIFY2(!log.contains(refusal(path)), qPrintable(path + QStringLiteral(" was refused")));
        auto *source = dynamic_cast<VisualSource *>(visual->source().get());
        QVERIFY(source && source->currentBitmap());
        const KorBitmap &bitmap = *source->currentBitmap();
        QCOMPARE(bitmap.width, 64);
        QCOMPARE(bitmap.height, 48);
        QString why;
        QVERIFY2(samePixels(bitmap, path, &why, alpha), qPrintable(why));
    }

    // A JPEG of many empty application or comment segments, before its
    // frame or after its scan: the picture library's decoder would spend
    // minutes of CPU on a quarter of a million of them, and the reader
    // refuses such a file at once, naming them; as many as any camera or
    // colour profile writes load.
    void jpegSegmentsAreCounted_data()
    {
        QTest::addColumn<int>("segments");
        QTest::addColumn<quint8>("marker");
        QTest::addColumn<bool>("afterScan");
        QTest::newRow("250000 application segments before the frame") << 250000 << quint8(0xe2) << false;
        QTest::newRow("250000 comments after the scan") << 250000 << quint8(0xfe) << true;
        QTest::newRow("4000 application segments before the frame") << 4000 << quint8(0xe2) << false;
        QTest::newRow("4000 comments after the scan") << 4000 << quint8(0xfe) << true;
    }

    void jpegSegmentsAreCounted()
    {
        QFETCH(int, segments);
        QFETCH(quint8, marker);
        QFETCH(bool, afterScan);
        const QString plain = m_folder.filePath(QStringLiteral("plain%1.jpg").arg(++m_count));
        const QString path = m_folder.filePath(QStringLiteral("segments%1.jpg").arg(m_count));
        QVERIFY(writePicture(plain) && QFile::copy(plain, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xff\xd8") && bytes.endsWith("\xff\xd9"));
        const char empty[] = {'\xff', char(marker), 0, 2};
        QByteArray filler;
        for (int i = 0; i < segments; ++i)
            filler.append(empty, 4);
        bytes.insert(afterScan ? bytes.size() - 2 : 2, filler);
        QVERIFY(file.resize(0) && file.write(bytes) == bytes.size());
        file.close();

        Document document;
        LogCapture log;
        document.importVisuals({path});
        const bool refused = segments > 4000;
        KVVisual *visual = document.mediaModel()->visualByUrl(path);
        QCOMPARE(visual == nullptr, refused);
        QCOMPARE(log.contains(QStringLiteral("more application and comment segments than any picture")), refused);
        if (refused)
            return;
        // The same pixels as the file without them.
        document.importVisuals({plain});
        KVVisual *plainVisual = document.mediaModel()->visualByUrl(plain);
        QVERIFY(plainVisual);
        auto *source = dynamic_cast<VisualSource *>(visual->source().get());
        auto *plainSource = dynamic_cast<VisualSource *>(plainVisual->source().get());
        QVERIFY(source && source->currentBitmap() && plainSource && plainSource->currentBitmap());
        const KorBitmap &bitmap = *source->currentBitmap(), &expected = *plainSource->currentBitmap();
        QCOMPARE(bitmap.width, 64);
        QCOMPARE(bitmap.height, 48);
        QCOMPARE(bitmap.format, expected.format);
        const int rowBytes = bitmap.width * KorBitmap::bytesPerPixel(bitmap.format);
        for (int y = 0; y < bitmap.height; ++y)
            QVERIFY2(std::memcmp(bitmap.planes[0].data + std::size_t(y) * std::size_t(bitmap.planes[0].bytesPerRow),
                                 expected.planes[0].data + std::size_t(y) * std::size_t(expected.planes[0].bytesPerRow),
                                 std::size_t(rowBytes)) == 0,
                     qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }

    // A saved show whose picture was replaced by a damaged file opens, with
    // that picture offline; a good picture still loads into it.
    void showWithDamagedPictureOpens_data() { damagedRows(); }

    void showWithDamagedPictureOpens()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, field);
        QFETCH(quint32, value);
        QString good, damaged;
        QVERIFY(makePictures(suffix, field, value, &good, &damaged));
        const QString held = m_folder.filePath(QStringLiteral("held%1.%2").arg(m_count).arg(suffix));
        QVERIFY(QFile::copy(good, held));
        const QString project = m_folder.filePath(QStringLiteral("show%1.kor").arg(m_count));
        QVERIFY(saveShowHolding(held, project));
        QVERIFY(QFile::remove(held));
        QVERIFY(QFile::copy(damaged, held));

        Document reopened;
        LogCapture log;
        QVERIFY(reopened.loadProject(project));
        KVVisual *visual = reopened.mediaModel()->visualByUrl(held);
        QVERIFY(visual);
        QVERIFY(!visual->source());
        QVERIFY(!visual->isOnline());
        QVERIFY2(log.contains(refusal(held)), qPrintable(held));
        checkGoodPicture(reopened, good);
    }

    // The running program opens a show holding a damaged picture: it lives,
    // refuses the picture and its output keeps drawing the movie.
    void programPlaysShowWithDamagedPicture_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("value");
        QTest::newRow("psd height 0xffffffff") << "psd" << "psd height" << 0xffffffffu;
        QTest::newRow("exr first name end 0xffffffff") << "exr" << "exr first name end" << 0xffffffffu;
    }

    void programPlaysShowWithDamagedPicture()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, field);
        QFETCH(quint32, value);
        const QString clip = m_folder.filePath(QStringLiteral("bars.mp4"));
        if (!QFileInfo::exists(clip))
            QVERIFY(!writeClip(clip).isEmpty());
        QString good, damaged;
        QVERIFY(makePictures(suffix, field, value, &good, &damaged));
        const QString held = m_folder.filePath(QStringLiteral("played%1.%2").arg(m_count).arg(suffix));
        QVERIFY(QFile::copy(good, held));
        const QString project = m_folder.filePath(QStringLiteral("played%1.kor").arg(m_count));
        QVERIFY(writeProject(project, clip, held));
        QVERIFY(QFile::remove(held));
        QVERIFY(QFile::copy(damaged, held));

        ProgramRun program(QStringLiteral(KORVALITE_PROGRAM), project, OutputName, QByteArray(), StartTimeoutMs);
        QDeadlineTimer deadline(StartTimeoutMs + FramesTimeoutMs);
        while (program.running() && program.frames() < FramesWanted && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(program.running() && program.frames() >= FramesWanted, qPrintable(program.describe()));
        QTRY_VERIFY_WITH_TIMEOUT(program.output().contains(refusal(held)), 60000);
        QVERIFY2(program.running(), qPrintable(program.describe()));
    }

    // An import from the running program's event loop (Import Media..., a
    // drop, a control) returns while the reader still holds the picture: the
    // media is listed without its picture and the loop goes on. Once the
    // reader answers, a damaged picture is refused and its media goes, a
    // good one shows.
    void importGoesOnWhileThePictureIsRead_data() { heldRows(); }

    void importGoesOnWhileThePictureIsRead()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, field);
        QFETCH(quint32, value);
        QFETCH(bool, loads);
        QString good, damaged;
        QVERIFY(makePictures(suffix, field, value, &good, &damaged));
        const QString file = loads ? good : damaged;
        HeldReader reader;
        QVERIFY(reader.ready());

        Document document;
        LogCapture log;
        fromEventLoop([&] { document.importVisuals({file}); });
        QVERIFY2(!reader.answering(), "the import waited for the picture reader");
        KVVisual *visual = document.mediaModel()->visualByUrl(file);
        QVERIFY(visual);
        QVERIFY(document.mediaModel()->isReading(visual));
        QVERIFY(!visual->source());

        reader.open();
        if (!loads) {
            QTRY_VERIFY_WITH_TIMEOUT(!document.mediaModel()->visualByUrl(file), 60000);
            QVERIFY2(log.contains(refusal(file)), qPrintable(file));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(visual->source(), 60000);
        QVERIFY(!document.mediaModel()->isReading(visual));
        checkPixels(visual, good);
    }

    // A show opened from the running program's event loop is there before
    // its picture is read; a damaged picture then leaves it offline, is not
    // read again while its file stays the same, and shows once the file is
    // mended.
    void showOpensWhileItsPictureIsRead_data() { heldRows(); }

    void showOpensWhileItsPictureIsRead()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, field);
        QFETCH(quint32, value);
        QFETCH(bool, loads);
        QString good, damaged;
        QVERIFY(makePictures(suffix, field, value, &good, &damaged));
        const QString held = m_folder.filePath(QStringLiteral("reopened%1.%2").arg(m_count).arg(suffix));
        QVERIFY(QFile::copy(good, held));
        const QString project = m_folder.filePath(QStringLiteral("reopened%1.kor").arg(m_count));
        QVERIFY(saveShowHolding(held, project));
        if (!loads) {
            QVERIFY(QFile::remove(held));
            QVERIFY(QFile::copy(damaged, held));
        }
        HeldReader reader;
        QVERIFY(reader.ready());

        Document reopened;
        MediaModel *media = reopened.mediaModel();
        LogCapture log;
        bool opened = false;
        fromEventLoop([&] { opened = reopened.loadProject(project); });
        QVERIFY(opened);
        QVERIFY2(!reader.answering(), "the show's opening waited for the picture reader");
        KVVisual *visual = media->visualByUrl(held);
        QVERIFY(visual);
        QVERIFY(media->isReading(visual));
        QVERIFY(!visual->source());

        reader.open();
        QTRY_VERIFY_WITH_TIMEOUT(!media->isReading(visual), 60000);
        if (loads) {
            checkPixels(visual, good);
            return;
        }
        QVERIFY(!visual->source());
        QVERIFY(!visual->isOnline());
        QVERIFY2(log.contains(refusal(held)), qPrintable(held));
        fromEventLoop([&] { media->visualById(visual->id(), true); });
        QVERIFY(!media->isReading(visual));

        // The good picture back in its place, newer than the damaged one.
        QVERIFY(QFile::remove(held));
        QVERIFY(QFile::copy(good, held));
        QFile mended(held);
        QVERIFY(mended.open(QIODevice::ReadWrite));
        QVERIFY(mended.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        mended.close();
        fromEventLoop([&] { media->visualById(visual->id(), true); });
        QVERIFY(media->isReading(visual));
        QTRY_VERIFY_WITH_TIMEOUT(visual->source(), 60000);
        checkPixels(visual, good);
    }

    // A sound picture whose reader the machine does not run for a while (it
    // stands stopped for longer than a decode could ever take alone) is read
    // once it runs: a slow read is no damaged picture, whether imported or
    // in a show being opened, small or big.
    void slowReadIsNotDamaged_data()
    {
        QTest::addColumn<bool>("show");
        QTest::addColumn<int>("side");
        QTest::newRow("imported picture") << false << 0;
        QTest::newRow("8192 x 8192 picture of a show") << true << 8192;
    }

    void slowReadIsNotDamaged()
    {
        QFETCH(bool, show);
        QFETCH(int, side);
        // Longer than any sound picture's decode alone, by far.
        const int StoppedMs = 12000;
        const QString path = m_folder.filePath(QStringLiteral("slow%1.png").arg(++m_count));
        if (side > 0) {
            runTool(QStringLiteral("convert"), {"-size", QStringLiteral("%1x%1").arg(side), "gradient:#d02010-#1040e0",
                "-depth", "8", "-type", "TrueColor", path});
            QVERIFY(QFileInfo(path).size() > 0);
        } else {
            QVERIFY(writePicture(path));
        }
        const QString project = m_folder.filePath(QStringLiteral("slow%1.kor").arg(m_count));
        if (show)
            QVERIFY(saveShowHolding(path, project));

        StoppedReader reader;
        QVERIFY(reader.ready());
        Document document;
        MediaModel *media = document.mediaModel();
        LogCapture log;
        bool opened = false;
        fromEventLoop([&] {
            if (show)
                opened = document.loadProject(project);
            else
                document.importVisuals({path});
        });
        QVERIFY(!show || opened);
        KVVisual *visual = media->visualByUrl(path);
        QVERIFY(visual);
        QTRY_VERIFY_WITH_TIMEOUT(reader.stopped() || !media->isReading(visual), 60000);
        QVERIFY2(reader.stopped(), "the reader answered before it was stopped");

        // The read stays pending all the time the reader stands.
        QElapsedTimer standing;
        standing.start();
        while (standing.elapsed() < StoppedMs && media->visualByUrl(path) && media->isReading(visual))
            QTest::qWait(50);
        QVERIFY2(media->visualByUrl(path) && media->isReading(visual),
                 qPrintable(QStringLiteral("the read ended after %1 ms with the reader stopped")
                                .arg(standing.elapsed())));
        QVERIFY(!log.contains(refusal(path)));
        reader.resume();

        QTRY_VERIFY_WITH_TIMEOUT(!media->isReading(visual), 120000);
        QVERIFY2(!log.contains(refusal(path)), qPrintable(path + QStringLiteral(" was refused")));
        QVERIFY(!PictureReaderProcess::refusedAsDamaged(path));
        QVERIFY(visual->source());
        if (side == 0) {
            checkPixels(visual, path);
            return;
        }
        auto *source = dynamic_cast<VisualSource *>(visual->source().get());
        QVERIFY(source && source->currentBitmap());
        QCOMPARE(source->currentBitmap()->width, side);
        QCOMPARE(source->currentBitmap()->height, side);
    }

    // A show whose picture's reader stands stopped past the wall-clock bound
    // opens: the read is ended there, the picture stays offline, and the file
    // is neither called damaged nor given to a reader in this process.
    void standingReaderIsEndedWithoutVerdict()
    {
        const QString path = m_folder.filePath(QStringLiteral("standing%1.png").arg(++m_count));
        QVERIFY(writePicture(path));
        const QString project = m_folder.filePath(QStringLiteral("standing%1.kor").arg(m_count));
        QVERIFY(saveShowHolding(path, project));

        StoppedReader reader;
        QVERIFY(reader.ready());
        Document document;
        MediaModel *media = document.mediaModel();
        LogCapture log;
        bool opened = false;
        fromEventLoop([&] { opened = document.loadProject(project); });
        QVERIFY(opened);
        KVVisual *visual = media->visualByUrl(path);
        QVERIFY(visual);
        QTRY_VERIFY_WITH_TIMEOUT(reader.stopped() || !media->isReading(visual), 60000);
        QVERIFY2(reader.stopped(), "the reader answered before it was stopped");

        QTRY_VERIFY_WITH_TIMEOUT(!media->isReading(visual), PictureReaderProcess::WallLimitMs + 60000);
        QVERIFY(!reader.stopped());
        QVERIFY2(log.contains(QStringLiteral("\"%1\" was not read in time").arg(path)), qPrintable(path));
        QVERIFY(!log.contains(QStringLiteral("is a damaged picture")));
        QVERIFY(!PictureReaderProcess::refusedAsDamaged(path));
        QVERIFY(PictureReaderProcess::endedUnread(path));
        QCOMPARE(media->visualByUrl(path), visual);
        QVERIFY(!visual->source());
        QVERIFY(!visual->isOnline());
    }

    // The running program, its output drawing a movie, told by a control to
    // add a damaged picture (/application/medias/add over OSC): the output
    // keeps drawing while the reader holds the picture, then the picture is
    // refused and the program lives.
    void controlImportLeavesTheOutputDrawing()
    {
        const QString clip = m_folder.filePath(QStringLiteral("bars.mp4"));
        if (!QFileInfo::exists(clip))
            QVERIFY(!writeClip(clip).isEmpty());
        QString good, damaged;
        QVERIFY(makePictures(QStringLiteral("psd"), QStringLiteral("psd height"), 0xffffffffu, &good, &damaged));
        const QString project = m_folder.filePath(QStringLiteral("controlled%1.kor").arg(m_count));
        QVERIFY(writeProject(project, clip, QString()));
        const int port = freeUdpPort();
        QVERIFY(port > 0);
        HeldReader reader;
        QVERIFY(reader.ready());

        // The application's command tree comes with scripting.
        ProgramRun program(QStringLiteral(KORVALITE_PROGRAM), project, OutputName,
            "oscPort=" + QByteArray::number(port) + "\nenableScripting=true", StartTimeoutMs);
        QDeadlineTimer deadline(StartTimeoutMs + FramesTimeoutMs);
        while (program.running() && program.frames() < FramesWanted && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(program.running() && program.frames() >= FramesWanted, qPrintable(program.describe()));

        // Sent again until it arrives: the port may open after the first frames.
        const QStringList message{QStringLiteral("127.0.0.1"), QString::number(port),
            QStringLiteral("/application/medias/add"), QStringLiteral("s"), damaged};
        QDeadlineTimer asking(FramesTimeoutMs);
        while (program.running() && !reader.asked() && !asking.hasExpired()) {
            QCOMPARE(QProcess::execute(QStringLiteral("oscsend"), message), 0);
            for (int i = 0; i < 40 && !reader.asked(); ++i)
                QTest::qWait(50);
        }
        QVERIFY2(reader.asked(), qPrintable(program.describe()));

        // Frames drawn while the reader holds the picture.
        const int before = program.frames();
        int drawn = 0;
        while (program.running() && !reader.answering() && drawn < FramesWhileRead) {
            drawn = program.frames() - before;
            QTest::qWait(20);
        }
        QVERIFY2(drawn >= FramesWhileRead, qPrintable(QStringLiteral("%1 frames drawn while the picture was read; %2")
                                                        .arg(drawn)
                                                        .arg(program.describe())));
        reader.open();
        QTRY_VERIFY_WITH_TIMEOUT(program.output().contains(refusal(damaged)), 60000);
        QVERIFY2(program.running(), qPrintable(program.describe()));
    }
};

KORVALITE_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
