// Every back-end operation that writes a file, against the places where
// writing goes wrong: a folder that is not there, a disk that fills up, a file
// size limit, /dev/full, an input that is a folder, and an output path that
// names one of the inputs. Each must answer with its code and log line, leave
// no partial file and no temporary behind, keep any old output as it was, and
// leave every input byte-identical.
#include "fault_disk.h"

#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "common/settings_file.h"
#include "common/staged_folder.h"
#include "format/image_header.h"
#include "image/encimage.h"
#include "image/signimage.h"
#include "keys/c_array.h"
#include "keys/gencert.h"
#include "keys/genimgkpriv.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"
#include "keys/genrsakey.h"
#include "media/burn_image.h"
#include "media/preheader.h"
#include "support/child_process.h"
#include "support/fuse_mount.h"
#include "support/image_fixture.h"
#include "support/operation_runs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnolt {
namespace {

using namespace keys;
using media::genburnimage;
using test::FolderSnapshot;
using test::TempDir;

std::string format(const char* format, const std::string& path) {
    char line[512];
    std::snprintf(line, sizeof line, format, path.c_str());
    return line;
}

// The paths one run works on: inputs, in the operation's argument order, and
// outputs.
struct Paths {
    std::vector<std::string> in;
    std::vector<std::string> out;
};

struct Operation {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> inputs; // file name and content
    std::vector<std::string> outputs;                  // file names
    std::function<test::OperationRun(const Paths&)> run;
    // Log lines. `progress` comes before the output is opened; the others
    // are formats taking the path concerned.
    std::string progress;
    std::vector<const char*> open_failed; // one per input
    const char* create_failed;
    const char* write_failed; // no path in the line when it has no %s
    int create_code = -1;
    int write_code = -1;
    // Inputs that are private keys: an output must never replace them.
    std::vector<size_t> secret_inputs = {};
    // write_c_array_file puts its output beside its input.
    bool output_beside_input = false;
    // The one input an output may replace: the image the operation
    // transforms; every other input is refused as an output.
    int transformed = -1;
};

const char* const kCreateImage = "create new image file %s fail.\n";
const char* const kWriteImage = "write new image file fail.\n";

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes key_file() {
    return text_bytes(test::pem_pkcs8(test::test_rsa_key(2048)));
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// A patterned certificate whose image key is key_file()'s: signing checks it.
Bytes cert_for_key_file() {
    Bytes cert = pattern(format::kCertSize, 5);
    const Bytes n = test::key_number_be(test::test_rsa_key(2048), "n");
    const Bytes e = test::key_number_be(test::test_rsa_key(2048), "e");
    std::fill(cert.begin() + 4, cert.begin() + 264, 0);
    std::reverse_copy(n.begin(), n.end(), cert.begin() + 4);
    std::reverse_copy(e.begin(), e.end(), cert.begin() + 260);
    return cert;
}

Bytes plain_image() {
    return test::preheader_image(pattern(200, 3));
}

// An image that went through encryption or signing, as far as the header and
// the size tell: neither operation looks further before it writes.
Bytes image_with_flags(uint32_t flags, size_t trailer) {
    Bytes image = plain_image();
    format::set_le32_at(image.data(), format::kFlagsOffset, flags);
    format::set_le32_at(image.data(), format::kKeySizeOffset, 16);
    format::restamp_header_crc(image.data());
    Bytes tail = pattern(trailer, 9);
    if (trailer == format::kSignedTrailerSize) {
        const Bytes cert = cert_for_key_file();
        std::copy(cert.begin(), cert.end(), tail.begin());
    }
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

// A plain image encrypted by encimage with `aes_key`: signing checks the
// image's tags against its AES key before it writes.
Bytes encrypted_image(const Bytes& aes_key) {
    TempDir dir;
    test::write_file(dir.file("aes.bin"), aes_key);
    test::write_file(dir.file("iv.bin"), pattern(24, 0x70));
    test::write_file(dir.file("plain.bin"), plain_image());
    testing::internal::CaptureStdout();
    const int code =
        image::encimage(dir.file("aes.bin").c_str(), dir.file("iv.bin").c_str(),
                        dir.file("plain.bin").c_str(), dir.file("enc.bin").c_str(), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    return test::read_file(dir.file("enc.bin"));
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = {
        {"genrandom",
         {},
         {"random.bin"},
         [](const Paths& p) {
             const RandomFileOutcome o = write_random_file(4096, p.out[0].c_str());
             return test::OperationRun{report_random_file(4096, o), o.detail.reason.text()};
         },
         "Generating 4096 random bytes...\n",
         {},
         "create %s fail!\n",
         "write %s fail.\n"},
        {"write_c_array_file",
         {{"aeskey.bin", pattern(256, 1)}},
         {"aeskey.c"},
         [](const Paths& p) {
             const CArrayOutcome o = write_c_array(p.in[0], 256, "");
             return test::OperationRun{o.status == CArrayStatus::Ok ? 0 : -1,
                                       o.detail.reason.text()};
         },
         "",
         {""},
         "",
         "",
         -1,
         -1,
         {},
         true},
        {"genrsakey",
         {},
         {"root.pem"},
         [](const Paths& p) {
             const RsaKeyOutcome o = generate_rsa_key_file(65537, p.out[0].c_str());
             return test::OperationRun{report_rsa_key(65537, o), o.detail.reason.text()};
         },
         "Generating 2048-bit RSA private key with exponent 65537 ...\n",
         {},
         "create %s fail!\n",
         "write %s fail.\n"},
        {"genimgkpriv",
         {{"image.pem", key_file()}},
         {"imgkpriv.dkey"},
         [](const Paths& p) {
             const KeyDataOutcome o = write_key_data_array(p.in[0].c_str(), p.out[0].c_str());
             return test::OperationRun{report_to_console(console_line(o.status), o.detail),
                                       o.detail.reason.text()};
         },
         "",
         {"open %s fail.\n"},
         "craete %s fail.\n",
         "write %s fail.\n",
         -1,
         -1,
         {0}},
        {"gencert",
         {{"root.pem", key_file()}, {"image.pem", key_file()}},
         {"cert.bin"},
         [](const Paths& p) {
             const CertOutcome o =
                 build_key_certificate(p.in[0].c_str(), p.in[1].c_str(), 2, p.out[0].c_str());
             return test::OperationRun{report_to_console(console_line(o.status), o.detail),
                                       o.detail.reason.text()};
         },
         "",
         {"open %s fail.\n", "open %s fail.\n"},
         "create %s fail!\n",
         "", // a short write of the certificate is not logged
         -1,
         -1,
         {0, 1}},
        {"genrotkpub",
         {{"root.pem", key_file()}},
         {"rotkpub.pem", "rotkpub.hash"},
         [](const Paths& p) {
             const RootPublicKeyOutcome o =
                 write_root_public_key(p.in[0].c_str(), p.out[0].c_str(), p.out[1].c_str());
             return test::OperationRun{report_to_console(console_line(o.status), o.detail),
                                       o.detail.reason.text()};
         },
         "",
         {"open %s fail.\n"},
         "craete %s fail.\n",
         "write %s fail.\n",
         -1,
         -1,
         {0}},
        {"signimage",
         {{"cert.bin", cert_for_key_file()},
          {"image.pem", key_file()},
          {"app_enc.bin", encrypted_image(pattern(16, 0x40))},
          {"aeskey.bin", pattern(16, 0x40)}},
         {"app_sign.bin"},
         [](const Paths& p) {
             return test::run_signimage(p.in[0].c_str(), p.in[1].c_str(), p.in[2].c_str(),
                                        p.out[0].c_str(), p.in[3].c_str());
         },
         "",
         {"open %s fail.\n", "open %s fail.\n", "open %s fail!\n", "open %s fail.\n"},
         kCreateImage,
         kWriteImage,
         -1,
         -1,
         {1, 3},
         false,
         2},
        {"encimage",
         {{"aeskey.bin", pattern(32, 0x40)},
          {"iv.bin", pattern(24, 0x70)},
          {"app_sign.bin", image_with_flags(format::kFlagsSigned, format::kSignedTrailerSize)},
          {"image.pem", key_file()}},
         {"app_enc.bin"},
         [](const Paths& p) {
             return test::run_encimage(p.in[0].c_str(), p.in[1].c_str(), p.in[2].c_str(),
                                       p.out[0].c_str(), p.in[3].c_str());
         },
         "",
         {"open %s fail.\n", "open %s fail.\n", "open %s fail!\n", "open %s fail.\n"},
         kCreateImage,
         kWriteImage,
         -1,
         -1,
         {0, 3},
         false,
         2},
        {"genburnimage",
         {{"image.bin", plain_image()}},
         {"burnimage.bin"},
         [](const Paths& p) { return test::run_genburnimage(p.in[0], 4096, p.out[0], 2048, 64); },
         "",
         {"open %s fail.\n"},
         "craete %s fail.\n",
         "write %s fail.\n",
         -1,
         -1,
         {},
         false,
         0},
        {"save_settings_file",
         {},
         {"config.ini"},
         [](const Paths& p) {
             SettingsEntries entries;
             for (int i = 0; i < 40; ++i)
                 entries.emplace_back("field" + std::to_string(i), "some value");
             const SettingsSave o = write_settings(p.out[0], entries);
             return test::OperationRun{int(o.status), o.reason.text()};
         },
         "",
         {},
         "",
         "",
         int(SettingsSaveStatus::CreateFailed),
         int(SettingsSaveStatus::WriteFailed)},
    };
    return table;
}

// One run of an operation in its own folders, with the SHA-256 of every
// input taken before it.
class OpRun {
  public:
    // Inputs are written to `input_dir`; outputs are named in `output_dir`.
    OpRun(const Operation& op, const std::string& input_dir, const std::string& output_dir)
        : op_(op) {
        const std::string& in_dir = op.output_beside_input ? output_dir : input_dir;
        for (const auto& [name, content] : op.inputs) {
            paths.in.push_back(in_dir + "/" + name);
            test::write_file(paths.in.back(), content);
        }
        for (const auto& name : op.outputs)
            paths.out.push_back(output_dir + "/" + name);
    }

    void record_inputs() {
        input_hashes_.clear();
        for (const auto& path : paths.in)
            input_hashes_.push_back(test::file_sha256(path));
    }

    int operator()() {
        testing::internal::CaptureStdout();
        const test::OperationRun ran = op_.run(paths);
        log = testing::internal::GetCapturedStdout();
        reason = ran.reason;
        return ran.code;
    }

    // Every input still holds the bytes it held before the run.
    void expect_inputs_unchanged(size_t except = size_t(-1)) const {
        for (size_t i = 0; i < paths.in.size(); ++i) {
            if (i != except) {
                EXPECT_EQ(test::file_sha256(paths.in[i]), input_hashes_[i]) << paths.in[i];
            }
        }
    }

    Paths paths;
    std::string log;
    std::string reason; // the last run's, in words

  private:
    const Operation& op_;
    std::vector<std::string> input_hashes_;
};

bool has_fixed_output(const Operation& op) {
    return op.output_beside_input;
}

// The old outputs a failed run must leave as they were.
void place_old_outputs(const OpRun& run) {
    for (const auto& path : run.paths.out)
        if (!std::filesystem::exists(path))
            test::write_file(path, text_bytes("an older output, kept on failure"));
}

std::string write_failure_log(const Operation& op, const std::string& path) {
    return op.progress + format(op.write_failed, path);
}

// The kinds of full disk this process can have: a real tmpfs when it may
// mount one, and always a file size limit.
enum class FullKind { SmallDisk, SizeLimit };

std::vector<FullKind> full_kinds() {
    std::vector<FullKind> kinds;
    if (test::SmallDisk::available())
        kinds.push_back(FullKind::SmallDisk);
    else
        std::fprintf(stderr, "note: no tmpfs can be mounted here; full disks are file size "
                             "limits only\n");
    kinds.push_back(FullKind::SizeLimit);
    return kinds;
}

// Runs `run` once its folder is full. With a tmpfs, `setup` puts the files
// on the disk before it fills; with a size limit the files stay where `dir`
// is and every write past 256 bytes fails.
struct FullFolder {
    std::unique_ptr<test::SmallDisk> disk;
    std::unique_ptr<TempDir> plain;
    explicit FullFolder(FullKind kind) {
        if (kind == FullKind::SmallDisk)
            disk = std::make_unique<test::SmallDisk>();
        else
            plain = std::make_unique<TempDir>();
    }
    std::string path() const { return disk ? disk->path() : plain->path(); }
    int run_full(OpRun& run) {
        if (disk) {
            disk->fill();
            return run();
        }
        const test::FileSizeLimit limit(256);
        return run();
    }
};

const char* kind_name(FullKind kind) {
    return kind == FullKind::SmallDisk ? "tmpfs" : "rlimit";
}

TEST(FaultOutputs, OperationsSucceedInTheFixtureFolders) {
    // The baseline the fault cases depart from: with healthy paths every
    // operation writes all its outputs.
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        TempDir in, out;
        OpRun run(op, in.path(), out.path());
        run.record_inputs();
        ASSERT_EQ(run(), 0) << run.log;
        // Past the size limit of the full-disk cases, so that they fail.
        EXPECT_GT(test::read_file(run.paths.out[0]).size(), 256u);
        for (const auto& path : run.paths.out)
            EXPECT_TRUE(test::file_exists(path)) << path;
        run.expect_inputs_unchanged();
    }
}

TEST(FaultOutputs, OutputFolderThatDoesNotExist) {
    for (const Operation& op : operations()) {
        if (has_fixed_output(op))
            continue;
        SCOPED_TRACE(op.name);
        TempDir in, out;
        OpRun run(op, in.path(), out.path() + "/missing");
        run.record_inputs();
        const FolderSnapshot before = test::snapshot(out.path());
        EXPECT_EQ(run(), op.create_code);
        EXPECT_EQ(run.log, op.progress + format(op.create_failed, run.paths.out[0]));
        EXPECT_EQ(test::snapshot(out.path()), before);
        run.expect_inputs_unchanged();
    }
}

TEST(FaultOutputs, FullDiskKeepsTheOldOutputAndLeavesNoTemporary) {
    for (const FullKind kind : full_kinds()) {
        for (const Operation& op : operations()) {
            SCOPED_TRACE(std::string(op.name) + " on a full disk (" + kind_name(kind) + ")");
            TempDir in;
            FullFolder full(kind);
            OpRun run(op, in.path(), full.path());
            place_old_outputs(run);
            run.record_inputs();
            const FolderSnapshot before = test::snapshot(full.path());
            EXPECT_EQ(full.run_full(run), op.write_code);
            EXPECT_EQ(run.log, write_failure_log(op, run.paths.out[0]));
            // The filler is part of the snapshot: it was taken before filling
            // only for the size limit, so compare without it.
            FolderSnapshot after = test::snapshot(full.path());
            after.erase(".filler");
            EXPECT_EQ(after, before);
            run.expect_inputs_unchanged();
        }
    }
}

TEST(FaultOutputs, DevFullFailsTheWrite) {
    for (const Operation& op : operations()) {
        if (has_fixed_output(op))
            continue;
        SCOPED_TRACE(op.name);
        TempDir in, out;
        OpRun run(op, in.path(), out.path());
        run.paths.out[0] = "/dev/full";
        run.record_inputs();
        EXPECT_EQ(run(), op.write_code);
        EXPECT_EQ(run.log, write_failure_log(op, "/dev/full"));
        EXPECT_TRUE(test::snapshot(out.path()).empty());
        run.expect_inputs_unchanged();
    }
}

TEST(FaultOutputs, InputThatIsAFolder) {
    for (const Operation& op : operations()) {
        for (size_t i = 0; i < op.inputs.size(); ++i) {
            SCOPED_TRACE(std::string(op.name) + ", input " + op.inputs[i].first);
            TempDir in, out;
            OpRun run(op, in.path(), out.path());
            std::filesystem::remove(run.paths.in[i]);
            std::filesystem::create_directory(run.paths.in[i]);
            run.record_inputs();
            const FolderSnapshot before = test::snapshot(out.path());
            EXPECT_EQ(run(), -1);
            EXPECT_EQ(run.log, format(op.open_failed[i], run.paths.in[i]));
            EXPECT_EQ(test::snapshot(out.path()), before);
            EXPECT_TRUE(std::filesystem::is_directory(run.paths.in[i]));
            run.expect_inputs_unchanged();
        }
    }
}

bool is_secret_input(const Operation& op, size_t i) {
    for (size_t s : op.secret_inputs)
        if (s == i)
            return true;
    return false;
}

TEST(FaultOutputs, OutputNamingAnInput) {
    // Only the image an operation transforms may be replaced by its output,
    // which is still made from the image's old bytes; any other input is
    // refused before anything is written.
    for (const Operation& op : operations()) {
        if (has_fixed_output(op) || op.inputs.empty())
            continue;
        TempDir ref_in, ref_out;
        OpRun reference(op, ref_in.path(), ref_out.path());
        ASSERT_EQ(reference(), 0) << op.name << ": " << reference.log;
        for (size_t i = 0; i < op.inputs.size(); ++i) {
            for (size_t o = 0; o < op.outputs.size(); ++o) {
                SCOPED_TRACE(std::string(op.name) + ": output " + op.outputs[o] +
                             " written over input " + op.inputs[i].first);
                TempDir in, out;
                OpRun run(op, in.path(), out.path());
                run.paths.out[o] = run.paths.in[i];
                run.record_inputs();
                const int code = run();
                if (int(i) != op.transformed) {
                    EXPECT_EQ(code, -1);
                    EXPECT_EQ(run.log, format(is_secret_input(op, i)
                                                  ? "error: output %s is a key file\n"
                                                  : "error: output %s is one of the inputs\n",
                                              run.paths.in[i]));
                    run.expect_inputs_unchanged();
                    continue;
                }
                ASSERT_EQ(code, 0) << run.log;
                EXPECT_EQ(test::read_file(run.paths.in[i]),
                          test::read_file(reference.paths.out[o]));
                run.expect_inputs_unchanged(i);
            }
        }
    }
}

TEST(FaultOutputs, OutputNamingAnInputOnAFullDiskKeepsTheInput) {
    // The worst moment to fail: the output would replace an input. The input
    // must come out whole.
    for (const FullKind kind : full_kinds()) {
        for (const Operation& op : operations()) {
            if (has_fixed_output(op))
                continue;
            for (size_t i = 0; i < op.inputs.size(); ++i) {
                if (int(i) != op.transformed)
                    continue; // refused before anything is written, above
                SCOPED_TRACE(std::string(op.name) + ": output over input " + op.inputs[i].first +
                             " on a full disk (" + kind_name(kind) + ")");
                TempDir in;
                FullFolder full(kind);
                OpRun run(op, in.path(), in.path());
                // The input that is also the output lives on the full disk.
                const std::string moved = full.path() + "/" + op.inputs[i].first;
                std::filesystem::copy_file(run.paths.in[i], moved);
                std::filesystem::remove(run.paths.in[i]);
                run.paths.in[i] = moved;
                run.paths.out[0] = moved;
                for (size_t o = 1; o < run.paths.out.size(); ++o)
                    run.paths.out[o] = full.path() + "/" + op.outputs[o];
                run.record_inputs();
                const FolderSnapshot before = test::snapshot(full.path());
                EXPECT_EQ(full.run_full(run), op.write_code);
                EXPECT_EQ(run.log, write_failure_log(op, moved));
                FolderSnapshot after = test::snapshot(full.path());
                after.erase(".filler");
                EXPECT_EQ(after, before);
                run.expect_inputs_unchanged();
            }
        }
    }
}

} // namespace
} // namespace varnolt

namespace varnolt {
namespace {

TEST(FaultOutputs, CArrayNamedLikeItsKeyFileLeavesTheKey) {
    // An AES key saved as "aeskey.c" gets its C array at that same path: the
    // array must not take the key's place.
    TempDir dir;
    const std::string key = dir.file("aeskey.c");
    test::write_file(key, pattern(32, 0x21));
    const std::string before = test::file_sha256(key);
    EXPECT_FALSE(write_c_array_file(key, 32, ""));
    EXPECT_EQ(test::file_sha256(key), before);
    EXPECT_EQ(test::snapshot(dir.path()).size(), 1u);
}

} // namespace
} // namespace varnolt

// The output rules beyond a failing disk: a file the user may not write, an
// output that is a stream the shell opened, a path another run takes first,
// and a run interrupted while it writes.
namespace varnolt {
namespace {

using namespace keys;

TEST(FaultOutputs, ReadOnlyOldOutputIsRefusedAndKept) {
    // Root passes every access check; a file with no write bit is still
    // refused, with the create failure's code and log line.
    for (const Operation& op : operations()) {
        for (const mode_t mode : {mode_t(0444), mode_t(0400), mode_t(0)}) {
            SCOPED_TRACE(std::string(op.name) + ", old output mode " + std::to_string(mode));
            TempDir in, out;
            OpRun run(op, in.path(), out.path());
            place_old_outputs(run);
            ASSERT_EQ(::chmod(run.paths.out[0].c_str(), mode), 0);
            run.record_inputs();
            const FolderSnapshot before = test::snapshot(out.path());
            EXPECT_EQ(run(), op.create_code);
            EXPECT_EQ(run.log, op.progress + format(op.create_failed, run.paths.out[0]));
            EXPECT_EQ(test::snapshot(out.path()), before);
            EXPECT_EQ(test::file_mode(run.paths.out[0]), unsigned(mode));
            run.expect_inputs_unchanged();
        }
    }
}

// Runs `op` twice in fresh folders: its output when both runs agree, else
// empty (random keys).
Bytes deterministic_output(const Operation& op) {
    Bytes first;
    for (int i = 0; i < 2; ++i) {
        TempDir in, out;
        OpRun run(op, in.path(), out.path());
        EXPECT_EQ(run(), 0) << run.log;
        const Bytes bytes = test::read_file(run.paths.out[0]);
        if (i == 1 && bytes != first)
            return {};
        first = bytes;
    }
    return first;
}

TEST(FaultOutputs, StreamOutputsAppendThroughTheOpenDescriptor) {
    // "OUT >> log.bin" as the shell sets it up: the descriptor is in append
    // mode on a file with older bytes. They stay, the output follows them, and
    // the file is the same file (not replaced by a rename).
    for (const Operation& op : operations()) {
        if (has_fixed_output(op))
            continue;
        const Bytes expected = deterministic_output(op);
        for (const char* form : {"/dev/fd/", "/proc/self/fd/"}) {
            SCOPED_TRACE(std::string(op.name) + " into " + form + "N");
            TempDir in, out;
            OpRun run(op, in.path(), out.path());
            const std::string log = out.file("log.bin");
            const Bytes old = text_bytes("older log lines\n");
            test::write_file(log, old);
            struct stat before {};
            ASSERT_EQ(::stat(log.c_str(), &before), 0);
            const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            run.paths.out[0] = form + std::to_string(fd);
            const int code = run();
            ::close(fd);
            ASSERT_EQ(code, 0) << run.log;
            const Bytes now = test::read_file(log);
            ASSERT_GT(now.size(), old.size() + 256);
            EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));
            if (!expected.empty()) {
                EXPECT_EQ(Bytes(now.begin() + std::ptrdiff_t(old.size()), now.end()), expected);
            }
            struct stat after {};
            ASSERT_EQ(::stat(log.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            FolderSnapshot files = test::snapshot(out.path());
            files.erase("log.bin");
            if (op.outputs.size() > 1)
                files.erase(op.outputs[1]);
            EXPECT_TRUE(files.empty()); // no temporary, no stray output
        }
    }
}

// A loop device standing for an SD card, over a file of patterned bytes.
struct Card {
    TempDir dir;
    std::unique_ptr<test::LoopDevice> device;
    explicit Card(size_t size) {
        test::write_file(dir.file("card.img"), pattern(size, 0x33));
        device = std::make_unique<test::LoopDevice>(dir.file("card.img"));
    }
};

TEST(FaultOutputs, BlockDeviceSmallerThanTheOutputKeepsItsBytes) {
    // An SD card too small for the output is refused with both sizes before
    // a byte reaches it: its old release stays whole. A card with room takes
    // the output at its start and keeps the rest.
    const std::string unavailable = test::LoopDevice::unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    constexpr size_t kSector = 512;
    for (const Operation& op : operations()) {
        if (has_fixed_output(op))
            continue;
        SCOPED_TRACE(op.name);
        const Bytes expected = deterministic_output(op);
        TempDir ref_in, ref_out;
        OpRun reference(op, ref_in.path(), ref_out.path());
        ASSERT_EQ(reference(), 0) << reference.log;
        const size_t size = test::read_file(reference.paths.out[0]).size();

        // A device holds whole sectors; the smallest holds one.
        if (size > kSector + 64) {
            Card small((size - 64) / kSector * kSector);
            const std::string path = small.device->path();
            const Bytes before = small.device->contents();
            TempDir in, out;
            OpRun run(op, in.path(), out.path());
            run.paths.out[0] = path;
            run.record_inputs();
            EXPECT_EQ(run(), op.write_code);
            // A new key's PEM varies by a few bytes from run to run: its
            // size is then read from the message, and must pass the card's.
            const std::string& reason = run.reason;
            const std::string stated =
                path + " holds " + std::to_string(before.size()) + " bytes, the output is ";
            if (!expected.empty()) {
                EXPECT_EQ(reason, stated + std::to_string(size) + " bytes");
            } else {
                ASSERT_EQ(reason.rfind(stated, 0), 0u) << reason;
                EXPECT_GT(std::stoul(reason.substr(stated.size())), before.size()) << reason;
            }
            EXPECT_EQ(run.log, write_failure_log(op, path));
            EXPECT_EQ(small.device->contents(), before);
            run.expect_inputs_unchanged();
        } else {
            std::fprintf(stderr, "note: %s writes %zu bytes, less than a sector: no smaller card\n",
                         op.name, size);
        }

        Card large((size / kSector + 2) * kSector);
        const Bytes before = large.device->contents();
        TempDir in, out;
        OpRun run(op, in.path(), out.path());
        run.paths.out[0] = large.device->path();
        ASSERT_EQ(run(), 0) << run.log;
        const Bytes now = large.device->contents();
        ASSERT_EQ(now.size(), before.size());
        if (!expected.empty()) {
            EXPECT_EQ(Bytes(now.begin(), now.begin() + std::ptrdiff_t(size)), expected);
        } else {
            EXPECT_NE(Bytes(now.begin(), now.begin() + std::ptrdiff_t(size)),
                      Bytes(before.begin(), before.begin() + std::ptrdiff_t(size)));
        }
        // Past the output (past any size a new key's PEM may take), the card
        // keeps its bytes.
        const size_t rest = expected.empty() ? size + 64 : size;
        EXPECT_EQ(Bytes(now.begin() + std::ptrdiff_t(rest), now.end()),
                  Bytes(before.begin() + std::ptrdiff_t(rest), before.end()));
    }
}

TEST(FaultOutputs, StreamOutputIntoAPipe) {
    for (const Operation& op : operations()) {
        if (has_fixed_output(op))
            continue;
        SCOPED_TRACE(op.name);
        TempDir in, out;
        OpRun run(op, in.path(), out.path());
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // Larger than any output here, so the writer never waits for a reader.
        ASSERT_GE(::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
        run.paths.out[0] = "/dev/fd/" + std::to_string(pipe_fds[1]);
        const int code = run();
        ::close(pipe_fds[1]);
        Bytes piped;
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            piped.insert(piped.end(), buffer, buffer + n);
        ::close(pipe_fds[0]);
        ASSERT_EQ(code, 0) << run.log;
        EXPECT_GT(piped.size(), 256u);
    }
}

// The key generators with Existing::Keep, as the command line runs them
// without --force.
struct KeepCase {
    const char* name;
    std::function<int(const std::string& out, const std::string& dir)> run;
    const char* create_failed;
    const char* output_name;
};

const std::vector<KeepCase>& keep_cases() {
    static const std::vector<KeepCase> table = {
        {"genrandom",
         [](const std::string& out, const std::string&) {
             return genrandom(64, out.c_str(), Existing::Keep);
         },
         "Generating 64 random bytes...\ncreate %s fail!\n", "random.bin"},
        {"genrsakey",
         [](const std::string& out, const std::string&) {
             return genrsakey(65537, out.c_str(), Existing::Keep);
         },
         "Generating 2048-bit RSA private key with exponent 65537 ...\ncreate %s fail!\n",
         "root.pem"},
        {"write_c_array_file",
         [](const std::string&, const std::string& dir) {
             test::write_file(dir + "/aeskey.bin", pattern(32, 1));
             return write_c_array_file(dir + "/aeskey.bin", 32, "", Existing::Keep) ? 0 : -1;
         },
         "", "aeskey.c"},
    };
    return table;
}

TEST(FaultOutputs, KeepNeverReplacesAnExistingOutput) {
    for (const KeepCase& c : keep_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file(c.output_name);
        test::write_file(out, text_bytes("the other run's key"));
        testing::internal::CaptureStdout();
        const int code = c.run(out, dir.path());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, -1);
        EXPECT_EQ(log, format(c.create_failed, out));
        EXPECT_EQ(test::read_file(out), text_bytes("the other run's key"));
        FolderSnapshot files = test::snapshot(dir.path());
        files.erase(c.output_name);
        files.erase("aeskey.bin");
        EXPECT_TRUE(files.empty());
    }
}

TEST(FaultOutputs, KeepLosesToAFileThatAppearsWhileWriting) {
    // The other run's file lands between open and commit: it stays, and this
    // output reports the existing file and leaves nothing of its own.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        use_unnamed_temporaries(unnamed);
        TempDir dir;
        const std::string path = dir.file("k.bin");
        OutputFile out(path, FileAccess::Secret, Existing::Keep);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("mine", 4));
        test::write_file(path, text_bytes("theirs"));
        EXPECT_FALSE(out.commit());
        EXPECT_TRUE(out.kept_existing());
        EXPECT_EQ(test::read_file(path), text_bytes("theirs"));
        EXPECT_EQ(test::snapshot(dir.path()).size(), 1u);
        use_unnamed_temporaries(true);
    }
}

// While the child writes, a write past 256 bytes raises SIGXFSZ, which this
// handler turns into the interrupt under test: the signal arrives while the
// output's temporary holds part of the output.
int g_interrupt = SIGTERM;
extern "C" void interrupt_instead(int) {
    ::raise(g_interrupt);
}

TEST(FaultOutputs, InterruptedRunLeavesNoTemporaryAndKeepsTheOldOutput) {
    for (const int sig : {SIGINT, SIGTERM}) {
        for (const Operation& op : operations()) {
            SCOPED_TRACE(std::string(op.name) + (sig == SIGINT ? ", SIGINT" : ", SIGTERM"));
            TempDir in, out;
            OpRun run(op, in.path(), out.path());
            place_old_outputs(run);
            run.record_inputs();
            const FolderSnapshot before = test::snapshot(out.path());
            test::ChildProcess child([&](const test::ChildProcess::Child&) {
                // Named temporaries: the kind a signal could leave behind.
                use_unnamed_temporaries(false);
                install_interrupt_cleanup();
                g_interrupt = sig;
                std::signal(SIGXFSZ, interrupt_instead);
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 256;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                if (::freopen("/dev/null", "w", stdout) == nullptr)
                    return 2;
                op.run(run.paths);
                return 0;
            });
            ASSERT_TRUE(child.started());
            const test::ChildEnd end = child.reap();
            ASSERT_TRUE(end.signaled()) << end;
            EXPECT_EQ(end.signal(), sig);
            EXPECT_EQ(test::snapshot(out.path()), before);
            run.expect_inputs_unchanged();
        }
    }
}

} // namespace
} // namespace varnolt

