// The multi-link list of a creation or estimate pass: every file with two or
// more links met so far, so that later links to it are archived as links.
//
// One entry per inode and device, newest first: the path the file was first
// archived under, the link count when first met and the links still expected
// (the count goes down as further links are met).  After the pass the entries
// whose count did not come out even are reported.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "vor/base/file_identity.h"

namespace vor {

class LinkList {
 public:
  // The path an earlier link of the file `identity` was archived under, with
  // its count of expected links lowered; nullptr when the file is new, and is
  // then recorded under `path` with `link_count` links expected.
  const std::string* find_or_add(const std::string& path, FileIdentity identity, long link_count);

  // Warnings 49 (links the walk did not meet) and 79 (links added while
  // archiving), one per entry that needs one.
  void report_unresolved() const;

  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path;
    FileIdentity identity;
    long link_count;
    long remaining;
  };
  std::vector<Entry> entries_;  // oldest first; searched from the newest
};

}  // namespace vor
