#include "window_start.h"

#include "common/interrupt_cleanup.h"

int main(int argc, char* argv[]) {
    // Ctrl-C or a kill leaves no named temporary output behind.
    varnolt::install_interrupt_cleanup();
    return varnolt::runWindowProgram(argc, argv);
}
