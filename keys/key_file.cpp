// The RSAPrivateKey inside an rsaEncryption PrivateKeyInfo is read with
// d2i_RSAPrivateKey, which OpenSSL marks deprecated: it is the very routine
// OpenSSL's own decoders run for that key, without their costly set-up.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "keys/key_file.h"

#include "format/key_cert.h"
#include "keys/key_rules.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string_view>

namespace varnolt::keys {
namespace {

// The label follows this prefix directly, so a search for "PRIVATE KEY" does not stop at an "RSA
// PRIVATE KEY" or "ENCRYPTED PRIVATE KEY" line.
constexpr std::string_view kBeginPrefix = "-----BEGIN ";
constexpr std::string_view kEndPrefix = "-----END ";
constexpr std::string_view kDashes = "-----";

// Both members are views into the searched text and hold no copy, so the text must outlive the
// block.
struct PemBlock {
    std::string_view headers; // lines between BEGIN and the Base64 body
    std::string_view body;
};

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

// Finds the first "-----BEGIN label-----" line and its END line. The END line
// must carry the same label, or there is no block.
bool find_pem_block(std::string_view text, std::string_view label, PemBlock& block) {
    std::string begin_line;
    begin_line.append(kBeginPrefix).append(label).append(kDashes);
    size_t pos = 0;
    // A match counts only if a line break or the end of the text follows it; with anything else
    // after the dashes the search goes on behind that match.
    for (;;) {
        pos = text.find(begin_line, pos);
        if (pos == std::string_view::npos)
            return false;
        const size_t after = pos + begin_line.size();
        if (after == text.size() || is_line_break(text[after]))
            break;
        pos = after;
    }
    const size_t content_start = pos + begin_line.size();
    // The next END line of any label closes the block. If its label differs the search fails,
    // rather than running on into a later block.
    const size_t end_pos = text.find(kEndPrefix, content_start);
    if (end_pos == std::string_view::npos)
        return false;
    const std::string_view end_rest = text.substr(end_pos + kEndPrefix.size());
    // The order of the two tests matters: substr throws when its start lies past the end, and the
    // first test has by then shown that the rest is at least as long as the label.
    if (end_rest.substr(0, label.size()) != label ||
        end_rest.substr(label.size(), kDashes.size()) != kDashes)
        return false;

    std::string_view content = text.substr(content_start, end_pos - content_start);
    // Header lines ("Name: value") stand before the body.
    size_t body_start = 0;
    // A colon marks a header, as it is no Base64 character. With "Proc-Type: 4,ENCRYPTED", a blank
    // line and then "MIIE", the loop passes the header, skips the breaks and stops at the "M".
    // Empty content ends it at once with an empty body, which decode_base64 refuses.
    for (;;) {
        while (body_start < content.size() && is_line_break(content[body_start]))
            ++body_start;
        size_t line_end = body_start;
        while (line_end < content.size() && !is_line_break(content[line_end]))
            ++line_end;
        const std::string_view line = content.substr(body_start, line_end - body_start);
        if (line.empty() || line.find(':') == std::string_view::npos)
            break;
        body_start = line_end;
    }
    // The block is written only on success, so after a false return it still holds what it held
    // before.
    block.headers = content.substr(0, body_start);
    block.body = content.substr(body_start);
    return true;
}

// Looks for the mark of PEM's own encryption, a line such as "Proc-Type: 4,ENCRYPTED". Stepping
// over one break character at a time makes CR LF yield an empty line, which matches nothing.
bool headers_say_encrypted(std::string_view headers) {
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = pos;
        while (end < headers.size() && !is_line_break(headers[end]))
            ++end;
        const std::string_view line = headers.substr(pos, end - pos);
        if (line.substr(0, 9) == "Proc-Type" && line.find("ENCRYPTED") != std::string_view::npos)
            return true;
        pos = end + 1;
    }
    return false;
}

// Gives -1 for anything outside the alphabet, which includes spaces, tabs and "=". decode_base64
// takes out line breaks and padding before it asks.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict Base64: CR and LF are skipped; padding only at the very end.
bool decode_base64(std::string_view body, SecureBytes& out) {
    // The 6-bit values are key material just like the bytes made from them, hence the same
    // container type as the output.
    SecureBytes symbols;
    symbols.reserve(body.size());
    size_t padding = 0;
    for (char c : body) {
        if (is_line_break(c))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0)
            return false; // text after the padding
        const int v = base64_value(c);
        if (v < 0)
            return false;
        symbols.push_back(uint8_t(v));
    }
    // Symbols and padding must fill whole groups of four: "TQ==" has 2 + 2 and passes, "TQ=" has 2
    // + 1 and fails. A body without symbols is refused too.
    if (padding > 2 || (symbols.size() + padding) % 4 != 0 || symbols.empty())
        return false;
    if (padding > 0 && (symbols.size() % 4) + padding != 4)
        return false;
    out.clear();
    out.reserve(symbols.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    // Each symbol adds 6 bits, and a byte leaves as soon as 8 are there. For "TQ==" the symbols
    // are 19 and 16: acc becomes 19 * 64 + 16 = 1232 with 12 bits, 1232 >> 4 = 77 goes out, and 4
    // bits remain. Older bits shifted out at the top of acc have already been written.
    for (uint8_t v : symbols) {
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    // The bits left over must be zero, so that one key has one accepted text. "TQ==" leaves 1232 &
    // 15 = 0; "TR==" would give the same byte but leaves 1. On false the output is already filled
    // and must not be used.
    const bool clean_tail = (acc & ((1u << bits) - 1)) == 0;
    OPENSSL_cleanse(&acc, sizeof acc);
    return clean_tail;
}

// Starting from a null pointer makes OpenSSL allocate the number, which the caller then owns. Null
// comes back when the key lacks that number, such as d in a public key.
ossl::BignumPtr get_bn(const EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return nullptr;
    return ossl::BignumPtr(bn);
}

// n = p q, and e d = 1 modulo p - 1 and q - 1: the numbers of a damaged or
// altered key file do not belong together. Cheap arithmetic only, so an
// oversized key is refused by its size test without a long primality check.
bool numbers_belong_together(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p,
                             const BIGNUM* q) {
    // The products and remainders reveal the private key as much as d does, so they are kept in
    // OpenSSL's secure-heap numbers.
    ossl::BnCtxPtr ctx(BN_CTX_secure_new());
    ossl::BignumPtr product(BN_secure_new());
    ossl::BignumPtr ed(BN_secure_new());
    ossl::BignumPtr factor_less_one(BN_secure_new());
    ossl::BignumPtr rest(BN_secure_new());
    if (!ctx || !product || !ed || !factor_less_one || !rest)
        return false;
    // Both factors must be above 1 before anything else, or the factor less one would be zero or
    // negative as a modulus below.
    if (BN_cmp(p, BN_value_one()) <= 0 || BN_cmp(q, BN_value_one()) <= 0 ||
        BN_mul(product.get(), p, q, ctx.get()) != 1 || BN_cmp(product.get(), n) != 0 ||
        BN_mul(ed.get(), e, d, ctx.get()) != 1)
        return false;
    // With p = 5, q = 11, e = 3 and d = 27, e d is 81, which leaves 1 modulo 4 and modulo 10. An
    // even e cannot pass: for an odd prime both e d and the modulus are even, and so is the rest.
    for (const BIGNUM* factor : {p, q}) {
        if (BN_sub(factor_less_one.get(), factor, BN_value_one()) != 1 ||
            BN_mod(rest.get(), ed.get(), factor_less_one.get(), ctx.get()) != 1 ||
            !BN_is_one(rest.get()))
            return false;
    }
    return true;
}

// Leaves the key unset, which is how callers recognise a failure. The detail fills %2 in the
// sentence import_words gives for the error.
KeyImport failed(KeyImportError error, std::string detail = {}) {
    KeyImport result;
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

// The exponent rule of the boot chain. Exponents wider than 32 bits are left
// to each tool's size test, which has its own log line; an even one of any
// width has no d and fails the arithmetic below.
bool exponent_refused(const BIGNUM* e, std::string& decimal) {
    // At most 32 bits are left after this test, so BN_get_word below returns the exact value. The
    // decimal text is set only on refusal.
    if (BN_num_bits(e) > 32 || exponent_usable(e))
        return false;
    decimal = std::to_string(BN_get_word(e));
    return true;
}

// The eight integers of a two-prime key, in the order of RSAPrivateKey: n,
// e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p.
constexpr const char* kRsaNumberNames[8] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

// Rebuilds the key as a plain two-prime RSA key from its eight integers (a
// null one: the key is damaged), so that a PSS-restricted key can still sign
// with PKCS #1 v1.5, and checks that the numbers belong together.
KeyImport rsa_key_from_numbers(const BIGNUM* const (&numbers)[8], bool more_primes) {
    ossl::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld)
        return failed(KeyImportError::DamagedKeyData);
    // Nulls are sorted out first, as the tests below use entries 0 to 4 without looking. The
    // builder keeps only pointers to the numbers, so the caller's numbers must live until
    // OSSL_PARAM_BLD_to_param has copied them.
    for (size_t i = 0; i < 8; ++i) {
        if (numbers[i] == nullptr ||
            OSSL_PARAM_BLD_push_BN(bld.get(), kRsaNumberNames[i], numbers[i]) != 1)
            return failed(KeyImportError::DamagedKeyData);
    }
    // Two-prime keys only.
    if (more_primes)
        return failed(KeyImportError::MultiPrime);
    std::string exponent;
    if (exponent_refused(numbers[1], exponent))
        return failed(KeyImportError::UnusableExponent, exponent);
    if (!numbers_belong_together(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]))
        return failed(KeyImportError::NumbersMismatch);
    ossl::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return failed(KeyImportError::DamagedKeyData);
    // Receives a new key that result.key takes over. Nothing is handed out before all the tests
    // above have passed.
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return failed(KeyImportError::DamagedKeyData);
    KeyImport result;
    result.key.reset(raw);
    return result;
}

KeyImport normalize_rsa_key(const EVP_PKEY* decoded) {
    if (decoded == nullptr)
        return failed(KeyImportError::DamagedKeyData);
    if (!EVP_PKEY_is_a(decoded, "RSA") && !EVP_PKEY_is_a(decoded, "RSA-PSS"))
        return failed(KeyImportError::NotRsa, EVP_PKEY_get0_type_name(decoded) != nullptr
                                                  ? EVP_PKEY_get0_type_name(decoded)
                                                  : "");
    // Owns the numbers while the plain pointers beside it are in use. One that the key does not
    // give stays null, and rsa_key_from_numbers reports it as damaged key data.
    ossl::BignumPtr owned[8];
    const BIGNUM* numbers[8] = {};
    for (size_t i = 0; i < 8; ++i) {
        owned[i] = get_bn(decoded, kRsaNumberNames[i]);
        numbers[i] = owned[i].get();
    }
    // A third prime factor is present only in a multi-prime key.
    const bool more_primes = get_bn(decoded, OSSL_PKEY_PARAM_RSA_FACTOR3) != nullptr;
    return rsa_key_from_numbers(numbers, more_primes);
}

// The privateKey of an rsaEncryption PrivateKeyInfo: an RSAPrivateKey, read
// as OpenSSL's decoder for that key reads it (bytes after it are ignored).
KeyImport decode_rsa_private_key(const PKCS8_PRIV_KEY_INFO* info) {
    const unsigned char* p = nullptr;
    int length = 0;
    if (PKCS8_pkey_get0(nullptr, &p, &length, nullptr, info) != 1)
        return failed(KeyImportError::DamagedKeyData);
    std::unique_ptr<RSA, decltype(&RSA_free)> rsa(d2i_RSAPrivateKey(nullptr, &p, length),
                                                  &RSA_free);
    if (!rsa)
        return failed(KeyImportError::DamagedKeyData);
    // Filled in the order of kRsaNumberNames, which rsa_key_from_numbers relies on. The pointers
    // belong to rsa, which therefore has to stay alive until the new key is built.
    const BIGNUM* numbers[8] = {};
    RSA_get0_key(rsa.get(), &numbers[0], &numbers[1], &numbers[2]);
    RSA_get0_factors(rsa.get(), &numbers[3], &numbers[4]);
    RSA_get0_crt_params(rsa.get(), &numbers[5], &numbers[6], &numbers[7]);
    return rsa_key_from_numbers(numbers, RSA_get_multi_prime_extra_count(rsa.get()) > 0);
}

// The decoded structure is only a yes or no and is freed at once. Bytes after it are not looked
// at, unlike in decode_pkcs8.
bool is_pkcs8(const SecureBytes& der) {
    const unsigned char* p = der.data();
    ossl::Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size())));
    return info != nullptr;
}

