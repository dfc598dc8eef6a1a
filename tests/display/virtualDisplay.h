// A virtual X display for the display tests: an Xvfb server with its own
// authority file, started once per test program on first use and stopped
// with it, plus what the tests do on it: send a key to a window (xdotool)
// and read the screen back (libxcb).
//
// A child process of a death test reuses its parent's server: the parent
// leaves the display's name and authority files in ZORV_TEST_XVFB, which the
// child inherits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace displaytest {

// An X authority file with one MIT-MAGIC-COOKIE-1 entry that matches every
// display (family "wild", no address, no display number).
inline bool writeAuthority(const std::string& path, const std::vector<std::uint8_t>& cookie) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto field = [&](const std::string& bytes) {
        out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xFF));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFF));   // FamilyWild
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(cookie.begin(), cookie.end()));
    return static_cast<bool>(out);
}

class VirtualDisplay {
public:
    // The process's server; started() is false (and why() says why) when no
    // server could be started.
    static VirtualDisplay& instance() {
        static VirtualDisplay d;
        return d;
    }

    bool started() const { return !display_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }       // ":N"
    const std::string& authority() const { return auth_; }        // the server's cookie
    const std::string& wrongAuthority() const { return wrong_; }  // another cookie

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            std::filesystem::remove_all(dir_);
        }
    }

private:
    VirtualDisplay() {
        if (const char* inherited = std::getenv("ZORV_TEST_XVFB")) {
            const std::string s(inherited);
            const std::size_t a = s.find('|'), b = s.rfind('|');
            if (a != std::string::npos && b != a) {
                display_ = s.substr(0, a);
                auth_ = s.substr(a + 1, b - a - 1);
                wrong_ = s.substr(b + 1);
                return;
            }
        }
        start();
    }

    void start() {
        dir_ = std::filesystem::temp_directory_path().string() + "/zorv_xvfb_" + std::to_string(::getpid());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        std::random_device rd;
        std::vector<std::uint8_t> cookie(16), other(16);
        for (auto& b : cookie) b = static_cast<std::uint8_t>(rd());
        for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<std::uint8_t>(cookie[i] ^ 0x5A);
        const std::string auth = dir_ + "/auth", wrong = dir_ + "/wrong";
        if (!writeAuthority(auth, cookie) || !writeAuthority(wrong, other)) {
            why_ = "cannot write an X authority file in " + dir_;
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        // Everything the child needs is prepared here: between fork and exec
        // it only makes system calls.  The screen is wide enough for the
        // toolbar of OpenCV's windows, beside which small images are shown.
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-auth", auth.c_str(), "-nolisten", "tcp",
                              "-screen", "0", "1920x1200x24", nullptr};
        const pid_t pid = ::fork();
        if (pid < 0) {
            why_ = "cannot fork";
            return;
        }
        if (pid == 0) {
            // The server goes with the test program, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        pid_ = pid;
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            why_ = "Xvfb could not be started (is the xvfb package installed? tools/setup installs it)";
            return;
        }
        display_ = ":" + number;
        auth_ = auth;
        wrong_ = wrong;
        ::setenv("ZORV_TEST_XVFB", (display_ + "|" + auth_ + "|" + wrong_).c_str(), 1);
    }

    pid_t pid_ = -1;
    std::string dir_, display_, auth_, wrong_, why_;
};

// Runs a program found on PATH with the process's environment, its
// diagnostics silenced, and waits for it; its exit status, or -1 when it
// could not be run.
inline int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Sends a key press and release (an X key name: "q", "Escape") to the
// window titled `title` of the display in DISPLAY.
inline bool sendKey(const std::string& title, const std::string& key) {
    return run({"xdotool", "search", "--limit", "1", "--name", "^" + title + "$", "key", "--window", "%1", key}) == 0;
}

// Pixels of the whole screen of DISPLAY that have exactly the colour (r, g,
// b); -1 when the screen cannot be read.
inline long countScreenPixels(int r, int g, int b) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    long count = -1;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr);
        // A 24-bit screen holds each pixel in 32 bits, blue in the lowest byte.
        if (img && img->depth == 24) {
            const std::uint8_t* p = xcb_get_image_data(img);
            const int bytes = xcb_get_image_data_length(img);
            count = 0;
            for (int i = 0; i + 3 < bytes; i += 4)
                if (p[i] == b && p[i + 1] == g && p[i + 2] == r) ++count;
        }
        std::free(img);
    }
    xcb_disconnect(c);
    return count;
}

}  // namespace displaytest
