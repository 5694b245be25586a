/*
 * Generates an RSA-2048 key pair, stores its private key as PEM text and turns the outcome into
 * console text and a result code. The work runs in a fixed order: seed OpenSSL's generators, test
 * the exponent, draw the key, export it in memory, write the file. A step that fails ends the run
 * with its own status, and the output path travels along in the detail. Reporting is kept apart
 * from the work: it sees only the finished outcome and relies on the statuses standing in step
 * order.
 */
#include "keys/genrsakey.h"

#include "common/bytes.h"
#include "common/console_log.h"
#include "common/ossl.h"
#include "keys/key_file.h"
#include "keys/key_tool_steps.h"
#include "keys/os_random.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <new>

namespace varnolt::keys {
namespace {

constexpr int kModulusBits = 2048;
constexpr size_t kSeedSize = 32;
// A generated key is drawn again if it would not fit the certificate's 2048-bit
// slots; in practice the first one always does.
constexpr int kGenerateAttempts = 4;

// Expects an exponent the caller has tested: the cast to an unsigned word would turn a negative
// one into a huge number. Null means that the set-up or a draw failed, or that no draw fitted.
ossl::PkeyPtr generate_key(int exponent) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    ossl::BignumPtr e(BN_new());
    if (!ctx || !e || BN_set_word(e.get(), static_cast<BN_ULONG>(exponent)) != 1 ||
        EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kModulusBits) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1)
        return nullptr;
    for (int attempt = 0; attempt < kGenerateAttempts; ++attempt) {
        EVP_PKEY* raw = nullptr;
        if (EVP_PKEY_generate(ctx.get(), &raw) != 1)
            return nullptr;
        // Owned before the tests, so a key that does not fit is freed before the next draw. The
        // width of d is tested on its own, as a full 2048-bit n can go with a shorter d.
        ossl::PkeyPtr key(raw);
        if (modulus_is_2048_bits(key.get()) && private_exponent_in_2048_class(key.get()))
            return key;
    }
    return nullptr;
}

using S = RsaKeyStatus;
// A key another run put there first counts as not created.
constexpr WriteStatuses<S> kWriteStatuses{S::Ok, S::CreateFailed, S::OutputExists, S::WriteFailed};

RsaKeyOutcome make_rsa_key_file(int exponent, const char* path, Existing existing,
                                Reason& io_reason) {
    if (path == nullptr)
        path = "";
    OutcomeDetail detail{path, 0};
    const auto outcome = [&detail](RsaKeyStatus status) { return RsaKeyOutcome{status, detail}; };
    try {
        uint8_t seed[kSeedSize];
        if (!fill_os_random(seed, sizeof seed))
            return outcome(RsaKeyStatus::RandomSourceFailed);
        // OpenSSL's DRBGs: the primary one feeds the per-thread private one
        // that key generation draws its primes from.
        EVP_RAND_CTX* primary = RAND_get0_primary(nullptr);
        EVP_RAND_CTX* secret = RAND_get0_private(nullptr);
        if (primary == nullptr || secret == nullptr) {
            OPENSSL_cleanse(seed, sizeof seed);
            return outcome(RsaKeyStatus::PrngInitFailed);
        }
        // Mix the seed into both as additional input; they stay seeded from
        // the kernel as well.
        RAND_seed(seed, sizeof seed);
        // RAND_seed returns nothing, so RAND_status is asked afterwards, while the private
        // context's reseed is checked directly. The result is held in a variable so that the seed
        // is wiped on success and failure alike.
        const bool seeded =
            EVP_RAND_reseed(secret, 0, nullptr, 0, seed, sizeof seed) == 1 && RAND_status() == 1;
        OPENSSL_cleanse(seed, sizeof seed);
        if (!seeded)
            return outcome(RsaKeyStatus::PrngSeedFailed);

        // 65537 passes, 7 and -3 do not. As this comes after the seeding, a refused exponent still
        // gets the "Generating" line from report_rsa_key.
        if (exponent < 0 || !generation_exponent_allowed(uint64_t(exponent)))
            return outcome(RsaKeyStatus::ExponentRefused);
        ossl::PkeyPtr key = generate_key(exponent);
        if (!key)
            return outcome(RsaKeyStatus::GenerationFailed);
        SecureBytes pem;
        if (!export_private_key_pem(key.get(), pem))
            return outcome(RsaKeyStatus::ExportFailed);

        // The path is first touched here, with the whole PEM text at hand, so a failure in an
        // earlier step leaves a file already there as it was.
        return outcome(write_tool_file(path, pem.data(), pem.size(), kWriteStatuses, io_reason,
                                       FileAccess::Secret, existing));
    } catch (const std::bad_alloc&) {
        return outcome(RsaKeyStatus::NoMemory);
    }
}

} // namespace

RsaKeyOutcome generate_rsa_key_file(int exponent, const char* path, Existing existing) {
    Reason io_reason;
    RsaKeyOutcome outcome = make_rsa_key_file(exponent, path, existing, io_reason);
    finish_reason(outcome.status != RsaKeyStatus::Ok, outcome.detail, io_reason);
    return outcome;
}

ConsoleLine console_line(RsaKeyStatus status) {
    using Arg = ConsoleLine::Arg;
    switch (status) {
    case RsaKeyStatus::Ok:
        return {0, nullptr};
    case RsaKeyStatus::RandomSourceFailed:
        return {-1, "read random source fail.\n"};
    case RsaKeyStatus::PrngInitFailed:
        return {-1, "Failed to initialize PRNG!\r\n"};
    case RsaKeyStatus::PrngSeedFailed:
        return {-1, "Failed to seed PRNG!\r\n"};
    case RsaKeyStatus::ExponentRefused:
    case RsaKeyStatus::GenerationFailed:
    case RsaKeyStatus::NoMemory:
    case RsaKeyStatus::ExportFailed:
        return {-1, nullptr};
    case RsaKeyStatus::CreateFailed:
    case RsaKeyStatus::OutputExists:
        return {-1, "create %s fail!\n", Arg::Text};
    case RsaKeyStatus::WriteFailed:
        return {-1, "write %s fail.\n", Arg::Text};
    }
    return {-1, nullptr};
}

int genrsakey(int exponent, const char* path, Existing existing) {
    return report_rsa_key(exponent, generate_rsa_key_file(exponent, path, existing));
}

// The "Generating" line appears when the work is already over, since the outcome is an input. Ok
// needs its own test because it is the first enumerator and so compares below PrngSeedFailed.
int report_rsa_key(int exponent, const RsaKeyOutcome& outcome) {
    // Announced once the generator is seeded (the statuses are in step
    // order); the steps before have their own lines.
    if (outcome.status == RsaKeyStatus::Ok || outcome.status > RsaKeyStatus::PrngSeedFailed)
        console_log("Generating 2048-bit RSA private key with exponent %d ...\n", exponent);
    return report_to_console(console_line(outcome.status), outcome.detail);
}

} // namespace varnolt::keys
