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
#include "media/visualsource.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/programrun.h"
#include "tests/support/testmain.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <cmath>
#include <cstring>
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
// of path names, made by ImageMagick.
bool writePicture(const QString &path)
{
    QStringList arguments{"-size", "64x48", "gradient:#d02010-#1040e0", "(", "-size", "64x48", "pattern:checkerboard",
        ")", "-compose", "multiply", "-composite", "-depth", "8", "-type", "TrueColor", path};
    // A Targa file with its first row at the top: ImageMagick reads the
    // bottom-up kind it writes by default upside down.
    if (path.endsWith(QLatin1String(".tga"))) {
        for (const char *argument : {"-orient", "TopLeft", "-compress", "RLE"})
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

// The picture's pixels as ImageMagick decodes them, rows top first: 8-bit
// RGB, or 32-bit float RGB as the file stores them (no conversion from
// linear light for display).
QByteArray magickPixels(const QString &path, bool floats)
{
    if (floats) {
        return runTool(QStringLiteral("convert"), {path + QStringLiteral("[0]"), "-set", "colorspace", "sRGB", "-depth", "32", "-define",
            "quantum:format=floating-point", "rgb:-"});
    }
    // A Photoshop file from ImageMagick holds its layer after the merged
    // picture: the first image is the picture.
    return runTool(QStringLiteral("convert"), {path + QStringLiteral("[0]"), "-depth", "8", "rgb:-"});
}

// Compares a decoded bitmap with ImageMagick's decode of the file: 8-bit
// codes exactly, float codes within the precision of a half float.
bool samePixels(const KorBitmap &bitmap, const QString &path, QString *why)
{
    const bool floats = bitmap.format == KorBitmap::Float32RGB || bitmap.format == KorBitmap::Float32RGBA;
    const bool bytes = bitmap.format == KorBitmap::BGR888 || bitmap.format == KorBitmap::BGRA8888;
    if (!floats && !bytes) {
        *why = QStringLiteral("unexpected pixel code %1").arg(bitmap.format);
        return false;
    }
    const QByteArray expected = magickPixels(path, floats);
    const int sample = floats ? 4 : 1;
    if (expected.size() != bitmap.width * bitmap.height * 3 * sample) {
        *why = QStringLiteral("ImageMagick gave %1 bytes").arg(expected.size());
        return false;
    }
    const int step = KorBitmap::bytesPerPixel(bitmap.format);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t *row = bitmap.planes[0].data + std::size_t(y) * std::size_t(bitmap.planes[0].bytesPerRow);
        for (int x = 0; x < bitmap.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int at = ((y * bitmap.width + x) * 3 + c) * sample;
                bool same = false;
                if (floats) {
                    float got = 0, want = 0;
                    std::memcpy(&got, row + x * step + c * 4, 4);
                    std::memcpy(&want, expected.constData() + at, 4);
                    same = std::fabs(got - want) <= 1e-4f;
                } else {
                    // BGR(A) against RGB.
                    same = row[x * step + 2 - c] == std::uint8_t(expected.at(at));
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
// the picture on a second quad.
bool writeProject(const QString &path, const QString &clip, const QString &picture)
{
    Document document;
    document.importVisuals({clip, picture});
    KVVisual *movie = document.mediaModel()->visualByUrl(clip);
    KVVisual *still = document.mediaModel()->visualByUrl(picture);
    if (!movie || !still)
        return false;
    const QPolygonF square({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
    auto *quad = new Quad;
    quad->setVisualId(movie->id());
    quad->setUvs(square);
    quad->setPositions(square);
    quad->setPosition(quad->center(false));
    insertSurface(document, quad, QStringLiteral("Movie"));
    auto *second = new Quad;
    second->setVisualId(still->id());
    second->setUvs(square);
    second->setPositions(QPolygonF({QPointF(0, 0.5), QPointF(0.5, 0.5), QPointF(0.5, 0), QPointF(0, 0)}));
    second->setPosition(second->center(false));
    insertSurface(document, second, QStringLiteral("Picture"));
    document.addOutput();
    return document.saveProject(path);
}


QString refusal(const QString &path)
{
    return QStringLiteral("\"%1\" could not be loaded").arg(path);
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private:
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
        KVVisual *visual = document.mediaModel()->visualByUrl(good);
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
        {
            Document document;
            document.importVisuals({held});
            QVERIFY(document.mediaModel()->visualByUrl(held));
            QVERIFY(document.saveProject(project));
        }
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
};

KORVALITE_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
