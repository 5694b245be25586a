#include "cli/cli.h"
#include "cli/terminal_pin_prompt.h"
#include "common/interrupt_cleanup.h"

#include <iostream>

int main(int argc, char** argv) {
    const bool stdout_was_closed = varnolt::cli::guard_standard_streams();
    // Ctrl-C or a kill leaves no named temporary output behind.
    varnolt::install_interrupt_cleanup();
    // A token's PIN is asked on the terminal, as the window asks in a dialog.
    varnolt::cli::install_terminal_pin_prompt();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return varnolt::cli::run(args, std::cout, std::cerr, stdout_was_closed);
}
