// Keys generated on a PKCS #11 token (SoftHSM2) by `genrsakey` with a URI,
// checked from outside through the module's own PKCS #11 calls; the
// `tokens` listing; and modules that reach no token.
#include "support/cli_in_process.h"
#include "support/cli_runner.h"
#include "support/lying_pkcs11.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include "common/json_reader.h"

#include <p11-kit/pkcs11.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnolt {
namespace {

using test::SoftHsmToken;
using test::TempDir;

// Every status check below streams this text, so a failed run shows the exit status and both
// output streams together. It also takes the results of bounded runs.
std::string describe(const test::ProgramResult& r) {
    return "status " + std::to_string(r.status) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Attribute values come back as raw bytes without a terminating NUL, so a label is turned into the
// same form before it is used as a search value or compared.
Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Sets an environment variable for the programs a test starts.
struct Environment {
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object. The callers pass string literals.
    const char* name;
    // The last argument makes setenv replace a value that is already set, so a variable inherited
    // from the shell cannot change the result.
    Environment(const char* n, const char* value) : name(n) { ::setenv(name, value, 1); }
    // The variable is removed, not put back to an earlier value. Two of these objects with the
    // same name must therefore not overlap, or the inner one would clear the variable for the rest
    // of the outer one's scope.
    ~Environment() { ::unsetenv(name); }
};

// The one line genrsakey prints: the new key's URI.
std::string generate(const SoftHsmToken& token, const std::string& cwd, const char* exponent,
                     const std::string& path) {
    // The command runs in the test's own process and finds the PIN in the environment, so the
    // caller must have set VARNOLT_PKCS11_PIN before it gets here.
    const test::ProgramResult r = test::run_in_process({"genrsakey", exponent, token.uri(path)}, cwd);
    // EXPECT is used and not ASSERT, because an ASSERT returns without a value and so cannot stand
    // in a function that returns a string. After a failure the caller goes on with whatever was
    // printed.
    EXPECT_EQ(r.status, 0) << describe(r);
    // The empty test comes first because back() on an empty string is undefined.
    EXPECT_FALSE(r.out.empty() || r.out.back() != '\n') << describe(r);
    // Cuts the final newline so that callers can append a query to the URI. The empty case is
    // split off because size() - 1 would wrap round to a huge length.
    return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
}

// A value that does not have the width of CK_ULONG, an empty one included, gives 0. That equals
// neither CKO_PRIVATE_KEY nor CKO_PUBLIC_KEY nor a real key size, so a missing attribute fails the
// comparison that follows.
CK_ULONG ulong_of(const Bytes& value) {
    CK_ULONG n = 0;
    if (value.size() == sizeof n)
        std::memcpy(&n, value.data(), sizeof n);
    return n;
}

// The attributes of a key made on the token, read back through PKCS #11.
TEST(TokenKeygenCli, GeneratedKeyStaysOnTheToken) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    TempDir dir;
    // Taken before the key is made. The same listing afterwards shows that the command left no key
    // file or other output in its working folder.
    const std::string before = test::tree_listing(dir.path());
    const std::string uri = generate(*token, dir.path(), "3", "object=born");
    EXPECT_EQ(test::tree_listing(dir.path()), before) << "a file appeared";

    // The values of each object come back in the order of this list, and the enum below gives
    // names to those positions. The two must stay in step: an attribute added in the middle of one
    // needs its name at the same place in the other.
    const std::vector<unsigned long> types = {
        CKA_CLASS,        CKA_TOKEN,           CKA_PRIVATE,
        CKA_SENSITIVE,    CKA_EXTRACTABLE,     CKA_NEVER_EXTRACTABLE,
        CKA_SIGN,         CKA_VERIFY,          CKA_MODULUS,
        CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_ID,
        CKA_DECRYPT,      CKA_UNWRAP,          CKA_SIGN_RECOVER,
        CKA_DERIVE};
    enum {
        Class,
        Token,
        Private,
        Sensitive,
        Extractable,
        NeverExtractable,
        Sign,
        Verify,
        Modulus,
        ModulusBits,
        Exponent,
        Id,
        Decrypt,
        Unwrap,
        SignRecover,
        Derive
    };
    // Both halves of a pair carry the same label, so one search by label finds the private and the
    // public key. A count of two also rules out a stray third object.
    const auto objects = test::token_objects(*token, CKA_LABEL, bytes_of("born"), types);
    ASSERT_EQ(objects.size(), 2u);
    // A PKCS #11 boolean is one byte. Comparing whole byte strings checks the length too, so an
    // attribute that comes back empty does not pass as false.
    const Bytes yes = {CK_TRUE};
    const Bytes no = {CK_FALSE};
    const std::vector<Bytes>* private_key = nullptr;
    const std::vector<Bytes>* public_key = nullptr;
    // The order of the two objects is not relied on. Whatever is not a private key lands in
    // public_key, so the checks after the loop are needed: two private keys leave public_key null,
    // two public keys leave private_key null, and an object of another class fails the
    // CKO_PUBLIC_KEY comparison. The pointers refer into objects, which must stay unchanged while
    // they are used.
    for (const auto& object : objects)
        (ulong_of(object[Class]) == CKO_PRIVATE_KEY ? private_key : public_key) = &object;
    ASSERT_NE(private_key, nullptr);
    ASSERT_NE(public_key, nullptr);
    ASSERT_EQ(ulong_of((*public_key)[Class]), CKO_PUBLIC_KEY);
    const std::vector<Bytes>& priv = *private_key;
    const std::vector<Bytes>& pub = *public_key;
    EXPECT_EQ(priv[Token], yes);
    EXPECT_EQ(priv[Private], yes);
    EXPECT_EQ(priv[Sensitive], yes);
    EXPECT_EQ(priv[Extractable], no);
    // CKA_EXTRACTABLE tells only how the key stands now. This attribute also says that it was
    // never extractable at an earlier moment, which a key imported or locked down later could not
    // claim.
    EXPECT_EQ(priv[NeverExtractable], yes);
    EXPECT_EQ(priv[Sign], yes);
    // A root key only signs.
    EXPECT_EQ(priv[Decrypt], no);
    EXPECT_EQ(priv[Unwrap], no);
    EXPECT_EQ(priv[SignRecover], no);
    EXPECT_EQ(priv[Derive], no);
    EXPECT_EQ(pub[Token], yes);
    EXPECT_EQ(pub[Verify], yes);
    // 2048 bits are 256 bytes. The size is asserted because the next line reads the first byte.
    ASSERT_EQ(pub[Modulus].size(), 256u);
    // The size in bytes alone would let a shorter modulus through: 256 bytes that begin with 0x7F
    // hold only 2047 bits. The top bit of the first byte has to be set.
    EXPECT_GE(pub[Modulus][0], 0x80) << "not a 2048-bit modulus";
    EXPECT_EQ(ulong_of(pub[ModulusBits]), 2048u);
    // A token may return the exponent with leading zero bytes, so these are stripped before the
    // comparison: 00 00 03 becomes 03. The empty test stops the loop if the value is nothing but
    // zeros.
    Bytes e = pub[Exponent];
    while (!e.empty() && e.front() == 0)
        e.erase(e.begin());
    EXPECT_EQ(e, Bytes{3});
    // A fresh 16-byte id for both halves, and the printed URI names it.
    ASSERT_EQ(priv[Id].size(), 16u);
    EXPECT_EQ(pub[Id], priv[Id]);
    std::string id_words;
    // Room for one escaped byte, such as %A1, and its terminating NUL.
    char hex[4];
    for (uint8_t b : priv[Id]) {
        // Each byte becomes a percent sign and two uppercase digits, the spelling the printed URI
        // uses. The width of two keeps the leading zero, so 0x05 gives %05.
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        id_words += hex;
    }
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(uri.rfind("pkcs11:", 0), 0u) << uri;
    EXPECT_TRUE(contains(uri, "token=varnolt;")) << uri;
    EXPECT_TRUE(contains(uri, "object=born")) << uri;
    EXPECT_TRUE(contains(uri, "id=" + id_words)) << uri;
    // The bare word covers both URI attributes that carry a PIN, pin-value and pin-source. A label
    // used in this test must not contain it.
    EXPECT_FALSE(contains(uri, "pin")) << uri;
    EXPECT_FALSE(contains(uri, SoftHsmToken::kPin)) << uri;
    // The printed URI does not say which module to load. Tests that hand it to another command
    // therefore append a module-path query themselves.
    EXPECT_FALSE(contains(uri, "module")) << uri;
}

// The ASSERT leaves only this function, so a caller goes on to its next step after a failure. The
// message starts with the command name, which tells the step that broke first from those that
// failed for lack of its output. args must not be empty.
void run_ok(const std::vector<std::string>& args, const std::string& cwd) {
    const test::ProgramResult r = test::run_in_process(args, cwd);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << describe(r);
}

// Keys made on the token sign the whole chain, and verify passes it against
// the key hash of the root key's own genrotkpub.
TEST(TokenKeygenCli, GeneratedKeysSignAChainThatVerifies) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    TempDir dir;
    // A question mark opens the query part of a PKCS #11 URI. This can be joined straight to what
    // generate returns, since a printed URI has no query of its own.
    const std::string module = "?module-path=" + token->module_path;
    const std::string root = generate(*token, dir.path(), "65537", "object=chainroot") + module;
    // The image key takes exponent 3 where the root key takes 65537, so one chain passes through
    // signing and verifying with both.
    const std::string image = generate(*token, dir.path(), "3", "object=chainimage") + module;
    Bytes program(3000);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 5 + 1);
    test::write_file(dir.file("program.bin"), program);
    test::write_file(dir.file("aes.bin"), Bytes(32, 0x24));
    test::write_file(dir.file("iv.bin"), Bytes(24, 0x71));
    // The order matters, since each command reads files that earlier ones wrote: config.ini goes
    // into image.bin, image.bin and cert.bin into signed.bin, signed.bin into enc.bin. Both verify
    // runs come last and need rotkpub.hash, and the encrypted image also needs the AES key.
    const std::vector<std::vector<std::string>> steps = {
        {"defaultconfig", "config.ini"},
        {"preheader", "--config", "config.ini", "program.bin", "image.bin"},
        {"gencert", root, image, "0", "cert.bin"},
        {"genrotkpub", root, "rotkpub.pem", "rotkpub.hash"},
        {"signimage", "cert.bin", image, "image.bin", "signed.bin"},
        {"encimage", "aes.bin", "iv.bin", "signed.bin", "enc.bin", image},
        {"verify", "signed.bin", "--key-hash", "rotkpub.hash"},
        {"verify", "enc.bin", "--key-hash", "rotkpub.hash", "--aes-key", "aes.bin"},
    };
    for (const auto& step : steps)
        run_ok(step, dir.path());
    // A recipe build with the same keys, checked by the build as verify does.
    test::write_text(dir.file("recipe.toml"),
                     "[inputs]\nprogram = \"program.bin\"\nroot_key = \"" + root +
                         "\"\nimage_key = \"" + image +
                         "\"\ncid = 0\naes_key = \"aes.bin\"\n"
                         "[preheader]\nconfig = \"config.ini\"\n"
                         "[steps]\nsign = true\nencrypt = true\norder = \"sign-then-encrypt\"\n"
                         "[burn]\nerase_granularity = 4096\n[outputs]\ndir = \"out\"\n");
    // The build reads the same program, configuration and keys as the single commands did, but
    // writes below out, so their results stay in place for the comparison.
    run_ok({"build", "recipe.toml"}, dir.path());
    // The files must agree byte for byte. For the signed ones this holds only when signing the
    // same data twice with the same key gives the same signature.
    for (const char* name : {"cert.bin", "rotkpub.hash", "image_sign.bin"}) {
        SCOPED_TRACE(name);
        // The build calls the signed image image_sign.bin where the single command wrote
        // signed.bin, so that name is mapped. The other two are the same on both sides. Wrapping
        // the literal in std::string makes this a comparison of text and not of pointers.
        EXPECT_EQ(
            test::read_file(dir.file(std::string("out/") + name)),
            test::read_file(dir.file(name == std::string("image_sign.bin") ? "signed.bin" : name)));
    }

    // Another root key's hash is not this chain's: verify's pass is the
    // token key's own.
    const std::string other = generate(*token, dir.path(), "65537", "object=chainother") + module;
    run_ok({"genrotkpub", other, "other.pem", "other.hash"}, dir.path());
    // The same signed image passed with rotkpub.hash above, so the key hash is the only thing that
    // differs here.
    EXPECT_NE(test::run_in_process({"verify", "signed.bin", "--key-hash", "other.hash"}, dir.path()).status, 0);
}

