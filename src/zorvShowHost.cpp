// Display: zorv::createWindow, zorv::showImage and zorv::waitKeyPress
// through OpenCV's window functions (cv::namedWindow, cv::imshow,
// cv::waitKey).  Each showing downloads the image into a host cv::Mat.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#if defined(__linux__)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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

#if defined(__linux__)
// True when a local X server listens for display number `display`.
bool localXServer(const std::string& display) {
    const std::string path = "/tmp/.X11-unix/X" + display;
    for (int abstract = 0; abstract < 2; ++abstract) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_un addr;
        std::memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        // The abstract name starts with a zero byte.
        std::memcpy(addr.sun_path + abstract, path.c_str(), path.size());
        const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + path.size());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        ::close(fd);
        if (ok) return true;
    }
    return false;
}
#endif

// OpenCV's Qt window system ends the whole process when it cannot reach a
// display, so the window functions ask first: a Qt platform chosen by the
// user other than X11 is trusted; for X11, a display on another host is
// trusted and a local one must accept a connection.
bool windowSystemAvailable() {
#if defined(__linux__)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const std::string d(display);
    const std::size_t colon = d.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = d.substr(0, colon);
    if (!host.empty() && host != "unix" && host.compare(0, 1, "/") != 0) return true;
    std::string number = d.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return localXServer(number);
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
