// inspect, verify and decrypt as a shell hands them their files: an endless
// input is refused after its headers, and decrypt reads from and writes to
// pipes.
#include "support/program_runner.h"
#include "support/test_support.h"

#include "support/image_states.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace varnolt {
namespace {

using Result = test::ProgramResult;

// $0 in the script is the program.
Result shell(const std::string& script, const std::string& cwd) {
    // bash takes the word after the script as $0, so the program's path needs no quoting inside
    // the script. The scripts name their files without a folder, which works because they run in
    // `cwd`.
    return test::run_program({"/bin/bash", "-c", script, VARNOLT_CLI_PATH}, cwd);
}

TEST(InspectStream, EndlessInputIsRefusedAfterItsHeader) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    test::write_file(dir.file("aes.key"), Bytes(set.aes_key.begin(), set.aes_key.end()));
    const struct {
        const char* script;
        int status;
        const char* says;
    } cases[] = {
        {"\"$0\" inspect /dev/zero", 1, "/dev/zero holds no image header"},
        {"\"$0\" verify /dev/zero", 1, "result: FAIL"},
        {"\"$0\" decrypt /dev/zero aes.key out.bin", 1, "holds no image header"},
        // A whole encrypted image with zeros after it.
        {"cat enc.bin /dev/zero | \"$0\" decrypt /dev/stdin aes.key out.bin", 1,
         "has a size that does not fit its code_length and flags"},
    };
    // Has to exist before the loop, as the last script reads it.
    test::write_file(dir.file("enc.bin"), set.encrypted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Result r = shell(c.script, dir.path());
        // A pipeline ends with the status of its last command, here decrypt, so it does not matter
        // how cat ends once its reader is gone.
        EXPECT_EQ(r.status, c.status) << r.err;
        // The two streams are joined because verify says it in its report and the others on
        // standard error.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }
}

TEST(InspectStream, DecryptFromAndToPipes) {
    test::TempDir dir;
    const test::ImageSet& set = test::image_set();
    test::write_file(dir.file("aes.key"), Bytes(set.aes_key.begin(), set.aes_key.end()));
    const Bytes burn = test::burn_image(set.encrypted, 4096);
    const struct {
        const char* name;
        // A reference, so it must name an object that outlives the table; that is why `burn` is a
        // variable of its own.
        const Bytes& in;
        Bytes expected;
    } cases[] = {
        {"image", set.encrypted, set.plain},
        {"burn image", burn, test::burn_image(set.plain, 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir.file("in.bin"), c.in);
        // The last cat makes /dev/stdout a pipe and not a file. The status is that cat's, so a
        // decrypt that fails shows in the contents of plain.bin.
        const Result r = shell(
            "cat in.bin | \"$0\" decrypt /dev/stdin aes.key /dev/stdout | cat > plain.bin",
            dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::read_file(dir.file("plain.bin")), c.expected);
    }
}

} // namespace
} // namespace varnolt
