// The names given to a run (operands or standard input), kept as a tree of
// path components, or with -P F as a list in the order given, and the name
// match of an archive path against them.
//
// Tree: a root node "<root>" and one node per component, children in the
// order they were added; a component already present under the same parent
// is reused.  Each node records whether a name ended there ("named") and
// whether a match passed through it ("reached").  A leading "/" is a first
// component with the empty text; other empty components are dropped.
//
// Match results:
//   1 ancestor     the path leads to a named path but is not itself named
//   2 named        the path is a named path (or no names and an empty path)
//   3 below        the path lies under a named path (or no names were given)
//   4 not matched
//   5 nothing more every node was reached and no wildcard matched: the
//                  scan of the archive may end here
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vor {

enum NameMatchResult : int {
  kNameAncestor = 1,
  kNameNamed = 2,
  kNameBelow = 3,
  kNameNotMatched = 4,
  kNameNothingMore = 5,
};

class NameTree {
 public:
  struct Node {
    std::string text;
    int parent = -1;
    int first_child = -1;
    int next_sibling = -1;
    bool named = false;
    bool reached = false;
  };

  NameTree();

  void add(std::string_view name);

  // Matches `path` (after the prefix rule).  Children are compared as text
  // first, then tried in order as wildcards against the component.  A
  // wildcard that cannot be used stops the match: the result is 0, *bad_pattern
  // is the child's text and *error the wildcard error.
  int match(std::string_view path, std::string* bad_pattern, std::string* error);

  // Clears the reached marks (and the wildcard flag) before a new pass.
  void clear_reached();

  // Full paths of the named nodes that were never reached.
  std::vector<std::string> unreached_names() const;

  std::size_t node_count() const { return nodes_.size(); }
  std::size_t reached_count() const { return reached_; }
  bool wildcard_matched() const { return wildcard_matched_; }
  const Node& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
  static constexpr int kRoot = 0;

  // The path a node stands for, its components joined by "/".
  std::string full_path(int index) const;

 private:
  int find_child(int parent, std::string_view text) const;
  int add_child(int parent, std::string_view text);
  void mark_reached(int index);

  std::vector<Node> nodes_;
  std::size_t reached_ = 0;
  bool wildcard_matched_ = false;
};

// The names of -P F: taken one at a time in the order given.
class NameList {
 public:
  void add(std::string_view name) { names_.emplace_back(name); }

  // 3 when `path` equals the current name and `passes_selection` agrees (the
  // next name becomes current), 4 otherwise, 5 once every name was used.
  int match(std::string_view path, const std::function<bool()>& passes_selection);

  void rewind() { current_ = 0; }
  std::vector<std::string> unreached_names() const;
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::size_t current_ = 0;
};

// The components of a path as the tree stores them.
std::vector<std::string_view> path_components(std::string_view path);


// The name as the prefix rule at `level` leaves it: from level 1 a leading
// "./" is dropped, at level 2 a leading "/" too (only when more text follows).
std::string strip_match_prefix(const std::string& path, long level);

}  // namespace vor
