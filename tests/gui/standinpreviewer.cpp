// A stand-in for the desktop platform's previewer program: takes "--hidden"
// and a path, makes an unmapped X window, writes "WinId: " and its id, and
// maps and sizes the window on "show:W:H". It logs to the file that
// MARLIN_TEST_PREVIEWER_LOG names, one record a line: its pid, a word and
// hex bytes: "start", "arg" per argument, "window" with its id, "written"
// once all its output is written, "in" per input line, "exit" when it ends
// on SIGTERM or at the end of its input.
// MARLIN_TEST_PREVIEWER_MODE: "good" (default); "split", the id line in two
// writes 100 ms apart; "lines", writing MARLIN_TEST_PREVIEWER_OUTPUT with
// "%1" and "%2" replaced by the ids of two windows; "lines, then exit", the
// same and then ending at once, its windows left to the X server until
// their client is killed; "silent"; "noterm", ignoring SIGTERM.

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int logFd = -1;
std::string exitRecord;

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void record(const std::string& word, const std::string& bytes = std::string())
{
    const std::string line = std::to_string(getpid()) + ' ' + word + ' ' + hex(bytes) + '\n';
    if (logFd >= 0 && write(logFd, line.data(), line.size()) < 0)
        _exit(3);
}

void onTerm(int)
{
    if (logFd >= 0 && write(logFd, exitRecord.data(), exitRecord.size()) < 0)
        _exit(3);
    _exit(0);
}

void writeOut(const std::string& text)
{
    if (write(1, text.data(), text.size()) != ssize_t(text.size()))
        _exit(4);
}

std::string replaced(std::string text, const std::string& key, const std::string& value)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const char* logPath = getenv("MARLIN_TEST_PREVIEWER_LOG");
    if (logPath)
        logFd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::string mode = getenv("MARLIN_TEST_PREVIEWER_MODE") ? getenv("MARLIN_TEST_PREVIEWER_MODE") : "good";
    exitRecord = std::to_string(getpid()) + " exit \n";
    if (mode == "noterm")
        signal(SIGTERM, SIG_IGN);
    else
        signal(SIGTERM, onTerm);

    record("start");
    for (int i = 1; i < argc; ++i)
        record("arg", argv[i]);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, BlackPixel(display, screen),
                                              0x3070b0);
    const Window second = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, BlackPixel(display, screen),
                                              0xb07030);
    XSelectInput(display, window, ExposureMask);
    XFlush(display);
    const std::string id = std::to_string(window);
    record("window", id);

    if (mode == "split") {
        writeOut("WinId: " + id.substr(0, id.size() / 2));
        usleep(100 * 1000);
        writeOut(id.substr(id.size() / 2) + "\n");
    } else if (mode == "lines" || mode == "lines, then exit") {
        const char* output = getenv("MARLIN_TEST_PREVIEWER_OUTPUT");
        if (mode != "lines") {
            XSetCloseDownMode(display, RetainPermanent);
            XSync(display, False);
        }
        writeOut(replaced(replaced(output ? output : "", "%1", id), "%2", std::to_string(second)));
        record("written");
        if (mode != "lines") {
            record("exit");
            XCloseDisplay(display);
            return 0;
        }
    } else if (mode != "silent") {
        writeOut("WinId: " + id + "\n");
    }
    if (mode != "lines" && mode != "lines, then exit")
        record("written");

    std::string input;
    const std::string path = argc > 2 ? argv[2] : std::string();
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0) {
                const std::string text = "preview: " + path.substr(path.rfind('/') + 1);
                XDrawString(display, window, DefaultGC(display, screen), 20, 30, text.data(), int(text.size()));
                XFlush(display);
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[256];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0)
            break;
        input.append(buffer, size_t(n));
        for (size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            record("in", line);
            unsigned width = 0;
            unsigned height = 0;
            if (sscanf(line.c_str(), "show:%u:%u", &width, &height) == 2) {
                XResizeWindow(display, window, width, height);
                XMapWindow(display, window);
                XFlush(display);
            }
        }
    }
    record("exit");
    XCloseDisplay(display);
    return 0;
}
