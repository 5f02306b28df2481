/*
 * Turns pictures into four-byte matrices and finds the pixel that gained most light between two of
 * them. findBrightestChange subtracts, smooths on request and hands the result to brightestPixel;
 * threshold gives a limit on the same 0..765 scale. No state is kept between calls.
 */
#include "ui/led/ledscandetection.h"

#include <QtGui/QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace LedScanDetection {

cv::Mat matrixOfPicture(const QImage &picture)
{
    if (picture.isNull())
        return cv::Mat();
    // ARGB32 has the four bytes blue, green, red, alpha per pixel in memory;
    // every other format is converted.
    QImage argb = picture;
    if (argb.format() != QImage::Format_ARGB32)
        argb = picture.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull())
        return cv::Mat();
    const cv::Mat view(argb.height(), argb.width(), CV_8UC4, const_cast<uchar *>(argb.constBits()),
        std::size_t(argb.bytesPerLine()));
    // The view only borrows the buffer of argb, which ends with this function, so the pixels have
    // to be copied.
    return view.clone();
}

Peak brightestPixel(const cv::Mat &difference)
{
    CV_Assert(difference.type() == CV_8UC4);
    Peak best;
    const int rows = difference.rows;
    const int columns = difference.cols;
    for (int row = 0; row < rows; ++row) {
        const uchar *pixel = difference.ptr<uchar>(row);
        int bestInRow = best.amplitude;
        int bestColumn = -1;
        for (int column = 0; column < columns; ++column, pixel += 4) {
            const int value = pixel[0] + pixel[1] + pixel[2];
            // The strict comparison keeps the earliest of equal pixels; as each row starts from
            // the best so far, a later row wins only when brighter.
            if (value > bestInRow) {
                bestInRow = value;
                bestColumn = column;
            }
        }
        if (bestColumn >= 0) {
            best.amplitude = bestInRow;
            best.x = float(bestColumn) / float(columns);
            // Row 120 of 480 gives 0.75, and row 0 at the top gives 1.
            best.y = 1.0f - float(row) / float(rows);
        }
    }
    return best;
}

Peak findBrightestChange(const cv::Mat &lit, const cv::Mat &reference, bool smooth)
{
    cv::Mat difference;
    cv::subtract(lit, reference, difference);
    if (smooth) {
        // A picture of 1920 x 1080 gets a filter of 12 x 9.
        const cv::Size kernel(difference.cols / 160, difference.rows / 120);
        const cv::Point centre(-1, -1);
        cv::blur(difference, difference, kernel, centre, cv::BORDER_REFLECT_101);
        cv::blur(difference, difference, kernel, centre, cv::BORDER_REFLECT_101);
    }
    return brightestPixel(difference);
}

float threshold(int value, int maximum)
{
    return maximum != 0 ? float(value) * 765.0f / float(maximum) : 0.0f;
}

} // namespace LedScanDetection
