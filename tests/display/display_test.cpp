// Display: the argument checks, the behaviour without a window system, the
// environments in which a window cannot be made (each tried in a child
// process, since OpenCV's window system would end the process where the
// library did not ask first), and real windows on a virtual X server.
#include <opencv2/highgui.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "display/virtualDisplay.h"
#include "io/ioTest.h"
#include "zorvio.h"

// Qt's font setup and, on an X display, its D-Bus connection, reached
// through OpenCV's windows, leave a few allocations of fontconfig's and
// libdbus's unfreed at exit; the leak checker of the sanitizer build reads
// this list.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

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

// ---------------------------------------------------------------- refused environments

// A loopback display number on which nothing listens for X connections.
std::string deadTcpDisplay() {
    for (int number = 90; number < 190; ++number) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        if (!answers) return "127.0.0.1:" + std::to_string(number);
    }
    return "127.0.0.1:189";
}

// In a child process: every window function reports that no window can be
// made, and the child exits normally (0 when each result is the expected
// one).  The results are printed for the failure message.
void windowsRefusedInChild() {
    const ZorvImage img(17, 3, ZORV_8UC3);
    const ZorvStatus created = zorv::createWindow("refused", true);
    const ZorvStatus shown = zorv::showImage("refused", img);
    const auto t0 = std::chrono::steady_clock::now();
    const int key = zorv::waitKeyPress(0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "createWindow %d, showImage %d, waitKeyPress %d after %.0f ms\n", created, shown, key, ms);
    std::exit(created == ZORV_UNKNOWN_ERROR && shown == ZORV_UNKNOWN_ERROR && key == -1 && ms < 1000 ? 0 : 1);
}

struct RefusedCase {
    const char* what;
    const char* display;    // nullptr: unset
    const char* platform;   // QT_QPA_PLATFORM, nullptr: unset
    const char* authority;  // XAUTHORITY, nullptr: unset
};

class WindowSystemRefused : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void expectRefused(const RefusedCase& c) {
        SCOPED_TRACE(std::string(c.what) + ": DISPLAY=" + (c.display ? c.display : "(unset)") +
                     " QT_QPA_PLATFORM=" + (c.platform ? c.platform : "(unset)") +
                     " XAUTHORITY=" + (c.authority ? c.authority : "(unset)"));
        Environment env;
        env.set("DISPLAY", c.display);
        env.set("QT_QPA_PLATFORM", c.platform);
        env.set("XAUTHORITY", c.authority);
        EXPECT_EXIT(windowsRefusedInChild(), ::testing::ExitedWithCode(0), "");
    }
};

// Environments that need no X server to be refused: no display, a display
// on a host that does not answer, and Qt platforms that could end the
// process when they fail to start.
TEST_F(WindowSystemRefused, WithoutAServer) {
    const std::string deadHost = deadTcpDisplay();
    const RefusedCase cases[] = {
        {"no display", nullptr, nullptr, nullptr},
        {"host that does not answer", deadHost.c_str(), nullptr, nullptr},
        {"host that does not answer, xcb named", deadHost.c_str(), "XCB", nullptr},
        {"framebuffer platform", nullptr, "linuxfb", nullptr},
        {"EGL platform", nullptr, "eglfs:/dev/fb9", nullptr},
        {"Wayland before xcb", deadHost.c_str(), "wayland;xcb", nullptr},
    };
    for (const RefusedCase& c : cases) expectRefused(c);
}

// A running server that refuses the connection: the wrong cookie, no
// authority file, and a screen the server does not have.
TEST_F(WindowSystemRefused, ByTheServer) {
    const displaytest::VirtualDisplay& x = displaytest::VirtualDisplay::instance();
    if (!x.started()) GTEST_SKIP() << "no X server for the display tests: " << x.why();
    const std::string missing = x.authority() + ".missing", screen7 = x.display() + ".7";
    const RefusedCase cases[] = {
        {"wrong cookie", x.display().c_str(), nullptr, x.wrongAuthority().c_str()},
        {"no authority file", x.display().c_str(), nullptr, missing.c_str()},
        {"missing screen", screen7.c_str(), nullptr, x.authority().c_str()},
    };
    for (const RefusedCase& c : cases) expectRefused(c);
}

