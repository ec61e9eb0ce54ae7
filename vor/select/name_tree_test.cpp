/*
 * Tests the name tree's sharing of components and its match results, including the early end of a
 * scan, wildcard components and the unreached names. Also tests the ordered NameList and the
 * prefix rule.
 */
#include "vor/select/name_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vor {
namespace {

// Discards the bad-pattern and error outputs, which only the unusable-wildcard test reads.
int match(NameTree& tree, const std::string& path) {
  std::string bad, error;
  return tree.match(path, &bad, &error);
}

TEST(NameTreeTest, ComponentsAreSharedAndKeptInOrder) {
  NameTree tree;
  tree.add("a/b");
  tree.add("a/c");
  tree.add("d");
  tree.add("a/b");
  // The root plus a, b, c and d make 5; adding "a/b" a second time creates nothing.
  EXPECT_EQ(tree.node_count(), 5u);
  const NameTree::Node& root = tree.node(NameTree::kRoot);
  EXPECT_EQ(root.text, "<root>");
  const NameTree::Node& a = tree.node(root.first_child);
  EXPECT_EQ(a.text, "a");
  EXPECT_FALSE(a.named);
  EXPECT_EQ(tree.node(a.first_child).text, "b");
  EXPECT_EQ(tree.node(tree.node(a.first_child).next_sibling).text, "c");
  EXPECT_EQ(tree.node(a.next_sibling).text, "d");
  EXPECT_TRUE(tree.node(a.next_sibling).named);
}

TEST(NameTreeTest, AbsoluteNamesKeepTheirLeadingSlash) {
  NameTree tree;
  tree.add("/home//user/");
  tree.add("/");
  // The doubled and trailing slashes give no component. The names come back in node order: "/"
  // reuses the node made first.
  EXPECT_EQ(path_components("/home//user/"), (std::vector<std::string_view>{"", "home", "user"}));
  EXPECT_EQ(tree.unreached_names(), (std::vector<std::string>{"/", "/home/user"}));
}

struct MatchCase {
  const char* path;
  int result;
};

TEST(NameTreeTest, ResultsOneToFour) {
  NameTree tree;
  tree.add("usr/lib");
  tree.add("etc");
  const MatchCase cases[] = {
      {"usr", kNameAncestor},     {"usr/lib", kNameNamed},   {"usr/lib/x/y", kNameBelow},
      {"usr/bin", kNameNotMatched}, {"var", kNameNotMatched}, {"etc/passwd", kNameBelow},
      {"", kNameAncestor},
  };
  // The empty path gives kNameAncestor because the root has children; "etc/passwd" gives
  // kNameBelow because etc is a leaf.
  for (const MatchCase& c : cases) EXPECT_EQ(match(tree, c.path), c.result) << c.path;
}

TEST(NameTreeTest, NoNamesSelectEverything) {
  NameTree tree;
  EXPECT_EQ(tree.node_count(), 1u);
  EXPECT_EQ(match(tree, ""), kNameNamed);
  EXPECT_EQ(match(tree, "any/path"), kNameBelow);
}

TEST(NameTreeTest, ScanEndsOnceEveryNameWasReached) {
  NameTree tree;
  tree.add("a/b");
  tree.add("c");
  const MatchCase sequence[] = {
      {"a", kNameAncestor}, {"a/b", kNameNamed}, {"a/x", kNameNotMatched},
      {"c", kNameNamed},    {"d", kNameNothingMore},
  };
  // After "c", all four nodes (root, a, b, c) are reached. "c" still gives kNameNamed, and only
  // the unmatched "d" turns into kNameNothingMore.
  for (const MatchCase& c : sequence) EXPECT_EQ(match(tree, c.path), c.result) << c.path;
  EXPECT_EQ(tree.reached_count(), tree.node_count());
  EXPECT_TRUE(tree.unreached_names().empty());
}

TEST(NameTreeTest, WildcardNamesMatchPerComponentAndKeepTheScanGoing) {
  NameTree tree;
  tree.add("*.c");
  EXPECT_EQ(match(tree, "x.c"), kNameNamed);
  // "dir" is tried against "*.c" as a whole component, so the wildcard does not reach into
  // subdirectories.
  EXPECT_EQ(match(tree, "dir/x.c"), kNameNotMatched);
  EXPECT_TRUE(tree.wildcard_matched());
  EXPECT_EQ(match(tree, "other"), kNameNotMatched);  // no early end after a wildcard
  NameTree nested;
  nested.add("src/*/main.c");
  EXPECT_EQ(match(nested, "src/lib/main.c"), kNameNamed);
  EXPECT_EQ(match(nested, "src/lib/other.c"), kNameNotMatched);
}

TEST(NameTreeTest, ExactTextIsPreferredToAWildcard) {
  NameTree tree;
  tree.add("*/x");
  tree.add("b/y");
  EXPECT_EQ(match(tree, "b/y"), kNameNamed);
  EXPECT_FALSE(tree.wildcard_matched());
  // The exact child "b" is taken, and "*" is never tried; b's only child "y" does not match "x".
  EXPECT_EQ(match(tree, "b/x"), kNameNotMatched);
  EXPECT_EQ(match(tree, "q/x"), kNameNamed);
}

TEST(NameTreeTest, UnusableWildcardIsReported) {
  NameTree tree;
  tree.add("a[b");
  std::string bad, error;
  // The broken pattern is found while wildcards are tried for "zzz". An exact text compare comes
  // before any wildcard, so the path "a[b" matches without error.
  EXPECT_EQ(tree.match("zzz", &bad, &error), 0);
  EXPECT_EQ(bad, "a[b");
  EXPECT_EQ(error, "missing right bracket");
  EXPECT_EQ(tree.match("a[b", &bad, &error), kNameNamed);
}

TEST(NameTreeTest, UnreachedNamedNodesAreListedAndClearedMarksReset) {
  NameTree tree;
  tree.add("a");
  tree.add("a/b");
  tree.add("c/d");
  match(tree, "a/b");
  // "a" is not listed because it was reached on the way to "a/b".
  EXPECT_EQ(tree.unreached_names(), (std::vector<std::string>{"c/d"}));
  tree.clear_reached();
  EXPECT_EQ(tree.reached_count(), 0u);
  EXPECT_EQ(tree.unreached_names(), (std::vector<std::string>{"a", "a/b", "c/d"}));
}

TEST(NameListTest, NamesAreTakenInTheirOrder) {
  NameList list;
  list.add("b");
  list.add("a");
  bool selected = true;
  auto passes = [&] { return selected; };
  EXPECT_EQ(list.match("a", passes), kNameNotMatched);
  EXPECT_EQ(list.match("b", passes), kNameBelow);
  selected = false;
  // A refused selection keeps "a" as the current name, so it stays unreached.
  EXPECT_EQ(list.match("a", passes), kNameNotMatched);
  EXPECT_EQ(list.unreached_names(), (std::vector<std::string>{"a"}));
  selected = true;
  EXPECT_EQ(list.match("a", passes), kNameBelow);
  EXPECT_EQ(list.match("a", passes), kNameNothingMore);
  EXPECT_TRUE(list.unreached_names().empty());
  list.rewind();
  EXPECT_EQ(list.unreached_names().size(), 2u);
}

TEST(MatchPrefixTest, DropsLeadingDotSlashAndSlashByLevel) {
  struct Case {
    const char* path;
    long level;
    const char* expected;
  } cases[] = {
      {"./a/b", 0, "./a/b"}, {"./a/b", 1, "a/b"}, {"/a/b", 1, "/a/b"}, {"/a/b", 2, "a/b"},
      {"./", 2, "./"},       {"/", 2, "/"},       {"a", 2, "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_match_prefix(c.path, c.level), c.expected) << c.path;
}

}  // namespace
}  // namespace vor
