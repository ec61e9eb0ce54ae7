/*
 * Tests the path translation table and the run's copy of it. The first tests build a
 * TranslationTable one line at a time and check its error texts, duplicate rules, ordering,
 * translations by match level and the way lines are split into buffer pieces. The
 * RunTranslationTest fixture covers the run-wide table: load_translation_text,
 * add_run_translation, translate_record and show_translation_table, with diagnostics caught by
 * DiagnosticCapture. That table is shared global state, so the fixture clears it before and after
 * each test. The last test feeds truncated and randomly edited tables through exercise(), which
 * checks ordering and length invariants.
 */
#include "vor/select/path_translation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vor/format/test_archive.h"
#include "vor/base/text_file.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/select/name_tree.h"

namespace vor {
namespace {

// Returns the first fields in table order, so a test can compare the whole ordering as one vector.
std::vector<std::string> first_fields(const TranslationTable& table) {
  std::vector<std::string> fields;
  for (const TranslationEntry& entry : table.entries()) fields.push_back(entry.from);
  return fields;
}

// Every line must be accepted, meaning add_line returns the empty problem text. Any refused line
// is printed with the failure.
TranslationTable table_of(const std::vector<std::string>& lines) {
  TranslationTable table;
  for (const std::string& line : lines) EXPECT_EQ(table.add_line(line), "") << line;
  return table;
}

// The cases show that a third field of "f", "F" or "Force" lets through lines refused as
// dangerous, as using wildcards, or as having unprintable bytes in the second field, while "x"
// does not. Only the second field is checked for unprintable bytes, so high bytes in the first
// field are accepted. A first field starting with "#", even quoted or escaped, makes the line a
// silent comment when a second field follows. A lone "#x" still reports a missing 2nd field.
TEST(PathTranslationTest, LinesAreCheckedInOrderWithTheirTexts) {
  struct LineCase {
    std::string line;
    const char* problem;
    std::size_t entries;
  };
  // The "/home/" cases show that a trailing slash on only one side is dangerous, while "/home/
  // /export/home/" with slashes on both sides is taken. In the same way "./ /x/" is taken but ".
  // /x" needs the force field.
  const LineCase cases[] = {
      {"/usr /mnt/usr", "", 1},
      {"  /usr\t/mnt/usr  ", "", 1},
      {"'/my dir' \"/your dir\"", "", 1},
      {"", "", 0},
      {"#/usr /mnt/usr", "", 0},
      {"'#' /mnt/usr", "", 0},
      {"\\# /mnt/usr", "", 0},
      {"   ", "1st field is NULL", 0},
      {"'' \"\"", "1st field is NULL", 0},
      {"/usr", "missing 2nd field", 0},
      {" #x", "missing 2nd field", 0},
      {"/usr /mnt//usr", "illegal char sequence in 2nd field", 0},
      {"/usr /mnt//usr f", "illegal char sequence in 2nd field", 0},
      {"/us* /x", "cannot use \"*\" or \"?\" chars", 0},
      {"/usr /x?", "cannot use \"*\" or \"?\" chars", 0},
      {"/us* /x? f", "", 1},
      {"/home/ /export/home", "dangerous translation", 0},
      {"/home/ /export/home f", "", 1},
      {"/home/ /export/home Force", "", 1},
      {"/home/ /export/home/", "", 1},
      {"/home/ /export/home x", "dangerous translation", 0},
      {"/x ../x", "dangerous translation", 0},
      {"/x ../x f", "", 1},
      {"/x /a/b..c", "dangerous translation", 0},
      {"/x /a/./b", "dangerous translation", 0},
      {"/x /a/./b F", "", 1},
      {". /x", "first field is \".\"", 0},
      {". /x f", "", 1},
      {"./ /x/", "", 1},
      {"/x '/a\tb'", "second field contanis unprintable character", 0},
      {"/x /a\x7f", "second field contanis unprintable character", 0},
      {"/x /\xc3\xa4", "second field contanis unprintable character", 0},
      {"/\xc3\xa4 /x", "", 1},
      {"/x '/a\tb' f", "", 1},
  };
  // A fresh table per case makes the entry count reflect that single line.
  for (const LineCase& c : cases) {
    TranslationTable table;
    EXPECT_EQ(table.add_line(c.line), c.problem) << c.line;
    EXPECT_EQ(table.entries().size(), c.entries) << c.line;
  }
}

TEST(PathTranslationTest, FieldsAreTakenAfterShellSplitting) {
  TranslationTable table = table_of({"'/my dir' \"/your dir\"", "/a\\ b /c"});
  ASSERT_EQ(table.entries().size(), 2u);
  EXPECT_EQ(table.entries()[0].from, "/my dir");
  EXPECT_EQ(table.entries()[0].to, "/your dir");
  EXPECT_EQ(table.entries()[1].from, "/a b");
}

// "/usr", "usr" and "./usr" all collide with "/usr" because duplicates are compared after the
// prefix rule, and the first entry keeps its replacement. The add and remove calls below show that
// "/" and "./" are separate keys, that remove needs both fields to match, and that a removed key
// can be added again.
TEST(PathTranslationTest, EqualFirstFieldsAfterThePrefixRuleAreDuplicates) {
  const char* duplicates[] = {"/usr /b", "usr /c", "./usr /d", "/usr /mnt/usr"};
  for (const char* line : duplicates) {
    TranslationTable table = table_of({"/usr /mnt/usr"});
    EXPECT_EQ(table.add_line(line), "duplicate first field") << line;
    EXPECT_EQ(table.entries().size(), 1u) << line;
    EXPECT_EQ(table.entries()[0].to, "/mnt/usr") << line;
  }
  TranslationTable table;
  EXPECT_TRUE(table.add("/", "./"));
  EXPECT_FALSE(table.add("/", "/x/"));
  EXPECT_TRUE(table.add("./", "/x/"));
  EXPECT_FALSE(table.remove("/", "/x/"));
  EXPECT_TRUE(table.remove("/", "./"));
  EXPECT_EQ(first_fields(table), std::vector<std::string>{"./"});
  EXPECT_TRUE(table.add("/", "/x/"));
}

// The order is descending by unsigned bytes of the first field after the prefix rule. For example,
// "./b" sorts as "b", between "/usr" and "/a", and high bytes sort first. "/usrx" precedes
// "/usr/local" because 'x' is above '/', and "/" (nothing left after stripping) comes last.
// Because a key sorts above any key it extends, trying entries in order finds the longest match
// first.
TEST(PathTranslationTest, EntriesAreKeptInDescendingByteOrder) {
  TranslationTable table = table_of({"/a /b", "/usr /mnt/usr", "/ ./", "/usr/local /opt", "/usrx /y",
                                     "/\xc3\xa4 /ae", "./b /c", "/usr/ /w/"});
  std::vector<std::string> expected = {"/\xc3\xa4", "/usrx", "/usr/local", "/usr/", "/usr", "./b", "/a", "/"};
  EXPECT_EQ(first_fields(table), expected);
}

// level is the match level given to translate. failed marks an entry that matched but produced a
// result that cannot be used.
struct PathCase {
  std::string path;
  long level;
  std::string expected;  // "" when no entry matches
  bool failed;
};

// An empty expected path means no entry may match. Otherwise the result path and the failed flag
// are both checked. The ASSERT returns from this helper on a null entry, which skips the remaining
// cases.
void expect_translations(TranslationTable& table, const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    PathTranslation result = table.translate(c.path, c.level);
    if (c.expected.empty()) {
      EXPECT_EQ(result.entry, nullptr) << c.path << " -> " << result.path;
      continue;
    }
    ASSERT_NE(result.entry, nullptr) << c.path;
    EXPECT_EQ(result.path, c.expected) << c.path;
    EXPECT_EQ(result.failed, c.failed) << c.path;
  }
}

// Prefixes match bytewise, not by path component. "/usrx/y" becomes "/mnt/usrx/y", and
// "/usr/localx" takes the longer key to give "/optx". A match must start at the beginning of the
// path, so "/var/usr" and the too-short "/us" get no entry.
TEST(PathTranslationTest, LongerPrefixesAreTriedFirstAndPrefixesAreBytewise) {
  TranslationTable table = table_of({"/usr /mnt/usr", "/usr/local /opt"});
  expect_translations(table, {
                                 {"/usr/local/bin/x", 2, "/opt/bin/x", false},
                                 {"/usr/bin/x", 2, "/mnt/usr/bin/x", false},
                                 {"/usrx/y", 2, "/mnt/usrx/y", false},
                                 {"/usr/localx", 2, "/optx", false},
                                 {"/usr", 2, "/mnt/usr", false},
                                 {"/var/usr", 2, "", false},
                                 {"/us", 2, "", false},
                             });
}

// The cases show the prefix rule on both sides. At level 2, "/usr" matches "usr/bin" and
// "./usr/bin", but at lower levels it does not. "./home" matches "home/a" from level 1 up, and
// matches "./home/a" even at level 0, where the two are compared as given.
TEST(PathTranslationTest, ThePrefixRuleLetsRelativeNamesMatch) {
  TranslationTable table = table_of({"/usr /mnt/usr", "./home /export/home"});
  expect_translations(table, {
                                 {"usr/bin", 2, "/mnt/usr/bin", false},
                                 {"usr/bin", 1, "", false},
                                 {"usr/bin", 0, "", false},
                                 {"./usr/bin", 2, "/mnt/usr/bin", false},
                                 {"./usr/bin", 1, "", false},
                                 {"home/a", 1, "/export/home/a", false},
                                 {"home/a", 0, "", false},
                                 {"./home/a", 0, "/export/home/a", false},
                                 {"/home/a", 2, "/export/home/a", false},
                                 {"/home/a", 1, "", false},
                             });
}

// "/", "." and "./" themselves get no entry, and neither does "/a//b". Other names still match
// bytewise: ".profile" takes the "." entry and becomes "/xprofile", while "etc/passwd" matches
// neither "/" nor "./".
TEST(PathTranslationTest, TheTopOfATreeIsNeverTranslated) {
  TranslationTable table;
  ASSERT_TRUE(table.add("/", "./"));
  ASSERT_TRUE(table.add(".", "/x"));
  ASSERT_TRUE(table.add("./", "/y/"));
  expect_translations(table, {
                                 {"/", 2, "", false},
                                 {".", 2, "", false},
                                 {"./", 2, "", false},
                                 {"/a//b", 2, "", false},
                                 {"/etc/passwd", 2, "./etc/passwd", false},
                                 {"etc/passwd", 2, "", false},
                                 {"./etc", 2, "/y/etc", false},
                                 {".profile", 2, "/xprofile", false},
                             });
}

// Mapping "/usr" to "/" turns "/usr/bin" into "//bin", which is flagged as failed, while "/usr"
// alone gives a usable "/". The long prefix is 1001 bytes, so fits translates to exactly
// kLongestTranslatedPath bytes. too_long is one byte more: it comes back cut to the limit and
// marked failed.
TEST(PathTranslationTest, ResultsThatCannotBeUsedFail) {
  std::string long_prefix = "/" + std::string(1000, 'p');
  TranslationTable table;
  ASSERT_TRUE(table.add("/long", long_prefix));
  ASSERT_TRUE(table.add("/usr", "/"));
  std::string fits = "/long" + std::string(kLongestTranslatedPath - long_prefix.size(), 'x');
  std::string too_long = fits + "y";
  expect_translations(table, {
                                 {"/usr/bin", 2, "//bin", true},
                                 {"/usr", 2, "/", false},
                                 {fits, 2, long_prefix + fits.substr(5), false},
                                 {too_long, 2, long_prefix + fits.substr(5), true},
                             });
  EXPECT_EQ(table.translate(too_long, 2).path.size(), kLongestTranslatedPath);
}

// With a 2148-byte buffer, pieces hold at most 2147 bytes, so a 3000-byte line arrives as 2147 +
// 853 bytes. Empty lines and a final line without a line end are kept. A 2147-byte line fills a
// piece, so its line end shows up as a further empty line (2 lines), while 2146 bytes plus a line
// end give 1 line.
TEST(PathTranslationTest, TableLinesAreReadInPiecesOfTheLineBuffer) {
  std::string long_line(3000, 'a');
  std::vector<std::string> lines = buffered_lines("/a /b\n\n" + long_line + "\n/c /d", 2148);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "/a /b");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], std::string(2147, 'a'));
  EXPECT_EQ(lines[3], std::string(853, 'a'));
  EXPECT_EQ(lines[4], "/c /d");
  EXPECT_EQ(buffered_lines(std::string(2147, 'b') + "\n", 2148).size(), 2u);
  EXPECT_EQ(buffered_lines(std::string(2146, 'b') + "\n", 2148).size(), 1u);
}