// What is refused, with nothing made on the token and nothing written.
TEST(TokenKeygenCli, RefusalsMakeNothing) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    TempDir dir;
    (void)generate(*token, dir.path(), "65537", "object=twice");
    (void)generate(*token, dir.path(), "65537", "object=idone;id=%a1%b2");
    // The raw bytes of the id written as %a1%b2 in the URIs, for searching the token directly.
    const Bytes id = {0xa1, 0xb2};
    // The label to look for is null where finding one would be no fault: "twice" was put on the
    // token on purpose, and its count is checked after the loop instead.
    struct Case {
        const char* what;
        std::vector<std::string> command;
        const char* message;
        const char* label_kept_away; // no object may carry this label afterwards
    } cases[] = {
        {"label taken",
         {"genrsakey", "65537", token->uri("object=twice")},
         "the token \"varnolt\" already holds a",
         nullptr},
        {"id taken",
         {"genrsakey", "65537", token->uri("object=idtwo;id=%a1%b2")},
         "object=idone id=%a1%b2",
         "idtwo"},
        {"no such token",
         {"genrsakey", "65537",
          "pkcs11:token=nope;object=nowhere?module-path=" + token->module_path},
         "no token matches (tokens present: \"varnolt\")",
         "nowhere"},
        {"exponent",
         {"genrsakey", "7", token->uri("object=seven")},
         "the exponent must be 3, 5, 17, 257 or 65537",
         "seven"},
        {"d of a token key",
         {"genimgkpriv", token->uri("object=twice"), "out.dkey"},
         "pkcs11:token=varnolt;object=twice: the key is on a PKCS #11 token, and the token "
         "never gives out the private exponent d, which the .dkey array needs",
         nullptr},
    };
    // Taken after the two keys are made and before the first refusal, and compared after each
    // case, so a file left behind is blamed on the command that wrote it.
    const std::string before = test::tree_listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ProgramResult r = test::run_in_process(c.command, dir.path());
        // All five refusals share this exit status, so the message is what tells that a case was
        // refused for its own reason.
        EXPECT_EQ(r.status, 65) << describe(r);
        EXPECT_TRUE(contains(r.err, c.message)) << describe(r);
        EXPECT_TRUE(r.out.empty()) << describe(r);
        EXPECT_EQ(test::tree_listing(dir.path()), before);
        if (c.label_kept_away != nullptr) {
            EXPECT_TRUE(
                test::token_objects(*token, CKA_LABEL, bytes_of(c.label_kept_away), {CKA_ID})
                    .empty());
        }
    }
    // Two objects are one pair, so neither refusal that named this label added to it or removed
    // half of it.
    EXPECT_EQ(test::token_objects(*token, CKA_LABEL, bytes_of("twice"), {CKA_ID}).size(), 2u);
    // The pair labelled idone is still the only one with this id. The refused idtwo command would
    // have raised the count to four.
    EXPECT_EQ(test::token_objects(*token, CKA_ID, id, {CKA_LABEL}).size(), 2u);

    // --force makes the key beside the object in the way, which stays.
    run_ok({"genrsakey", "--force", "65537", token->uri("object=twice")}, dir.path());
    // Two pairs of two objects each now share the label: the first one was neither replaced nor
    // deleted.
    EXPECT_EQ(test::token_objects(*token, CKA_LABEL, bytes_of("twice"), {CKA_ID}).size(), 4u);
    // An id that is taken is never given to a second key: the new key gets
    // a fresh one, so the old key's URI and the new one's each name one key.
    const test::ProgramResult r = test::run_in_process(
        {"genrsakey", "--force", "65537", token->uri("object=idtwo;id=%a1%b2")}, dir.path());
    // This has to stop the test on failure, because the URI is later cut out of r.out by its
    // length minus one.
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "the id is taken by a ")) << describe(r);
    EXPECT_TRUE(contains(r.err, "object=idone id=%a1%b2; the new key has a fresh id"))
        << describe(r);
    // Printed ids use uppercase digits, so this is how the taken id would look on standard output.
    // The lowercase form belongs to the warning, which goes to standard error.
    EXPECT_FALSE(contains(r.out, "%A1%B2")) << describe(r);
    const auto old_key = test::token_objects(*token, CKA_ID, id, {CKA_LABEL});
    ASSERT_EQ(old_key.size(), 2u);
    // The id still leads to the old pair alone. Had the new key been given it as well, idtwo would
    // turn up here and the count would be four.
    for (const auto& object : old_key)
        EXPECT_EQ(object[0], bytes_of("idone"));
    const auto new_key = test::token_objects(*token, CKA_LABEL, bytes_of("idtwo"), {CKA_ID});
    ASSERT_EQ(new_key.size(), 2u);
    EXPECT_EQ(new_key[0][0].size(), 16u);
    // The fresh id must be the same on both halves, since it is what ties a public key to its
    // private key.
    EXPECT_EQ(new_key[0][0], new_key[1][0]);
    std::string new_id;
    char hex[4];
    for (uint8_t b : new_key[0][0]) {
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        new_id += hex;
    }
    // The closing newline in the expected text shows that the URI ends with the label and carries
    // nothing after it.
    EXPECT_TRUE(contains(r.out, "id=" + new_id + ";object=idtwo\n")) << describe(r);
    // The printed URI names the new key alone: the tools take it.
    const std::string made = r.out.substr(0, r.out.size() - 1) + "?module-path=" + token->module_path;
    run_ok({"genrotkpub", made, "idtwo.pem", "idtwo.hash"}, dir.path());
}

