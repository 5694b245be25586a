#pragma once

// The window program's start, shared by main and the tests that start the
// program as a user would.
class QWidget;

namespace varnolt {

// The one line `varnolt` prints on standard error when it finds no display:
// with neither an X nor a Wayland display, and no platform chosen through
// QT_QPA_PLATFORM or -platform, the toolkit would abort with a message about
// reinstalling.
extern const char* const kNoDisplayMessage;

// True when the environment names a display, or the environment or the
// toolkit's -platform option (argv as main has it) chooses a platform.
[[nodiscard]] bool displayAvailable(int argc, char* argv[]);

// Gives the application (and so every window) the Varnolt icon. Needs the
// QApplication.
void installApplicationIcon();

// Installs the English texts on the application unless the system's first
// UI language is Chinese or there is none (the C/POSIX locale): then the
// window keeps its own texts. True when the English texts were installed.
bool installTranslation();

// Before the window is first shown: keeps its height (768 by the form) inside
// the screen's free area less a window manager's title bar, so a 1366x768
// laptop shows every page whole. Larger screens keep the form's size.
void fitWindowToScreen(QWidget& window);

// main: checks the display before the QApplication exists, then shows the
// window and runs the event loop. Returns the process's exit code.
int runWindowProgram(int argc, char* argv[]);

} // namespace varnolt