// --- The run's table --------------------------------------------------------

class RunTranslationTest : public ::testing::Test {
 protected:
  // The run table and run settings persist between tests, so both are reset before each one.
  void SetUp() override {
    reset_run_for_test();
    run_translations().clear();
  }
  void TearDown() override { run_translations().clear(); }

  // Only path, mode and link_name are set; the rest of the record keeps its default values.
  static FileRecord record(const std::string& path, unsigned mode, const std::string& link = "") {
    FileRecord r;
    r.path = path;
    r.status.mode = mode;
    r.link_name = link;
    return r;
  }
};

// Every refused line is reported as E219 with its text and reason, while comments and blank lines
// are skipped silently. The load returns false if any line was refused, but the good lines ("/usr"
// and the forced "/y") are still kept, in table order.
TEST_F(RunTranslationTest, EveryBadLineIsReportedAndTheGoodOnesAreKept) {
  DiagnosticCapture capture;
  bool taken = load_translation_text(
      "# table\n/usr /mnt/usr\n/home/ /export/home\n/x ../x\n/usr /other\n\n/y ../y f\n/z");
  EXPECT_FALSE(taken);
  std::vector<std::string> expected = {
      "vor: [E219] translation table error '/home/ /export/home' : dangerous translation",
      "vor: [E219] translation table error '/x ../x' : dangerous translation",
      "vor: [E219] translation table error '/usr /other' : duplicate first field",
      "vor: [E219] translation table error '/z' : missing 2nd field",
  };
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_EQ(first_fields(run_translations()), (std::vector<std::string>{"/y", "/usr"}));
  EXPECT_TRUE(translation_active());
}

