// The reason a failed input or output gives in its own result: the path and
// the system's words, whatever the per-thread slot holds.
#include "common/file_io.h"
#include "common/settings_file.h"
#include "format/aes_key.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

namespace varnolt {
namespace {

using test::TempDir;

constexpr InputLimit kSmall{32, "a small thing"};

// One failure and the reason it must give. `words` is compared with the sentence before its holes
// are filled, and `ending` with the end of the finished text, so a wrong sentence and a wrong
// value are both noticed.
struct Case {
    const char* name;
    // Sets the case up in `dir`; returns the path the operation is given.
    std::function<std::string(const TempDir& dir)> place;
    // Runs the operation; returns its reason.
    std::function<Reason(const std::string& path)> run;
    const char* words;  // the sentence the reason is
    const char* ending; // the text after the path
};

// The mode is set after the content is written, so 0444 does not get in the way of the setup and
// the umask has no say in the result.
std::string file_of(const TempDir& dir, size_t size, mode_t mode = 0644) {
    const std::string path = dir.file("f.bin");
    test::write_file(path, Bytes(size, 0x5A));
    ::chmod(path.c_str(), mode);
    return path;
}

// Nobody ever opens the other end. A plain blocking open for reading would wait forever here, so
// the case that uses it also shows that open_regular returns without a writer.
std::string fifo_in(const TempDir& dir) {
    const std::string path = dir.file("fifo");
    ::mkfifo(path.c_str(), 0600);
    return path;
}

Reason read_small(const std::string& path) {
    Bytes out;
    return read_input(path, out, kSmall).reason;
}

// Writes 5 bytes, as sizeof counts the terminating null. A default argument is not part of a
// function's type, so the table cannot take this function directly as read_small is taken, and
// wraps it in lambdas instead.
Reason write_small(const std::string& path, Existing existing = Existing::Replace) {
    const char data[] = "data";
    return write_output(path, data, sizeof data, FileAccess::Normal, existing).reason;
}

TEST(IoReasons, EachFailureGivesItsReasonInItsResult) {
    const Case cases[] = {
        {"missing input", [](const TempDir& d) { return d.file("none"); }, read_small,
         "cannot open %1: %2", ": No such file or directory"},
        {"folder as input", [](const TempDir& d) { return d.path(); }, read_small,
         "cannot open %1: %2", ": Is a directory"},
        {"input too large", [](const TempDir& d) { return file_of(d, 33); }, read_small,
         "%1: larger than %2 bytes, not %3", ": larger than 32 bytes, not a small thing"},
        {"missing prefix input", [](const TempDir& d) { return d.file("none"); },
         [](const std::string& p) {
             SecureBytes out;
             return read_input_prefix(p, out, 4).reason;
         },
         "cannot open %1: %2", ": No such file or directory"},
        {"FIFO where a regular file must be", fifo_in,
         [](const std::string& p) {
             InputFile in(p);
             // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot
             // stand in a lambda that returns a Reason.
             EXPECT_EQ(in.open_regular(), FileKind::Fifo);
             return in.reason();
         },
         "%1 is %2, not a regular file", " is a FIFO, not a regular file"},
        {"output in a missing folder", [](const TempDir& d) { return d.file("none/out.bin"); },
         [](const std::string& p) { return write_small(p); }, "cannot create %1: %2",
         ": No such file or directory"},
        {"output over a folder", [](const TempDir& d) { return d.path(); },
         [](const std::string& p) { return write_small(p); }, "cannot create %1: %2",
         ": Is a directory"},
        {"output over a file nobody may write",
         [](const TempDir& d) { return file_of(d, 4, 0444); },
         [](const std::string& p) { return write_small(p); }, "cannot replace %1: %2",
         ": Permission denied"},
        {"output kept as it is", [](const TempDir& d) { return file_of(d, 4); },
         [](const std::string& p) { return write_small(p, Existing::Keep); },
         "cannot create %1: %2", ": File exists"},
        {"settings file missing", [](const TempDir& d) { return d.file("config.ini"); },
         [](const std::string& p) {
             SettingsValues values;
             return read_settings(p, values).reason;
         },
         "cannot open %1: %2", ": No such file or directory"},
        {"settings file a folder", [](const TempDir& d) { return d.path(); },
         [](const std::string& p) {
             // A folder gets another sentence here than from read_input, which says "cannot open"
             // and "Is a directory": settings must be a regular file, and the reason names the
             // kind that was found.
             SettingsValues values;
             return read_settings(p, values).reason;
         },
         "%1 is %2, not a regular file", " is a folder, not a regular file"},
        {"settings not writable", [](const TempDir& d) { return file_of(d, 4, 0444); },
         [](const std::string& p) {
             return write_settings(p, {{"a", "b"}}).reason;
         },
         "cannot replace %1: %2", ": Permission denied"},
        {"AES key of 24 bytes", [](const TempDir& d) { return file_of(d, 24); },
         [](const std::string& p) {
             // 24 bytes are below the limit of 32, so the key is refused for its length and the
             // reason gives the exact count.
             SecureBytes key;
             return format::read_aes_key(p, key).reason;
         },
         "%1: %2 bytes, not an AES key of 16 or 32", ": 24 bytes, not an AES key of 16 or 32"},
        {"AES key of 33 bytes", [](const TempDir& d) { return file_of(d, 33); },
         [](const std::string& p) {
             // One byte above the longest key, so the input limit refuses it first: the reason
             // names the limit of 32 and not the real size.
             SecureBytes key;
             return format::read_aes_key(p, key).reason;
         },
         "%1: larger than %2 bytes, not %3", ": larger than 32 bytes, not an AES key"},
        {"AES key missing", [](const TempDir& d) { return d.file("none"); },
         [](const std::string& p) {
             SecureBytes key;
             return format::read_aes_key(p, key).reason;
         },
         "cannot open %1: %2", ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.place(dir);
        // Only the returned Reason is looked at. The buffers and file objects of the run are gone
        // by now, so it must hold its values itself.
        const Reason reason = c.run(path);
        EXPECT_STREQ(reason.words, c.words);
        // Fatal, because the next line reads the first value and there would be none to read.
        ASSERT_FALSE(reason.values.empty());
        EXPECT_EQ(reason.values[0], path);
        const std::string words = c.words;
        // Builds the full text from three parts. "cannot open %1: %2" gives "cannot open ", then
        // the path, then the ending; where the sentence starts with %1, find returns 0 and the
        // first part is empty.
        EXPECT_EQ(reason.text(), words.substr(0, words.find("%1")) + path + c.ending);
    }
}

// A write and the commit after a failed open leave the open's reason, the
// cause, in place.
TEST(IoReasons, AnOutputKeepsTheReasonOfItsFailedOpen) {
    TempDir dir;
    const std::string path = dir.file("none/out.bin");
    OutputFile out(path);
    ASSERT_FALSE(out.open());
    // Both calls are allowed after a failed open and return false, so a caller that checks only
    // the commit still learns of the failure and its cause.
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.reason().text(), "cannot create " + path + ": No such file or directory");
}

} // namespace
} // namespace varnolt