// A token that ignores the template without an error: the pair it made is
// read back, destroyed, and nothing is printed as made.
TEST(TokenKeygenCli, AKeyOtherThanAskedIsDestroyed) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    TempDir dir;
    // lies is handed to the lying module as name=value settings, with a comma between them when
    // there are several. said is the part of the error text that must name the resulting
    // difference. The case with two lies checks that both differences are reported in one message
    // and not just the first.
    struct Case {
        const char* lies;
        const char* said;
    } cases[] = {
        {"private.sensitive=0", "the private key's CKA_SENSITIVE is false (asked true)"},
        {"private.extractable=1", "the private key's CKA_EXTRACTABLE is true (asked false)"},
        {"private.sensitive=0,private.extractable=1",
         "CKA_SENSITIVE is false (asked true), the private key's CKA_EXTRACTABLE is true"},
        {"private.private=0", "the private key's CKA_PRIVATE is false (asked true)"},
        {"private.token=0", "the private key's CKA_TOKEN is false (asked true)"},
        {"private.sign=0", "the private key's CKA_SIGN is false (asked true)"},
        {"private.decrypt=1", "the private key's CKA_DECRYPT is true (asked false)"},
        {"private.unwrap=1", "the private key's CKA_UNWRAP is true (asked false)"},
        {"private.derive=1", "the private key's CKA_DERIVE is true (asked false)"},
        {"modulus-bits=1024", "the modulus has 1024 bits (asked 2048)"},
        {"public-exponent=3", "the public exponent is 3 (asked 65537)"},
    };
    const std::string before = test::tree_listing(dir.path());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lies);
        // Each case gets its own label, lied0 up to lied10, so a pair left by one case cannot be
        // mistaken for that of the next.
        const std::string label = "lied" + std::to_string(n++);
        const test::LyingToken lying(*token, c.lies);
        // The built program: the lying module is loaded in its process only.
        const test::ProgramResult r =
            test::run_cli({"genrsakey", "65537", lying.uri("object=" + label)}, dir.path());
        // A token that did something else than asked ends with status 1, whereas a request refused
        // beforehand ends with 65.
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_TRUE(r.out.empty()) << describe(r);
        EXPECT_TRUE(contains(r.err, "pkcs11:token=varnolt;object=" + label +
                                        ": the token \"varnolt\" made another key pair than "
                                        "asked: "))
            << describe(r);
        EXPECT_TRUE(contains(r.err, c.said)) << describe(r);
        EXPECT_TRUE(contains(r.err, "; both halves were destroyed\n")) << describe(r);
        EXPECT_TRUE(contains(r.err, "the token did not make the key asked for; nothing was made"))
            << describe(r);
        // This wording announces a finished key. It must not appear even though the token did make
        // a pair for a moment.
        EXPECT_FALSE(contains(r.err, "generated an RSA-2048")) << describe(r);
        // The search goes through the real token's fixture and not the lying one, so the claim
        // that both halves were destroyed is checked independently.
        EXPECT_TRUE(test::token_objects(*token, CKA_LABEL, bytes_of(label), {CKA_ID}).empty());
        EXPECT_EQ(test::tree_listing(dir.path()), before);
    }
    // The lying module itself makes the key asked for when told no lie.
    const test::LyingToken honest(*token, "");
    const test::ProgramResult r =
        test::run_cli({"genrsakey", "65537", honest.uri("object=honest")}, dir.path());
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(test::token_objects(*token, CKA_LABEL, bytes_of("honest"), {CKA_ID}).size(), 2u);
}

