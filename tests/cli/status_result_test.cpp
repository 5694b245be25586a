// How a command's back-end outcome reaches standard error and the exit
// status: the reason the outcome carries, then the code and the command
// line's words for the status.
#include "cli/command_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace varnolt {
namespace {

// Just enough of a command to report on: its name is what the expected messages carry after
// "varnolt-cli: ".
const cli::CommandSpec kPack{"pack", "IN", "", "", 1, 1, {}, nullptr};

TEST(StatusResult, SaysTheOutcomesReasonThenItsCodeAndWords) {
    struct Case {
        const char* what;
        int code;
        Reason reason;
        // With nullptr, code -1 falls back to general words, while the other failure codes tested
        // that way end their line after the number.
        const char* message;
        bool refused;
        const char* err;
        // A failure code turns into its positive value, so -3 exits 3 and -5 exits 5. Code -9 lies
        // outside that range and exits 1, and a refused argument exits 65 instead of following its
        // code.
        int exit;
    };
    const Case cases[] = {
        {"success", 0, {}, nullptr, false, "varnolt-cli: pack: packed in.bin\n", 0},
        {"a reason with its values, then the status's words", -3,
         Reason("cannot open %1: %2", {"in.bin", "No such file or directory"}),
         "the image could not be opened", false,
         "varnolt-cli: pack: cannot open in.bin: No such file or directory\n"
         "varnolt-cli: pack: failed with code -3: the image could not be opened\n",
         3},
        {"no reason and no words of its own: the general words of -1",
         -1,
         {},
         nullptr,
         false,
         "varnolt-cli: pack: failed with code -1: a file could not be read or written, memory "
         "ran out, or a key was unusable (see the log above)\n",
         1},
        {"no words for another code", -5, Reason("%1 is empty", {"in.bin"}), nullptr, false,
         "varnolt-cli: pack: in.bin is empty\nvarnolt-cli: pack: failed with code -5\n", 5},
        {"a refused argument exits 65 whatever the code", -1,
         Reason("%1 names the input", {"out.bin"}), "nothing written", true,
         "varnolt-cli: pack: out.bin names the input\n"
         "varnolt-cli: pack: failed with code -1: nothing written\n",
         65},
        {"a code past the operations' own",
         -9,
         {},
         nullptr,
         false,
         "varnolt-cli: pack: failed with code -9\n",
         1},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        const cli::Invocation inv{kPack, out, err, {"in.bin"}, {}};
        cli::before_backend(inv);
        // The success text is passed in every case, but the exact comparison below lets it appear
        // for code 0 alone.
        EXPECT_EQ(cli::status_result(inv, c.code, c.reason, c.message, "packed in.bin", c.refused),
                  c.exit)
            << c.what;
        EXPECT_EQ(err.str(), c.err) << c.what;
        // Even the success line belongs on standard error, so standard output must stay empty.
        EXPECT_EQ(out.str(), "") << c.what;
    }
}

// A value is the user's text: a token URI in it loses its PIN on the way out.
TEST(StatusResult, AReasonsValuesGoOutWithoutAPin) {
    std::ostringstream out, err;
    const cli::Invocation inv{kPack, out, err, {"in.bin"}, {}};
    cli::before_backend(inv);
    (void)cli::status_result(
        inv, -1,
        Reason("the token refused the PIN of %1", {"pkcs11:token=prod;object=root;pin-value=4321"}),
        nullptr, "");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // output begins with this text. The token and object parts of the URI must survive.
    EXPECT_EQ(err.str().rfind("varnolt-cli: pack: the token refused the PIN of "
                              "pkcs11:token=prod;object=root",
                              0),
              0u)
        << err.str();
    // Searches the whole output, since the check above stops at the object name and says nothing
    // about what follows it.
    EXPECT_EQ(err.str().find("4321"), std::string::npos) << err.str();
}

} // namespace
} // namespace varnolt
