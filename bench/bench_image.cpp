// Time and peak memory of signimage and encimage on a 256 MiB plain image,
// beside what they cannot beat: `openssl dgst -sha256 -sign` over the same
// file, and reading the file and writing it back through the same atomic
// writer. Each measured run is a fresh process, so its peak resident size
// (ru_maxrss) is its own.
//
// Run: build/bench/bench_image [work-folder]   (needs about 1 GiB of disk)
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/ossl.h"
#include "format/key_cert.h"
#include "image/encimage.h"
#include "image/image_gcm.h"
#include "image/image_ops.h"
#include "image/signimage.h"
#include "keys/key_input.h"
#include "media/preheader.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace varnolt;

namespace {

constexpr size_t kImageSize = size_t(256) << 20;
constexpr int kRounds = 5;

// The parent and each child process build this from the same folder name, so they agree on every
// file without passing the paths one by one.
struct Paths {
    std::string dir, image, key, cert, aes, iv, out, sig;
    explicit Paths(const std::string& d)
        : dir(d), image(d + "/plain.bin"), key(d + "/imgkey.pem"), cert(d + "/cert.bin"),
          aes(d + "/aes.bin"), iv(d + "/iv.bin"), out(d + "/out.bin"), sig(d + "/sig.bin") {}
};

bool write_all(const std::string& path, const void* data, size_t size) {
    return write_file(path, data, size) == WriteStatus::Ok;
}

// Writes the image, a fresh RSA key, a certificate, an AES key and an IV into the folder. Stops at
// the first failure and returns false.
bool make_inputs(const Paths& p) {
    // The 256 bytes left out are what the preheader step adds in front; the size test below
    // confirms that the result is exactly kImageSize.
    Bytes program(kImageSize - 256);
    uint32_t x = 1;
    for (auto& b : program) {
        // A small generator with a fixed start, so the image is the same on every run. Unsigned
        // arithmetic wraps at 32 bits; the first step gives 0x41C67EA6, and its top byte 0x41
        // becomes the first byte.
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    Bytes image;
    if (media::build_preheader_image(format::BootConfig{}, program.data(), program.size(), image) !=
            media::PreheaderStatus::Ok ||
        image.size() != kImageSize || !write_all(p.image, image.data(), image.size()))
        return false;

    ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1)
        return false;
    // From here the smart pointer owns the generated key and frees it on every return.
    ossl::PkeyPtr key(raw);
    ossl::BioPtr bio(BIO_new_file(p.key.c_str(), "wb"));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    // Frees the BIO now, which flushes and closes the key file.
    bio.reset();

    // Signing takes only the certificate's image key: n at 4, e at 260.
    Bytes cert(780, 0x5A);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), "n", &n) != 1 ||
        EVP_PKEY_get_bn_param(key.get(), "e", &e) != 1)
        return false;
    const ossl::BignumPtr own_n(n), own_e(e);
    // Both numbers are stored little-endian and padded to a fixed width, so an exponent of 65537
    // becomes 01 00 01 00. A number too large for its field makes the call return -1, which fails
    // the comparison.
    if (BN_bn2lebinpad(n, cert.data() + 4, 256) != 256 ||
        BN_bn2lebinpad(e, cert.data() + 260, 4) != 4)
        return false;
    // Constant bytes are enough here, as only time and memory are measured.
    const Bytes aes(32, 0x11), iv(24, 0x22);
    return write_all(p.cert, cert.data(), cert.size()) &&
           write_all(p.aes, aes.data(), aes.size()) && write_all(p.iv, iv.data(), iv.size());
}

