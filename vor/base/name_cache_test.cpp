/*
 * Tests the name cache against fake password and group databases plugged into the system_calls
 * hooks, so that duplicates, unknown ids and time limits can be set up entry by entry. SetUp
 * installs fakes: the set functions rewind a cursor, and the get functions hand out the next entry
 * in one shared static passwd or group record. TearDown empties both caches so that each test
 * loads them afresh. A fake raises SIGALRM when it reaches its slow_entry, which stands for the
 * load's time limit running out. The last test switches back to the real databases.
 */
#include "vor/base/name_cache.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <vector>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

// A password and group database served entry by entry.
struct FakeDatabase {
  std::vector<std::pair<std::string, unsigned>> entries;
  std::size_t next = 0;
  // The default is the largest size_t, which no entry index reaches, so no alarm is raised unless
  // a test sets this.
  std::size_t slow_entry = ~std::size_t{0};  // the limit passes while reading it
};
FakeDatabase users, groups;
// Every fake_getpwent call returns this one record, with its name pointing into the entries
// vector, so the name stays valid only while that vector is unchanged.
struct passwd user_entry;
struct group group_entry;

void rewind_users() { users.next = 0; }
void rewind_groups() { groups.next = 0; }
void no_op() {}

const std::pair<std::string, unsigned>* next_entry(FakeDatabase& db) {
  if (db.next >= db.entries.size()) return nullptr;
  // The alarm is raised before the entry is handed out, so the limit expires while this entry is
  // being read; the entry is still returned.
  if (db.next == db.slow_entry) raise(SIGALRM);
  return &db.entries[db.next++];
}
struct passwd* fake_getpwent() {
  auto* e = next_entry(users);
  if (e == nullptr) return nullptr;
  user_entry.pw_name = const_cast<char*>(e->first.c_str());
  user_entry.pw_uid = e->second;
  return &user_entry;
}
struct group* fake_getgrent() {
  auto* e = next_entry(groups);
  if (e == nullptr) return nullptr;
  group_entry.gr_name = const_cast<char*>(e->first.c_str());
  group_entry.gr_gid = e->second;
  return &group_entry;
}

class NameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // uid 0 appears as root and then as alias, and daemon appears with 1 and then 7, so the tests
    // can see which duplicate wins.
    users = FakeDatabase{{{"root", 0}, {"daemon", 1}, {"alias", 0}, {"daemon", 7}}};
    groups = FakeDatabase{{{"wheel", 0}, {"staff", 50}, {"other", 50}}};
    system_calls.setpwent = rewind_users;
    system_calls.getpwent = fake_getpwent;
    system_calls.endpwent = no_op;
    system_calls.setgrent = rewind_groups;
    system_calls.getgrent = fake_getgrent;
    system_calls.endgrent = no_op;
  }
  void TearDown() override { clear_name_caches(); }
  ReportCapture capture_;
};

TEST_F(NameCacheTest, FirstEntryInFileOrderWins) {
  load_user_names();
  load_group_names();
  EXPECT_EQ(uid_to_name(0), "root");
  // uid 7 has only the second daemon entry, so a repeated name does not hide its number, while the
  // name itself maps to its first number, 1.
  EXPECT_EQ(uid_to_name(7), "daemon");
  EXPECT_EQ(name_to_uid("daemon"), 1);
  EXPECT_EQ(name_to_uid("alias"), 0);
  EXPECT_EQ(gid_to_name(50), "staff");
  EXPECT_EQ(name_to_gid("other"), 50);
  EXPECT_TRUE(capture_.diagnostics().empty());
}

TEST_F(NameCacheTest, UnknownIdsAreTheirDigitsAndUnknownNamesMinusOne) {
  load_user_names();
  load_group_names();
  EXPECT_EQ(uid_to_name(4711), "4711");
  // This value lies above the signed 32-bit range, so it checks that the digits are written as
  // unsigned.
  EXPECT_EQ(uid_to_name(4294967294u), "4294967294");
  EXPECT_EQ(gid_to_name(99), "99");
  EXPECT_EQ(name_to_uid("nobody-here"), -1);
  EXPECT_EQ(name_to_gid("nobody-here"), -1);
}

TEST_F(NameCacheTest, EmptyDatabasesLeaveEmptyCaches) {
  users.entries.clear();
  groups.entries.clear();
  load_user_names();
  load_group_names();
  EXPECT_EQ(uid_to_name(0), "0");
  EXPECT_EQ(gid_to_name(0), "0");
  EXPECT_TRUE(capture_.diagnostics().empty());
}

TEST_F(NameCacheTest, SlowPasswordEntryEmptiesTheCache) {
  // Index 2 is alias, so root and daemon are already stored when the alarm comes, yet the whole
  // cache must still be emptied.
  users.slow_entry = 2;
  load_user_names();
  EXPECT_EQ(uid_to_name(0), "0");
  EXPECT_EQ(name_to_uid("root"), -1);
  EXPECT_EQ(capture_.diagnostics(), std::vector<std::string>{"vor: [W213] could not read password file"});
}

TEST_F(NameCacheTest, SlowGroupFileEmptiesTheCache) {
  // Index 1 is staff, reached after wheel was already read.
  groups.slow_entry = 1;
  load_group_names();
  EXPECT_EQ(gid_to_name(0), "0");
  EXPECT_EQ(capture_.diagnostics(), std::vector<std::string>{"vor: [W214] count not read group file"});
}

TEST_F(NameCacheTest, RealDatabaseKnowsRoot) {
  // This test depends on the host having root at uid 0 and gid 0.
  system_calls = real_system_calls();
  load_user_names();
  load_group_names();
  EXPECT_EQ(uid_to_name(0), "root");
  EXPECT_EQ(name_to_uid("root"), 0);
  EXPECT_EQ(gid_to_name(0), "root");
}

}  // namespace
}  // namespace vor
