// The key material commands: random files, AES keys, RSA keys, the image key
// data array, the key certificate, the root public key and C arrays.
#include "cli/cli_internal.h"
#include "format/aes_key.h"
#include "format/encrypt_info.h"
#include "keys/gencert.h"
#include "keys/genimgkpriv.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/genrsakey.h"
#include "keys/key_input.h"

#include <climits>
#include <iterator>

namespace varnolt::cli {
namespace {

int random_file(const Invocation& inv, uint32_t count, const std::string& path) {
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    const int code = genrandom(count, path.c_str(), existing_outputs(inv));
    if (code != 0 && lost_to_existing(inv, path))
        return kExitRefused;
    return backend_result(inv, code,
                          "wrote " + std::to_string(count) + " random bytes to " + path);
}

// The C array step after a key file: 0, kExitFailed, or kExitRefused when
// `existing` kept a file that appeared meanwhile.
int c_array_step(const Invocation& inv, const std::string& path, uint32_t length,
                 const std::string& suffix, Existing existing = Existing::Replace) {
    const std::string c_path = c_array_file_path(path, suffix);
    if (!write_c_array_file(path, int(length), suffix, existing)) {
        if (existing == Existing::Keep && lost_to_existing(inv, c_path))
            return kExitRefused;
        say(inv, "could not write the C array file " + c_path);
        return kExitFailed;
    }
    say(inv, "wrote the C array file " + c_path);
    return kExitOk;
}

// Refuses, as the back-end's file failure (-1), outputs that would replace an
// input or each other; asked before anything is written.
bool outputs_refused(const Invocation& inv, const std::vector<std::string>& outputs,
                     const std::vector<keys::ToolInput>& inputs) {
    before_backend(inv);
    if (!keys::outputs_collide(outputs, inputs))
        return false;
    backend_result(inv, -1, "");
    return true;
}

// "3, 5, 17, 257 or 65537".
std::string generation_exponents_text() {
    std::string text;
    const size_t count = std::size(keys::kGenerationExponents);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += i + 1 == count ? " or " : ", ";
        text += std::to_string(keys::kGenerationExponents[i]);
    }
    return text;
}

} // namespace

int cmd_genrandom(const Invocation& inv) {
    uint32_t count = 0;
    if (!number_argument(inv, inv.args[0], "COUNT", UINT32_MAX, count))
        return kExitRefused;
    if (count == 0) {
        say(inv, "COUNT must be at least 1");
        return kExitRefused;
    }
    return random_file(inv, count, inv.args[1]);
}

int cmd_geniv(const Invocation& inv) {
    return random_file(inv, uint32_t(format::kIvFileMinSize), inv.args[0]);
}

int cmd_genaeskey(const Invocation& inv) {
    uint32_t length = 0;
    if (!number_argument(inv, inv.args[0], "key length", 32, length))
        return kExitRefused;
    if (!format::aes_key_size_ok(length)) {
        say(inv, "the key length must be 16 or 32, not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, c_array_file_path(path, "")))
        return kExitRefused;
    // A key named "aeskey.c" would be replaced by its own array.
    if (outputs_refused(inv, {path, c_array_file_path(path, "")}, {}))
        return kExitFailed;
    const int status = random_file(inv, length, path);
    // A C array of an older file under that name would not be this key.
    if (status != kExitOk)
        return status;
    return c_array_step(inv, path, length, "", existing_outputs(inv));
}

int cmd_genrsakey(const Invocation& inv) {
    uint32_t exponent = 0;
    if (!number_argument(inv, inv.args[0], "exponent", 65537, exponent))
        return kExitRefused;
    if (!keys::generation_exponent_allowed(exponent)) {
        say(inv, "the exponent must be " + generation_exponents_text() + ", not " + inv.args[0]);
        return kExitRefused;
    }
    const std::string& path = inv.args[1];
    if (!path_argument(inv, path, "OUT") || !may_replace(inv, path))
        return kExitRefused;
    before_backend(inv);
    const int code = genrsakey(int(exponent), path.c_str(), existing_outputs(inv));
    if (code != 0 && lost_to_existing(inv, path))
        return kExitRefused;
    return backend_result(inv, code,
                          "wrote an RSA-2048 private key with exponent " +
                              std::to_string(exponent) + " to " + path);
}

int cmd_genimgkpriv(const Invocation& inv) {
    const std::string& key = inv.args[0];
    const std::string& out = inv.args[1];
    if (!path_argument(inv, key, "KEY") || !path_argument(inv, out, "OUT"))
        return kExitRefused;
    before_backend(inv);
    return backend_result(inv, genimgkpriv(key.c_str(), out.c_str()),
                          "wrote the image key data array to " + out);
}

int cmd_gencert(const Invocation& inv) {
    const std::string& root = inv.args[0];
    const std::string& image = inv.args[1];
    const std::string& out = inv.args[3];
    uint32_t cid = 0;
    if (!path_argument(inv, root, "ROOTKEY") || !path_argument(inv, image, "IMAGEKEY") ||
        !number_argument(inv, inv.args[2], "CID", 4, cid) || !path_argument(inv, out, "OUT"))
        return kExitRefused;
    before_backend(inv);
    return backend_result(inv, gencert(root.c_str(), image.c_str(), uint8_t(cid), out.c_str()),
                          "wrote the key certificate to " + out);
}

int cmd_genrotkpub(const Invocation& inv) {
    const std::string& root = inv.args[0];
    const std::string& pub = inv.args[1];
    const std::string& hash = inv.args[2];
    if (!path_argument(inv, root, "ROOTKEY") || !path_argument(inv, pub, "PUBOUT") ||
        !path_argument(inv, hash, "HASHOUT"))
        return kExitRefused;
    before_backend(inv);
    const int status =
        backend_result(inv, genrotkpub(root.c_str(), pub.c_str(), hash.c_str()),
                       "wrote the root public key to " + pub + " and its key hash to " + hash);
    // An older hash file under that name would not be this key's hash.
    if (status != kExitOk)
        return status;
    return c_array_step(inv, hash, 32, "_hash");
}

int cmd_carray(const Invocation& inv) {
    const std::string& path = inv.args[0];
    uint32_t length = 0;
    if (!path_argument(inv, path, "FILE") ||
        !number_argument(inv, inv.args[1], "LENGTH", INT_MAX, length))
        return kExitRefused;
    const std::string suffix = inv.args.size() > 2 ? inv.args[2] : std::string();
    if (outputs_refused(inv, {c_array_file_path(path, suffix)}, {{path, false}}))
        return kExitFailed;
    return c_array_step(inv, path, length, suffix);
}

} // namespace varnolt::cli