// A whole output folder, made beside its target and swapped in, against the
// same kinds of fault: the target changing while the files are written, a
// folder or file the user froze, another user's folder, a disk that fills up,
// and a FUSE mount whose renames take no flags. A commit that fails leaves
// the target as the fault left it and nothing hidden beside it.
namespace varnolt {
namespace {

const std::vector<std::string> kBuildNames = {"cert.bin", "image.bin", "manifest.json"};

void former_folder(const std::string& out) {
    std::filesystem::create_directory(out);
    test::write_file(out + "/cert.bin", pattern(300, 1));
    test::write_file(out + "/image.bin", pattern(400, 2));
}

// The target and everything in it, by name.
FolderSnapshot folder_snapshot(const std::string& base) {
    FolderSnapshot shot = test::snapshot(base);
    if (std::filesystem::is_directory(base + "/out") && !std::filesystem::is_symlink(base + "/out"))
        for (const auto& [name, hash] : test::snapshot(base + "/out"))
            shot["out/" + name] = hash;
    return shot;
}

struct FolderFault {
    const char* name;
    std::function<void(const std::string& out)> before;
    std::function<void(const std::string& out)> during; // while the files are written
    StagedStatus check;  // Ok, or the refusal before anything is made
    StagedStatus commit; // when written whole
    bool fuse = false;
    unsigned long file_size_limit = 0; // 0: none
    bool as_nobody_owned = false;      // the folder belongs to another user (root only)
};

void nothing(const std::string&) {}

const std::vector<FolderFault>& folder_faults() {
    static const std::vector<FolderFault> table = {
        {"a file saved into the folder while it is built", former_folder,
         [](const std::string& out) { test::write_file(out + "/notes.txt", pattern(10, 3)); },
         StagedStatus::Ok, StagedStatus::Changed},
        {"a subfolder made in it while it is built", former_folder,
         [](const std::string& out) { std::filesystem::create_directory(out + "/sub"); },
         StagedStatus::Ok, StagedStatus::Changed},
        {"a symbolic link put in its place while it is built", former_folder,
         [](const std::string& out) {
             std::filesystem::rename(out, out + ".real");
             std::filesystem::create_directory_symlink(out + ".real", out);
         },
         StagedStatus::Ok, StagedStatus::Changed},
        {"a folder with no write bit",
         [](const std::string& out) {
             former_folder(out);
             ::chmod(out.c_str(), 0555);
         },
         nothing, StagedStatus::NotWritable, StagedStatus::Ok},
        {"a file with no write bit",
         [](const std::string& out) {
             former_folder(out);
             ::chmod((out + "/image.bin").c_str(), 0444);
         },
         nothing, StagedStatus::EntryNotWritable, StagedStatus::Ok},
        {"another user's folder", former_folder, nothing, StagedStatus::Ok, StagedStatus::Ok, false,
         0, true},
        {"a disk that fills up while it is built", former_folder, nothing, StagedStatus::Ok,
         StagedStatus::Ok, false, 256},
        {"a former folder on FUSE", former_folder, nothing, StagedStatus::Ok, StagedStatus::Ok,
         true},
        {"a new folder on FUSE", nothing, nothing, StagedStatus::Ok, StagedStatus::Ok, true},
        {"a file saved into the folder on FUSE while it is built", former_folder,
         [](const std::string& out) { test::write_file(out + "/notes.txt", pattern(10, 3)); },
         StagedStatus::Ok, StagedStatus::Changed, true},
    };
    return table;
}

void run_folder_fault(const FolderFault& f) {
    SCOPED_TRACE(f.name);
    if (f.as_nobody_owned && ::geteuid() != 0)
        return;
    std::unique_ptr<TempDir> plain;
    std::unique_ptr<test::FuseMount> fuse;
    if (f.fuse)
        fuse = std::make_unique<test::FuseMount>();
    else
        plain = std::make_unique<TempDir>();
    const std::string base = f.fuse ? fuse->path() : plain->path();
    const std::string out = base + "/out";
    f.before(out);
    if (f.as_nobody_owned) {
        ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    }
    const FolderSnapshot before = folder_snapshot(base);
    FolderSnapshot expected = before;
    StagedStatus committed = StagedStatus::Ok;
    {
        StagedFolder folder(out);
        ASSERT_EQ(folder.check(kBuildNames), f.check) << folder.reason().text();
        if (f.check != StagedStatus::Ok) {
            EXPECT_EQ(folder_snapshot(base), before);
            ::chmod(out.c_str(), 0755);
            return;
        }
        ASSERT_EQ(folder.create(), StagedStatus::Ok) << folder.reason().text();
        bool written = false;
        {
            std::unique_ptr<test::FileSizeLimit> limit;
            if (f.file_size_limit != 0)
                limit = std::make_unique<test::FileSizeLimit>(f.file_size_limit);
            const Bytes image = pattern(1000, 5), manifest = pattern(20, 6);
            written = write_file(folder.path() + "/image.bin", image.data(), image.size()) ==
                          WriteStatus::Ok &&
                      write_file(folder.path() + "/manifest.json", manifest.data(),
                                 manifest.size()) == WriteStatus::Ok;
        }
        EXPECT_EQ(written, f.file_size_limit == 0);
        if (written) {
            f.during(out);
            // As the fault left it, without the temporary, which must go.
            expected = folder_snapshot(base);
            for (auto at = expected.begin(); at != expected.end();)
                at = at->first[0] == '.' ? expected.erase(at) : std::next(at);
            committed = folder.commit();
            EXPECT_EQ(committed, f.commit) << folder.reason().text();
            EXPECT_TRUE(folder.leftover().empty()) << folder.note();
        } else {
            committed = StagedStatus::CreateFailed; // goes with its object
        }
    }
    if (committed != StagedStatus::Ok) {
        EXPECT_EQ(folder_snapshot(base), expected);
        return;
    }
    const FolderSnapshot now = test::snapshot(out);
    EXPECT_EQ(now.size(), 2u);
    EXPECT_EQ(now.count("manifest.json"), 1u);
    EXPECT_EQ(test::read_file(out + "/image.bin"), pattern(1000, 5));
    EXPECT_EQ(test::snapshot(base).size(), 1u); // out alone: nothing hidden
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, f.as_nobody_owned ? 65534u : ::geteuid());
}

TEST(FaultOutputs, AStagedFolderNeverLosesAFile) {
    for (const FolderFault& f : folder_faults())
        if (!f.fuse)
            run_folder_fault(f);
}

TEST(FaultOutputs, AStagedFolderOnFuseNeverLosesAFile) {
    const std::string why = test::FuseMount::unavailable();
    if (!why.empty())
        GTEST_SKIP() << "no FUSE mount here: " << why;
    for (const FolderFault& f : folder_faults())
        if (f.fuse)
            run_folder_fault(f);
}

} // namespace
} // namespace varnolt
