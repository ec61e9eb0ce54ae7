/*
 * These tests run the boundary checks on fixed inputs. They cover finding a ".." component in a
 * path, recognising spellings of the root, and the verdict for the names of one file. Each
 * expectation streams the case's path or description, so a failing case names itself.
 */
#include "vor/archive/restore_boundary.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

// The cases show that ".." counts only as a whole component: "..x", "x..", "a/..b/c" and "..." do
// not climb. A doubled slash as in "a//../b" still leaves ".." its own component, and an empty
// path or "/" has no components that climb.
TEST(RestoreBoundaryTest, ParentComponentsAreFoundWhereverTheyStand) {
  struct Case {
    const char* path;
    bool climbs;
  } cases[] = {
      {"..", true},        {"../x", true},      {"a/../../x", true}, {"/..", true},
      {"a/..", true},      {"a//../b", true},   {"..x", false},      {"x..", false},
      {"a/..b/c", false},  {"a/b../c", false},  {".", false},        {"./a", false},
      {"...", false},      {"", false},         {"/", false},        {"a/./b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_parent_component(c.path), c.climbs) << c.path;
}

// The accepted spellings all start with a slash and hold nothing but slashes and single dots. A
// relative "." or "./", a "/.." and any name with a real component are not the root.
TEST(RestoreBoundaryTest, TheRootIsAnyAbsoluteNameOfOnlySlashesAndDots) {
  for (const char* root : {"/", "//", "/.", "/./", "/.//."}) EXPECT_TRUE(names_the_root(root)) << root;
  for (const char* other : {"", ".", "./", "/a", "/..", "a/", "/./a"}) EXPECT_FALSE(names_the_root(other)) << other;
}

// Each case gives the archived and the translated names as the fields of RestoreNames in order:
// archived path, archived link name, path, link name, relative_names.
TEST(RestoreBoundaryTest, VerdictsForTheNamesOfOneFile) {
  using Kind = BoundaryVerdict::Kind;
  // In these cases, ".." is judged on the archived names, so a translation to "t/x" does not
  // rescue "a/../../x". A ".." that only the translated name holds is expected to pass. The root
  // is kArchiveRoot only when relative_names is set. Under relative names, a name or link target
  // that stays absolute after translation is kOutside.
  struct Case {
    const char* what;
    RestoreNames names;
    Kind kind;
    const char* offending;
  } cases[] = {
      {"plain relative", {"a/b", "", "a/b", "", false}, Kind::kInside, ""},
      {"absolute without -P A", {"/tmp/x", "", "/tmp/x", "", false}, Kind::kInside, ""},
      {"absolute made relative", {"/tmp/x", "", "./tmp/x", "", true}, Kind::kInside, ""},
      {"root without -P A", {"/", "", "/", "", false}, Kind::kInside, ""},
      {"root under -P A", {"/", "", "/", "", true}, Kind::kArchiveRoot, ""},
      {"root spelt //. under -P A", {"//.", "", "//.", "", true}, Kind::kArchiveRoot, ""},
      {"dot-dot name", {"../../x", "", "../../x", "", false}, Kind::kOutside, "../../x"},
      {"dot-dot made harmless by -T still refused", {"a/../../x", "", "t/x", "", false}, Kind::kOutside,
       "a/../../x"},
      {"-T may bring in a dot-dot", {"a/x", "", "../x", "", false}, Kind::kInside, ""},
      {"absolute name -P A left alone", {"//etc/x", "", "//etc/x", "", true}, Kind::kOutside, "//etc/x"},
      {"hard link inside", {"h", "a/f", "h", "a/f", false}, Kind::kInside, ""},
      {"hard link with dot-dot", {"h", "../f", "h", "../f", false}, Kind::kOutside, "../f"},
      {"absolute hard link, names relative", {"h", "/etc/shadow", "h", "/etc/shadow", false}, Kind::kOutside,
       "/etc/shadow"},
      {"absolute hard link, names absolute", {"/s/h", "/s/f", "/s/h", "/s/f", false}, Kind::kInside, ""},
      {"hard link made relative by -P A", {"/s/h", "/s/f", "./s/h", "./s/f", true}, Kind::kInside, ""},
      {"hard link the table leaves absolute under -P A, name moved by the table",
       {"/data/h", "//o/victim", "/reloc/h", "//o/victim", true}, Kind::kOutside, "//o/victim"},
      {"hard link the table moves under -P A", {"/data/h", "/data/f", "/reloc/h", "/reloc/f", true},
       Kind::kInside, ""},
      {"hard link left absolute under -P A, name made relative",
       {"/data/h", "//o/victim", "./data/h", "//o/victim", true}, Kind::kOutside, "//o/victim"},
  };
  // For every verdict other than kOutside, the expected offending name is empty, so a stray
  // offending text also fails.
  for (const Case& c : cases) {
    BoundaryVerdict verdict = check_restore_boundary(c.names);
    EXPECT_EQ(verdict.kind, c.kind) << c.what;
    EXPECT_EQ(verdict.offending, c.offending) << c.what;
  }
}

}  // namespace
}  // namespace vor
