#pragma once

#include "common/operation_report.h"
#include "format/burn_header.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnolt::media {

// Which step of laying out a burn image failed, in step order. The input
// checks come before anything is written: the boot ROM jumps to image_offset
// and expects an image header there.
enum class BurnStatus {
    Ok,
    ImageOpenFailed,   // the image file cannot be opened
    EraseGranTooSmall, // an erase unit cannot hold a burn header
    NoMemory,          // the buffer could not be allocated
    TooLarge,          // the burn image would not fit in 32 bits
    ImageReadFailed,   // reading the image failed
    ImageTooShort,     // shorter than an image header
    BadMagic,          // no "IMGH"
    HeaderCrcMismatch, // header_crc does not match bytes 0..187
    BadFlags,          // a flags word no tool writes
    WrongSize,         // the size does not fit code_length and the flags, or passes 32 bits
    CreateFailed,      // the output (or its temporary) cannot be created
    WriteFailed,       // writing or committing the output failed
};

struct BurnOutcome {
    BurnStatus status;
    // text: the path the log line names, or for TooLarge the sum
    // "2 x G + n"; number: the erase unit for EraseGranTooSmall.
    OutcomeDetail detail;
};

// Checks what the first bytes of a file decide: an image header with a
// matching header_crc and a flags word of one of the five image states.
// `got` is how many of the header's 256 bytes the file has.
[[nodiscard]] BurnStatus check_burn_header(const uint8_t* header, size_t got);

// Lays the image at `image_path` out behind two erase units of `erase_gran`
// bytes, each starting with the burn header, streamed into `output_path`.
// pagesize and pagespblock are 0xFFFFFFFF unless the storage is SPI NAND.
// Only an image in one of its states is laid out; its size is checked
// against its header as its bytes arrive, and a failure commits nothing.
[[nodiscard]] BurnOutcome write_burn_image(const std::string& image_path, uint32_t erase_gran,
                                           const std::string& output_path, uint32_t pagesize,
                                           uint32_t pagespblock);

// The log line and result code of each status.
[[nodiscard]] ConsoleLine console_line(BurnStatus status);

// write_burn_image with its log line; 0 on success, -1 on any failure.
int genburnimage(const char* image_path, uint32_t erase_gran, const char* output_path,
                 uint32_t pagesize, uint32_t pagespblock);

} // namespace varnolt::media
