#pragma once

// The config.ini a window with untouched fields saves on its first close:
// every field's key and the form's text, in the order the window finds its
// widgets (line edits, then combo boxes, then check boxes).
#include "common/settings_file.h"

namespace varnolt::media {

// The default entries, the pre-header fields' texts taken from kFormFields
// (boot_config_form.h).
[[nodiscard]] SettingsEntries default_settings_entries();

} // namespace varnolt::media
