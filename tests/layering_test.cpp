// The source tree of vor is layered: base < format < compress < select <
// device < archive < driver.  A file may include headers of its own layer and
// of the layers below it, always in the "vor/<layer>/name.h" form; each
// layer's library links only the layers below it, and no library needs
// LINK_INTERFACE_MULTIPLICITY to link.  These tests read the source tree and
// fail on the first include or link that points up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 7> kLayers = {"base",   "format",  "compress", "select",
                                                "device", "archive", "driver"};

// Position of a layer from the bottom; -1 for a name that is no layer.
int layer_rank(const std::string& layer) {
  auto found = std::find(kLayers.begin(), kLayers.end(), layer);
  return found == kLayers.end() ? -1 : static_cast<int>(found - kLayers.begin());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The quoted includes of a source text, in order.
std::vector<std::string> quoted_includes(const std::string& text) {
  static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, include_line)) names.push_back(match[1]);
  }
  return names;
}

// What is wrong with one include of a file in `layer`, or "" when nothing.
// `vor_header_names` are the file names of every header under vor/: naming
// one of them in another form than "vor/<layer>/name.h" hides its layer.
std::string include_fault(const std::string& layer, const std::string& name,
                          const std::vector<std::string>& vor_header_names) {
  static const std::regex layered(R"re(^vor/([a-z]+)/[^/]+$)re");
  std::smatch match;
  if (std::regex_match(name, match, layered)) {
    const int target = layer_rank(match[1]);
    if (target < 0) return "names no layer";
    if (target > layer_rank(layer)) return "includes a higher layer";
    return "";
  }
  const std::string file_name = fs::path(name).filename().string();
  if (name.find("..") != std::string::npos ||
      std::find(vor_header_names.begin(), vor_header_names.end(), file_name) != vor_header_names.end())
    return "is not in the vor/<layer>/name.h form";
  return "";
}

// Which layers the library of `layer` links, read from its CMakeLists.txt:
// the vor_<layer> names in the target_link_libraries line of vor_<layer>.
std::vector<std::string> linked_layers(const std::string& layer, const std::string& cmake_text) {
  const std::regex link_line("target_link_libraries\\(vor_" + layer + "\\s+PUBLIC([^)]*)\\)");
  std::smatch match;
  std::vector<std::string> layers;
  if (!std::regex_search(cmake_text, match, link_line)) return layers;
  static const std::regex library(R"re(\bvor_([a-z]+)\b)re");
  const std::string list = match[1];
  for (auto it = std::sregex_iterator(list.begin(), list.end(), library); it != std::sregex_iterator(); ++it)
    layers.push_back((*it)[1]);
  return layers;
}

fs::path source_root() { return fs::path(VOR_SOURCE_DIR) / "vor"; }

std::vector<std::string> header_names_under_vor() {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(source_root())) {
    if (entry.path().extension() == ".h") names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(LayeringRuleTest, IncludesAreJudgedByLayer) {
  const std::vector<std::string> headers = {"messages.h", "block_format.h"};
  struct Case {
    const char* layer;
    const char* include;
    const char* fault;
  } cases[] = {
      {"base", "vor/base/messages.h", ""},
      {"format", "vor/base/messages.h", ""},
      {"driver", "vor/archive/extraction.h", ""},
      {"base", "vor/driver/run_driver.h", "includes a higher layer"},
      {"format", "vor/device/archive_device.h", "includes a higher layer"},
      {"compress", "vor/select/name_tree.h", "includes a higher layer"},
      {"archive", "vor/driver/run_steps.h", "includes a higher layer"},
      {"base", "vor/util/x.h", "names no layer"},
      {"format", "messages.h", "is not in the vor/<layer>/name.h form"},
      {"format", "../base/messages.h", "is not in the vor/<layer>/name.h form"},
      {"device", "run_program.h", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(include_fault(c.layer, c.include, headers), c.fault) << c.layer << " including " << c.include;
}

TEST(LayeringRuleTest, LinkedLayersAreReadFromTheLibraryLine) {
  const std::string text =
      "add_library(vor_device STATIC a.cpp)\n"
      "target_link_libraries(vor_device PUBLIC vor_select vor_format\n  vor_base)\n"
      "target_link_libraries(vor_device_test PRIVATE vor_device vor_driver)\n";
  EXPECT_EQ(linked_layers("device", text), (std::vector<std::string>{"select", "format", "base"}));
  EXPECT_TRUE(linked_layers("base", text).empty());
}

TEST(LayeringTest, EveryIncludePointsDown) {
  const std::vector<std::string> headers = header_names_under_vor();
  int files = 0;
  for (const char* layer : kLayers) {
    for (const auto& entry : fs::recursive_directory_iterator(source_root() / layer)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      ++files;
      for (const std::string& name : quoted_includes(read_text(entry.path()))) {
        const std::string fault = include_fault(layer, name, headers);
        EXPECT_EQ(fault, "") << entry.path().string() << " includes \"" << name << "\"";
      }
    }
  }
  EXPECT_GT(files, 100) << "the source tree was not found under " << source_root();
}

TEST(LayeringTest, EveryFolderIsALayer) {
  for (const auto& entry : fs::directory_iterator(source_root())) {
    if (entry.is_directory()) {
      EXPECT_GE(layer_rank(entry.path().filename().string()), 0) << entry.path().string();
    }
  }
}

TEST(LayeringTest, EachLibraryLinksOnlyTheLayersBelowIt) {
  for (const char* layer : kLayers) {
    const std::string text = read_text(source_root() / layer / "CMakeLists.txt");
    EXPECT_EQ(text.find("LINK_INTERFACE_MULTIPLICITY"), std::string::npos) << layer;
    for (const std::string& linked : linked_layers(layer, text)) {
      EXPECT_GE(layer_rank(linked), 0) << "vor_" << layer << " links vor_" << linked;
      EXPECT_LT(layer_rank(linked), layer_rank(layer)) << "vor_" << layer << " links vor_" << linked;
    }
  }
  EXPECT_EQ(read_text(source_root() / "CMakeLists.txt").find("LINK_INTERFACE_MULTIPLICITY"), std::string::npos);
}

}  // namespace
