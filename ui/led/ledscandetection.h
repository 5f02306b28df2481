#pragma once

// The picture arithmetic of the LED scanner, apart from the dialog so that
// it can be measured and fed arbitrary pictures. OpenCV stays in the source
// file; callers that hold matrices include <opencv2/core.hpp> themselves.

class QImage;

namespace cv {
class Mat;
}

namespace LedScanDetection {

// The brightest place of a difference picture: blue + green + red of the
// pixel (0..765) and its position as fractions of the picture (x = column /
// columns, y = 1 - row / rows). amplitude 0 means nothing brighter than
// black was seen.
struct Peak
{
    int amplitude = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// A deep copy of the picture as rows x columns of four bytes blue, green,
// red, alpha. Pictures of any other format are converted to ARGB32 first, so
// a picture of one byte per pixel never lends its buffer to a four-byte
// matrix. A null picture gives an empty matrix.
cv::Mat matrixOfPicture(const QImage &picture);

// The saturated difference lit - reference (negative differences become 0),
// smoothed twice with a box filter of (columns / 160) x (rows / 120) pixels
// when smooth is set, then searched row by row, left to right, for the first
// pixel of the largest blue + green + red. Throws cv::Exception when the two
// matrices differ in size or type, or when smoothing a picture narrower than
// 160 or lower than 120 pixels (an empty filter).
Peak findBrightestChange(const cv::Mat &lit, const cv::Mat &reference, bool smooth);

// The brightest place of a matrix of four bytes per pixel, as above.
Peak brightestPixel(const cv::Mat &difference);

// The amplitude a found pixel must exceed: value x 765 / maximum of the
// threshold slider, in single precision (70 of 100 gives 535.5).
float threshold(int value, int maximum);

} // namespace LedScanDetection
