// The form's words for the pre-header pages' fields, which the window shows
// and the command line reads config.ini by.
#include "format/image_header.h"
#include "media/boot_config_form.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varnolt::media {
namespace {

using format::BootConfig;

Bytes header_of(const BootConfig& config) {
    Bytes h(format::kHeaderSize, 0xFF);
    format::write_boot_config(h.data(), config);
    return h;
}

TEST(BootConfigForm, RowsMatchTheFieldsAndTheirDefaults) {
    std::set<std::string> keys;
    for (const FormField& f : kFormFields)
        EXPECT_TRUE(keys.insert(f.key).second) << f.key;
    EXPECT_STREQ(kFormFields[0].name, "load_address");
    EXPECT_STREQ(kFormFields[8].key, "snblock4");
    EXPECT_STREQ(kFormFields[8].name, "bad block[3]");
    EXPECT_STREQ(kFormFields[format::kPreheaderFieldCount - 1].name, "ehse_div");

    // Default texts give the default configuration.
    BootConfig from_texts;
    for (const FormField& f : kFormFields) {
        if (*f.default_text == '\0')
            continue;
        format::set_field_value(from_texts, f.id, uint32_t(std::stoul(f.default_text, nullptr, 0)));
    }
    EXPECT_EQ(header_of(from_texts), header_of(BootConfig{}));
}

} // namespace
} // namespace varnolt::media