// The CRLF line ends are accepted: the second field comes out as "/mnt/usr" without the carriage
// return, and nothing is reported.
TEST_F(RunTranslationTest, AGoodFileIsTakenSilently) {
  DiagnosticCapture capture;
  EXPECT_TRUE(load_translation_text("/usr /mnt/usr\r\n# dos line ends\r\n/a /b\r\n"));
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(run_translations().entries().size(), 2u);
  EXPECT_EQ(run_translations().entries()[0].to, "/mnt/usr");
}

// With an empty table, translate_record accepts the record and leaves both its path and its link
// name unchanged.
TEST_F(RunTranslationTest, WithoutEntriesEveryRecordIsHandledAsItIs) {
  EXPECT_FALSE(translation_active());
  FileRecord r = record("/usr/bin/x", S_IFREG | 0644, "/usr/bin/y");
  EXPECT_TRUE(translate_record(r, true));
  EXPECT_EQ(r.path, "/usr/bin/x");
  EXPECT_EQ(r.link_name, "/usr/bin/y");
}

// With reporting off, the first record is translated silently. With it on, each entry's I215 line
// goes to the listing only the first time that entry is used, and nothing goes to the diagnostic
// lines.
TEST_F(RunTranslationTest, EachEntryIsReportedOnceWhenReportingIsOn) {
  ASSERT_TRUE(add_run_translation("/usr", "/mnt/usr"));
  ASSERT_TRUE(add_run_translation("/usr/local", "/opt"));
  DiagnosticCapture capture;
  FileRecord quiet = record("/usr/a", S_IFREG | 0644);
  EXPECT_TRUE(translate_record(quiet, false));
  EXPECT_EQ(quiet.path, "/mnt/usr/a");
  for (const char* path : {"/usr/b", "/usr/local/c", "/usr/d", "/usr/local/e", "/var/f"}) {
    FileRecord r = record(path, S_IFREG | 0644);
    EXPECT_TRUE(translate_record(r, true)) << path;
  }
  std::vector<std::string> expected = {
      "vor: [I215] translating \"/usr\" to \"/mnt/usr\"",
      "vor: [I215] translating \"/usr/local\" to \"/opt\"",
  };
  EXPECT_EQ(capture.listing(), expected);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(message_count(216), 2);
}