KeyImport decode_pkcs1(const SecureBytes& der) {
    // OpenSSL's type-specific decoder also takes a PrivateKeyInfo; this label
    // holds a bare RSAPrivateKey only.
    if (is_pkcs8(der))
        return failed(KeyImportError::DamagedKeyData);
    EVP_PKEY* raw = nullptr;
    ossl::DecoderCtxPtr dctx(OSSL_DECODER_CTX_new_for_pkey(
        &raw, "DER", "type-specific", "RSA", OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr));
    if (!dctx)
        return failed(KeyImportError::DamagedKeyData);
    const unsigned char* p = der.data();
    size_t left = der.size();
    const int ok = OSSL_DECODER_from_data(dctx.get(), &p, &left);
    // Takes ownership before the result is judged, so a key decoded from data with bytes left over
    // is freed on the way out.
    ossl::PkeyPtr key(raw);
    if (ok != 1 || left != 0)
        return failed(KeyImportError::DamagedKeyData);
    return normalize_rsa_key(key.get());
}

// A PrivateKeyInfo of another algorithm, in words.
std::string algorithm_words(const ASN1_OBJECT* algorithm) {
    switch (OBJ_obj2nid(algorithm)) {
    case NID_X9_62_id_ecPublicKey:
        return "an EC key";
    case NID_ED25519:
        return "an Ed25519 key";
    case NID_ED448:
        return "an Ed448 key";
    case NID_X25519:
        return "an X25519 key";
    case NID_X448:
        return "an X448 key";
    case NID_dsa:
        return "a DSA key";
    case NID_dhKeyAgreement:
    case NID_dhpublicnumber:
        return "a DH key";
    default:
        break;
    }
    // Other algorithms are named by their dotted number, which the last argument of OBJ_obj2txt
    // asks for. The text ends up inside the brackets of "not an RSA private key (...)".
    char oid[80];
    if (OBJ_obj2txt(oid, sizeof oid, algorithm, 1) <= 0)
        return "a key of an unknown algorithm";
    return std::string("a key of algorithm ") + oid;
}

