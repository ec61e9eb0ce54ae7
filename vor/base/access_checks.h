// Access tests made for the real user who invoked vor.
//
// vor may run with more rights than its caller; what it reads or writes on the
// caller's behalf is checked against the real uid.  A symbolic link counts as
// readable and present whatever its target; writing through it needs a
// writable target.
#pragma once

#include <string>

namespace vor {

// The `how` values: read, write, execute, existence.
enum AccessKind : int { kMayRead = 4, kMayWrite = 2, kMayExecute = 1, kExists = 0 };

// True when the real user may access `path` as `how` says, with the rule for
// symbolic links.  With `report`, a refusal reports message 58 (read), 57
// (write) or 12 (otherwise).
bool check_access(const std::string& path, int how, bool report);

// The same without the rule for symbolic links.
bool plain_access(const std::string& path, int how, bool report);

// check_access() of the directory that holds `path` (the part before its last
// "/", "/" when that is empty, "." when there is no "/").  An empty `path`
// reports message 34.
bool check_dir_access(const std::string& path, int how, bool report);

// The directory that holds `path`, as check_dir_access() takes it.
std::string holding_directory(const std::string& path);

}  // namespace vor