// A token that refuses the PIN, fails a call or drops its sessions while a
// key is made on it or its keys are listed: the command names the fault, and
// no key is left half made.
TEST(TokenKeygenCli, ATokenThatFailsMidwayIsNamed) {
    REQUIRE_SOFTHSM_TOKEN(token);
    TempDir dir;
    // Each case gives one cause of failure: a wrong PIN with no lie, or the right PIN with one
    // PKCS #11 call that fails or drops its sessions. The two commands word the same cause
    // differently, so each has its own expected text.
    struct Case {
        const char* lies;
        const char* pin;
        const char* reason;     // what genrsakey says after the URI
        const char* status;     // genrsakey's line for its status
        const char* listing;    // what tokens --login says of the token; null: lists it
    } cases[] = {
        {"", "0000", ": the token \"varnolt\" refused the PIN (wrong PIN)",
         "could not log in to the token", "the token \"varnolt\" refused the PIN (wrong PIN)"},
        {"fail.C_Login=1", SoftHsmToken::kPin, ": cannot log in to the token \"varnolt\": ",
         "could not log in to the token", ": cannot log in to the token \"varnolt\": "},
        {"fail.C_OpenSession=1", SoftHsmToken::kPin,
         ": cannot open a read-write session with the token \"varnolt\": ",
         "the token could not be opened for writing", "cannot open a session: "},
        {"fail.C_GenerateKeyPair=1", SoftHsmToken::kPin,
         ": the token \"varnolt\" generated no key pair: ", "the token made no key pair",
         nullptr},
        {"drop.C_GenerateKeyPair=1", SoftHsmToken::kPin,
         ": the token \"varnolt\" generated no key pair: ", "the token made no key pair",
         nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lies) + " PIN " + c.pin);
        // Made anew in each round because the PIN is part of the case. It covers both programs
        // started below and is removed again at the end of the round.
        const Environment pin("VARNOLT_PKCS11_PIN", c.pin);
        const test::LyingToken lying(*token, c.lies);
        const std::string label = "failing" + std::to_string(n++);
        // The built program: the lying module is loaded in its process only.
        const test::ProgramResult r =
            test::run_cli({"genrsakey", "65537", lying.uri("object=" + label)}, dir.path());
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_TRUE(r.out.empty()) << describe(r);
        EXPECT_TRUE(contains(r.err, "pkcs11:token=varnolt;object=" + label + c.reason))
            << describe(r);
        EXPECT_TRUE(contains(r.err, c.status)) << describe(r);
        // After a failed or dropped C_GenerateKeyPair this search must find neither half, whatever
        // error the command reported.
        EXPECT_TRUE(test::token_objects(*token, CKA_LABEL, bytes_of(label), {CKA_ID}).empty());

        // Runs while the same lie and the same PIN are in force, so it shows how the listing copes
        // with the fault that stopped genrsakey.
        const test::ProgramResult listed = test::run_cli(
            {"tokens", "--login", "--module", test::LyingToken::module_path(),
             std::string("pkcs11:token=") + SoftHsmToken::kToken},
            dir.path());
        // A token that cannot be opened or logged in to does not fail the listing. The fault is
        // printed on standard output beside the token, which is still named.
        EXPECT_EQ(listed.status, 0) << describe(listed);
        EXPECT_TRUE(contains(listed.out, "token \"varnolt\"")) << describe(listed);
        // The null cases break only key generation, which a listing does not need, so there the
        // login works and the private keys must be shown.
        if (c.listing != nullptr)
            EXPECT_TRUE(contains(listed.out, c.listing)) << describe(listed);
        else
            EXPECT_TRUE(contains(listed.out, "private key ")) << describe(listed);
    }
}

