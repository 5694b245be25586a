// The Debian package made from this build folder with CPack, checked with
// Debian's tools: dpkg-deb for its fields and files, desktop-file-validate
// and appstreamcli for the desktop files it carries, lintian for the rest.
// Nothing is installed on the machine.
#include "support/program_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace varnolt::test;

namespace {

// Expected both as the package's Version field and in the release entry of the metainfo file.
const std::string kVersion = VARNOLT_VERSION_TEXT;

// The tools end their output with a newline, which would spoil a whole-value comparison. Leading
// blanks stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// One package for the whole suite: making it strips and packs both programs.
struct Package {
    TempDir dir;
    std::string deb;                          // the .deb's path
    std::string root;                         // its files, unpacked
    std::map<std::string, std::string> modes; // "./usr/bin/varnolt" -> "-rwxr-xr-x"
    std::string problem;                      // why it could not be made or read
};

// Set for the time between SetUpTestSuite and TearDownTestSuite. The fixture and the tests use it
// without a null check, so it must not be touched outside a DebianPackage test.
Package* package = nullptr;

// Gives an empty string when the folder cannot be opened or holds no .deb, which make_package
// reports as a failed cpack. With several packages the last one read wins, in no set order. The
// size test leaves out a file named just .deb.
std::string find_deb(const std::string& folder) {
    std::string found;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0)
                found = folder + "/" + name;
        }
        ::closedir(d);
    }
    return found;
}

// Runs cpack, unpacks the result and lists it, in that order, as the later steps need the .deb's
// path. A failure is not asserted here but left in p.problem, with the fields after it unfilled;
// SetUp then fails each test with that text.
void make_package(Package& p) {
    const ProgramResult made =
        run_program({VARNOLT_CPACK, "-G", "DEB", "-B", p.dir.file("out"), "--config",
                     std::string(VARNOLT_BUILD_DIR) + "/CPackConfig.cmake"},
                    VARNOLT_BUILD_DIR);
    p.deb = find_deb(p.dir.file("out"));
    // An exit status of 0 without a .deb in the folder counts as a failure too.
    if (made.status != 0 || p.deb.empty()) {
        p.problem = "cpack failed: " + made.out + made.err;
        return;
    }
    p.root = p.dir.file("root");
    const ProgramResult unpacked =
        run_program({VARNOLT_DPKG_DEB, "-x", p.deb, p.root}, p.dir.path());
    // Modes and owners come from this listing and not from the unpacked files, since an unpack by
    // an ordinary user cannot give files to root.
    const ProgramResult listed = run_program({VARNOLT_DPKG_DEB, "-c", p.deb}, p.dir.path());
    if (unpacked.status != 0 || listed.status != 0) {
        p.problem = "dpkg-deb failed: " + unpacked.err + listed.err;
        return;
    }
    // "-rwxr-xr-x root/root 123 2026-12-15 12:00 ./usr/bin/varnolt"
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        // Splitting at white space keeps the path up to its first blank, so the target that
        // follows a symbolic link's name is dropped. The stored value is mode and owner together,
        // such as "-rwxr-xr-x root/root".
        fields >> mode >> owner >> size >> date >> time >> path;
        p.modes[path] = mode + " " + owner;
    }
}

class DebianPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        package = new Package;
        make_package(*package);
    }
    static void TearDownTestSuite() {
        delete package;
        package = nullptr;
    }
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests may take
    // deb, root and modes as filled.
    void SetUp() override { ASSERT_EQ(package->problem, ""); }

    // Asked for a single field, dpkg-deb prints the value without the field's name. The exit
    // status is not looked at: a failed run shows up as a value that does not match.
    static std::string field(const std::string& name) {
        return trimmed(run_program({VARNOLT_DPKG_DEB, "-f", package->deb, name}, "/").out);
    }
};

