// The back-end's folders, from the bottom up: a file may include its own
// folder and the folders below it. Nowhere, front-ends and tests included, do
// files include each other in a circle (a header and its .cpp count as one
// module).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLayers = {"common", "format", "keys", "image", "media",
                                          "recipe"};
// Outside the layers, where only circles are looked for.
const std::vector<std::string> kOthers = {"cli", "app", "tests", "fuzz", "bench", "scripts"};

struct SourceFile {
    std::string path;                  // "image/encimage.cpp"
    std::vector<std::string> includes; // "format/image_header.h", ...
};

std::string folder_of(const std::string& path) {
    return path.substr(0, path.find('/'));
}

// "image/encimage.cpp" and "image/encimage.h" are the module "image/encimage".
std::string module_of(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

int layer_of(const std::string& folder) {
    const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
    return it == kLayers.end() ? -1 : int(it - kLayers.begin());
}

// Every include of a folder above the including file's, and every circle of
// modules, in words.
std::vector<std::string> layering_problems(const std::vector<SourceFile>& files) {
    std::vector<std::string> problems;
    std::map<std::string, std::set<std::string>> edges;
    for (const SourceFile& f : files) {
        const int own = layer_of(folder_of(f.path));
        for (const std::string& inc : f.includes) {
            const int other = layer_of(folder_of(inc));
            if (own >= 0 && other > own)
                problems.push_back(f.path + " includes " + inc + " from a folder above it");
            if (module_of(inc) != module_of(f.path))
                edges[module_of(f.path)].insert(module_of(inc));
        }
    }
    // Depth-first search; a module met again on the current path closes a circle.
    std::map<std::string, int> state; // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& m) {
        state[m] = 1;
        path.push_back(m);
        for (const std::string& next : edges[m]) {
            if (state[next] == 1) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    circle += *it + " -> ";
                problems.push_back("circle: " + circle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[m] = 2;
    };
    for (const auto& [m, targets] : edges)
        if (state[m] == 0)
            visit(m);
    return problems;
}

// An include as a path from the source root: as written when it names a
// file there ("cli/cli.h"), else beside the including file ("dialogs.h" in
// app/), else in the tests' folder ("support/test_support.h"), else as
// written (a generated or system header).
std::string resolved(const fs::path& root, const std::string& from, const std::string& inc) {
    if (fs::exists(root / inc))
        return inc;
    const fs::path beside = (fs::path(from).parent_path() / inc).lexically_normal();
    if (fs::exists(root / beside))
        return beside.generic_string();
    return fs::exists(root / "tests" / inc) ? "tests/" + inc : inc;
}

// Every .h and .cpp under the given folders, subfolders included.
std::vector<SourceFile> read_sources(const fs::path& root,
                                     const std::vector<std::string>& folders) {
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<SourceFile> files;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            SourceFile f{fs::relative(entry.path(), root).generic_string(), {}};
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, include_line))
                    f.includes.push_back(resolved(root, f.path, m[1]));
            files.push_back(f);
        }
    }
    return files;
}

TEST(Layering, ChecksFindUpwardIncludesAndCircles) {
    struct Case {
        const char* what;
        std::vector<SourceFile> files;
        size_t problems;
    };
    const Case cases[] = {
        {"downwards only",
         {{"media/burn_image.cpp", {"media/burn_image.h", "format/burn_header.h"}},
          {"image/encimage.cpp",
           {"keys/output_collision.h", "format/aes_key.h", "common/bytes.h"}}},
         0},
        {"a format file includes image/",
         {{"format/burn_header.cpp", {"image/image_inspect.h"}}},
         1},
        {"image/ and media/ include each other",
         {{"image/image_inspect.cpp", {"media/burn_image.h"}},
          {"media/burn_image.cpp", {"image/image_inspect.h"}}},
         2}, // the upward include, and the circle
        {"two modules of one folder in a circle through header and source",
         {{"image/image_inspect.h", {"image/image_decrypt.h"}},
          {"image/image_decrypt.cpp", {"image/image_inspect.h"}}},
         1},
        {"a header and its own source are one module",
         {{"image/encimage.cpp", {"image/encimage.h"}}},
         0},
        {"files outside the back-end may include any folder",
         {{"cli/cli.cpp", {"media/preheader.h"}}, {"tests/x.cpp", {"app/y.h"}}},
         0},
        {"two front-end modules in a circle",
         {{"cli/cli.cpp", {"cli/cli.h", "cli/command_support.h"}},
          {"cli/command_support.h", {"cli/cli.h"}}},
         1},
        {"a circle through a subfolder",
         {{"app/mainwindow.cpp", {"app/pages/page.h"}},
          {"app/pages/page.cpp", {"app/mainwindow.h"}}},
         1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layering_problems(c.files).size(), c.problems) << c.what;
}

TEST(Layering, SourcesIncludeOnlyDownwardsWithoutCircles) {
    std::vector<std::string> folders = kLayers;
    folders.insert(folders.end(), kOthers.begin(), kOthers.end());
    const std::vector<SourceFile> files = read_sources(VARNOLT_SOURCE_DIR, folders);
    ASSERT_FALSE(files.empty());
    for (const std::string& problem : layering_problems(files))
        ADD_FAILURE() << problem;
}

} // namespace