// Both halves of a pair share a label, so the class is needed to pick one. Gives the first match,
// or null when there is none. The pointer refers into keys and is good only as long as the parsed
// document lives.
const JsonValue* find_key(const JsonValue& keys, const std::string& label, const char* kind) {
    for (const JsonValue& key : keys.items)
        if (key.string_member("label") == label && key.string_member("class") == kind)
            return &key;
    return nullptr;
}

// The listing names the token's keys with the URIs the key tools take.
TEST(TokenKeygenCli, TokensListsTheKeys) {
    REQUIRE_SOFTHSM_TOKEN(token);
    TempDir dir;
    // object=made (id=05) was generated on the token as non-extractable.
    const std::string made = "token=varnolt;id=%05;object=made  2048 bits";
    // The token has to be found both when the module is named and when the command is left to find
    // modules by itself.
    for (const std::vector<std::string>& listing :
         {std::vector<std::string>{"tokens", "--module", token->module_path},
          std::vector<std::string>{"tokens"}}) {
        // The argument count tells the two rounds apart in a failure: 3 with --module, 1 without.
        SCOPED_TRACE(listing.size());
        const test::ProgramResult r = test::run_in_process(listing, dir.path());
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_TRUE(contains(r.out, "token \"varnolt\": manufacturer \"SoftHSM project\""))
            << describe(r);
        EXPECT_TRUE(contains(r.out, "initialized, login required, PIN not locked"));
        // Two spaces follow "public key" so that the URIs line up with those after the longer
        // "private key".
        EXPECT_TRUE(contains(r.out, "    public key  pkcs11:")) << describe(r);
        EXPECT_TRUE(contains(r.out, made + "\n")) << describe(r);
        // Without a login no private key may be listed. The run with --login below finds this same
        // text, which shows that the pattern searched for here is the one the listing really
        // prints.
        EXPECT_FALSE(contains(r.out, "private key pkcs11:")) << describe(r);
        EXPECT_TRUE(contains(r.out, "private keys are listed only after a login (--login)"));
    }

    // Set only now, so the runs above had no PIN from this test. From here on, --login can take it
    // from the environment.
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    const test::ProgramResult text =
        test::run_in_process({"tokens", "--login", "--module", token->module_path}, dir.path());
    EXPECT_EQ(text.status, 0) << describe(text);
    EXPECT_TRUE(contains(text.out, "    private key pkcs11:")) << describe(text);
    EXPECT_TRUE(contains(text.out, made + ", signs, not extractable\n")) << describe(text);
    EXPECT_FALSE(contains(text.out, "listed only after a login")) << describe(text);

    const test::ProgramResult r =
        test::run_in_process({"tokens", "--login", "--json", "--module", token->module_path}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    // The hyphen matters: it catches the URI attributes pin-value and pin-source but not the JSON
    // member pin_locked, which belongs in the output.
    EXPECT_FALSE(contains(r.out, "pin-")) << describe(r);
    JsonValue doc;
    ASSERT_TRUE(parse_json(r.out, doc)) << r.out;
    const JsonValue* modules = doc.member("modules");
    // The single module is asserted because items[0] is read next.
    ASSERT_TRUE(modules != nullptr && modules->items.size() == 1) << r.out;
    const JsonValue& module = modules->items[0];
    EXPECT_EQ(module.string_member("name"), token->module_path);
    const JsonValue* tokens = module.member("tokens");
    ASSERT_NE(tokens, nullptr);
    // The token is looked up by label and not by position, so other tokens of the same module do
    // not disturb the test.
    const JsonValue* varnolt = nullptr;
    for (const JsonValue& t : tokens->items)
        if (t.string_member("label") == SoftHsmToken::kToken)
            varnolt = &t;
    ASSERT_NE(varnolt, nullptr) << r.out;
    EXPECT_TRUE(varnolt->member("login_required")->boolean);
    EXPECT_FALSE(varnolt->member("pin_locked")->boolean);
    EXPECT_TRUE(varnolt->member("private_keys_listed")->boolean);
    const JsonValue* keys = varnolt->member("keys");
    ASSERT_NE(keys, nullptr);
    const JsonValue* made_private = find_key(*keys, "made", "private");
    const JsonValue* made_public = find_key(*keys, "made", "public");
    ASSERT_TRUE(made_private != nullptr && made_public != nullptr) << r.out;
    EXPECT_TRUE(contains(made_private->string_member("uri"), "token=varnolt;id=%05;object=made"));
    // The number is compared through its text as it stands in the JSON.
    EXPECT_EQ(made_private->member("bits")->text, "2048");
    EXPECT_TRUE(made_private->member("sign")->boolean);
    // The type is checked as well as the value, so that a real false is told apart from a null,
    // which is what the public key has for this member.
    EXPECT_EQ(made_private->member("extractable")->type, JsonValue::Type::Boolean);
    EXPECT_FALSE(made_private->member("extractable")->boolean);
    EXPECT_EQ(made_public->member("bits")->text, "2048");
    EXPECT_EQ(made_public->member("extractable")->type, JsonValue::Type::Null);
    // The 1024-bit key is listed with its own size.
    const JsonValue* small = find_key(*keys, "small", "private");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->member("bits")->text, "1024");

    // The listed URI is one the key tools take.
    const std::string uri =
        made_private->string_member("uri") + "?module-path=" + token->module_path;
    run_ok({"genrotkpub", uri, "made.pem", "made.hash"}, dir.path());
}

