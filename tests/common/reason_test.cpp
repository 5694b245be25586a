#include "common/reason.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace varnolt {
namespace {

TEST(Reason, FillsEachHoleOnceWithItsValue) {
    struct Case {
        Reason reason;
        std::string text;
    };
    const Case cases[] = {
        {Reason(), ""},
        {Reason("no holes"), "no holes"},
        {Reason("%2 before %1", {"a", "b"}), "b before a"},
        // A value is put in as it is, never searched for holes itself.
        {Reason("%1: %2", {"50%2 done", "x"}), "50%2 done: x"},
        // A hole without a value, and a lone percent sign, stay as written.
        {Reason("%1 of %3 at 100%", {"one"}), "one of %3 at 100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reason.text(), c.text) << (c.reason.words ? c.reason.words : "(none)");
}

TEST(Reason, TheFirstReasonKeptIsTheCause) {
    Reason reason;
    reason.keep(Reason("cause %1", {"x"}));
    reason.keep(Reason("consequence"));
    EXPECT_EQ(reason.text(), "cause x");
}

TEST(Reason, SystemReasonNamesThePathWithoutItsPin) {
    const Reason reason =
        os_reason("cannot open %1: %2", "pkcs11:token=a;object=k?pin-value=1234", ENOENT);
    EXPECT_EQ(reason.values.size(), 2u);
    EXPECT_EQ(reason.text().find("1234"), std::string::npos);
    EXPECT_NE(reason.text().find("No such file or directory"), std::string::npos);
}

} // namespace
} // namespace varnolt
