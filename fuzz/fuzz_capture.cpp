// Photographs of any size and pixel format, or of any file bytes, through the
// structured-light decoder: the folder decode (photograph 0 and the code
// photographs) and the batch decode over the same list. An input starting
// with 'D' is instead a file on a still camera's card (the test camera),
// downloaded and decoded.
#include "capture/canoncaptureprivate.h"
#include "capture/scanplane.h"
#include "capture/structuredlight.h"
#include "platform/camerasdk/testcamera.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// The log's own levels reach a chained handler outside the message types' range;
// a handler that never reads its type takes them safely.
void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

class MemoryDecoder : public StructuredLight
{
public:
    QImage loadImage(int index) const override { return photos.value(index); }
    QVector<QImage> photos;
};

const QImage::Format Formats[] = {
    QImage::Format_RGB32,     QImage::Format_ARGB32,      QImage::Format_ARGB32_Premultiplied,
    QImage::Format_Indexed8,  QImage::Format_Grayscale8,  QImage::Format_RGB888,
    QImage::Format_Mono,      QImage::Format_RGB16,       QImage::Format_RGBA8888,
    QImage::Format_Grayscale16,
};

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool atEnd() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

// One photograph: a header byte picks a pixel format (or file bytes), then
// its size, then pixels taken from the input, cycled.
QImage photograph(Reader &in)
{
    const uint8_t kind = in.byte();
    if (kind >= 0xF0) {
        const size_t length = std::min<size_t>(in.byte() * 4u, in.size - std::min(in.at, in.size));
        // Any file bytes: whatever format Qt finds in them.
        const QImage image = QImage::fromData(in.data + in.at, int(length));
        in.at += length;
        return image;
    }
    const int width = in.byte() % 40;
    const int height = in.byte() % 40;
    if (width == 0 || height == 0)
        return QImage();
    QImage image(width, height, Formats[kind % (sizeof Formats / sizeof Formats[0])]);
    if (image.format() == QImage::Format_Indexed8) {
        QVector<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgb(i, 255 - i, i / 2);
        image.setColorTable(table);
    } else if (image.format() == QImage::Format_Mono) {
        image.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    }
    const int bytes = image.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < bytes; ++x)
            line[x] = in.size ? in.data[(in.at + size_t(y * bytes + x)) % in.size] : 0;
    }
    // The next photograph starts a little further on.
    in.at += 3;
    return image;
}

// A test camera with its session open and the folder the file lies in.
struct Card {
    Card()
    {
        camera = driver.addCamera();
        camera->addFolder("/DCIM/100TEST");
        EdsInitializeSDK();
        EdsCameraListRef list = nullptr;
        EdsGetCameraList(&list);
        EdsGetChildAtIndex(list, 0, &ref);
        EdsRelease(list);
        EdsOpenSession(ref);
        EdsBaseRef volume = nullptr;
        EdsBaseRef dcim = nullptr;
        EdsGetChildAtIndex(ref, 0, &volume);
        EdsGetChildAtIndex(volume, 0, &dcim);
        EdsGetChildAtIndex(dcim, 0, &folder);
        EdsRelease(dcim);
        EdsRelease(volume);
    }
    TestCameraDriver driver;
    std::shared_ptr<TestCamera> camera;
    EdsCameraRef ref = nullptr;
    EdsBaseRef folder = nullptr;
};

void download(const uint8_t *data, size_t size)
{
    static Card *card = new Card;
    {
        std::lock_guard<std::mutex> lock(card->camera->mutex);
        card->camera->files.clear();
        card->camera->addFile("/DCIM/100TEST", "IMG_0001.JPG", std::vector<unsigned char>(data, data + size));
    }
    EdsBaseRef item = nullptr;
    if (EdsGetChildAtIndex(card->folder, 0, &item) != EDS_ERR_OK)
        std::abort();
    CanonCapturePrivate camera(nullptr);
    const QImage image = camera.downloadImage(item, size % 2 == 1);
    EdsRelease(item);
    if (size == 0 && !image.isNull())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        // Projector 5 x 3 and a few photographs of a matching 8 x 6 size.
        const unsigned char seed[] = {5, 3, 0, 8, 6, 1, 8, 6, 4, 8, 6, 3, 8, 6, 0, 9, 6, 0xF0, 2, 'x'};
        FILE *f = std::fopen((std::string(seeds) + "/small").c_str(), "wb");
        if (f) {
            std::fwrite(seed, 1, sizeof seed, f);
            std::fclose(f);
        }
        // A small picture file on the camera's card.
        const char file[] = "DP6\n2 2\n255\n\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff";
        f = std::fopen((std::string(seeds) + "/download").c_str(), "wb");
        if (f) {
            std::fwrite(file, 1, sizeof file - 1, f);
            std::fclose(f);
        }
        std::exit(0);
    }
    // The minimal platform: the offscreen one leaves its screen objects
    // to the leak check at exit.
    qputenv("QT_QPA_PLATFORM", "minimal");
    static QGuiApplication app(*argc, *argv);
    // The download's log lines and warnings are expected on bad files.
    qInstallMessageHandler(&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 'D') {
        download(data + 1, size - 1);
        return 0;
    }
    Reader in{data, size};
    const int width = 1 + in.byte() % 48;
    const int height = 1 + in.byte() % 48;
    MemoryDecoder decoder;
    decoder.width = width;
    decoder.height = height;
    const int wanted = StructuredLight::patternCount(width, height);
    while (!in.atEnd() && decoder.photos.size() < wanted)
        decoder.photos << photograph(in);
    const QImage view = decoder.decode();
    if (view.size() != QSize(width, height))
        std::abort();

    int nW, nH, oW, oH;
    StructuredLight::codeLayout(width, height, &nW, &nH, &oW, &oH);
    QList<QImage> list;
    for (const QImage &photo : decoder.photos)
        list << photo;
    CodePlane columns, rows;
    FlagPlane mask;
    const QList<QImage> pictures =
        StructuredLight::decodeList(width, height, list, nW, nH, oW, oH, uint8_t(size), columns, rows, mask);
    // Every valid camera pixel lies inside the projector.
    for (int i = 0; i < mask.count(); ++i) {
        if (mask.values[i] && (columns.values[i] < 0 || columns.values[i] >= width || rows.values[i] < 0
                               || rows.values[i] >= height))
            std::abort();
    }
    return pictures.size() == 4 ? 0 : 1;
}