KeyImport decode_pkcs8(const SecureBytes& der) {
    const unsigned char* p = der.data();
    ossl::Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size())));
    // The decoder moves p past what it read; if p is not at the end, something follows the key and
    // the data is refused.
    if (!info || p != der.data() + der.size())
        return failed(KeyImportError::DamagedKeyData);
    const ASN1_OBJECT* algorithm = nullptr;
    if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info.get()) != 1)
        return failed(KeyImportError::DamagedKeyData);
    const int nid = OBJ_obj2nid(algorithm);
    if (nid != NID_rsaEncryption && nid != NID_rsassaPss)
        return failed(KeyImportError::NotRsa, algorithm_words(algorithm));
    if (nid == NID_rsaEncryption)
        return decode_rsa_private_key(info.get());
    // Only RSA-PSS keys get here. A null key needs no test, since normalize_rsa_key turns it into
    // DamagedKeyData.
    ossl::PkeyPtr key(EVP_PKCS82PKEY(info.get()));
    return normalize_rsa_key(key.get());
}

// Why a file without a usable "RSA PRIVATE KEY" or "PRIVATE KEY" block was
// refused: what it holds instead.
KeyImport classify_missing_block(std::string_view text) {
    // find_pem_block has already failed for both labels, so a BEGIN line found now lacks its
    // matching END line. This must come before the look at the first label, which would call such
    // a file merely one with another label.
    for (std::string_view label : {"RSA PRIVATE KEY", "PRIVATE KEY"}) {
        std::string begin_line;
        begin_line.append(kBeginPrefix).append(label).append(kDashes);
        if (text.find(begin_line) != std::string_view::npos)
            return failed(KeyImportError::CutShort, std::string(label));
    }
    const size_t begin = text.find(kBeginPrefix);
    if (begin == std::string_view::npos)
        return failed(KeyImportError::NoPemBlock);
    const size_t label_start = begin + kBeginPrefix.size();
    // In a BEGIN line without closing dashes this finds the dashes of a later line, or nothing.
    // The label then contains a line break or is empty, and the test further down answers
    // NoPemBlock instead of quoting it.
    const size_t label_end = text.find(kDashes, label_start);
    const std::string_view label =
        text.substr(label_start, label_end == std::string_view::npos ? 0 : label_end - label_start);
    if (label == "ENCRYPTED PRIVATE KEY")
        return failed(KeyImportError::Encrypted);
    if (label == "PUBLIC KEY" || label == "RSA PUBLIC KEY")
        return failed(KeyImportError::PublicKey);
    if (label.empty() || label.size() > 40 || label.find_first_of("\r\n") != std::string_view::npos)
        return failed(KeyImportError::NoPemBlock);
    return failed(KeyImportError::OtherLabel, std::string(label));
}

