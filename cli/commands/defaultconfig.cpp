// defaultconfig: the config.ini a window with untouched fields saves, for
// preheader and for scripts that edit a value or two.
#include "cli/command_support.h"
#include "common/settings_file.h"
#include "media/default_settings.h"

namespace varnolt::cli {
namespace {

// Turns the default entries into the text of a settings file and writes it to OUT in one call. An
// existing OUT is checked twice, by may_replace() before any work and by write_output() at the
// moment of writing.
int handle(const Invocation& inv) {
    const std::string& path = inv.args[0];
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    const std::string text = settings_file_text(media::default_settings_entries());
    // An empty text is treated as failed memory allocation; going on would leave an empty OUT
    // behind.
    if (text.empty()) {
        say(inv, "out of memory; nothing written");
        return kExitFailed;
    }
    before_backend(inv);
    const WriteResult written =
        write_output(path, text.data(), text.size(), FileAccess::Normal, existing_outputs(inv));
    // OUT can appear after may_replace() has looked. If lost_to_existing() returns false, the
    // failure is reported as an ordinary write error below.
    if (written.status == WriteStatus::Exists && lost_to_existing(inv, path))
        return kExitRefused;
    if (written.status != WriteStatus::Ok) {
        // The operating system's reason names the file too.
        const std::string reason = written.reason.text();
        say(inv, reason.empty() ? "cannot write " + path : reason);
        return kExitFailed;
    }
    say(inv, "wrote the default settings to " + path);
    return kExitOk;
}

} // namespace

// Listing kForceOptions declares the options of this command; the handler itself passes inv on to
// may_replace() and existing_outputs().
extern const CommandSpec kDefaultconfigCommand{
    "defaultconfig",
    "[--force] OUT",
    "write the window's default config.ini",
    "Writes to OUT the settings file the window saves on its first close, every\n"
    "field at the form's default: the same bytes, so preheader --config OUT\n"
    "makes the same image as no settings file at all. Edit its values for\n"
    "preheader, or copy it to config.ini in the window's working directory.\n",
    1,
    1,
    option_list(kForceOptions),
    handle};

} // namespace varnolt::cli