// A module whose server socket is dead reaches no token: every place that
// resolves a token URI says so, rather than that no token matches.
TEST(TokenKeygenCli, AModuleThatReachesNoTokenIsNamed) {
    const char* client = "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-client.so";
    struct stat st {};
    // The path belongs to one distribution and architecture. Where the module is not there the
    // test is skipped, since nothing could be loaded to reach the dead socket.
    if (::stat(client, &st) != 0)
        GTEST_SKIP() << "p11-kit-client.so (Debian package p11-kit-modules) is not installed";
    // Points the client module at a socket that does not exist. The module still loads, but it has
    // no token to offer.
    const Environment address("P11_KIT_SERVER_ADDRESS", "unix:path=/nonexistent/p11-kit.sock");
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    TempDir dir;
    const std::string uri = std::string("pkcs11:token=varnolt;object=root?module-path=") + client;
    const std::string said = std::string("the PKCS #11 module ") + client +
                             " reaches no token: it has no slot with a token in it";
    // The expected status differs by command: genrsakey treats the URI as a refused request and
    // ends with 65, while the commands that use an existing key end with 1.
    struct Case {
        std::vector<std::string> command;
        int status;
    } cases[] = {
        {{"genrsakey", "65537", uri}, 65},
        {{"gencert", uri, uri, "0", "cert.bin"}, 1},
        {{"genrotkpub", uri, "pub.pem", "pub.hash"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0]);
        const test::ProgramResult r = test::run_in_process(c.command, dir.path());
        EXPECT_EQ(r.status, c.status) << describe(r);
        EXPECT_TRUE(contains(r.err, "pkcs11:token=varnolt;object=root: " + said)) << describe(r);
        EXPECT_FALSE(contains(r.err, "no token matches")) << describe(r);
    }
    const test::ProgramResult r = test::run_in_process({"tokens", "--module", client}, dir.path());
    // A listing that finds no token is still a successful listing. The exact comparison of the
    // output shows that nothing else is printed for such a module.
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, std::string("module ") + client +
                         "\n  reaches no token: it has no slot with a token in it\n");

    // A module that cannot be loaded at all is named with the reason.
    const test::ProgramResult missing =
        test::run_in_process({"tokens", "--module", "/nonexistent/libnone.so"}, dir.path());
    // Unlike a module without tokens, one that cannot be loaded makes the listing fail, and it is
    // named on both output streams.
    EXPECT_EQ(missing.status, 1) << describe(missing);
    EXPECT_TRUE(contains(missing.out, "module /nonexistent/libnone.so\n  cannot be loaded"))
        << describe(missing);
    EXPECT_TRUE(contains(missing.err, "the PKCS #11 module /nonexistent/libnone.so cannot be "
                                      "loaded"))
        << describe(missing);
}

