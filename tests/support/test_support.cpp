/*
 * Gives tests scratch folders, file contents and modes, RSA keys and signatures made by OpenSSL,
 * and repeatable byte patterns to compare against. The scope guards change something in their
 * constructor or lifetime and undo it in their destructor, so nested guards must unwind in reverse
 * order. Environment variables, the file size limit and the signal disposition belong to the whole
 * process, not to one thread. Text and listing helpers build on the same block reader, and the
 * digest helpers pass raw SHA-256 bytes on to the hex writer.
 */
#include "support/test_support.h"

#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "varnolt-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; the
    // finished name is copied to path_ only after it succeeds.
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a destructor. Immutable
    // files resist removal, so an ImmutableCleanup for this folder must be declared after the
    // TempDir and thus be destroyed first.
    std::filesystem::remove_all(path_, ec);
}

// Whole blocks at a time: tests read images of tens of MiB, byte by byte too
// slow under the sanitizers. A file that cannot be opened reads as empty.
Bytes read_file(const std::string& path) {
    Bytes data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    struct stat st {};
    // Only a regular file's size says how much will be read; it is merely a reservation, and the
    // loop below runs to end of file whatever the size was.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        data.reserve(size_t(st.st_size));
    std::vector<uint8_t> block(size_t(1) << 16);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n > 0)
            data.insert(data.end(), block.begin(), block.begin() + n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(fd);
    return data;
}

std::string read_text(const std::string& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

// lstat looks at the link itself, so a dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows symbolic links and keeps the set-id and sticky bits too. A failed stat gives 0, the same
// answer as a file with no permission bits.
unsigned file_mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

std::string tree_listing(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string line = fs::relative(e.path(), dir).string();
        // The link test comes first because is_directory follows links and would report a link to
        // a folder as a folder. Modes are printed in decimal: a file "a" with mode 0644 holding
        // "hi" becomes "a 420 hi".
        if (e.is_symlink())
            line += " -> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            line += "/ " + std::to_string(file_mode(e.path().string()));
        else
            line += " " + std::to_string(file_mode(e.path().string())) + " " +
                    read_text(e.path().string());
        lines.push_back(line);
    }
    // Directory iteration has no fixed order, so without sorting two listings of an unchanged tree
    // could differ.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool set_immutable(const std::string& path, bool on) {
    // Read-only access is enough for the flag calls and still works on a file already immutable;
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit of the flags just read, so the file's other attributes survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

ImmutableCleanup::~ImmutableCleanup() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            set_immutable(it->path().string(), false);
    }
}

void write_sparse_file(const std::string& path,
                       const std::vector<std::pair<uint64_t, Bytes>>& parts, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    // Setting the size first makes the whole file a hole; each part then fills its own range. A
    // part reaching past `size` would lengthen the file.
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    for (const auto& [offset, bytes] : parts)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    // close stands left of && so that the descriptor is released even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // Copied, since setenv may invalidate the pointer getenv returned. had_ tells a variable
        // set to an empty string from one that was unset.
        old_ = old;
        had_ = true;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_, old_.c_str(), 1);
    else
        ::unsetenv(name_);
}

// Lowers only the soft limit: an unprivileged process may raise that again up to the hard limit,
// but could not restore a lowered hard one. The signal is ignored before the limit takes effect.
FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    old_soft_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back before the handler, so no write can raise SIGXFSZ under the old
    // disposition while the small limit still holds.
    limit.rlim_cur = old_soft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler_);
}

ossl::PkeyPtr
rsa_key_from_numbers(const std::vector<std::pair<const char*, const BIGNUM*>>& numbers,
                     int selection) {
    ossl::ParamBldPtr bld(OSSL_PARAM_BLD_new());
    for (const auto& [name, value] : numbers)
        EXPECT_EQ(OSSL_PARAM_BLD_push_BN(bld.get(), name, value), 1) << name;
    ossl::ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, selection, params.get()), 1);
    return ossl::PkeyPtr(raw);
}

