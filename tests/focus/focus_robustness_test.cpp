// Focus stacking when its working images cannot be made, with null maps
// given to the exported stack step, and with a smoothed map that is not
// finite.  Cases that used to crash run in a child process.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cv/visionTest.h"
#include "support/zorvTest.h"
#include "zorvCore.h"
#include "zorvInternals.h"
#include "zorvcv.h"

namespace {

namespace cvz = zorv::computerVision;

ZorvImage colour(int w, int h, const std::vector<Zorv8u>& px) {
    ZorvImage img(w, h, ZORV_8UC3);
    zorvtest::put(img, px.data());
    return img;
}

// Three inputs: 0 black, 1 textured (the map is 1 everywhere), 2 grey.
struct Stack {
    static constexpr int w = 21, h = 13;
    std::vector<std::vector<Zorv8u>> px;
    std::vector<ZorvImage> images;
    Stack() {
        const std::size_t n = static_cast<std::size_t>(w) * h * 3;
        px = {std::vector<Zorv8u>(n, 0), zorvtest::randomSamples<Zorv8u>(n, 0, 255, 11), std::vector<Zorv8u>(n, 140)};
        for (const auto& p : px) images.push_back(colour(w, h, p));
    }
};

// The stack map and the best-measure map cannot be created (the first two
// allocations): ZORV_MEM_ALLOC_ERR and the output as it was.  The gather
// used to read through null maps.
TEST(FocusStackFailures, WorkingImagesThatCannotBeMadeLeaveTheOutput) {
    VISION_IN_CHILD(60, [] {
        visiontest::quietStdout();
        Stack s;
        const std::vector<Zorv8u> marker(static_cast<std::size_t>(Stack::w) * Stack::h * 3, 7);
        std::string why;
        for (int k = 0; k < 3; ++k) {
            ZorvImage sharp = colour(Stack::w, Stack::h, marker);
            ZorvStream stream(true);
            zorv::rt::injectFault(zorv::rt::Fault::Alloc, k);
            const ZorvStatus st = cvz::focusStack(s.images.data(), 3, sharp, ZorvFilter(), stream);
            zorv::rt::clearFaults();
            if (st != ZORV_MEM_ALLOC_ERR) why += "allocation " + std::to_string(k) + ": " + std::to_string(st) + "\n";
            if (zorvtest::get<Zorv8u>(sharp) != marker) why += "allocation " + std::to_string(k) + " wrote the output\n";
        }
        return why;
    });
}

TEST(FocusStackFailures, OrderStackRefusesNullMaps) {
    VISION_IN_CHILD(60, [] {
        ZorvImage a(8, 4, ZORV_32FC1);
        float* p = a.ptr<float>();
        std::string why;
        const struct {
            const float* bw;
            float* val;
            float* stack;
        } cases[] = {{nullptr, p, p}, {p, nullptr, p}, {p, p, nullptr}};
        for (const auto& c : cases)
            if (zorv_order_stack_32fc1(c.bw, c.val, c.stack, 1, 8, 4, a.pitch(), a.pitch(), nullptr) !=
                ZORV_NULL_POINTER_ERROR)
                why += "a null map was accepted\n";
        return why;
    });
}

// A denoising filter whose centre coefficient is not finite turns the map
// of 1s into +infinity (or NaN): a value that names no input selects input
// 0, like NaN always did (+infinity used to select the last input, and
// -infinity input 0 by the clamp).
TEST(FocusStackFailures, NonFiniteMapValuesSelectInputZero) {
    Stack s;
    const float inf = std::numeric_limits<float>::infinity();
    for (float centre : {inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(centre);
        std::vector<Zorv32f> coeffs = {0.0f, centre, 0.0f};
        ZorvImage sharp;
        ZorvStream stream(true);
        testing::internal::CaptureStdout();
        const ZorvStatus st = cvz::focusStack(s.images.data(), 3, sharp, ZorvFilter(3, 1, coeffs.data()), stream);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(st, ZORV_SUCCESS);
        EXPECT_EQ(zorvtest::get<Zorv8u>(sharp), s.px[0]);
    }
}

}  // namespace

namespace {

// The output may be one of the inputs: each output pixel reads only the same
// pixel of the inputs, so merging into input 0 or 1 equals the merge into a
// separate image.
TEST(FocusStackInPlace, AnInputAsTheOutputEqualsTheSeparateOutput) {
    std::vector<Zorv32f> smooth = {0.25f, 0.5f, 0.25f};
    for (int target : {0, 1}) {
        SCOPED_TRACE(target);
        Stack s;
        ZorvImage separate;
        ZorvStream stream(true);
        testing::internal::CaptureStdout();
        ASSERT_EQ(cvz::focusStack(s.images.data(), 3, separate, ZorvFilter(3, 1, smooth.data()), stream),
                  ZORV_SUCCESS);
        const ZorvStatus st =
            cvz::focusStack(s.images.data(), 3, s.images[target], ZorvFilter(3, 1, smooth.data()), stream);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(st, ZORV_SUCCESS);
        EXPECT_EQ(zorvtest::get<Zorv8u>(s.images[target]), zorvtest::get<Zorv8u>(separate));
    }
}

}  // namespace