// A module path is loaded only when it names a regular file, once symbolic
// links are followed: a FIFO would hold dlopen for ever. Each program runs
// bounded, so code that waits fails the test instead of hanging the run.
TEST(TokenKeygenCli, AModulePathMustBeARegularFile) {
    REQUIRE_SOFTHSM_TOKEN(token);
    const Environment pin("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin);
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.so").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.so").c_str(), 0700), 0);
    // A link to the FIFO: the check has to look at what the link leads to, or this path would get
    // through to dlopen and block there.
    ASSERT_EQ(::symlink(dir.file("fifo.so").c_str(), dir.file("link.so").c_str()), 0);
    ASSERT_EQ(::symlink(token->module_path.c_str(), dir.file("softhsm.so").c_str()), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit into sun_path with its NUL, so the temporary folder's name has to stay
    // short. snprintf cuts a longer one instead of writing past the field.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.file("socket.so").c_str());
    // Binding is what creates the socket file. The socket never has to listen, because only the
    // kind of the file counts here.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string path;
        const char* what;
    } cases[] = {
        {dir.file("fifo.so"), "it is a FIFO, not a regular file"},
        {dir.file("link.so"), "it is a FIFO, not a regular file"},
        {dir.file("folder.so"), "it is a folder, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir.file("socket.so"), "it is a socket, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string uri = "pkcs11:token=varnolt;object=root?module-path=" + c.path;
        // Three commands reach the module in different ways: directly through --module, through
        // the URI of a key to be made, and through the URI of an existing key. Each has its own
        // words before the reason.
        const struct {
            std::vector<std::string> command;
            const char* said;
        } runs[] = {
            {{"tokens", "--module", c.path}, "  cannot be loaded: "},
            {{"genrsakey", "65537", "pkcs11:token=varnolt;object=nofile?module-path=" + c.path},
             ": cannot load the PKCS #11 module "},
            {{"gencert", uri, uri, "0", "cert.bin"}, ": cannot load the PKCS #11 module "},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.command[0]);
            // The built program is started as a process of its own, because a call stuck in dlopen
            // could not be ended from within the test's process.
            std::vector<std::string> argv = {VARNOLT_CLI_PATH};
            argv.insert(argv.end(), run.command.begin(), run.command.end());
            const test::BoundedResult r = test::run_program_bounded(argv, dir.path(), 10);
            // A program that was stopped has no meaningful status or message, so the checks on
            // them are left out and the next command gets its turn.
            if (r.killed) {
                ADD_FAILURE() << "still waiting after 10 seconds";
                continue;
            }
            EXPECT_EQ(r.status, 1) << describe(r);
            // The tokens command gives the reason straight after its prefix, as in "cannot be
            // loaded: it is a FIFO, not a regular file". The other two put the module path and a
            // colon in between. For link.so that path is the link itself and not its target. Both
            // streams are joined because the commands do not report on the same one.
            EXPECT_TRUE(contains(r.out + r.err, run.said + (run.command[0] == "tokens"
                                                                  ? std::string()
                                                                  : c.path + ": ") +
                                                     c.what))
                << describe(r);
        }
    }
    ::close(listening);
    // None of the gencert runs, all of which name this file as output, may leave one behind.
    EXPECT_FALSE(test::file_exists(dir.file("cert.bin")));
    // A symbolic link to a module is followed.
    const test::BoundedResult r = test::run_program_bounded(
        {VARNOLT_CLI_PATH, "tokens", "--module", dir.file("softhsm.so")}, dir.path(), 10);
    // The counterpart of link.so: a link is not refused for being a link, only for leading to
    // something other than a regular file.
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "token \"varnolt\"")) << describe(r);
}

} // namespace
} // namespace varnolt