// One operation, in this (child) process. 0 on success.
int run_child(const std::string& op, const Paths& p) {
    if (op == "sign")
        return signimage(p.cert.c_str(), p.key.c_str(), p.image.c_str(), p.out.c_str(), nullptr);
    if (op == "enc")
        return encimage(p.aes.c_str(), p.iv.c_str(), p.image.c_str(), p.out.c_str(), nullptr);
    // The core runs do the same work on buffers and write no output file, so comparing them with
    // the full runs shows what writing costs. Both read all five inputs, whichever operation
    // follows.
    if (op == "sign-core" || op == "enc-core") {
        Bytes image, cert;
        SecureBytes key_file, aes;
        Bytes iv;
        if (read_whole_file(p.image, image, format::kImageFileLimit, format::kSignedTrailerSize) !=
                ReadStatus::Ok ||
            read_whole_file(p.cert, cert, format::kCertFileLimit) != ReadStatus::Ok ||
            read_whole_file(p.key, key_file, keys::kKeyFileLimit) != ReadStatus::Ok ||
            read_whole_file(p.aes, aes, format::kAesKeyFileLimit) != ReadStatus::Ok ||
            read_whole_file(p.iv, iv, format::kImageFileLimit) != ReadStatus::Ok)
            return 1;
        return op == "sign-core" ? image::signimage_buffer(image, cert.data(), key_file, nullptr)
                                 : image::encimage_buffer(image, aes, iv.data(), nullptr);
    }
    if (op == "copy" || op == "copy-nosync") {
        Bytes image;
        if (read_whole_file(p.image, image, format::kImageFileLimit) != ReadStatus::Ok)
            return 1;
        if (op == "copy")
            return write_all(p.out, image.data(), image.size()) ? 0 : 1;
        // The same bytes without the atomic writer's fsync and rename.
        const int fd = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // write() may take fewer bytes than asked, so the loop goes on from `done`. If the file
        // could not be opened, the loop is skipped and the result below is 1.
        size_t done = 0;
        while (fd >= 0 && done < image.size()) {
            const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // A failed close counts as a failed run, as does a write that stopped early.
        return (fd >= 0 && ::close(fd) == 0 && done == image.size()) ? 0 : 1;
    }
    return 2;
}

// The minima start far too high and the maximum at zero, so the first round replaces them.
struct Measure {
    double seconds = 1e9; // best of the rounds, wall clock
    double cpu = 1e9;     // best of the rounds, user + system time
    long max_rss_kib = 0; // largest of the rounds
    bool ok = true;
};

// Runs the command kRounds times, each in a new process, and combines the rounds. If fork or wait
// fails it gives up at once with ok set to false.
Measure measure(const std::vector<std::string>& argv, const Paths& p) {
    Measure m;
    // The outputs of the previous round are removed before the clock starts, so each round creates
    // its file anew. A file that is not there is no error.
    for (int round = 0; round < kRounds; ++round) {
        ::unlink(p.out.c_str());
        ::unlink(p.sig.c_str());
        // Taken before the fork, so the wall time includes starting the program and its exit.
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child's standard output is discarded to keep it out of the results table; its
            // error messages still appear.
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            // execvp needs a null pointer at the end of the list. It returns only on failure, and
            // the child then exits with 127, which the parent counts as a failed round.
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        // wait4 gives the resource usage of this one child, where getrusage would combine all
        // children waited for so far.
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
            m.ok = false;
            return m;
        }
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        // One failed round marks the whole measurement as failed, even if later rounds succeed.
        m.ok = m.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        m.seconds = std::min(m.seconds, dt.count());
        // Adds user and system time, with the microseconds turned into seconds: 1 s and 250,000 us
        // count as 1.25 s.
        m.cpu = std::min(m.cpu, double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
        m.max_rss_kib = std::max(m.max_rss_kib, usage.ru_maxrss);
    }
    return m;
}

// ru_maxrss is in KiB on Linux: 307,200 KiB print as 300.0 MiB and, against the 256 MiB image, as
// 1.17x.
void row(const char* what, const Measure& m) {
    std::printf("%-40s %7.3f s %7.3f s %8.1f MiB  %.2fx image%s\n", what, m.seconds, m.cpu,
                double(m.max_rss_kib) / 1024.0, double(m.max_rss_kib) * 1024.0 / double(kImageSize),
                m.ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char** argv) {
    // The program starts itself again as "child <operation> <folder>". This must be tested first,
    // or "child" would be taken for the work folder below.
    if (argc == 4 && std::strcmp(argv[1], "child") == 0)
        return run_child(argv[2], Paths(argv[3]));

    std::string dir;
    if (argc >= 2) {
        dir = argv[1];
    } else {
        // A writable array, because mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/varnolt-bench-XXXXXX";
        if (::mkdtemp(templ) == nullptr)
            return 1;
        dir = templ;
    }
    const Paths p(dir);
    std::printf("preparing a %zu MiB plain image in %s\n", kImageSize >> 20, dir.c_str());
    if (!make_inputs(p)) {
        std::fprintf(stderr, "could not prepare the inputs\n");
        return 1;
    }
    const std::string self = "/proc/self/exe";
    char exe[4096];
    // readlink does not end the text with a zero byte, so one byte of the buffer is held back for
    // it.
    const ssize_t len = ::readlink(self.c_str(), exe, sizeof exe - 1);
    if (len <= 0)
        return 1;
    exe[len] = '\0';
    auto child = [&](const char* op) { return std::vector<std::string>{exe, "child", op, dir}; };

    // Warm the page cache so every run reads the image from memory.
    measure(child("copy-nosync"), p);

    // The baseline signs the same image with the same key. execvp finds openssl through PATH; if
    // it is missing, the row is marked FAILED.
    const Measure ossl_sign =
        measure({"openssl", "dgst", "-sha256", "-sign", p.key, "-out", p.sig, p.image}, p);
    const Measure sign = measure(child("sign"), p);
    const Measure sign_core = measure(child("sign-core"), p);
    const Measure copy = measure(child("copy"), p);
    const Measure copy_nosync = measure(child("copy-nosync"), p);
    const Measure enc = measure(child("enc"), p);
    const Measure enc_core = measure(child("enc-core"), p);

    std::printf("\nbest of %d runs: wall time, cpu time (user + system), peak resident size\n",
                kRounds);
    row("openssl dgst -sha256 -sign", ossl_sign);
    row("signimage (read, sign, atomic write)", sign);
    row("signimage in memory (read, sign)", sign_core);
    row("read + atomic write back (with fsync)", copy);
    row("read + plain write back (no fsync)", copy_nosync);
    row("encimage (read, encrypt, atomic write)", enc);
    row("encimage in memory (read, encrypt)", enc_core);

    // Divides the first measurement by the second, so 1.3 s against 1.0 s prints 1.30. The target
    // is only text beside it.
    auto ratio = [](const char* what, const Measure& a, const Measure& b, const char* target) {
        std::printf("%-40s wall %.2f  cpu %.2f%s\n", what, a.seconds / b.seconds, a.cpu / b.cpu,
                    target);
    };
    std::printf("\n");
    ratio("signimage / openssl dgst -sign:", sign, ossl_sign, "  (target 1.30)");
    ratio("signimage in memory / openssl:", sign_core, ossl_sign, "");
    ratio("encimage / read + atomic write back:", enc, copy, "  (target 1.50)");
    ratio("encimage / read + plain write back:", enc, copy_nosync, "");
    // The part of the copy's time that the plain write does not need: 0.5 s against 0.2 s gives
    // 60%.
    std::printf("fsync + rename share of the copy:      %.0f%%\n",
                100.0 * (copy.seconds - copy_nosync.seconds) / copy.seconds);
    std::printf("peak memory / image: signimage %.2f, encimage %.2f (target 1.20)\n",
                double(sign.max_rss_kib) * 1024.0 / double(kImageSize),
                double(enc.max_rss_kib) * 1024.0 / double(kImageSize));

    // Only the temporary folder made above is cleaned up; a folder named by the user keeps its
    // files. rmdir removes only an empty folder, so the files go first.
    if (argc < 2) {
        for (const std::string* f : {&p.image, &p.key, &p.cert, &p.aes, &p.iv, &p.out, &p.sig})
            ::unlink(f->c_str());
        ::rmdir(dir.c_str());
    }
    // The exit code tells whether the measured runs succeeded, not whether the targets were met.
    // The warm-up run does not count.
    const bool all_ok = ossl_sign.ok && sign.ok && sign_core.ok && copy.ok && copy_nosync.ok &&
                        enc.ok && enc_core.ok;
    return all_ok ? 0 : 1;
}