// The cases show that the top "/" is kept as it is, "/etc" becomes "./etc", and relative names are
// not matched by the "/" key, so they pass unchanged.
TEST_F(RunTranslationTest, MakingNamesRelativeKeepsTheTop) {
  ASSERT_TRUE(add_run_translation("/", "./"));
  DiagnosticCapture capture;
  struct RecordCase {
    const char* path;
    unsigned mode;
    const char* expected;
  };
  const RecordCase cases[] = {
      {"/etc/passwd", S_IFREG | 0644, "./etc/passwd"},
      {"/", S_IFDIR | 0755, "/"},
      {"/etc", S_IFDIR | 0755, "./etc"},
      {"etc/group", S_IFREG | 0644, "etc/group"},
      {"./etc/group", S_IFREG | 0644, "./etc/group"},
  };
  for (const RecordCase& c : cases) {
    FileRecord r = record(c.path, c.mode);
    EXPECT_TRUE(translate_record(r, true)) << c.path;
    EXPECT_EQ(r.path, c.expected) << c.path;
  }
  EXPECT_EQ(capture.listing(), std::vector<std::string>{"vor: [I215] translating \"/\" to \"./\""});
}

// A directory whose translation would be the top ("/" or ".") makes translate_record return false
// with the path untouched and no message. A regular file with the same name is accepted and
// becomes ".".
TEST_F(RunTranslationTest, ADirectoryBecomingTheTopIsNotHandled) {
  ASSERT_TRUE(add_run_translation("/usr", "/"));
  ASSERT_TRUE(add_run_translation("/home/me", "."));
  DiagnosticCapture capture;
  FileRecord usr = record("/usr", S_IFDIR | 0755);
  EXPECT_FALSE(translate_record(usr, true));
  EXPECT_EQ(usr.path, "/usr");
  FileRecord me = record("/home/me", S_IFDIR | 0755);
  EXPECT_FALSE(translate_record(me, true));
  FileRecord file = record("/home/me", S_IFREG | 0644);
  EXPECT_TRUE(translate_record(file, true));
  EXPECT_EQ(file.path, ".");
  EXPECT_TRUE(capture.lines().empty());
}