// One body serves both containers, so the text of a private key is built directly in secure
// storage with no plain copy in between. The output is cleared first, so der must not point into
// it.
template <typename Out>
void pem_armor_into(const char* label, const uint8_t* der, size_t size, Out& out) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto append = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    out.clear();
    append(kBeginPrefix);
    append(label);
    append("-----\r\n");
    size_t column = 0;
    auto put = [&](char c) {
        // The break comes before the 65th character, not after the 64th. 48 bytes make exactly 64
        // characters, and the body then ends with the single break added after the loop, not with
        // an empty line.
        if (column == 64) {
            append("\r\n");
            column = 0;
        }
        out.push_back(uint8_t(c));
        ++column;
    };
    // Missing bytes of the last group count as zero and their characters become "=". A lone byte
    // 77 gives 77 << 16, whose top two 6-bit parts are 19 and 16, so "TQ==" comes out, with the
    // zero tail bits decode_base64 insists on.
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t b0 = der[i];
        const uint32_t b1 = i + 1 < size ? der[i + 1] : 0;
        const uint32_t b2 = i + 2 < size ? der[i + 2] : 0;
        const uint32_t triple = b0 << 16 | b1 << 8 | b2;
        put(alphabet[(triple >> 18) & 63]);
        put(alphabet[(triple >> 12) & 63]);
        put(i + 1 < size ? alphabet[(triple >> 6) & 63] : '=');
        put(i + 2 < size ? alphabet[triple & 63] : '=');
    }
    append("\r\n");
    append(kEndPrefix);
    append(label);
    append("-----\r\n");
}

