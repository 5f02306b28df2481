// The LED scanner's detection of one fixture pixel on a 1920 x 1080 camera
// picture (difference with the reference, two box filters, the search for
// the brightest blue + green + red), against OpenCV doing the same work its
// own way: subtract, two blurs and cv::minMaxLoc over the difference's
// bytes. Rounds alternate the two; the median of the per-round ratios is
// reported with the load average. The ratio should stay at or below 1.5.
#include "bench/benchstats.h"
#include "ui/led/ledscandetection.h"

#include <QtCore/QFile>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Rounds = 15;
constexpr int PerBatch = 5;

using Clock = std::chrono::steady_clock;

using benchstats::loadAverage;
using benchstats::median;

// OpenCV's own: the same difference and smoothing, then its minimum and
// maximum search over every byte.
double plainDetection(const cv::Mat &lit, const cv::Mat &reference)
{
    cv::Mat difference;
    cv::subtract(lit, reference, difference);
    const cv::Size kernel(difference.cols / 160, difference.rows / 120);
    cv::blur(difference, difference, kernel, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::blur(difference, difference, kernel, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    double lowest = 0.0;
    double highest = 0.0;
    cv::Point where;
    cv::minMaxLoc(difference.reshape(1), &lowest, &highest, nullptr, &where);
    return highest + where.x;
}

} // namespace

int main()
{
    // A dim, grainy room; the lit picture adds one bright pixel's glow.
    cv::Mat reference(Height, Width, CV_8UC4);
    cv::randu(reference, cv::Scalar::all(0), cv::Scalar::all(40));
    cv::Mat lit = reference.clone();
    cv::circle(lit, cv::Point(1234, 567), 8, cv::Scalar(220, 230, 240, 255), cv::FILLED);

    // Warm-up, and both must see the same glow.
    const LedScanDetection::Peak peak = LedScanDetection::findBrightestChange(lit, reference, true);
    double sink = plainDetection(lit, reference);
    std::printf("load average %.2f\n", loadAverage());
    std::printf("found amplitude %d at %.4f,%.4f\n", peak.amplitude, peak.x, peak.y);

    std::vector<double> ratios;
    std::vector<double> ours;
    std::vector<double> plain;
    for (int round = 0; round < Rounds; ++round) {
        double detection = 0.0;
        double opencv = 0.0;
        for (int half = 0; half < 2; ++half) {
            const bool detectNow = (half == 0) == (round % 2 == 0);
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < PerBatch; ++i) {
                if (detectNow)
                    sink += LedScanDetection::findBrightestChange(lit, reference, true).amplitude;
                else
                    sink += plainDetection(lit, reference);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (detectNow ? detection : opencv) = seconds;
        }
        ratios.push_back(detection / opencv);
        ours.push_back(detection / PerBatch * 1e3);
        plain.push_back(opencv / PerBatch * 1e3);
    }
    std::printf("detection %7.2f ms, OpenCV subtract + blurs + minMaxLoc %7.2f ms, ratio %5.2f (median of %d rounds)\n",
        median(ours), median(plain), median(ratios), Rounds);
    std::printf("load average %.2f (%g)\n", loadAverage(), sink > 0 ? 1.0 : 0.0);
    return 0;
}