namespace {
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // Points into the BIO's own buffer, so the text must be copied out before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(n));
}
} // namespace

std::string pem_pkcs1(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    // Traditional form: "RSA PRIVATE KEY".
    PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bio_text(bio.get());
}

std::string pem_pkcs8(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bio_text(bio.get());
}

std::string pem_pkcs8_encrypted(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    char pass[] = "secret";
    // The length 6 leaves out the array's terminating zero.
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_128_cbc(), pass, 6, nullptr, nullptr);
    return bio_text(bio.get());
}

std::string pem_pkcs1_encrypted(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    unsigned char pass[] = "secret";
    PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_128_cbc(), pass, 6, nullptr,
                                         nullptr);
    return bio_text(bio.get());
}

// Returns the shortest big-endian form, without leading zeros: 65537 gives 01 00 01. A number the
// key lacks, such as d in a public key, gives an empty result.
Bytes key_number_be(EVP_PKEY* key, const char* param_name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, param_name, &raw) != 1)
        return {};
    ossl::BignumPtr bn(raw);
    Bytes out(size_t(BN_num_bytes(bn.get())));
    BN_bn2bin(bn.get(), out.data());
    return out;
}

bool verify_digest_signature(EVP_PKEY* key, const uint8_t digest[32], const uint8_t* signature,
                             size_t signature_size) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // The digest is passed as it is, not hashed again; naming SHA-256 makes OpenSSL expect its
    // DigestInfo prefix in the padding. False means a setup failure as well as a mismatch.
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature, signature_size, digest, 32) == 1;
}

Bytes rsassa_sign_digest(EVP_PKEY* key, const uint8_t digest[32]) {
    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // Room for a signature as long as the modulus, 256 bytes for a 2048-bit key; `length` enters
    // as this capacity and comes back as the size written.
    Bytes signature(size_t(EVP_PKEY_get_size(key)));
    size_t length = signature.size();
    const bool ok = ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                    EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest, 32) == 1;
    EXPECT_TRUE(ok) << "OpenSSL could not sign the digest";
    signature.resize(ok ? length : 0);
    return signature;
}

std::string public_pem(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    EXPECT_EQ(PEM_write_bio_PUBKEY(bio.get(), key), 1);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(n));
}

Bytes sha256_of(const uint8_t* data, size_t size) {
    Bytes out(32);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr), 1);
    return out;
}

std::string hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::string hex(const Bytes& bytes) {
    return hex(bytes.data(), bytes.size());
}

std::string file_sha256(const std::string& path) {
    // Tested first because opening a folder for reading can succeed on Linux, and it would then
    // hash as empty.
    if (std::filesystem::is_directory(path))
        return "dir";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "unreadable";
    const Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sha256_hex(data);
}

std::string sha256_hex(const Bytes& data) {
    return hex(sha256_of(data.data(), data.size()));
}

Bytes patterned(size_t size, unsigned seed, unsigned step) {
    Bytes b(size);
    // Wraps modulo 256: with step 13 and seed 0, offset 20 holds 260 - 256 = 4. The pattern
    // repeats after at most 256 bytes.
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * step + seed);
    return b;
}

Bytes scattered(size_t size, uint32_t seed) {
    Bytes b(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a sequence repeat quickly; the lowest
        // byte has a period of at most 256. Seed 0 gives x = 12345, then 3554416254, so the bytes
        // start 0, 211.
        b[i] = uint8_t(x >> 24);
    }
    return b;
}

std::string bracketed(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words)
        s += "[" + w + "] ";
    return s;
}

std::string crlf(std::string text) {
    // The insertion moves the line feed to pos + 1, so the search resumes at pos + 2; otherwise it
    // would find the same one forever. An existing CR LF gains a second carriage return.
    for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; pos += 2)
        text.insert(pos, "\r");
    return text;
}

} // namespace varnolt::test
