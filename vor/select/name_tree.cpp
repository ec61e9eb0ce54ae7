/*
 * Builds a tree of path components from the given names and matches archive paths against it one
 * component at a time, and NameList does the same for -P F in strict order. Nodes live in nodes_,
 * and their indices serve as the parent, child and sibling links. The reached marks, their count
 * and the wildcard flag carry over from one match call to the next until clear_reached, which lets
 * a scan end once every node was passed.
 */
#include "vor/select/name_tree.h"

#include "vor/select/wildcard_match.h"

namespace vor {

// Example: "/home//user/" gives "", "home" and "user"; the text between the two slashes and after
// the last slash is skipped because there slash == at.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  if (!path.empty() && path[0] == '/') components.emplace_back();
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) components.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return components;
}

NameTree::NameTree() {
  nodes_.push_back(Node{"<root>"});
}

int NameTree::find_child(int parent, std::string_view text) const {
  for (int child = node(parent).first_child; child >= 0; child = node(child).next_sibling) {
    if (node(child).text == text) return child;
  }
  return -1;
}

// The link pointer is taken after push_back, which may reallocate nodes_. Walking to the end of
// the sibling chain keeps children in the order they were added.
int NameTree::add_child(int parent, std::string_view text) {
  int index = static_cast<int>(nodes_.size());
  Node child;
  child.text = std::string(text);
  child.parent = parent;
  nodes_.push_back(child);
  int* link = &nodes_[static_cast<std::size_t>(parent)].first_child;
  while (*link >= 0) link = &nodes_[static_cast<std::size_t>(*link)].next_sibling;
  *link = index;
  return index;
}

// An empty name has no components, so the root is never marked named.
void NameTree::add(std::string_view name) {
  int at = kRoot;
  for (std::string_view component : path_components(name)) {
    int child = find_child(at, component);
    at = child >= 0 ? child : add_child(at, component);
  }
  if (at != kRoot) nodes_[static_cast<std::size_t>(at)].named = true;
}

// Each node is counted once, so reached_ equals the node count exactly when every node was passed.
void NameTree::mark_reached(int index) {
  Node& n = nodes_[static_cast<std::size_t>(index)];
  if (n.reached) return;
  n.reached = true;
  ++reached_;
}

// The result depends on whether the last node has children, not on its named flag: with "a" and
// "a/b" added, the path "a" gives kNameAncestor.
int NameTree::match(std::string_view path, std::string* bad_pattern, std::string* error) {
  std::vector<std::string_view> components = path_components(path);
  std::size_t next = 0;
  int at = kRoot;
  int result = kNameNotMatched;
  for (;;) {
    mark_reached(at);
    if (node(at).first_child < 0) {
      result = next == components.size() ? kNameNamed : kNameBelow;
      break;
    }
    if (next == components.size()) {
      result = kNameAncestor;
      break;
    }
    std::string_view component = components[next++];
    int child = find_child(at, component);
    // Wildcards are tried only when no child has the exact text, and the first child that matches
    // wins.
    for (int c = node(at).first_child; child < 0 && c >= 0; c = node(c).next_sibling) {
      const char* wildcard_error = nullptr;
      WildcardResult r = match_wildcard(component, node(c).text, false, &wildcard_error);
      if (r == WildcardResult::kError) {
        *bad_pattern = node(c).text;
        *error = wildcard_error;
        return 0;
      }
      if (r == WildcardResult::kMatched) {
        child = c;
        wildcard_matched_ = true;
      }
    }
    if (child < 0) break;
    at = child;
  }
  // The wildcard flag stays set until clear_reached, so after any wildcard match the scan never
  // ends early.
  if (result == kNameNotMatched && nodes_.size() > 1 && reached_ == nodes_.size() && !wildcard_matched_)
    return kNameNothingMore;
  return result;
}

void NameTree::clear_reached() {
  for (Node& n : nodes_) n.reached = false;
  reached_ = 0;
  wildcard_matched_ = false;
}

// For a leading slash, the node text is empty, so "/home/user" is built as "" + "/home" + "/user";
// that node alone gives "", returned as "/".
std::string NameTree::full_path(int index) const {
  std::vector<int> chain;
  for (int at = index; at > kRoot; at = node(at).parent) chain.push_back(at);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += '/';
    path += node(*it).text;
  }
  return path.empty() && index != kRoot ? "/" : path;
}

std::vector<std::string> NameTree::unreached_names() const {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    if (nodes_[i].named && !nodes_[i].reached) names.push_back(full_path(static_cast<int>(i)));
  }
  return names;
}

int NameList::match(std::string_view path, const std::function<bool()>& passes_selection) {
  if (current_ >= names_.size()) return kNameNothingMore;
  // passes_selection runs only when the path equals the current name; a refusal leaves current_ as
  // it is.
  if (path != names_[current_] || !passes_selection()) return kNameNotMatched;
  ++current_;
  return kNameBelow;
}

std::vector<std::string> NameList::unreached_names() const {
  return {names_.begin() + static_cast<long>(current_), names_.begin() + static_cast<long>(names_.size())};
}

// Only one prefix is dropped: at level 2, "./a" becomes "a", and no "/" check follows. The size
// tests keep "./" and "/" whole.
std::string strip_match_prefix(const std::string& path, long level) {
  if (level >= 1 && path.size() > 2 && path.compare(0, 2, "./") == 0) return path.substr(2);
  if (level >= 2 && path.size() > 1 && path[0] == '/') return path.substr(1);
  return path;
}

}  // namespace vor
