/*
 * Checks mode_string against full modes, covering every type letter and the set-user-id,
 * set-group-id and sticky bits.
 */
#include "vor/format/mode_string.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

struct ModeCase {
  unsigned mode;
  const char* text;
};

TEST(ModeStringTest, TypeLetterAndPermissionPlaces) {
  // The special bits show in the execute place even when that execute bit is clear. For example,
  // 0102745 still shows "s" for the group, and 0041776 still shows "t" for the others.
  const ModeCase cases[] = {
      {0100644, "-rw-r--r--"}, {0040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"},
      {0060660, "brw-rw----"}, {0020620, "crw--w----"}, {0010600, "prw-------"},
      {0140755, "|rwxr-xr-x"}, {0110644, "Crw-r--r--"}, {0000000, "----------"},
      // Set-user-id shows "s" whether or not the owner may execute.
      {0104755, "-rwsr-xr-x"}, {0104644, "-rwsr--r--"},
      {0102755, "-rwxr-sr-x"}, {0102745, "-rwxr-sr-x"},
      {0041777, "drwxrwxrwt"}, {0041776, "drwxrwxrwt"},
      {0107777, "-rwsrwsrwt"}, {0100007, "-------rwx"},
  };
  for (const ModeCase& c : cases) EXPECT_EQ(mode_string(c.mode), c.text) << std::oct << c.mode;
}

TEST(ModeStringTest, SetUserIdWithoutOwnerExecuteShowsLowercaseS) {
  EXPECT_EQ(mode_string(0104644)[3], 's');
  EXPECT_EQ(mode_string(0104644), "-rwsr--r--");
}

}  // namespace
}  // namespace vor
