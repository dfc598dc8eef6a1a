// Display: zorv::createWindow, zorv::showImage and zorv::waitKeyPress
// through OpenCV's window functions (cv::namedWindow, cv::imshow,
// cv::waitKey).  Each showing downloads the image into a host cv::Mat.
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#if defined(ZORV_HAVE_XCB)
#include <xcb/xcb.h>
#endif

#include "zorvCore.h"
#include "zorvio.h"

namespace {

// The OpenCV matrix type an image is shown as: the image's own depth and
// channels for the depths OpenCV's window functions show (unsigned 8- and
// 16-bit, float, double) and 1, 3 or 4 channels; -1 for every other type.
int get_cv_type(ZorvType type) {
    switch (type) {
        case ZORV_8UC1: return CV_8UC1;
        case ZORV_8UC3: return CV_8UC3;
        case ZORV_8UC4: return CV_8UC4;
        case ZORV_16UC1: return CV_16UC1;
        case ZORV_16UC3: return CV_16UC3;
        case ZORV_16UC4: return CV_16UC4;
        case ZORV_32FC1: return CV_32FC1;
        case ZORV_32FC3: return CV_32FC3;
        case ZORV_32FC4: return CV_32FC4;
        case ZORV_64FC1: return CV_64FC1;
        case ZORV_64FC3: return CV_64FC3;
        case ZORV_64FC4: return CV_64FC4;
        default: return -1;
    }
}

// Why an image cannot be shown, in the order of the checks.
ZorvStatus showable(const ZorvImage& image) {
    if (!image.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (get_cv_type(image.type()) >= 0) return ZORV_SUCCESS;
    if (image.type() == ZORV_NO_TYPE) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (image.channels() == 2) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    return ZORV_DEPTH_NOT_SUPPORTED_ERROR;   // signed samples
}

#if defined(ZORV_HAVE_XCB)
// True when the X display Qt's xcb platform would use accepts a connection:
// libxcb reads the display name from DISPLAY and the authority from
// XAUTHORITY (else ~/.Xauthority), as the platform's own connection does, and
// the screen the name asks for must exist.
bool xDisplayAccepts() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    bool ok = xcb_connection_has_error(c) == 0;
    if (ok) ok = screen >= 0 && screen < xcb_setup_roots_length(xcb_get_setup(c));
    xcb_disconnect(c);
    return ok;
}
#endif

#if defined(__linux__)
// The Qt platform OpenCV's windows would start: the first entry of
// QT_QPA_PLATFORM (a list separated by ';', each name optionally followed by
// ':' and arguments), in lower case as Qt compares it; "xcb" when unset.
std::string qtPlatform() {
    const char* env = std::getenv("QT_QPA_PLATFORM");
    std::string name = env ? env : "";
    name = name.substr(0, name.find_first_of(";:"));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name.empty() ? "xcb" : name;
}
#endif

// OpenCV's Qt window system ends the whole process when its platform cannot
// start, so before the first window the platform is tried here: xcb by a
// real connection to the display, offscreen and minimal need nothing; any
// other platform (eglfs, linuxfb, vnc, wayland, ...) could end the process
// and is refused.  Once a window has been made the window system is running
// and is not asked again (OpenCV's window system is one per process).
std::atomic<bool> windowSystemStarted{false};

bool windowSystemAvailable() {
    if (windowSystemStarted.load()) return true;
#if defined(__linux__)
    const std::string platform = qtPlatform();
    if (platform == "offscreen" || platform == "minimal") return true;
#if defined(ZORV_HAVE_XCB)
    return platform == "xcb" && xDisplayAccepts();
#else
    return false;
#endif
#else
    return true;
#endif
}

}  // namespace

namespace zorv {

ZorvStatus createWindow(const std::string& name, bool flag) {
    if (!windowSystemAvailable()) return ZORV_UNKNOWN_ERROR;
    try {
        cv::namedWindow(name, flag ? cv::WINDOW_NORMAL : cv::WINDOW_AUTOSIZE);
        windowSystemStarted.store(true);
    } catch (const cv::Exception&) {
        return ZORV_UNKNOWN_ERROR;
    }
    return ZORV_SUCCESS;
}

ZorvStatus showImage(const std::string& name, const ZorvImage& image) {
    const ZorvStatus st = showable(image);
    if (st != ZORV_SUCCESS) return st;
    if (!windowSystemAvailable()) return ZORV_UNKNOWN_ERROR;
    try {
        cv::Mat host(image.height(), image.width(), get_cv_type(image.type()));
        // A failed download would show unwritten memory.
        const ZorvStatus dl = image.download(host.data, static_cast<int>(host.step[0]));
        if (dl != ZORV_SUCCESS) return dl;
        cv::imshow(name, host);
        windowSystemStarted.store(true);
    } catch (const cv::Exception&) {
        return ZORV_UNKNOWN_ERROR;
    }
    return ZORV_SUCCESS;
}

int waitKeyPress(int delay) {
    if (!windowSystemAvailable()) return -1;
    try {
        return cv::waitKey(delay);
    } catch (const cv::Exception&) {
        return -1;
    }
}

}  // namespace zorv
