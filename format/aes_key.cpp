#include "format/aes_key.h"

#include "common/failure_reason.h"

namespace varnolt::format {

std::string aes_key_size_refusal(const std::string& name, uint64_t size) {
    return name + ": " + std::to_string(size) + " bytes, not an AES key of 16 or 32";
}

AesKeyRead read_aes_key_file(InputFile& in, const std::string& name, SecureBytes& key) {
    if (!in.open())
        return AesKeyRead::OpenFailed;
    switch (in.read(key, kAesKeyFileLimit)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::TooLarge: // the reader has noted it
        return AesKeyRead::WrongSize;
    case ReadStatus::NoMemory:
        return AesKeyRead::NoMemory;
    case ReadStatus::OpenFailed:
        return AesKeyRead::OpenFailed;
    case ReadStatus::ReadFailed:
        return AesKeyRead::ReadFailed;
    }
    if (!aes_key_size_ok(key.size())) {
        note_failure(aes_key_size_refusal(name, key.size()));
        return AesKeyRead::WrongSize;
    }
    return AesKeyRead::Ok;
}

AesKeyRead read_aes_key_file(const std::string& path, SecureBytes& key) {
    InputFile in(path);
    return read_aes_key_file(in, path, key);
}

} // namespace varnolt::format
