/*
 * Asks for a token's PIN on standard input with echo off and registers that question with the keys
 * code. The prompt goes to standard error, which keeps it out of redirected output.
 */
#include "cli/terminal_pin_prompt.h"

#include "common/bytes.h"
#include "common/shown_text.h"
#include "keys/token_pin_source.h"

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace varnolt::cli {
namespace {

bool standard_input_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool terminal_prompt(const std::string& token, SecureBytes& pin) {
    if (!standard_input_is_terminal())
        return false;
    // The label is the token's own text: shown whole, never sent to the
    // terminal raw.
    std::fprintf(stderr, "PIN for token %s: ", quoted_owner_text(token).c_str());
    std::fflush(stderr);
    termios old_mode{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &old_mode) == 0;
    // Echo is changed, and later restored, only if the old mode could be read.
    if (quiet) {
        termios no_echo = old_mode;
        no_echo.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &no_echo);
    }
    pin.clear();
    pin.reserve(256); // no reallocation leaves an unwiped copy behind
    char c = 0;
    bool ended = false;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        // Bytes past the reserved room are read but dropped, as growing would reallocate.
        if (pin.size() < pin.capacity())
            pin.push_back(uint8_t(c));
    }
    c = 0;
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    std::fputc('\n', stderr);
    // End of input or a failed read gives false, even with bytes in `pin`; an empty line gives
    // true.
    return ended;
}

} // namespace

void install_terminal_pin_prompt() {
    keys::set_pin_prompt(terminal_prompt, standard_input_is_terminal);
}

} // namespace varnolt::cli