// A failed translation returns false, keeps the old path and warns with W241 on the diagnostic
// lines. The second warning shows the result cut to the length limit, ending in "/a".
TEST_F(RunTranslationTest, AFailedTranslationSkipsTheFileWithAWarning) {
  ASSERT_TRUE(add_run_translation("/usr", "/"));
  ASSERT_TRUE(add_run_translation("/long", "/" + std::string(1020, 'l')));
  DiagnosticCapture capture;
  FileRecord bin = record("/usr/bin", S_IFDIR | 0755);
  EXPECT_FALSE(translate_record(bin, true));
  EXPECT_EQ(bin.path, "/usr/bin");
  FileRecord deep = record("/long/abcdef", S_IFREG | 0644);
  EXPECT_FALSE(translate_record(deep, true));
  EXPECT_EQ(deep.path, "/long/abcdef");
  std::vector<std::string> expected = {
      "vor: [W241] warning - cannot translate \"/usr/bin\" to \"//bin\"",
      "vor: [W241] warning - cannot translate \"/long/abcdef\" to \"/" + std::string(1020, 'l') + "/a\"",
  };
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_TRUE(capture.listing().empty());
}

// A regular file with a link name stands for a hard link, whose name is always translated. A
// symbolic link's target is translated only when quirk 'S' is set.
TEST_F(RunTranslationTest, HardLinksAlwaysAndSymbolicLinksWithQuirkS) {
  ASSERT_TRUE(add_run_translation("/usr", "/mnt/usr"));
  struct LinkCase {
    unsigned mode;
    bool quirk_s;
    const char* expected_link;
  };
  const LinkCase cases[] = {
      {S_IFREG | 0644, false, "/mnt/usr/a"},
      {S_IFREG | 0644, true, "/mnt/usr/a"},
      {S_IFLNK | 0777, false, "/usr/a"},
      {S_IFLNK | 0777, true, "/mnt/usr/a"},
  };
  for (const LinkCase& c : cases) {
    run_config.options.quirk[static_cast<unsigned char>('S')] = c.quirk_s;
    FileRecord r = record("/usr/b", c.mode, "/usr/a");
    EXPECT_TRUE(translate_record(r, false));
    EXPECT_EQ(r.path, "/mnt/usr/b");
    EXPECT_EQ(r.link_name, c.expected_link) << c.mode << " " << c.quirk_s;
  }
}

