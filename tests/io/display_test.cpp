// Display: the argument checks, the behaviour without a window system, and
// real windows where a window system is reachable (an X display, or Qt's
// offscreen platform when there is none).
#include <opencv2/highgui.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include "ioTest.h"
#include "zorvio.h"

// Qt's font setup, reached through OpenCV's windows, leaves a few
// allocations of fontconfig's unfreed at exit; the leak checker of the
// sanitizer build reads this list.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Sets or removes environment variables for one test and puts them back.
class Environment {
public:
    ~Environment() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---------------------------------------------------------------- checks before any window

TEST(ShowImage, RefusedImagesOpenNothing) {
    ZorvImage empty, two(17, 3, ZORV_8UC2), s16(17, 3, ZORV_16SC1), s32(17, 3, ZORV_32SC3), noType;
    ASSERT_EQ(ZORV_SUCCESS, noType.create(5, 4, 128, 1));
    // No window system either, so that a check out of order would show as
    // another status.
    Environment env;
    env.set("DISPLAY", nullptr);
    env.set("QT_QPA_PLATFORM", nullptr);
    EXPECT_EQ(ZORV_IMAGE_NOT_INITIALIZED, zorv::showImage("refused", empty));
    EXPECT_EQ(ZORV_CHANNEL_NOT_SUPPORTED_ERROR, zorv::showImage("refused", two));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::showImage("refused", s16));
    EXPECT_EQ(ZORV_DEPTH_NOT_SUPPORTED_ERROR, zorv::showImage("refused", s32));
    EXPECT_EQ(ZORV_TYPE_NOT_SUPPORTED_ERROR, zorv::showImage("refused", noType));
}

TEST(ShowImage, MemberShowsNothing) {
    EXPECT_EQ(ZORV_SUCCESS, ZorvImage().show("member", 0));
    EXPECT_EQ(ZORV_SUCCESS, ZorvImage(17, 3, ZORV_8UC3).show("member", 10));
}

// ---------------------------------------------------------------- no window system

// OpenCV's Qt window system would end the process here; the functions
// report instead, and waitKeyPress does not wait for a key that cannot come.
TEST(NoWindowSystem, ReportedNotFatal) {
    // A local display number with no server behind it.
    int number = 97;
    while (iotest::fileExists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    const std::string deadDisplay = ":" + std::to_string(number);
    struct Case {
        const char* display;
        const char* platform;
    };
    for (const Case& c : {Case{nullptr, nullptr}, Case{"", nullptr}, Case{deadDisplay.c_str(), nullptr},
                          Case{nullptr, "xcb"}, Case{"no-colon", nullptr}}) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                     " QT_QPA_PLATFORM=" + (c.platform ? c.platform : "(unset)"));
        Environment env;
        env.set("DISPLAY", c.display);
        env.set("QT_QPA_PLATFORM", c.platform);
        const ZorvImage img(17, 3, ZORV_8UC3);
        EXPECT_EQ(ZORV_UNKNOWN_ERROR, zorv::createWindow("none", true));
        EXPECT_EQ(ZORV_UNKNOWN_ERROR, zorv::showImage("none", img));
        EXPECT_EQ(-1, zorv::waitKeyPress(0));
    }
}

// ---------------------------------------------------------------- windows

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            env_.set("QT_QPA_PLATFORM", "offscreen");
            env_.set("QT_LOGGING_RULES", "default.warning=false");   // the plugin's notes on window sizes
        }
        if (zorv::createWindow("probe", true) != ZORV_SUCCESS)
            GTEST_SKIP() << "no window system that OpenCV can use";
    }
    void TearDown() override {
        try {
            cv::destroyAllWindows();
        } catch (const cv::Exception&) {
        }
    }
    Environment env_;
};

TEST_F(Windows, ResizableAndAutosized) {
    ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("resizable", true));
    ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("autosized", false));
    EXPECT_EQ(cv::WINDOW_NORMAL, cv::getWindowProperty("resizable", cv::WND_PROP_AUTOSIZE));
    EXPECT_EQ(cv::WINDOW_AUTOSIZE, cv::getWindowProperty("autosized", cv::WND_PROP_AUTOSIZE));
}

// Every type with an OpenCV display type is shown, in an existing window or
// a new one; the image may have a pitch of its own.
TEST_F(Windows, ShowsEveryDisplayType) {
    ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("shown", false));
    const int depths[] = {8, 16, 32, 64};
    for (int depth : depths) {
        for (int channels : {1, 3, 4}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(channels) + " channels");
            const int cvDepth = iotest::cvDepth(depth, false);
            const cv::Mat m = iotest::randomMat(97, 61, CV_MAKETYPE(cvDepth, channels), 2, 0, depth == 8 ? 256 : 1);
            const ZorvImage img = iotest::fromMat(m, depth, 8);
            EXPECT_EQ(ZORV_SUCCESS, zorv::showImage("shown", img));
            EXPECT_EQ(ZORV_SUCCESS, zorv::showImage("new " + std::to_string(depth) + "/" + std::to_string(channels), img));
        }
    }
    EXPECT_GE(cv::getWindowProperty("shown", cv::WND_PROP_VISIBLE), 0);
    EXPECT_EQ(-1, zorv::waitKeyPress(1));
}

// The download waits for work queued on the caller's stream (the test
// program runs queued work only at a sync point).
TEST_F(Windows, ShowsAfterQueuedWork) {
    ZorvImage img(97, 61, ZORV_8UC3);
    ZorvStream stream(true);
    ASSERT_EQ(ZORV_SUCCESS, img.set(ZorvScalar(10, 20, 30), stream));
    EXPECT_EQ(ZORV_SUCCESS, zorv::showImage("queued", img));
    EXPECT_EQ(0u, zorv::rt::cpu::pendingWork());
}

}  // namespace
