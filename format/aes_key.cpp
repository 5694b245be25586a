/*
 * Reads a raw AES key through an InputFile, turning each read status into an AesKeyRead that
 * carries the input's own reason, and tests the size last, once the bytes are in.
 */
#include "format/aes_key.h"


namespace varnolt::format {

Reason aes_key_size_reason(const std::string& name, uint64_t size) {
    return Reason("%1: %2 bytes, not an AES key of 16 or 32", {name, std::to_string(size)});
}

std::string aes_key_size_refusal(const std::string& name, uint64_t size) {
    return aes_key_size_reason(name, size).text();
}

AesKeyResult read_aes_key(InputFile& in, const std::string& name, SecureBytes& key) {
    if (!in.open())
        return {AesKeyRead::OpenFailed, in.reason()};
    switch (in.read(key, kAesKeyFileLimit)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::TooLarge: // "larger than 32 bytes, not an AES key"
        return {AesKeyRead::WrongSize, in.reason()};
    case ReadStatus::NoMemory:
        return {AesKeyRead::NoMemory, in.reason()};
    case ReadStatus::OpenFailed:
        return {AesKeyRead::OpenFailed, in.reason()};
    case ReadStatus::ReadFailed:
        return {AesKeyRead::ReadFailed, in.reason()};
    }
    // The read limit stops only inputs above 32 bytes. One of 24 bytes reads as Ok and is refused
    // here, and `key` still holds those bytes, so callers must go by the status.
    if (!aes_key_size_ok(key.size()))
        return {AesKeyRead::WrongSize, aes_key_size_reason(name, key.size())};
    return {};
}

AesKeyResult read_aes_key(const std::string& path, SecureBytes& key) {
    InputFile in(path);
    return read_aes_key(in, path, key);
}

} // namespace varnolt::format
