#include "vor/select/pattern_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vor {
namespace {

// Exclusion queries here must never set a matching error.
bool dropped(const PatternList& list, const std::string& path) {
  std::string error;
  bool drop = list.excludes(path, &error);
  EXPECT_EQ(error, "") << path;
  return drop;
}

TEST(PatternFileTest, LinesAreCheckedWithTheirReasons) {
  struct LineCase {
    const char* line;
    const char* problem;
    std::size_t entries;
  };
  const LineCase cases[] = {
      {"xs core", "", 2},
      {"xs dir/*", "", 1},
      {"xl /etc/passwd", "", 1},
      {"xr \\.o$", "", 1},
      {"zs *.gz", "", 2},
      {"is 'my file'", "", 2},
      {"   ", "", 0},
      {"#comment", "", 0},
      {"xs", "2nd field missing", 0},
      {"x core", "1st field incorrect", 0},
      {"xss core", "1st field incorrect", 0},
      {"ys core", "1st field incorrect", 0},
      {"xq core", "1st field incorrect", 0},
      {"xr \\\\(a", "More \\('s than \\)'s in regular expression", 0},
      {"xr ok|[x", "[] imbalance", 0},
      {"xs a[b", "missing right bracket", 0},
  };
  for (const LineCase& c : cases) {
    PatternList list;
    EXPECT_EQ(list.add_line(c.line, 2), c.problem) << c.line;
    EXPECT_EQ(list.entries().size(), c.entries) << c.line;
  }
}

TEST(PatternFileTest, NineCodesAreAccepted) {
  PatternList list;
  for (char action : {'i', 'x', 'z'}) {
    for (char language : {'l', 'r', 's'}) {
      std::string line = {action, language, ' ', 'p', '/', '*'};
      EXPECT_EQ(list.add_line(line, 2), "");
    }
  }
  EXPECT_EQ(list.entries().size(), 9u);
}

TEST(PatternFileTest, WildcardGetsAnEntryForWhatLiesBelow) {
  PatternList list;
  ASSERT_EQ(list.add_line("xs \"my dir\"", 2), "");
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[1].pattern, "my dir/*");
  EXPECT_EQ(list.entries()[1].action, 'x');
  EXPECT_TRUE(dropped(list, "top/my dir"));
  EXPECT_TRUE(dropped(list, "my dir/file"));
}

TEST(PatternFileTest, PrefixRuleAppliesToLiteralAndWildcardPatterns) {
  PatternList list;
  list.add_line("xl ./a/b", 2);
  list.add_line("xs /c/*", 2);
  list.add_line("xr ^/d", 2);
  EXPECT_EQ(list.entries()[0].pattern, "a/b");
  EXPECT_EQ(list.entries()[1].pattern, "c/*");
  EXPECT_EQ(list.entries()[2].pattern, "^/d");
  PatternList level0;
  level0.add_line("xl ./a/b", 0);
  EXPECT_EQ(level0.entries()[0].pattern, "./a/b");
}

TEST(PatternFileTest, ExcludeCoreEverywhereAndBelowATopLevelCore) {
  PatternList list;
  ASSERT_EQ(list.add_line("xs core", 2), "");
  const std::pair<const char*, bool> cases[] = {
      {"core", true},          {"src/core", true},     {"/usr/src/core", true},
      {"./core/file", true},   {"core/sub/file", true}, {"src/core/file", false},
      {"corefile", false},     {"src/score", false},
  };
  for (const auto& [path, drop] : cases) EXPECT_EQ(dropped(list, path), drop) << path;
  list.add_line("is core", 2);
  for (const auto& [path, drop] : cases) EXPECT_FALSE(dropped(list, path)) << path;
}

// The include entry comes after the exclude and still rescues it, since the whole list is
// searched. "/keep.o" is stripped to "keep.o" before the literal compare. The "zs *" entry has no
// effect on exclusion.
TEST(PatternFileTest, IncludeRescuesFromAnywhereInTheList) {
  PatternList list;
  list.add_line("xr \\.o$", 2);
  list.add_line("il keep.o", 2);
  list.add_line("zs *", 2);
  EXPECT_TRUE(dropped(list, "x.o"));
  EXPECT_FALSE(dropped(list, "keep.o"));
  EXPECT_FALSE(dropped(list, "/keep.o"));
  EXPECT_FALSE(dropped(list, "x.c"));
}