TEST_F(DebianPackage, ControlFields) {
    // Asked of dpkg on this machine, so the test holds on amd64 and arm64 alike.
    const std::string arch = trimmed(run_program({VARNOLT_DPKG, "--print-architecture"}, "/").out);
    struct Row {
        const char* field;
        std::string expected; // the whole value, or a part of it
        bool whole;
    } rows[] = {
        {"Package", "varnolt", true},
        {"Version", kVersion, true},
        {"Architecture", arch, true},
        {"Section", "electronics", true},
        {"Maintainer", "The Varnolt developers <", false},
        // dpkg-shlibdeps: from the libraries the two programs link.
        {"Depends", "libssl3", false},
        {"Depends", "libqt5widgets5", false},
        {"Depends", "libc6", false},
        {"Description", "TK520", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const std::string value = field(r.field);
        if (r.whole)
            EXPECT_EQ(value, r.expected);
        else
            EXPECT_NE(value.find(r.expected), std::string::npos) << value;
    }
}

TEST_F(DebianPackage, FilesInTheirPlaces) {
    const std::string program = "-rwxr-xr-x root/root";
    const std::string data = "-rw-r--r-- root/root";
    std::vector<std::pair<std::string, std::string>> rows = {
        {"./usr/bin/varnolt", program},
        {"./usr/bin/varnolt-cli", program},
        {"./usr/share/man/man1/varnolt.1.gz", data},
        {"./usr/share/man/man1/varnolt-cli.1.gz", data},
        {"./usr/share/bash-completion/completions/varnolt-cli", data},
        {"./usr/share/applications/org.varnolt.varnolt.desktop", data},
        {"./usr/share/metainfo/org.varnolt.varnolt.metainfo.xml", data},
        {"./usr/share/icons/hicolor/scalable/apps/varnolt.svg", data},
        {"./usr/share/doc/varnolt/copyright", data},
        {"./usr/share/doc/varnolt/changelog.gz", data},
    };
    for (const char* size : {"16", "32", "48", "64", "128", "256"})
        rows.push_back(
            {std::string("./usr/share/icons/hicolor/") + size + "x" + size + "/apps/varnolt.png",
             data});
    for (const auto& [path, mode] : rows) {
        SCOPED_TRACE(path);
        // Checked first because operator[] below would add an absent path with an empty value.
        ASSERT_EQ(package->modes.count(path), 1u);
        EXPECT_EQ(package->modes[path], mode);
    }
}

// Width and height from a PNG's IHDR chunk, big-endian at bytes 16 and 20.
std::pair<unsigned, unsigned> png_size(const varnolt::Bytes& png) {
    // Each byte is widened to unsigned before the shift, as a byte of 0x80 or more shifted by 24
    // would overflow int. The caller must have checked the length.
    auto be32 = [&](size_t at) {
        return unsigned(png[at]) << 24 | unsigned(png[at + 1]) << 16 | unsigned(png[at + 2]) << 8 |
               unsigned(png[at + 3]);
    };
    // The height ends at byte 23, hence 24 bytes at least. A file that does not look like a PNG
    // gives 0 by 0, which equals no icon folder's size.
    if (png.size() < 24 || png[0] != 0x89 || png[1] != 'P' || png[12] != 'I' || png[13] != 'H')
        return {0, 0};
    return {be32(16), be32(20)};
}

TEST_F(DebianPackage, EachIconIsItsFoldersSize) {
    for (const unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        SCOPED_TRACE(size);
        const std::string path = package->root + "/usr/share/icons/hicolor/" +
                                 std::to_string(size) + "x" + std::to_string(size) +
                                 "/apps/varnolt.png";
        EXPECT_EQ(png_size(read_file(path)), std::make_pair(size, size));
    }
}

TEST_F(DebianPackage, CompressedWithoutNameOrTime) {
    // gzip -9n: no FNAME flag (bit 3 of byte 3), MTIME bytes 4..7 zero, XFL 2
    // (best compression). Otherwise each build gives other bytes.
    for (const char* path :
         {"/usr/share/man/man1/varnolt.1.gz", "/usr/share/man/man1/varnolt-cli.1.gz",
          "/usr/share/doc/varnolt/changelog.gz"}) {
        SCOPED_TRACE(path);
        const varnolt::Bytes gz = read_file(package->root + path);
        // A gzip header has ten fixed bytes, and the highest index read below is 8.
        ASSERT_GE(gz.size(), 10u);
        EXPECT_EQ(gz[0], 0x1f);
        EXPECT_EQ(gz[1], 0x8b);
        EXPECT_EQ(gz[3] & 0x08, 0);
        // The OR of the four bytes is zero just when each of them is.
        EXPECT_EQ(gz[4] | gz[5] | gz[6] | gz[7], 0);
        EXPECT_EQ(gz[8], 2);
    }
}

TEST_F(DebianPackage, TextsCarryTheLicenceAndVersion) {
    const struct {
        const char* path;
        std::string part;
    } rows[] = {
        {"/usr/share/doc/varnolt/copyright",
         "\nFiles: *\nCopyright: 2026 The Varnolt developers\nLicense: MIT\n"},
        {"/usr/share/doc/varnolt/copyright",
         "\n Permission is hereby granted, free of charge, to any person obtaining a copy\n"},
        {"/usr/share/doc/varnolt/copyright", "\n .\n THE SOFTWARE IS PROVIDED \"AS IS\""},
        {"/usr/share/metainfo/org.varnolt.varnolt.metainfo.xml",
         "<release version=\"" + kVersion + "\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        const std::string text = read_text(package->root + r.path);
        EXPECT_NE(text.find(r.part), std::string::npos) << text;
    }
}

TEST_F(DebianPackage, DesktopFilesPassTheirValidators) {
    // --no-net keeps appstreamcli from looking up the file's web addresses, so the result does not
    // depend on a network.
    const std::vector<std::vector<std::string>> rows = {
        {VARNOLT_DESKTOP_FILE_VALIDATE,
         package->root + "/usr/share/applications/org.varnolt.varnolt.desktop"},
        {VARNOLT_APPSTREAMCLI, "validate", "--no-net",
         package->root + "/usr/share/metainfo/org.varnolt.varnolt.metainfo.xml"},
    };
    for (const auto& argv : rows) {
        SCOPED_TRACE(argv[0]);
        const ProgramResult r = run_program(argv, "/");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // desktop-file-validate exits 0 on hints too; it prints nothing on a
        // clean file.
        if (argv[0] == VARNOLT_DESKTOP_FILE_VALIDATE) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(DebianPackage, LintianFindsNoError) {
    const ProgramResult r = run_program({VARNOLT_LINTIAN, package->deb}, "/");
    // Lintian may also exit with a nonzero status for what it finds, so the status is not compared
    // with 0; the findings are judged from the text below.
    ASSERT_NE(r.status, -1) << r.err;
    ASSERT_NE(r.status, 127) << "lintian did not run";
    // Lintian starts an error line with "E: ". rfind with position 0 tests the beginning of the
    // line alone, so the same letters further on do not count.
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    // Warnings that name a packaging fault of ours, not a matter of taste.
    for (const char* tag : {"unstripped-binary-or-object", "no-copyright-file", "no-changelog",
                            "uncompressed-manual-page", "manual-page-not-compressed",
                            "copyright-without-copyright-notice", "desktop-entry"})
        EXPECT_EQ(r.out.find(tag), std::string::npos) << r.out;
}

} // namespace
