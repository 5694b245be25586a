#pragma once

// Field contents that survive a restart, kept in an INI file under the
// widgets' object names.
#include "common/file_io.h"

#include <QString>

class QMainWindow;

namespace varnolt {

// How the window's start went with its settings file, and where closing
// saves the fields.
struct SettingsStart {
    // Empty when the file was read or is missing; otherwise the warning the
    // window shows at start: which file was not read, why, and where the
    // fields go at close.
    QString warning;
    // Where closing saves the fields; empty: nowhere.
    QString saveFile;
    // Closing never replaces anything at saveFile.
    Existing existing = Existing::Replace;
};

// Fills the window's line edits, combo boxes and check boxes from `fileName`.
// A missing file leaves the form's defaults, saved to `fileName` at close. A
// file the window refuses (not a regular file, unreadable, too large, not
// UTF-8 INI text) also leaves the defaults, but is never saved over: closing
// saves to `fileName` + ".new" unless something is there already, and the
// warning says which.
SettingsStart loadSettings(QMainWindow* window, const QString& fileName);

// Writes every line edit, combo box and check box of the window to
// `fileName`. A file that cannot be written is skipped silently, and so is
// anything there that is not a regular file; with Existing::Keep, anything
// already at `fileName`.
void saveSettings(QMainWindow* window, const QString& fileName,
                  Existing existing = Existing::Replace);

} // namespace varnolt
