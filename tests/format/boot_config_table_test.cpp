// The table of the pre-header pages' fields, which the window, the command
// line and the pre-header builder all go by.
#include "format/boot_config.h"

#include <gtest/gtest.h>

namespace varnolt::format {
namespace {

// The window and the command line read their fields from this table.
TEST(BootConfigTable, FieldTableMatchesTheForm) {
    for (const PreheaderField& f : kPreheaderFields) {
        BootConfig c;
        set_field_value(c, f.id, f.max);
        EXPECT_EQ(field_value(c, f.id), f.max) << f.header_name;
        if (f.when != FieldReadWhen::Always) {
            EXPECT_EQ(f.max, 255u) << f.header_name;
        }
    }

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
