// Creating files and special files, and giving them their owner.
//
// Extraction and the listing file create through here: special files, files
// created on behalf of the real user, and the owner policy of -C (files
// belong to the caller, whatever the archive says).
#pragma once

#include <sys/types.h>

#include <string>

namespace vor {

// Contiguous files are not supported: message 60, then an ordinary file is
// created for reading and writing (truncated).  Returns the descriptor or -1.
int create_contiguous(const std::string& path, mode_t mode);

// Creates a special file; a symbolic-link type is an internal error (34).
int make_node(const std::string& path, mode_t mode, dev_t rdev);

// Gives `path` its owner and group; with -C the caller's real ones.  A
// symbolic link is left alone; a failure reports message 42 naming
// `shown_name` (the path itself when empty).  0 or -1.
int set_owner(const std::string& path, uid_t uid, gid_t gid, bool is_symlink, const std::string& shown_name = {});

// Creates or truncates `path` for writing on behalf of the real user: an
// existing file must be writable by that user, a new one needs a writable
// directory, and a new file is given to the user.  The descriptor or -1.
int create_for_user(const std::string& path, mode_t mode);

}  // namespace vor