// Only the unstripped path is searched, so "tmp/x" escapes both anchored alternatives.
TEST(PatternFileTest, RegularExpressionsSeeThePathAsGiven) {
  PatternList list;
  list.add_line("xr ^/tmp|^\\./tmp", 2);
  EXPECT_TRUE(dropped(list, "/tmp/x"));
  EXPECT_TRUE(dropped(list, "./tmp/x"));
  EXPECT_FALSE(dropped(list, "tmp/x"));
}

// At level 1, only "./" is stripped from the "zl" pattern and from the query. "./keep" matches,
// while "/keep" matches only when queried at level 2.
TEST(PatternFileTest, NoCompressionUsesTheZEntries) {
  PatternList list;
  list.add_line("zs *.gz", 2);
  list.add_line("xs *.o", 2);
  list.add_line("zl ./keep", 1);
  std::string error;
  EXPECT_TRUE(list.forbids_compression("dir/a.gz", 2, &error));
  EXPECT_FALSE(list.forbids_compression("dir/a.o", 2, &error));
  EXPECT_TRUE(list.forbids_compression("./keep", 1, &error));
  EXPECT_FALSE(list.forbids_compression("/keep", 1, &error));
  EXPECT_TRUE(list.forbids_compression("/keep", 2, &error));
  EXPECT_FALSE(dropped(list, "a.gz"));
  EXPECT_EQ(error, "");
}

// Pattern lines keep a carriage return, and a 600-byte line arrives as 511 + 89 bytes.
TEST(PatternFileTest, LinesArePiecesOfAtMost511Bytes) {
  std::string contents = "xs a\n\nxs b\r\n" + std::string(600, 'y') + "\nlast";
  std::vector<std::string> lines = pattern_file_lines(contents);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "xs a");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "xs b\r");
  EXPECT_EQ(lines[3], std::string(511, 'y'));
  EXPECT_EQ(lines[4], std::string(89, 'y'));
  EXPECT_EQ(lines[5], "last");
}

// Whatever a line holds: a refused line adds nothing; a taken line adds only
// entries of the nine codes whose patterns are usable, and they then match
// without error.  True when the line was taken.
bool expect_line_handled_soundly(const std::string& line) {
  PatternList list;
  std::string problem = list.add_line(line, 2);
  if (!problem.empty()) {
    EXPECT_TRUE(list.entries().empty()) << line;
    return false;
  }
  for (const PatternEntry& entry : list.entries()) {
    EXPECT_NE(std::string("ixz").find(entry.action), std::string::npos) << line;
    EXPECT_NE(std::string("lrs").find(entry.language), std::string::npos) << line;
    EXPECT_EQ(pattern_problem(entry.language, entry.pattern), "") << line;
  }
  std::string error;
  list.excludes("./d i r/abc/aa", &error);
  list.forbids_compression("x y", 2, &error);
  EXPECT_EQ(error, "") << line;
  return true;
}

// Each seed is tried at every prefix length, then in 5000 rounds of three random edits with a
// fixed seed. Edits only replace or insert, so a line never empties and the modulo stays defined.
TEST(PatternFileTest, TruncatedAndMutatedLinesNeverCrash) {
  const std::string seeds[] = {"xr '^\\(a\\)*\\1[^]x]\\{2,3\\}$|b'", "is \"d i r\"/[!a-c\\101]*",
                               "zl ./x\\ y"};
  int taken = 0, refused = 0;
  auto count = [&](const std::string& line) { ++(expect_line_handled_soundly(line) ? taken : refused); };
  for (const std::string& seed : seeds) {
    for (std::size_t length = 0; length <= seed.size(); ++length) count(seed.substr(0, length));
  }
  std::mt19937 random(31337);
  const char alphabet[] = "ixzlrs '\"\\[]!*?^$().|{},0123";
  for (int round = 0; round < 5000; ++round) {
    std::string line = seeds[round % 3];
    for (int e = 0; e < 3; ++e) {
      std::size_t at = random() % line.size();
      char c = alphabet[random() % (sizeof alphabet - 1)];
      if (random() % 2) line[at] = c;
      else line.insert(line.begin() + static_cast<long>(at), c);
    }
    count(line);
  }
  // Both ways out were taken many times.
  EXPECT_GT(taken, 500);
  // Requiring many lines taken and many refused shows that the edits reach both paths through
  // add_line.
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace vor