// Qt platforms that need no display are used (each in a child process: a
// process has one platform).
TEST_F(WindowSystemRefused, PlatformsWithoutADisplayWork) {
    for (const char* platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        Environment env;
        env.set("DISPLAY", nullptr);
        env.set("QT_QPA_PLATFORM", platform);
        env.set("QT_LOGGING_RULES", "default.warning=false");   // the plugins' notes on window sizes
        EXPECT_EXIT(
            {
                const ZorvImage img(17, 3, ZORV_8UC3);
                const ZorvStatus created = zorv::createWindow("offscreen", false);
                const ZorvStatus shown = zorv::showImage("offscreen", img);
                std::fprintf(stderr, "createWindow %d, showImage %d\n", created, shown);
                std::exit(created == ZORV_SUCCESS && shown == ZORV_SUCCESS ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// ---------------------------------------------------------------- windows on a virtual X server

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        const displaytest::VirtualDisplay& x = displaytest::VirtualDisplay::instance();
        if (!x.started()) GTEST_SKIP() << "no X server for the display tests: " << x.why();
        // The whole program stays on this server: Qt keeps its connection.
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::setenv("XAUTHORITY", x.authority().c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("probe", true));
    }
    void TearDown() override {
        try {
            cv::destroyAllWindows();
        } catch (const cv::Exception&) {
        }
    }
};

TEST_F(Windows, ResizableAndAutosized) {
    ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("resizable", true));
    ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("autosized", false));
    EXPECT_EQ(cv::WINDOW_NORMAL, cv::getWindowProperty("resizable", cv::WND_PROP_AUTOSIZE));
    EXPECT_EQ(cv::WINDOW_AUTOSIZE, cv::getWindowProperty("autosized", cv::WND_PROP_AUTOSIZE));
}

// The pixels reach the screen: a uniform 8-bit colour image (BGR) and a
// 16-bit gray one (shown divided by 256) each cover at least their own
// area of the screen in their exact colour, in autosized windows.
TEST_F(Windows, ShowsEightAndSixteenBitImages) {
    struct Case {
        const char* window;
        ZorvType type;
        ZorvScalar value;
        int r, g, b;
    };
    const Case cases[] = {
        {"eight", ZORV_8UC3, ZorvScalar(0x30, 0x60, 0x90), 0x90, 0x60, 0x30},
        {"sixteen", ZORV_16UC1, ZorvScalar(0x5A00, 0, 0), 0x5A, 0x5A, 0x5A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ZorvImage img(97, 61, c.type);
        ASSERT_EQ(ZORV_SUCCESS, img.set(c.value, ZorvStream(false)));
        ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow(c.window, false));
        EXPECT_EQ(ZORV_SUCCESS, zorv::showImage(c.window, img));
        // The window is mapped and painted while events are processed.
        long pixels = 0;
        for (int i = 0; i < 50 && pixels < 97 * 61; ++i) {
            zorv::waitKeyPress(20);
            pixels = displaytest::countScreenPixels(c.r, c.g, c.b);
        }
        EXPECT_GE(pixels, 97 * 61);
    }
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

// Each key sent to a window comes back from the next wait; with none, -1
// once the delay has passed.
TEST_F(Windows, WaitKeyPressReturnsTheKeySent) {
    const ZorvImage img(97, 61, ZORV_8UC1);
    ASSERT_EQ(ZORV_SUCCESS, zorv::createWindow("keys", false));
    ASSERT_EQ(ZORV_SUCCESS, zorv::showImage("keys", img));
    EXPECT_EQ(-1, zorv::waitKeyPress(200));   // mapped meanwhile
    ASSERT_TRUE(displaytest::sendKey("keys", "q")) << "xdotool could not send the key";
    EXPECT_EQ('q', zorv::waitKeyPress(5000));
    ASSERT_TRUE(displaytest::sendKey("keys", "7"));
    EXPECT_EQ('7', zorv::waitKeyPress(5000));
    ASSERT_TRUE(displaytest::sendKey("keys", "Escape"));
    EXPECT_EQ(27, zorv::waitKeyPress(5000));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, zorv::waitKeyPress(300));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 5000);
}

// Once windows exist the window system is running: a later change of the
// environment does not stop the functions.
TEST_F(Windows, KeepWorkingWhenTheEnvironmentChanges) {
    Environment env;
    env.set("DISPLAY", nullptr);
    const ZorvImage img(17, 3, ZORV_8UC3);
    EXPECT_EQ(ZORV_SUCCESS, zorv::createWindow("later", true));
    EXPECT_EQ(ZORV_SUCCESS, zorv::showImage("later", img));
    EXPECT_EQ(-1, zorv::waitKeyPress(1));
}

}  // namespace
