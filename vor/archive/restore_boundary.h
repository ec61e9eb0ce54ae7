// What a restored archive may reach.  An archive is input, perhaps crafted:
// nothing it holds may lead outside the tree it describes.  A name or
// hard-link target with a ".." component (as the archive holds it, before
// the operator's own translation table) climbs out of that tree; so does a
// hard-link target given as an absolute path while the names are restored
// relative; under -P A, so does a name or hard-link target that stays
// absolute because no translation entry took it; and with -P A the archive's entry for "/" would be the real root
// directory.  Absolute names are restored at their absolute paths only when
// -P A is not given: a full-system restore needs that.
//
// Names restored relative to the current directory must also stay inside it
// on disk: a symbolic link left by an earlier run (or put there by anyone)
// may lead a directory of such a name anywhere, so the directories above a
// name are resolved and compared with the resolved restore directory.
// Absolute names restored at their absolute paths have the whole file
// system as their tree.
//
// This module owns only these tests; extraction applies them.
#pragma once

#include <string>
#include <string_view>

namespace vor {

/// True when one of the components of `path` is "..".
bool has_parent_component(std::string_view path);

/// True when `path` names the root directory: "/", "//", "/.", "/./" ...
bool names_the_root(std::string_view path);

// A file's names as the archive holds them and as they are to be restored.
struct RestoreNames {
  std::string archived_path;
  std::string archived_link_name;  // hard links only; "" otherwise
  std::string path;                // after translation
  std::string link_name;           // after translation; hard links only
  bool relative_names = false;     // -P A: absolute names are restored relative
};

// What the names of one file allow.
struct BoundaryVerdict {
  enum Kind { kInside, kArchiveRoot, kOutside } kind = kInside;
  std::string offending;  // the name that leads outside (kOutside)
};

/// Where the names of one file lead.
BoundaryVerdict check_restore_boundary(const RestoreNames& names);

// The current directory of a restore with every symbolic link resolved.
struct RestoreRoot {
  std::string resolved;  // "" when it could not be resolved
  int error = 0;         // why not
};

/// Resolves the current directory.
RestoreRoot resolve_restore_root();

/// 0 when the directories above `path` that exist resolve inside `root`
/// (always, for an absolute `path`); else why not: ELOOP when they lead
/// outside, or the error that kept them from being resolved.
int parents_leave_restore(const std::string& path, const RestoreRoot& root);

}  // namespace vor
