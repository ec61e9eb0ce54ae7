/*
 * Caches the user and group databases as name/id lists, so that ids and names can be translated
 * both ways by linear search. The load functions refill a cache under an AlarmLimit; when the
 * limit passes, the cache is emptied and message 213 or 214 is reported. With an empty cache, ids
 * become their decimal text and names give -1. Users get a fresh limit for each entry, while
 * groups share one limit for the whole file.
 */
#include "vor/base/name_cache.h"

#include <string>
#include <vector>

#include "vor/base/messages.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// Applies to each getpwent() call separately, while the group limit covers the whole read of the
// group file.
constexpr unsigned long kUserEntryMilliseconds = 3000;
constexpr unsigned long kGroupFileMilliseconds = 10000;

struct NameEntry {
  std::string name;
  unsigned long id;
};

std::vector<NameEntry> user_names;
std::vector<NameEntry> group_names;

// Returns the first entry with the id, so when an id appears twice the earlier name wins.
const NameEntry* find_id(const std::vector<NameEntry>& names, unsigned long id) {
  for (const NameEntry& entry : names) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Returns -1 when no entry has the name, which callers can tell apart from any stored id.
long find_name(const std::vector<NameEntry>& names, const std::string& name) {
  for (const NameEntry& entry : names) {
    if (entry.name == name) return static_cast<long>(entry.id);
  }
  return -1;
}

// Stores the next password entry; false at the end of the database or when the
// limit passed (then `expired` is set).
bool store_next_user(bool* expired) {
  // The entry is stored even when this call took too long; load_user_names() then clears the whole
  // list.
  AlarmLimit limit(kUserEntryMilliseconds);
  struct passwd* entry = system_calls.getpwent();
  if (entry != nullptr) user_names.push_back({entry->pw_name, entry->pw_uid});
  *expired = limit.expired();
  return entry != nullptr && !*expired;
}

}  // namespace

void load_user_names() {
  user_names.clear();
  system_calls.setpwent();
  bool expired = false;
  while (store_next_user(&expired)) {
  }
  system_calls.endpwent();
  // A partly read list is dropped, so lookups see either every entry read or none.
  if (expired) {
    user_names.clear();
    report_message(213);
  }
}

void load_group_names() {
  group_names.clear();
  bool expired = false;
  {
    AlarmLimit limit(kGroupFileMilliseconds);
    system_calls.setgrent();
    while (struct group* entry = system_calls.getgrent()) {
      group_names.push_back({entry->gr_name, entry->gr_gid});
      // Stops right after storing the entry during which the limit passed.
      if ((expired = limit.expired())) break;
    }
    // The limit is checked once more, so a final getgrent() that returned null only after the time
    // passed still counts as expired.
    expired = expired || limit.expired();
    system_calls.endgrent();
  }
  // The AlarmLimit block has already ended before message 214 is reported.
  if (expired) {
    group_names.clear();
    report_message(214);
  }
}

std::string uid_to_name(uid_t uid) {
  const NameEntry* entry = find_id(user_names, uid);
  // An unknown uid comes back as its decimal text, e.g. 1001 gives "1001".
  return entry != nullptr ? entry->name : std::to_string(uid);
}

std::string gid_to_name(gid_t gid) {
  const NameEntry* entry = find_id(group_names, gid);
  return entry != nullptr ? entry->name : std::to_string(gid);
}

long name_to_uid(const std::string& name) { return find_name(user_names, name); }
long name_to_gid(const std::string& name) { return find_name(group_names, name); }

void clear_name_caches() {
  user_names.clear();
  group_names.clear();
}

}  // namespace vor
