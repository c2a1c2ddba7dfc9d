/*
 * Reads a password from a terminal or a pipe and decodes it as UTF-8.
 */
#include "platform/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

std::string ReadAll(FILE* in, bool oneLine) {
    std::string text;
    // c is an int because a char could not tell EOF from the byte 0xFF.
    for (int c; (c = std::fgetc(in)) != EOF;) {
        text.push_back(char(c));
        if (oneLine && c == '\n') break;
    }
    return text;
}

}  // namespace

QString ReadPassword(FILE* in) {
    const int fd = ::fileno(in);
    std::string text;
    termios saved{};
    if (::isatty(fd) && ::tcgetattr(fd, &saved) == 0) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        // The change is made on a copy, since the saved settings must restore the terminal after
        // the read. TCSAFLUSH also discards input typed ahead.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
        text = ReadAll(in, true);
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line is ended here.
        std::fputs("\n", stderr);
    } else {
        text = ReadAll(in, false);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
