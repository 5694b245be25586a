#include "keys/genrotkpub.h"

#include "common/bytes.h"
#include "common/file_io.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/genrandom.h"
#include "keys/key_file.h"
#include "keys/key_input.h"
#include "keys/token_key.h"

#include <new>
#include <string>

namespace varnolt {

RootPublicKeyOutcome write_root_public_key(const char* root_key_path, const char* public_key_path,
                                           const char* hash_path) {
    using Status = RootPublicKeyStatus;
    if (root_key_path == nullptr)
        root_key_path = "";
    if (public_key_path == nullptr)
        public_key_path = "";
    if (hash_path == nullptr)
        hash_path = "";
    const auto about = [](Status status, const std::string& path) {
        return RootPublicKeyOutcome{status, {path, 0}};
    };
    // One output, with the statuses of its two failures.
    const auto write_output = [&about](const char* path, const void* data, size_t size,
                                       Status create_failed, Status write_failed) {
        switch (write_file(path, data, size)) {
        case WriteStatus::Ok:
            return about(Status::Ok, path);
        case WriteStatus::CreateFailed:
        case WriteStatus::Exists:
            return about(create_failed, path);
        case WriteStatus::WriteFailed:
            break;
        }
        return about(write_failed, path);
    };
    try {
        SecureBytes key_file;
        switch (keys::read_key_argument(root_key_path, key_file)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::OpenFailed:
            return about(Status::KeyOpenFailed, root_key_path);
        case ReadStatus::NoMemory:
            return about(Status::KeyNoMemory, root_key_path);
        case ReadStatus::ReadFailed:
        case ReadStatus::TooLarge:
            return about(Status::KeyReadFailed, root_key_path);
        }
        // The key hash's C array is written beside the hash file next.
        const keys::OutputCollision collision = keys::find_output_collision(
            {public_key_path, hash_path, c_array_file_path(hash_path, "_hash")},
            {{root_key_path, true}});
        if (collision.kind == keys::Collision::OutputIsKey)
            return about(Status::OutputIsKey, collision.paths);
        if (collision.kind != keys::Collision::None)
            return about(Status::OutputsAreOne, collision.paths);
        // A key on a token gives its n and e without leaving it.
        keys::SigningKey root_key = keys::open_key_argument(
            root_key_path, key_file, keys::TokenKeyUse::PublicNumbers, false);
        if (!root_key)
            return about(Status::KeyUnreadable, root_key_path);
        EVP_PKEY* key = root_key.key();
        if (!keys::modulus_in_2048_class(key) || !keys::exponent_fits_32(key)) {
            keys::note_key_size_failure(key, root_key_path);
            return about(Status::KeySizeWrong, root_key_path);
        }

        // The same n and e as the root key fields of ImageKeyCert.
        uint8_t hash_input[format::kRootKeyFieldsSize];
        if (!keys::rsa_number_le(key, keys::RsaNumber::N, hash_input, format::kRsaNumberSize) ||
            !keys::rsa_number_le(key, keys::RsaNumber::E, hash_input + format::kRsaNumberSize,
                                 format::kRsaExponentSize))
            return about(Status::KeyNumberUnavailable, root_key_path);
        Bytes pem;
        if (!keys::export_public_key_pem(key, pem))
            return about(Status::ExportFailed, root_key_path);
        root_key = keys::SigningKey();

        const RootPublicKeyOutcome written =
            write_output(public_key_path, pem.data(), pem.size(), Status::PublicKeyCreateFailed,
                         Status::PublicKeyWriteFailed);
        if (written.status != Status::Ok)
            return written;
        uint8_t digest[format::kSha256Size];
        if (const unsigned long err = format::sha256(hash_input, sizeof hash_input, digest))
            return RootPublicKeyOutcome{Status::HashFailed, {std::string(), err}};
        return write_output(hash_path, digest, sizeof digest, Status::HashCreateFailed,
                            Status::HashWriteFailed);
    } catch (const std::bad_alloc&) {
        return about(Status::NoMemory, root_key_path);
    }
}

ConsoleLine console_line(RootPublicKeyStatus status) {
    using Arg = ConsoleLine::Arg;
    using Status = RootPublicKeyStatus;
    switch (status) {
    case Status::Ok:
        return {0, nullptr};
    case Status::KeyOpenFailed:
        return {-1, "open %s fail.\n", Arg::Text};
    case Status::KeyNoMemory:
        return {-1, "Malloc fail.\n"};
    case Status::KeyReadFailed:
        return {-1, "read %s fail.\n", Arg::Text};
    case Status::OutputIsKey:
        return keys::collision_line(keys::Collision::OutputIsKey, -1);
    case Status::OutputsAreOne:
        return keys::collision_line(keys::Collision::OutputsAreOne, -1);
    case Status::KeyUnreadable:
    case Status::KeyNumberUnavailable:
    case Status::ExportFailed:
    case Status::NoMemory:
        return {-1, nullptr};
    case Status::KeySizeWrong:
        return {-1, "error: invalid root key file\n"};
    case Status::PublicKeyCreateFailed:
    case Status::HashCreateFailed:
        return {-1, "craete %s fail.\n", Arg::Text};
    case Status::PublicKeyWriteFailed:
    case Status::HashWriteFailed:
        return {-1, "write %s fail.\n", Arg::Text};
    case Status::HashFailed:
        return {-1, "sha256HashAlgo.compute fail, err=%d.\n", Arg::Number};
    }
    return {-1, nullptr};
}

int genrotkpub(const char* root_key_path, const char* public_key_path, const char* hash_path) {
    const RootPublicKeyOutcome outcome =
        write_root_public_key(root_key_path, public_key_path, hash_path);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt
