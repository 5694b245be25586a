// varnolt-cli with keys that stay on a PKCS #11 token (SoftHSM2) and with
// signatures made elsewhere by `openssl pkeyutl`: the files are byte for byte
// those made from the key files, and each passes `varnolt-cli verify`.
#include "support/cli_in_process.h"
#include "support/cli_runner.h"
#include "support/lying_pkcs11.h"
#include "support/softhsm_token.h"
#include "support/test_support.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <p11-kit/pkcs11.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace varnolt {
namespace {

using test::SoftHsmToken;
using test::TempDir;

std::string private_pem(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(n));
}

std::string describe(const test::ProgramResult& r) {
    return "status " + std::to_string(r.status) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

// A folder with the two key files, a plain image, an AES key and an IV. The
// commands run in this process, in the folder.
struct Workspace {
    TempDir dir;
    explicit Workspace(const SoftHsmToken& token, size_t program_size = 3000) {
        test::write_text(dir.file("root.pem"), private_pem(token.root_key));
        test::write_text(dir.file("image.pem"), private_pem(token.image_key));
        Bytes program(program_size);
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 7 + 3);
        test::write_file(dir.file("program.bin"), program);
        test::write_file(dir.file("aes.bin"), Bytes(32, 0x42));
        test::write_file(dir.file("iv.bin"), Bytes(24, 0x17));
        run({"defaultconfig", "config.ini"});
        run({"preheader", "--config", "config.ini", "program.bin", "image.bin"});
    }
    void run(const std::vector<std::string>& args) const {
        const test::ProgramResult r = test::run_in_process(args, dir.path());
        ASSERT_EQ(r.status, 0) << args[0] << ": " << describe(r);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// Sets the PIN variable for the programs a test starts.
struct PinInEnvironment {
    PinInEnvironment() { ::setenv("VARNOLT_PKCS11_PIN", SoftHsmToken::kPin, 1); }
    ~PinInEnvironment() { ::unsetenv("VARNOLT_PKCS11_PIN"); }
};

// The chain from the key certificate to the signed-then-encrypted image,
// with ROOT and IMAGE as the key arguments; the outputs carry `tag`.
void make_chain(const Workspace& w, const std::string& root, const std::string& image,
                const std::string& tag) {
    w.run({"gencert", root, image, "0", "cert" + tag});
    w.run({"genrotkpub", root, "pub" + tag, "hash" + tag});
    w.run({"signimage", "cert" + tag, image, "image.bin", "signed" + tag});
    w.run({"encimage", "aes.bin", "iv.bin", "signed" + tag, "enc" + tag, image});
    w.run({"verify", "signed" + tag, "--key-hash", "hash" + tag});
    w.run({"verify", "enc" + tag, "--key-hash", "hash" + tag, "--aes-key", "aes.bin"});
}

TEST(TokenCli, TokenKeysMakeTheFilesTheKeyFilesMake) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace w(*token);
    PinInEnvironment pin;
    make_chain(w, "root.pem", "image.pem", ".file");
    make_chain(w, token->uri("object=root"), token->uri("id=%02"), ".token");
    for (const char* name : {"cert", "pub", "hash", "signed", "enc"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::read_file(w.file(std::string(name) + ".token")),
                  test::read_file(w.file(std::string(name) + ".file")));
    }
    // A root key generated on the token, never outside it, and the image key
    // from the modules p11-kit is configured with.
    make_chain(w, token->uri("object=made"), "pkcs11:token=varnolt;object=image", ".made");
    EXPECT_NE(test::read_file(w.file("hash.made")), test::read_file(w.file("hash.file")));
}

// Keys their token lets sign only by hashing the signed bytes itself
// (CKM_SHA256_RSA_PKCS, no raw RSA): the same chain, byte for byte, over an
// image long enough to be hashed in segments.
TEST(TokenCli, KeysThatSignOnlyByHashingMakeTheSameChain) {
    REQUIRE_SOFTHSM_TOKEN(token);
    test::add_private_key_alone(*token, token->root_key, "hashroot", 0x08, true);
    test::add_private_key_alone(*token, token->image_key, "hashimage", 0x09, true);
    ASSERT_NE(test::sign_init_result(*token, "hashimage", CKM_RSA_PKCS), CKR_OK);
    Workspace w(*token, 600000);
    PinInEnvironment pin;
    make_chain(w, "root.pem", "image.pem", ".file");
    make_chain(w, token->uri("object=hashroot"), token->uri("object=hashimage"), ".token");
    for (const char* name : {"cert", "pub", "hash", "signed", "enc"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::read_file(w.file(std::string(name) + ".token")),
                  test::read_file(w.file(std::string(name) + ".file")));
    }
}

// `p11-kit server` over the test token, on a socket in a folder only this
// user can open; stopped by its own process id when the test ends, however
// it ends, and by the kernel when the test program dies.
class SigningHost {
  public:
    static constexpr const char* kServer = "/usr/bin/p11-kit";

    SigningHost(const std::string& module_path, const std::string& socket) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // It ends with the test program, also one that dies; and it holds
            // none of the program's output pipes, which ctest reads to their
            // end. Its lines for a shell's eval are of no use here.
            if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 ||
                std::freopen("/dev/null", "w", stdout) == nullptr ||
                std::freopen("/dev/null", "w", stderr) == nullptr)
                ::_exit(127);
            ::execl(kServer, kServer, "server", "-f", "--provider", module_path.c_str(), "-n",
                    socket.c_str(), "pkcs11:token=varnolt", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SigningHost() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    SigningHost(const SigningHost&) = delete;
    SigningHost& operator=(const SigningHost&) = delete;

    // Whether the server has made its socket (and is still running).
    bool wait_for(const std::string& socket) const {
        for (int i = 0; i < 500; ++i) {
            struct stat st {};
            if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                return true;
            int status = 0;
            if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
};

// Sets a variable for the programs a test starts.
struct VariableForPrograms {
    const char* name;
    VariableForPrograms(const char* variable, const std::string& value) : name(variable) {
        ::setenv(name, value.c_str(), 1);
    }
    ~VariableForPrograms() { ::unsetenv(name); }
};

const char* const kClientModules[] = {
    "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-client.so",
    "/usr/lib/aarch64-linux-gnu/pkcs11/p11-kit-client.so",
};

// A signing host: the token's module served by `p11-kit server` on a Unix
// socket, the build machine's key tools reaching it through p11-kit's client
// module. Every output is the one the module on this machine makes, and
// the chain passes verify against its own key hash.
TEST(TokenCli, KeysOnASigningHostMakeTheSameFiles) {
    REQUIRE_SOFTHSM_TOKEN(token);
    std::string client;
    for (const char* candidate : kClientModules)
        if (test::file_exists(candidate))
            client = candidate;
    if (client.empty() || !test::file_exists(SigningHost::kServer))
        GTEST_SKIP() << "p11-kit's server or client module (Debian packages p11-kit and "
                        "p11-kit-modules) is not installed: the signing host test did NOT run";
    Workspace w(*token);
    PinInEnvironment pin;
    TempDir run;
    ASSERT_EQ(::chmod(run.path().c_str(), 0700), 0);
    const std::string socket = run.file("p11.sock");
    const SigningHost host(token->module_path, socket);
    ASSERT_TRUE(host.wait_for(socket)) << "p11-kit server did not start";
    const VariableForPrograms address("P11_KIT_SERVER_ADDRESS", "unix:path=" + socket);

    const std::string remote_query = "module-path=" + client;
    const auto remote = [&](const std::string& object) {
        return std::string("pkcs11:token=varnolt;") + object + "?" + remote_query;
    };
    make_chain(w, token->uri("object=root"), token->uri("object=image"), ".local");
    make_chain(w, remote("object=root"), remote("object=image"), ".remote");
    for (const char* name : {"cert", "pub", "hash", "signed", "enc"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::read_file(w.file(std::string(name) + ".remote")),
                  test::read_file(w.file(std::string(name) + ".local")));
    }

    // A recipe build, signing and then encrypting with both keys there.
    const std::vector<std::string> outputs = {"cert.bin",  "rotkpub.pem",    "rotkpub.hash",
                                              "image.bin", "image_sign.bin", "image_sign_enc.bin"};
    for (const char* where : {"local", "remote"}) {
        const bool far = where[0] == 'r';
        const std::string root = far ? remote("object=root") : token->uri("object=root");
        const std::string image = far ? remote("object=image") : token->uri("object=image");
        test::write_text(
            w.file(std::string(where) + ".toml"),
            "[inputs]\nprogram = \"program.bin\"\nroot_key = \"" + root + "\"\nimage_key = \"" +
                image + "\"\naes_key = \"aes.bin\"\niv = \"iv.bin\"\n[outputs]\ndir = \"" + where +
                "\"\n[steps]\nsign = true\nencrypt = true\norder = "
                "\"sign-then-encrypt\"\n");
        ::chmod(w.file("aes.bin").c_str(), 0600);
        ::chmod(w.file("iv.bin").c_str(), 0600);
        w.run({"build", std::string(where) + ".toml"});
    }
    for (const std::string& name : outputs) {
        SCOPED_TRACE(name);
        const Bytes built = test::read_file(w.file("remote/" + name));
        EXPECT_FALSE(built.empty());
        EXPECT_EQ(built, test::read_file(w.file("local/" + name)));
    }
    w.run({"verify", "remote/image_sign_enc.bin", "--key-hash", "hash.local", "--aes-key",
           "aes.bin"});
}

TEST(TokenCli, UnusableTokenKeysWriteNothing) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace w(*token);
    w.run({"gencert", "root.pem", "image.pem", "0", "cert.bin"});
    w.run({"signimage", "cert.bin", "image.pem", "image.bin", "signed.bin"});
    const std::string missing_module =
        "pkcs11:token=varnolt;object=root?module-path=/nonexistent/libnone.so&pin-value=5678";
    struct Case {
        const char* what;
        std::string key;
        const char* reason;
    } cases[] = {
        {"wrong PIN", token->uri("object=root", "pin-value=9999"), "wrong PIN"},
        {"no PIN", token->uri("object=root"), "needs its PIN"},
        {"missing object", token->uri("object=gone", "pin-value=5678"), "no private key"},
        {"missing object, PIN in the path", token->uri("object=gone;pin-value=5678"),
         "no private key"},
        {"EC key", token->uri("object=ec", "pin-value=5678"), "not an RSA key"},
        {"1024-bit key", token->uri("object=small", "pin-value=5678"), "1024-bit modulus"},
        {"unreachable module", missing_module, "cannot load the PKCS #11 module"},
        {"unreachable module, PIN in the path",
         "pkcs11:token=varnolt;object=root;pin-value=5678?module-path=/nonexistent/libnone.so",
         "cannot load the PKCS #11 module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::vector<std::string>> commands = {
            {"gencert", c.key, "image.pem", "0", "out.bin"},
            {"genrotkpub", c.key, "out.bin", "out.hash"},
            {"signimage", "cert.bin", c.key, "image.bin", "out.bin"},
            {"encimage", "aes.bin", "iv.bin", "signed.bin", "out.bin", c.key},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            const test::ProgramResult r = test::run_in_process(command, w.dir.path());
            EXPECT_NE(r.status, 0) << describe(r);
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << describe(r);
            EXPECT_EQ(r.err.find("5678"), std::string::npos) << describe(r);
            EXPECT_EQ(r.out.find("5678"), std::string::npos) << describe(r);
            EXPECT_EQ(r.out.find("pin-value"), std::string::npos) << describe(r);
            EXPECT_FALSE(test::file_exists(w.file("out.bin")));
            EXPECT_FALSE(test::file_exists(w.file("out.hash")));
        }
    }
}

// A token whose public key object under the URI's label and id is another
// key's: every command refuses it, with the exit status of any other unusable
// key, and writes nothing. Trusted, genrotkpub would give fuses a key hash
// that no certificate the private key signs ever matches.
TEST(TokenCli, AStrayPublicKeyObjectIsRefused) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace w(*token);
    PinInEnvironment pin;
    w.run({"gencert", "root.pem", "image.pem", "0", "cert.bin"});
    w.run({"signimage", "cert.bin", "image.pem", "image.bin", "signed.bin"});
    const std::string stray = token->uri("object=stray");
    struct Case {
        std::vector<std::string> command;
        int status;
    } cases[] = {
        {{"genrotkpub", stray, "out.pem", "out.hash"}, 1},
        {{"gencert", stray, "image.pem", "0", "out.bin"}, 1},
        {{"gencert", "root.pem", stray, "0", "out.bin"}, 1},
        {{"gencert", stray, "image.pem", "0", "out.bin", "--tbs", "out.tbs"}, 1},
        {{"signimage", "cert.bin", stray, "image.bin", "out.bin"}, 1},
        {{"encimage", "aes.bin", "iv.bin", "signed.bin", "out.bin", stray}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0] + " " + c.command[1] + " " + c.command[2]);
        const test::ProgramResult r = test::run_in_process(c.command, w.dir.path());
        EXPECT_EQ(r.status, c.status) << describe(r);
        EXPECT_NE(r.err.find("pkcs11:token=varnolt;object=stray: the public key object on the "
                             "token \"varnolt\" that matches object=stray is not the private "
                             "key's other half (a stray public key)"),
                  std::string::npos)
            << describe(r);
        for (const char* output : {"out.pem", "out.hash", "out_hash.c", "out.bin", "out.tbs"})
            EXPECT_FALSE(test::file_exists(w.file(output))) << output;
    }
}

