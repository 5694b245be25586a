// The reason a pre-header or burn image outcome carries: the file at fault
// and the system's words, whatever the per-thread slot holds.
#include "media/burn_image.h"
#include "media/preheader.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

namespace varnolt::media {
namespace {

using test::TempDir;

// Shared by the pre-header and the burn image tests. Their outcomes have different status enums,
// so the status is held as an int and both sides are cast before they are compared.
struct Case {
    const char* name;
    // Sets up the input and output in `dir`; the reason names `*at`.
    std::function<void(const TempDir& dir, std::string& in, std::string& out, std::string& at)>
        place;
    int status;         // the outcome's status, as a number
    const char* ending; // the reason's text after the path
};

// Writes `size` bytes of 0x5A and hands the path back through `in`. Size 0 makes an empty file,
// which is not the same case as a missing one.
void program(const TempDir& dir, std::string& in, size_t size) {
    in = dir.file("prog.bin");
    test::write_file(in, Bytes(size, 0x5A));
}

// The file has to exist before its mode can change, and 0444 then denies writing even to its
// owner. The system lets root write past such mode bits, so the expected refusal presumes an
// ordinary user.
void unwritable(const TempDir& dir, std::string& out) {
    out = dir.file("out.bin");
    test::write_file(out, Bytes(4, 1));
    ::chmod(out.c_str(), 0444);
}

TEST(MediaReasons, APreheaderOutcomeCarriesItsReason) {
    const Case cases[] = {
        {"missing program",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             // Nothing is created at this path; `at` takes the same path as `in`, so the reason
             // must name the program and not the output.
             at = in = d.file("none");
             out = d.file("out.bin");
         },
         int(PreheaderStatus::ProgramOpenFailed), ": No such file or directory"},
        {"folder as program",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             // Linux lets a folder be opened for reading and fails the read itself, yet the
             // outcome expected is the same status as for a missing program.
             at = in = d.path();
             out = d.file("out.bin");
         },
         int(PreheaderStatus::ProgramOpenFailed), ": Is a directory"},
        {"empty program",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             // No system call fails on an empty file, so the expected ending is the program's own
             // wording without a system message.
             program(d, in, 0);
             at = in;
             out = d.file("out.bin");
         },
         int(PreheaderStatus::EmptyProgram), " is empty"},
        {"output in a missing folder",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             program(d, in, 100);
             // The program is valid here, which leaves the missing folder "none" as the only
             // possible cause.
             at = out = d.file("none/out.bin");
         },
         int(PreheaderStatus::CreateFailed), ": No such file or directory"},
        {"output nobody may write",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             program(d, in, 100);
             unwritable(d, out);
             at = out;
         },
         int(PreheaderStatus::CreateFailed), ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in, out, at;
        // Must run before the call below, as it both creates the files and fills in the three
        // paths.
        c.place(dir, in, out, at);
        const PreheaderOutcome o = write_preheader_image(format::BootConfig{}, in, out);
        EXPECT_EQ(int(o.status), c.status);
        const std::string text = o.detail.reason.text();
        // Path and ending are searched for as one string, so the right system message beside the
        // wrong file's name would not pass. Words before the path are left open.
        EXPECT_NE(text.find(at + c.ending), std::string::npos) << text;
    }
}

TEST(MediaReasons, ABurnOutcomeCarriesItsReason) {
    const Case cases[] = {
        {"missing image",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             at = in = d.file("none");
             out = d.file("out.bin");
         },
         int(BurnStatus::ImageOpenFailed), ": No such file or directory"},
        {"not an image",
         [](const TempDir& d, std::string& in, std::string& out, std::string& at) {
             // 300 bytes are more than the 256 of an image header, so the file is not refused as
             // too short; its first four bytes are 0x5A each, not "IMGH".
             program(d, in, 300);
             at = in;
             out = d.file("out.bin");
         },
         int(BurnStatus::BadMagic), " does not begin with the image header magic \"IMGH\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in, out, at;
        c.place(dir, in, out, at);
        const BurnOutcome o = write_burn_image(in, 4096, out, 0xFFFFFFFF, 0xFFFFFFFF);
        EXPECT_EQ(int(o.status), c.status);
        const std::string text = o.detail.reason.text();
        EXPECT_NE(text.find(at + c.ending), std::string::npos) << text;
    }
}

// A burn image written over a file nobody may write: the image is made
// with the pre-header, then laid out.
TEST(MediaReasons, ABurnOutputNobodyMayWriteIsNamed) {
    TempDir dir;
    std::string in, out;
    program(dir, in, 100);
    // A real image is needed to reach the output at all: the raw program would be refused for its
    // magic first, as in the "not an image" case above.
    ASSERT_EQ(write_preheader_image(format::BootConfig{}, in, dir.file("img.bin")).status,
              PreheaderStatus::Ok);
    unwritable(dir, out);
    const BurnOutcome o = write_burn_image(dir.file("img.bin"), 4096, out, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(o.status, BurnStatus::CreateFailed);
    // Compared in full, unlike the table cases, so the words before the path are fixed too: they
    // tell that an existing file could not be replaced.
    EXPECT_EQ(o.detail.reason.text(), "cannot replace " + out + ": Permission denied");
}

} // namespace
} // namespace varnolt::media
