// The table of the pre-header pages' fields, which the window, the command
// line and the pre-header builder all go by.
#include "format/boot_config.h"
#include "format/image_header.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varnolt::format {
namespace {

Bytes header_of(const BootConfig& config) {
    Bytes h(kHeaderSize, 0xFF);
    write_boot_config(h.data(), config);
    return h;
}

// The window and the command line read their fields from this table.
TEST(BootConfigTable, FieldTableMatchesTheForm) {
    std::set<std::string> keys;
    for (const PreheaderField& f : kPreheaderFields) {
        EXPECT_TRUE(keys.insert(f.key).second) << f.key;
        BootConfig c;
        set_field_value(c, f.id, f.max);
        EXPECT_EQ(field_value(c, f.id), f.max) << f.key;
        if (f.when != FieldReadWhen::Always) {
            EXPECT_EQ(f.max, 255u) << f.key;
        }
    }
    EXPECT_STREQ(kPreheaderFields[0].check_name, "load_address");
    EXPECT_STREQ(kPreheaderFields[8].key, "snblock4");
    EXPECT_STREQ(kPreheaderFields[8].check_name, "bad block[3]");
    EXPECT_STREQ(kPreheaderFields[kPreheaderFieldCount - 1].check_name, "ehse_div");

    // Default texts give the default configuration.
    BootConfig from_texts;
    for (const PreheaderField& f : kPreheaderFields) {
        if (*f.default_text == '\0')
            continue;
        set_field_value(from_texts, f.id, uint32_t(std::stoul(f.default_text, nullptr, 0)));
    }
    EXPECT_EQ(header_of(from_texts), header_of(BootConfig{}));

    struct When {
        FieldReadWhen when;
        bool qspi;
        StorageType storage;
        bool read;
    };
    const When whens[] = {
        {FieldReadWhen::Always, false, StorageType::None, true},
        {FieldReadWhen::Qspi, false, StorageType::SpiNor, false},
        {FieldReadWhen::Qspi, true, StorageType::None, true},
        {FieldReadWhen::QspiSpiNand, true, StorageType::SpiNor, false},
        {FieldReadWhen::QspiSpiNand, true, StorageType::SpiNand, true},
        {FieldReadWhen::QspiSpiNand, false, StorageType::SpiNand, false},
        {FieldReadWhen::QspiSpiNor, true, StorageType::SpiNor, true},
        {FieldReadWhen::QspiSpiNor, true, StorageType::Emmc, false},
    };
    for (const When& w : whens)
        EXPECT_EQ(field_is_read(w.when, w.qspi, w.storage), w.read);
}

} // namespace
} // namespace varnolt::format