// The numbers after "err=" in the log lines: OpenSSL's error numbers, or 1
// for a failure that has none; never a token's CKR_ code.
std::vector<std::string> logged_error_numbers(const std::string& out) {
    std::vector<std::string> numbers;
    for (size_t at = out.find("err="); at != std::string::npos; at = out.find("err=", at + 4))
        numbers.push_back(out.substr(at + 4, out.find_first_not_of("0123456789", at + 4) - at - 4));
    return numbers;
}

// A token that gives a wrong signature, fails a call, goes away mid-way or
// refuses the PIN: each command that uses a key on it refuses before anything
// is written, with the exit status of a key that cannot sign and the reason
// naming the fault. A wrong signature written into an image or a certificate
// would brick every board it reaches.
TEST(TokenCli, ATokenThatFailsMidwayWritesNothing) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace w(*token);
    w.run({"gencert", "root.pem", "image.pem", "0", "cert.bin"});
    w.run({"signimage", "cert.bin", "image.pem", "image.bin", "signed.bin"});
    struct Case {
        const char* lies;
        const char* pin;
        const char* reason;
        bool signs_only; // a fault met only when the key signs
    } cases[] = {
        {"flip-signature=0", SoftHsmToken::kPin,
         ": the token's signature does not verify with its public key", true},
        {"flip-signature=200", SoftHsmToken::kPin,
         ": the token's signature does not verify with its public key", true},
        {"fail.C_Sign=1", SoftHsmToken::kPin, ": the token did not sign: ", true},
        {"drop.C_SignInit=1", SoftHsmToken::kPin, ": the token did not sign: ", true},
        {"", "0000", ": the token \"varnolt\" refused the PIN (wrong PIN)", false},
        {"fail.C_Login=1", SoftHsmToken::kPin, ": cannot log in to the token \"varnolt\": ",
         false},
        {"fail.C_OpenSession=1", SoftHsmToken::kPin,
         ": cannot open a session with the token \"varnolt\": ", false},
        {"drop.C_FindObjectsInit=1", SoftHsmToken::kPin,
         ": the token \"varnolt\" failed the search for the key: ", false},
    };
    struct Command {
        std::vector<std::string> args; // KEY: the token key's place
        const char* object;
        int status;
        bool signs;
    } commands[] = {
        {{"gencert", "KEY", "image.pem", "0", "out.bin"}, "object=root", 1, true},
        {{"genrotkpub", "KEY", "out.pem", "out.hash"}, "object=root", 1, false},
        {{"signimage", "cert.bin", "KEY", "image.bin", "out.bin"}, "object=image", 1, true},
        {{"encimage", "aes.bin", "iv.bin", "signed.bin", "out.bin", "KEY"}, "object=image", 8,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lies) + " PIN " + c.pin);
        const test::LyingToken lying(*token, c.lies);
        const test::ScopedEnv pin("VARNOLT_PKCS11_PIN", c.pin);
        for (const Command& command : commands) {
            if (c.signs_only && !command.signs)
                continue;
            SCOPED_TRACE(command.args[0]);
            std::vector<std::string> args = command.args;
            for (std::string& arg : args)
                if (arg == "KEY")
                    arg = lying.uri(command.object);
            const std::string before = test::tree_listing(w.dir.path());
            // The built program: the lying module is loaded in its process only.
            const test::ProgramResult r = test::run_cli(args, w.dir.path());
            EXPECT_EQ(r.status, command.status) << describe(r);
            EXPECT_NE(r.err.find(std::string("pkcs11:token=varnolt;") + command.object + c.reason),
                      std::string::npos)
                << describe(r);
            for (const std::string& number : logged_error_numbers(r.out))
                EXPECT_EQ(number, "1") << describe(r);
            EXPECT_EQ(test::tree_listing(w.dir.path()), before) << describe(r);
        }
    }
}

