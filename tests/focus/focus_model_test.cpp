// Focus stacking against a model of the focus measure computed in double
// precision by OpenCV's filtering (correlation, edges replicated).
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvcv.h"

namespace {

cv::Mat logKernel(int n, double c) {
    cv::Mat k(n, n, CV_64F);
    const int mid = n / 2;
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
            const double x = s - mid, y = r - mid, r2 = x * x + y * y;
            k.at<double>(r, s) = -1.0 / (M_PI * std::pow(c, 4)) * (1.0 - r2 / (2 * c * c)) * std::exp(-r2 / (2 * c * c));
        }
    return k;
}

cv::Mat gaussKernel(int n, double c) {
    cv::Mat k(n, n, CV_64F);
    const int mid = n / 2;
    for (int r = 0; r < n; ++r)
        for (int s = 0; s < n; ++s) {
            const double x = s - mid, y = r - mid;
            k.at<double>(r, s) = std::exp(-(x * x + y * y) / (2 * c * c));
        }
    return k;
}

// |Gauss2 * (Laplace * channel sum)|.
cv::Mat measure(const cv::Mat& img) {
    cv::Mat f, sum, lap, out;
    img.convertTo(f, CV_64FC3);
    cv::transform(f, sum, cv::Matx13d(1, 1, 1));
    cv::filter2D(sum, lap, CV_64F, logKernel(11, 1.0), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(lap, out, CV_64F, gaussKernel(19, 5.5), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return cv::abs(out);
}

// A realistic stack: one noise texture, sharp in column band k of input k
// and blurred (Gaussian, sigma 2.5) elsewhere.  Every pixel whose best
// measure leads the runner-up by more than 0.1 % (far above the float
// rounding of the library's filters) must come from the model's choice.
TEST(FocusStackModel, FollowsTheLargestFocusMeasure) {
    const int w = 97, h = 61, n = 3, band = 33;
    cv::Mat noise(h, w, CV_8UC3);
    cv::randu(noise, 0, 256);
    cv::Mat blurred;
    cv::GaussianBlur(noise, blurred, cv::Size(0, 0), 2.5, 2.5, cv::BORDER_REPLICATE);
    std::vector<cv::Mat> inputs;
    std::vector<ZorvImage> stack;
    for (int k = 0; k < n; ++k) {
        cv::Mat m = blurred.clone();
        const int x0 = k * band, x1 = std::min(w, x0 + band);
        noise.colRange(x0, x1).copyTo(m.colRange(x0, x1));
        inputs.push_back(m);
        stack.emplace_back(w, h, ZORV_8UC3);
        zorvtest::put(stack.back(), cv::Mat(m).data);
    }
    std::vector<cv::Mat> measures;
    for (const cv::Mat& m : inputs) measures.push_back(measure(m));

    ZorvImage sharp;
    ZorvStream stream(true);
    testing::internal::CaptureStdout();
    const ZorvStatus st = zorv::computerVision::focusStack(stack.data(), n, sharp, ZorvFilter(), stream);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(st, ZORV_SUCCESS);
    const std::vector<Zorv8u> out = zorvtest::get<Zorv8u>(sharp);

    int compared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int best = 0;
            for (int k = 1; k < n; ++k)
                if (measures[k].at<double>(y, x) > measures[best].at<double>(y, x)) best = k;
            double second = -1.0;
            for (int k = 0; k < n; ++k)
                if (k != best) second = std::max(second, measures[k].at<double>(y, x));
            const double top = measures[best].at<double>(y, x);
            if (top - second <= 1e-3 * top) continue;
            ++compared;
            const cv::Vec3b want = inputs[best].at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[(static_cast<std::size_t>(y) * w + x) * 3 + c], want[c]) << x << "," << y;
        }
    // Near the band edges two inputs can be close; most pixels are clear.
    EXPECT_GE(compared, w * h * 85 / 100);
}

}  // namespace
