/*
 * Exports a root key's public half as PEM, writes the SHA-256 of its n and e to a second file, and
 * reads such hash files back. genrotkpub() calls write_root_public_key(), which wraps
 * make_root_public_key() and finishes the reason, then prints the line console_line() chooses.
 * Hash and PEM are both computed before the first write, and the public key file is written before
 * the hash file. A late failure can therefore leave the public key file in place without its hash.
 */
#include "keys/genrotkpub.h"

#include "common/bytes.h"
#include "format/key_cert.h"
#include "format/signature.h"
#include "keys/c_array.h"
#include "keys/key_file.h"
#include "keys/key_tool_steps.h"
#include "keys/output_collision.h"

#include <new>
#include <string>

namespace varnolt::keys {
namespace {

using S = RootPublicKeyStatus;
// Matched to the key steps by position. Unlike a tool with one output, this one needs a real
// status in the fifth entry, since its outputs can name the same file.
constexpr KeyStepStatuses<S> kKeyStatuses{S::KeyOpenFailed, S::KeyNoMemory,   S::KeyReadFailed,
                                          S::OutputIsKey,   S::OutputsAreOne, S::KeyUnreadable,
                                          S::KeySizeWrong,  S::OutputIsKey};
// Each output has its own table, so the status tells which of the two writes failed.
constexpr WriteStatuses<S> kPublicKeyWriteStatuses{
    S::Ok, S::PublicKeyCreateFailed, S::PublicKeyCreateFailed, S::PublicKeyWriteFailed};
constexpr WriteStatuses<S> kHashWriteStatuses{S::Ok, S::HashCreateFailed, S::HashCreateFailed,
                                              S::HashWriteFailed};

RootPublicKeyOutcome make_root_public_key(const char* root_key_path, const char* public_key_path,
                                          const char* hash_path, Reason& io_reason) {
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
    try {
        // A key on a token gives its n and e without leaving it. The key
        // hash's C array is written beside the hash file next.
        SigningKey root_key;
        // The C array's path is checked too, although it is not written here: for a hash file
        // /k/root.bin it is /k/root_hash.c, which must not be the key or one of the other outputs.
        const KeyStepResult read = read_signing_key_for_tool(
            {root_key_path, TokenKeyUse::PublicNumbers, true, false, KeySize::Words},
            {public_key_path, hash_path, c_array_file_path(hash_path, "_hash")}, root_key);
        if (read.step != KeyStep::Ok)
            return {kKeyStatuses.of(read.step), {read.path, 0, read.reason}};
        EVP_PKEY* key = root_key.key();

        uint8_t digest[format::kSha256Size];
        unsigned long hash_error = 0;
        // Only missing key numbers stop the run here. A failed digest is kept in hashed and
        // reported after the public key file is written, as that file does not depend on it.
        const KeyHashStatus hashed = root_key_hash(key, digest, &hash_error);
        if (hashed == KeyHashStatus::NumberUnavailable)
            return about(Status::KeyNumberUnavailable, root_key_path);
        Bytes pem;
        if (!export_public_key_pem(key, pem))
            return about(Status::ExportFailed, root_key_path);
        // The pointer in key came from root_key and must not be used past this line; the PEM text
        // and digest are all that is still needed.
        root_key = SigningKey();

        const Status written = write_tool_file(public_key_path, pem.data(), pem.size(),
                                               kPublicKeyWriteStatuses, io_reason);
        // Returning here keeps a hash file from being written beside a public key file that
        // failed.
        if (written != Status::Ok)
            return about(written, public_key_path);
        // The public key file is already written at this point and stays, even though the run ends
        // in failure.
        if (hashed == KeyHashStatus::HashFailed)
            return RootPublicKeyOutcome{Status::HashFailed, {std::string(), hash_error}};
        return about(
            write_tool_file(hash_path, digest, sizeof digest, kHashWriteStatuses, io_reason),
            hash_path);
    } catch (const std::bad_alloc&) {
        return about(Status::NoMemory, root_key_path);
    }
}

} // namespace

RootPublicKeyOutcome write_root_public_key(const char* root_key_path, const char* public_key_path,
                                           const char* hash_path) {
    Reason io_reason;
    RootPublicKeyOutcome outcome =
        make_root_public_key(root_key_path, public_key_path, hash_path, io_reason);
    finish_reason(outcome.status != RootPublicKeyStatus::Ok, outcome.detail, io_reason);
    return outcome;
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
        return collision_line(Collision::OutputIsKey, -1);
    case Status::OutputsAreOne:
        return collision_line(Collision::OutputsAreOne, -1);
    // These fail with -1 and no log text.
    case Status::KeyUnreadable:
    case Status::KeyNumberUnavailable:
    case Status::ExportFailed:
    case Status::NoMemory:
        return {-1, nullptr};
    case Status::KeySizeWrong:
        return {-1, "error: invalid root key file\n"};
    case Status::PublicKeyCreateFailed:
    case Status::HashCreateFailed:
        // "craete" stays: scripts match this log line byte for byte.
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

// Hashes n followed directly by e, both least significant byte first. Order, byte order and field
// widths all shape the digest, so changing any of them gives the same key a different hash. On
// failure the contents of hash must not be used.
KeyHashStatus root_key_hash(const EVP_PKEY* key, uint8_t hash[32], unsigned long* error) {
    // The same n and e as the root key fields of ImageKeyCert.
    uint8_t hash_input[format::kRootKeyFieldsSize];
    // The null test comes first so that the number calls are not reached without a key.
    if (key == nullptr || !rsa_number_le(key, RsaNumber::N, hash_input, format::kRsaNumberSize) ||
        !rsa_number_le(key, RsaNumber::E, hash_input + format::kRsaNumberSize,
                       format::kRsaExponentSize))
        return KeyHashStatus::NumberUnavailable;
    if (const unsigned long err = format::sha256(hash_input, sizeof hash_input, hash)) {
        // The error number is optional and is stored only with HashFailed; for other results the
        // caller's variable keeps its value.
        if (error != nullptr)
            *error = err;
        return KeyHashStatus::HashFailed;
    }
    return KeyHashStatus::Ok;
}

// Opens the file and leaves the reading and the size rule to the overload below, so both forms
// judge a file alike.
KeyHashRead read_key_hash_file(const std::string& path, Bytes& hash) {
    InputFile in(path);
    return read_key_hash_file(in, hash);
}

KeyHashRead read_key_hash_file(InputFile& in, Bytes& hash) {
    switch (in.read(hash, kKeyHashFileLimit)) {
    case ReadStatus::Ok:
        // Exactly 32 bytes pass; 31 or 33 give WrongSize. The bytes were read straight into hash,
        // so callers must go by the result and not by whether hash is empty.
        return hash.size() == format::kSha256Size ? KeyHashRead::Ok : KeyHashRead::WrongSize;
    // A file over the limit is a wrong size rather than a read error, because it was found too
    // long to be a hash.
    case ReadStatus::TooLarge:
        return KeyHashRead::WrongSize;
    case ReadStatus::NoMemory:
        return KeyHashRead::NoMemory;
    // Every remaining read status is folded into Unreadable, including one added later.
    default:
        return KeyHashRead::Unreadable;
    }
}

} // namespace varnolt::keys
