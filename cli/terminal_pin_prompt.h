#pragma once

// The command line's PIN prompt: a token's PIN asked on the terminal without
// echo, when standard input is one.
namespace varnolt::cli {

// Makes the terminal prompt the back-end's PIN question for the process.
void install_terminal_pin_prompt();

} // namespace varnolt::cli