const char* param_name(RsaNumber which) {
    switch (which) {
    case RsaNumber::N:
        return OSSL_PKEY_PARAM_RSA_N;
    case RsaNumber::E:
        return OSSL_PKEY_PARAM_RSA_E;
    case RsaNumber::D:
        return OSSL_PKEY_PARAM_RSA_D;
    }
    return OSSL_PKEY_PARAM_RSA_N;
}

// These widths are the numbers that need 253 to 256 bytes: 252 * 8 + 1 = 2017 and 256 * 8 = 2048.
// The -1 of an absent number falls outside.
bool bits_in_2048_class(int bits) {
    return bits >= 2017 && bits <= 2048;
}

} // namespace

ReadResult read_key_file(const char* path, SecureBytes& out) {
    return read_input(path, out, kKeyFileLimit);
}

// Looks for an "RSA PRIVATE KEY" block first and for a "PRIVATE KEY" block second, wherever they
// stand in the text. An encrypted first block ends the import at once; a damaged one only does so
// if there is no second block.
KeyImport try_import_rsa_private_key(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0)
        return failed(KeyImportError::Empty);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PemBlock block;
    SecureBytes der;
    KeyImport pkcs1;
    const bool has_pkcs1 = find_pem_block(text, "RSA PRIVATE KEY", block);
    if (has_pkcs1) {
        if (headers_say_encrypted(block.headers))
            return failed(KeyImportError::Encrypted);
        // The failure is kept rather than returned, because a usable "PRIVATE KEY" block may still
        // be in the file.
        if (!decode_base64(block.body, der))
            pkcs1 = failed(KeyImportError::DamagedBase64);
        else if ((pkcs1 = decode_pkcs1(der)).key)
            return pkcs1;
    }
    // Block and der are used again here: find_pem_block overwrites the one, decode_base64 clears
    // the other. The result of this block is final, whatever became of the first.
    if (find_pem_block(text, "PRIVATE KEY", block)) {
        if (!decode_base64(block.body, der))
            return failed(KeyImportError::DamagedBase64);
        return decode_pkcs8(der);
    }
    // The failure kept from the first block says more than a look at the labels could, so
    // classify_missing_block runs only when neither block was found.
    return has_pkcs1 ? std::move(pkcs1) : classify_missing_block(text);
}

ossl::PkeyPtr import_rsa_private_key(const uint8_t* data, size_t size) {
    return try_import_rsa_private_key(data, size).key;
}

