// The back-end's folders, from the bottom up: a file may include its own
// folder and the folders below it, and no files include each other in a
// circle (a header and its .cpp count as one module).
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
        if (own < 0)
            continue;
        for (const std::string& inc : f.includes) {
            const int other = layer_of(folder_of(inc));
            if (other < 0)
                continue;
            if (other > own)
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

std::vector<SourceFile> read_back_end(const fs::path& root) {
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<SourceFile> files;
    for (const std::string& layer : kLayers) {
        for (const auto& entry : fs::directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp")
                continue;
            SourceFile f{layer + "/" + entry.path().filename().string(), {}};
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, include_line))
                    f.includes.push_back(m[1]);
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
        {"files outside the back-end are not judged",
         {{"cli/cli.cpp", {"media/preheader.h"}}, {"tests/x.cpp", {"app/y.h"}}},
         0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layering_problems(c.files).size(), c.problems) << c.what;
}

TEST(Layering, BackEndIncludesOnlyDownwardsWithoutCircles) {
    const std::vector<SourceFile> files = read_back_end(VARNOLT_SOURCE_DIR);
    ASSERT_FALSE(files.empty());
    for (const std::string& problem : layering_problems(files))
        ADD_FAILURE() << problem;
}

} // namespace