// The link name's translation fails ("//a"), so it stays as it is with a W241 warning. The record
// is still accepted, because its own path matched no entry.
TEST_F(RunTranslationTest, ALinkNameThatCannotBeTranslatedStays) {
  ASSERT_TRUE(add_run_translation("/usr", "/"));
  DiagnosticCapture capture;
  FileRecord r = record("/var/b", S_IFREG | 0644, "/usr/a");
  EXPECT_TRUE(translate_record(r, true));
  EXPECT_EQ(r.path, "/var/b");
  EXPECT_EQ(r.link_name, "/usr/a");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"vor: [W241] warning - cannot translate \"/usr/a\" to \"//a\""});
}

// Entries from the loaded text and from add_run_translation are merged into one ordered table, and
// the report lists them after its header line.
TEST_F(RunTranslationTest, TheTableReportListsTheEntriesInOrder) {
  ASSERT_TRUE(load_translation_text("/usr /mnt/usr\n/usr/local /opt\n"));
  ASSERT_TRUE(add_run_translation("/", "./"));
  DiagnosticCapture capture;
  show_translation_table();
  std::vector<std::string> expected = {
      "**** pathname translation table ****",
      "\"/usr/local\" ==> \"/opt\"",
      "\"/usr\" ==> \"/mnt/usr\"",
      "\"/\" ==> \"./\"",
  };
  EXPECT_EQ(capture.listing(), expected);
}

// --- Damaged tables ---------------------------------------------------------

// Whatever lines a damaged table had, the entries stay strictly ordered and
// every translation starts with its entry's replacement and fits.
void exercise(TranslationTable& table) {
  // Each first field after the prefix rule must be strictly greater than the next one, which also
  // rules out duplicates.
  const std::vector<TranslationEntry>& entries = table.entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_GT(strip_match_prefix(entries[i - 1].from, 2), strip_match_prefix(entries[i].from, 2));
  }
  for (const char* path : {"/usr/local/bin", "usr/x", "./home/a", "/", ".", "/a//b", ""}) {
    for (long level : {0L, 1L, 2L}) {
      PathTranslation result = table.translate(path, level);
      if (result.entry == nullptr) continue;
      EXPECT_LE(result.path.size(), kLongestTranslatedPath);
      // rfind at position 0 tests for a prefix. The expected prefix is the replacement cut to the
      // limit, since a result may itself be cut.
      EXPECT_EQ(result.path.rfind(result.entry->to.substr(0, kLongestTranslatedPath), 0), 0u);
    }
  }
}

// Every prefix of the seed, including ones cut mid-line, is loaded first. Then 3000 rounds of four
// random replace, insert or erase edits are applied. The fixed seed makes every run edit the same
// way.
TEST(PathTranslationTest, TruncatedAndMutatedTablesNeverCrash) {
  const std::string seed =
      "# table\n/usr /mnt/usr\n'/usr/local' \"/opt\" f\n/home/ /export/home\n./a\\ b ../c F\n. /x\n/y /z/\n";
  for (std::size_t length = 0; length <= seed.size(); ++length) {
    TranslationTable table;
    for (const std::string& line : buffered_lines(seed.substr(0, length), 2148)) table.add_line(line);
    exercise(table);
  }
  std::mt19937 random(4711);
  // The alphabet holds the characters the line parser treats specially, plus a control byte and a
  // high byte. Subtracting 1 from sizeof skips the terminating NUL.
  const char alphabet[] = "/.#'\"\\ \tfF*?ab\n\x01\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    for (int edit = 0; edit < 4; ++edit) {
      // Erase only runs while more than one byte is left, so text never becomes empty and the
      // modulo stays defined.
      std::size_t at = random() % text.size();
      char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
        default:
          if (text.size() > 1) text.erase(at, 1);
          break;
      }
    }
    TranslationTable table;
    for (const std::string& line : buffered_lines(text, 2148)) table.add_line(line);
    exercise(table);
  }
}

}  // namespace
}  // namespace vor
