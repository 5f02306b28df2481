// The structured-light decode of a 1920 x 1080 projector seen by a 1920 x 1080
// camera, photographs held in memory, against OpenCV doing the same chain its
// own way: grey conversion, absdiff, threshold, bitwise or, compare, bitwise
// xor and a masked add per code bit, the three diagnostic pictures through a
// colour lookup table, then the same projector-view copy; the chain is timed
// with and without the pictures. Rounds alternate the contenders; the medians
// of the per-round ratios are reported with the load average. The ratio
// against the chain with pictures should stay at or below 1.5.
#include "bench/benchstats.h"
#include "capture/structuredlight.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QVector>
#include <QtGui/QGuiApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Rounds = 7;

using Clock = std::chrono::steady_clock;

using benchstats::loadAverage;
using benchstats::median;

class MemoryDecoder : public StructuredLight
{
public:
    QImage loadImage(int index) const override { return photos.value(index); }
    QVector<QImage> photos;
};

cv::Mat wrap(const QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

// 256 colours of the hue circle as a four-channel lookup table.
const cv::Mat &colourTable()
{
    static const cv::Mat table = [] {
        cv::Mat hsv(1, 256, CV_8UC3), bgr, bgra;
        for (int i = 0; i < 256; ++i)
            hsv.at<cv::Vec3b>(0, i) = cv::Vec3b(uchar((255 - i) * 140 / 255), 255, 255);
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        return bgra;
    }();
    return table;
}

// The same decode through OpenCV's whole-array calls.
QImage plainDecode(const QVector<QImage> &photos, bool pictures)
{
    int nW, nH, oW, oH;
    StructuredLight::codeLayout(Width, Height, &nW, &nH, &oW, &oH);
    const QImage &lit = photos[0];
    cv::Mat mask = cv::Mat::zeros(lit.height(), lit.width(), CV_8U);
    cv::Mat codes[2] = {cv::Mat::zeros(lit.height(), lit.width(), CV_16S),
                        cv::Mat::zeros(lit.height(), lit.width(), CV_16S)};
    const int bits[2] = {nW, nH};
    const int first[2] = {2, 2 + 2 * nW};
    for (int axis = 0; axis < 2; ++axis) {
        cv::Mat previous;
        for (int k = 0; k < bits[axis]; ++k) {
            cv::Mat p, n, diff, over, g, d;
            cv::cvtColor(wrap(photos[first[axis] + 2 * k]), p, cv::COLOR_BGRA2GRAY);
            cv::cvtColor(wrap(photos[first[axis] + 2 * k + 1]), n, cv::COLOR_BGRA2GRAY);
            cv::absdiff(p, n, diff);
            cv::threshold(diff, over, 31, 255, cv::THRESH_BINARY);
            cv::bitwise_or(mask, over, mask);
            cv::compare(p, n, g, cv::CMP_GE);
            if (k == 0)
                d = g;
            else
                cv::bitwise_xor(previous, g, d);
            previous = d;
            cv::add(codes[axis], cv::Scalar(1 << (bits[axis] - 1 - k)), codes[axis], d);
        }
    }
    cv::subtract(codes[0], cv::Scalar(oW), codes[0]);
    cv::subtract(codes[1], cv::Scalar(oH), codes[1]);
    cv::Mat inside, inColumns, inRows;
    cv::inRange(codes[0], cv::Scalar(0), cv::Scalar(Width - 1), inColumns);
    cv::inRange(codes[1], cv::Scalar(0), cv::Scalar(Height - 1), inRows);
    cv::bitwise_and(inColumns, inRows, inside);
    cv::bitwise_and(mask, inside, mask);

    // The three diagnostic pictures: the mask in grey, the column and row
    // codes scaled to bytes through a colour map, black outside the mask.
    cv::Mat maskPicture;
    cv::Mat codePictures[2];
    if (pictures)
        cv::cvtColor(mask, maskPicture, cv::COLOR_GRAY2BGRA);
    for (int axis = 0; pictures && axis < 2; ++axis) {
        double lowest = 0.0, highest = 0.0;
        cv::minMaxLoc(codes[axis], &lowest, &highest);
        cv::Mat scaled, spread;
        codes[axis].convertTo(scaled, CV_8U, highest > 0 ? 255.0 / highest : 0.0);
        cv::cvtColor(scaled, spread, cv::COLOR_GRAY2BGRA);
        cv::LUT(spread, colourTable(), codePictures[axis]);
        codePictures[axis].setTo(cv::Scalar(0, 0, 0, 255), mask == 0);
    }

    QImage result(Width, Height, QImage::Format_ARGB32);
    result.fill(0xFF000000u);
    for (int y = 0; y < lit.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(lit.constScanLine(y));
        const uchar *m = mask.ptr<uchar>(y);
        const short *c = codes[0].ptr<short>(y);
        const short *r = codes[1].ptr<short>(y);
        for (int x = 0; x < lit.width(); ++x) {
            if (m[x])
                reinterpret_cast<QRgb *>(result.scanLine(r[x]))[c[x]] = line[x] | 0xFF000000u;
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QSettings().setValue(QStringLiteral("capture_lineshift"), false);
    // A camera that sees the projector pixel for pixel.
    MemoryDecoder decoder;
    decoder.width = Width;
    decoder.height = Height;
    const int count = StructuredLight::patternCount(Width, Height);
    for (int i = 0; i < count; ++i) {
        decoder.photos << StructuredLight::pattern(i, Width, Height).convertToFormat(QImage::Format_RGB32);
    }

    const QImage a = decoder.decode();
    const QImage b = plainDecode(decoder.photos, true);
    std::printf("load average %.2f\n", loadAverage());
    std::printf("both decodes agree: %s\n", a == b ? "yes" : "NO");

    // Three contenders, in turn: the decode, the OpenCV chain with the
    // pictures and without them.
    std::vector<double> times[3], ratios[2];
    double sink = 0;
    for (int round = 0; round < Rounds; ++round) {
        double seconds[3];
        for (int turn = 0; turn < 3; ++turn) {
            const int who = (turn + round) % 3;
            const Clock::time_point start = Clock::now();
            sink += who == 0 ? decoder.decode().pixel(5, 5) : plainDecode(decoder.photos, who == 1).pixel(5, 5);
            seconds[who] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        for (int who = 0; who < 3; ++who)
            times[who].push_back(seconds[who] * 1e3);
        ratios[0].push_back(seconds[0] / seconds[1]);
        ratios[1].push_back(seconds[0] / seconds[2]);
    }
    std::printf("decode %7.2f ms; OpenCV chain with pictures %7.2f ms, ratio %5.2f; without %7.2f ms, ratio %5.2f"
                " (medians of %d rounds)\n",
                median(times[0]), median(times[1]), median(ratios[0]), median(times[2]), median(ratios[1]), Rounds);
    std::printf("load average %.2f (%g)\n", loadAverage(), sink != 0 ? 1.0 : 0.0);
    return 0;
}