test::ProgramResult pkeyutl(const Workspace& w, const std::string& in, const std::string& out) {
    return test::run_program({"/usr/bin/openssl", "pkeyutl", "-sign", "-inkey", "root.pem",
                              "-pkeyopt", "digest:sha256", "-in", in, "-out", out},
                             w.dir.path());
}

TEST(TokenCli, OfflineSigningWithOpensslPkeyutl) {
    REQUIRE_SOFTHSM_TOKEN(token);
    Workspace w(*token);
    w.run({"gencert", "root.pem", "image.pem", "0", "cert.bin"});
    w.run({"signimage", "cert.bin", "image.pem", "image.bin", "signed.bin"});
    w.run({"genrotkpub", "root.pem", "rotkpub.pem", "rotkpub.hash"});

    // The root key is not on this machine: only its public key file is.
    w.run({"gencert", "rotkpub.pem", "image.pem", "0", "cert2.bin", "--tbs", "cert.tbs"});
    EXPECT_FALSE(test::file_exists(w.file("cert2.bin")));
    EXPECT_EQ(test::read_file(w.file("cert.tbs")).size(), 32u);
    ASSERT_EQ(pkeyutl(w, "cert.tbs", "cert.sig").status, 0);
    w.run({"gencert", "rotkpub.pem", "image.pem", "0", "cert2.bin", "--signature", "cert.sig"});
    EXPECT_EQ(test::read_file(w.file("cert2.bin")), test::read_file(w.file("cert.bin")));

    // The image key signs elsewhere too.
    w.run(
        {"signimage", "cert2.bin", "image.pem", "image.bin", "signed2.bin", "--tbs", "image.tbs"});
    EXPECT_FALSE(test::file_exists(w.file("signed2.bin")));
    ASSERT_EQ(
        test::run_program({"/usr/bin/openssl", "pkeyutl", "-sign", "-inkey", "image.pem",
                           "-pkeyopt", "digest:sha256", "-in", "image.tbs", "-out", "image.sig"},
                          w.dir.path())
            .status,
        0);
    // The stored, byte-reversed form is taken as well.
    Bytes reversed = test::read_file(w.file("image.sig"));
    std::reverse(reversed.begin(), reversed.end());
    test::write_file(w.file("image.rsig"), reversed);
    // Only the image key's public key file is at hand when the signature comes.
    w.run({"genrotkpub", "image.pem", "image.pub", "image.hash"});
    for (const char* sig : {"image.sig", "image.rsig"}) {
        SCOPED_TRACE(sig);
        std::remove(w.file("signed2.bin").c_str());
        w.run({"signimage", "cert2.bin", "image.pub", "image.bin", "signed2.bin", "--signature",
               sig});
        EXPECT_EQ(test::read_file(w.file("signed2.bin")), test::read_file(w.file("signed.bin")));
        w.run({"verify", "signed2.bin", "--key-hash", "rotkpub.hash"});
    }

    // A signature of other bytes is refused, and nothing is written.
    struct Case {
        std::vector<std::string> command;
        const char* output;
    } refused[] = {
        {{"gencert", "rotkpub.pem", "image.pem", "1", "cert3.bin", "--signature", "cert.sig"},
         "cert3.bin"},
        {{"signimage", "cert2.bin", "image.pem", "image.bin", "signed3.bin", "--signature",
          "cert.sig"},
         "signed3.bin"},
        {{"encimage", "aes.bin", "iv.bin", "signed.bin", "enc3.bin", "image.pem", "--signature",
          "cert.sig"},
         "enc3.bin"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.command[0]);
        const test::ProgramResult r = test::run_in_process(c.command, w.dir.path());
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_NE(r.out.find("invalid signature file cert.sig.\n"), std::string::npos)
            << describe(r);
        EXPECT_NE(r.err.find("not a signature of these bytes by this key"), std::string::npos)
            << describe(r);
        EXPECT_FALSE(test::file_exists(w.file(c.output)));
    }
}

} // namespace
} // namespace varnolt
