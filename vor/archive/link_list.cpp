/*
 * Records each multi-link file by identity with its first archived path, counts down the expected
 * links as later links return that path, and reports the counts that come out uneven.
 */
#include "vor/archive/link_list.h"

#include "vor/base/messages.h"

namespace vor {

const std::string* LinkList::find_or_add(const std::string& path, FileIdentity identity, long link_count) {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (entry->identity != identity) continue;
    --entry->remaining;
    return &entry->path;
  }
  entries_.push_back(Entry{path, identity, link_count, link_count});
  return nullptr;
}

void LinkList::report_unresolved() const {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    // Remaining 1 means every link was met: a link count of 3 met three times leaves 1, while 2 or
    // more means links went unmet and 0 or less means extra links.
    if (entry->remaining >= 2)
      report_message(49, entry->path, static_cast<int>(entry->remaining - 1));
    else if (entry->remaining <= 0)
      report_message(79, entry->path, static_cast<int>(1 - entry->remaining));
  }
}

}  // namespace vor