namespace {

// The words of each import failure: %1 the file's name, %2 the detail.
const char* import_words(KeyImportError error) {
    // Each sentence has to start with "%1: ", including the one defined elsewhere, because the
    // key_import_reason overload without a name cuts that start off by length.
    switch (error) {
    case KeyImportError::None:
        return "%1: the key is usable";
    case KeyImportError::Empty:
        return "%1: the file is empty; an RSA private key PEM file is needed";
    case KeyImportError::NoPemBlock:
        return "%1: not a PEM file; an RSA private key PEM file (\"PRIVATE KEY\" or \"RSA "
               "PRIVATE KEY\") is needed";
    case KeyImportError::CutShort:
        return "%1: the \"%2\" PEM block has no matching END line (is the file cut short?)";
    case KeyImportError::OtherLabel:
        return "%1: not an RSA private key (a PEM block labelled \"%2\")";
    case KeyImportError::PublicKey:
        return "%1: a public key; an RSA private key is needed";
    case KeyImportError::Encrypted:
        return "%1: encrypted private keys are not supported";
    case KeyImportError::DamagedBase64:
        return "%1: the PEM block's Base64 text is damaged";
    case KeyImportError::DamagedKeyData:
        return "%1: the key data in the PEM block is damaged or cut short";
    case KeyImportError::NotRsa:
        return "%1: not an RSA private key (%2)";
    case KeyImportError::MultiPrime:
        return "%1: the key has more than two primes; a two-prime RSA key is needed";
    case KeyImportError::UnusableExponent:
        return kExponentUnusableWords;
    case KeyImportError::NumbersMismatch:
        return "%1: the key's numbers do not belong together (n is not p*q, or e*d is not 1 "
               "modulo p-1 and q-1)";
    }
    return "%1: the key cannot be used";
}

} // namespace

Reason key_import_reason(const KeyImport& result, const std::string& name) {
    return Reason(import_words(result.error), {name, result.detail});
}

// An empty name turns "%1: " into ": ", and those two characters are what substr drops.
std::string key_import_reason(const KeyImport& result) {
    // The sentence without its leading "%1: ".
    return key_import_reason(result, "").text().substr(2);
}

void pem_armor(const char* label, const uint8_t* der, size_t size, Bytes& out) {
    pem_armor_into(label, der, size, out);
}

void pem_armor(const char* label, const uint8_t* der, size_t size, SecureBytes& out) {
    pem_armor_into(label, der, size, out);
}

bool export_private_key_pem(const EVP_PKEY* key, SecureBytes& pem) {
    ossl::Pkcs8Ptr info(EVP_PKEY2PKCS8(key));
    if (!info)
        return false;
    // The first call only measures. The second writes and moves its pointer forward, hence the
    // separate p, and a length that differs from the first counts as a failure. The PEM output is
    // touched only after both succeed.
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    if (length <= 0)
        return false;
    SecureBytes der(static_cast<size_t>(length));
    unsigned char* p = der.data();
    if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p) != length)
        return false;
    pem_armor("PRIVATE KEY", der.data(), der.size(), pem);
    return true;
}

bool export_public_key_pem(const EVP_PKEY* key, Bytes& pem) {
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0)
        return false;
    Bytes der(static_cast<size_t>(length));
    unsigned char* p = der.data();
    if (i2d_PUBKEY(key, &p) != length)
        return false;
    pem_armor("PUBLIC KEY", der.data(), der.size(), pem);
    return true;
}

// -1 stands for a number the key does not have, which keeps it apart from 0, the width of the
// value zero.
int rsa_number_bits(const EVP_PKEY* key, RsaNumber which) {
    ossl::BignumPtr bn = get_bn(key, param_name(which));
    return bn ? BN_num_bits(bn.get()) : -1;
}

// The number is padded with zero bytes at its high end: 65537 in 4 bytes is 01 00 01 00. One that
// does not fit, such as 65537 in 2 bytes, makes the call fail instead of being cut.
bool rsa_number_le(const EVP_PKEY* key, RsaNumber which, uint8_t* out, size_t size) {
    ossl::BignumPtr bn = get_bn(key, param_name(which));
    return bn && BN_bn2lebinpad(bn.get(), out, int(size)) == int(size);
}

bool modulus_in_2048_class(const EVP_PKEY* key) {
    return bits_in_2048_class(rsa_number_bits(key, RsaNumber::N));
}

bool private_exponent_in_2048_class(const EVP_PKEY* key) {
    return bits_in_2048_class(rsa_number_bits(key, RsaNumber::D));
}

// Above zero rules out both an absent exponent (-1) and the value zero.
bool exponent_fits_32(const EVP_PKEY* key) {
    const int bits = rsa_number_bits(key, RsaNumber::E);
    return bits > 0 && bits <= 32;
}

// Stricter than modulus_in_2048_class: a 2047-bit modulus passes there but not here. Key
// generation asks for the exact width.
bool modulus_is_2048_bits(const EVP_PKEY* key) {
    return rsa_number_bits(key, RsaNumber::N) == 2048;
}

} // namespace varnolt::keys
