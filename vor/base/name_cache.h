// User and group names, read once from the password and group databases.
//
// Listings show owners by name and -o takes a user name; looking each one up
// in the databases would be slow (and may hang on a network service), so set-up
// reads both databases once, under time limits, into two lists kept in file
// order.  The first entry of a name or number wins.
#pragma once

#include <sys/types.h>

#include <string>

namespace vor {

// Reads the password database; each entry must be stored within 3 seconds,
// else the cache is emptied and message 213 is reported.
void load_user_names();
// Reads the group database within 10 seconds, else empties it (message 214).
void load_group_names();

// The cached name, or the number in decimal when there is none.
std::string uid_to_name(uid_t uid);
std::string gid_to_name(gid_t gid);

// The cached number, or -1 for an unknown name.
long name_to_uid(const std::string& name);
long name_to_gid(const std::string& name);

// Empties both caches.
void clear_name_caches();

}  // namespace vor
