#pragma once

// The pre-header: a raw program wrapped in a 256-byte image header carrying
// the boot ROM's storage, clock and PLL settings. Shared by the window and the
// command line; no toolkit types here. It logs nothing: the front-ends say
// what happened from the status.
#include "common/bytes.h"
#include "common/operation_report.h"
#include "format/boot_config.h"
#include "format/image_header.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::media {

// Which step of writing a pre-header image failed, in step order. The detail
// names the file concerned.
enum class PreheaderStatus {
    Ok,
    ProgramOpenFailed,      // the program file cannot be opened (missing, a folder, no access)
    EmptyProgram,           // a program of 0 bytes: nothing to boot
    TooLarge,               // header and padded code would pass 32 bits
    NoMemory,               // the buffer could not be allocated
    ProgramReadFailed,      // reading the program failed part way
    CreateFailed,           // the output (or its temporary) cannot be created
    HeaderWriteFailed,      // the image header could not be written
    EncryptInfoWriteFailed, // encrypt_info's 64 bytes of 0xFF could not be written
    CodeWriteFailed,        // the code, its padding or the commit failed
    ProgramChanged,         // the program's size changed while it was read
    OutputIsInput,          // the output names the settings file
};

struct PreheaderOutcome {
    PreheaderStatus status;
    // text: the program or the output path; number: on Ok, the image's size;
    // reason: why it failed, naming the file
    OutcomeDetail detail;
};

// Opens the program and checks what its size alone decides (empty, too
// large), without reading it: the window asks this before its save dialog.
// A pipe has no size yet; its bytes decide in write_preheader_image.
[[nodiscard]] PreheaderOutcome check_preheader_program(const std::string& program_path);

// Writes the image of the program at `program_path` to `output_path`:
// header, 64 bytes of 0xFF for encrypt_info, and the program padded with 0xFF
// to a multiple of 16, streamed through one buffer. code_crc and header_crc
// go in last, before the commit; on any failure nothing is committed and an
// old file at the output path stays as it was. The output may be the program
// file itself, never `settings_path`, the file `config` was read from (if
// any): it is refused before anything is read.
[[nodiscard]] PreheaderOutcome write_preheader_image(const format::BootConfig& config,
                                                     const std::string& program_path,
                                                     const std::string& output_path,
                                                     const std::string& settings_path = {});

// The same image built in memory. On any status other than Ok `image` is
// left empty.
[[nodiscard]] PreheaderStatus build_preheader_image(const format::BootConfig& config,
                                                    const uint8_t* program, size_t size,
                                                    Bytes& image);

} // namespace varnolt::media
