#pragma once

// Field contents that survive a restart, kept in an INI file under the
// widgets' object names.
class QMainWindow;
class QString;

namespace varnolt {

// Fills the window's line edits, combo boxes and check boxes from `fileName`.
// A missing or unreadable file leaves the form's defaults; nothing is reported.
void loadSettings(QMainWindow* window, const QString& fileName);

// Writes every line edit, combo box and check box of the window to
// `fileName`. A file that cannot be written is skipped silently.
void saveSettings(QMainWindow* window, const QString& fileName);

} // namespace varnolt
