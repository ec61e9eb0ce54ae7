/*
 * Checks universe_link and show_link on the same values: well-formed conditional values in both
 * orders, ordinary values, the message 34 cases, and the cut of a long target.
 */
#include "vor/base/conditional_links.h"

#include <gtest/gtest.h>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

struct LinkCase {
  const char* value;
  const char* followed;
  const char* shown;
};

TEST(ConditionalLinksTest, FollowedAndShownValues) {
  ReportCapture capture;
  // The third case shows text after the second target dropped; the last three are ordinary values
  // and pass through unchanged.
  const LinkCase cases[] = {
      {" 1:/att/bin 2:/ucb/bin", "/ucb/bin", " att:/att/bin ucb:/ucb/bin"},
      {" 2:/ucb/bin 1:/att/bin", "/ucb/bin", " ucb:/ucb/bin att:/att/bin"},
      {" 2:u 1:a trailing", "u", " ucb:u att:a"},
      {"plain/target", "plain/target", "plain/target"},
      {" not-conditional", " not-conditional", " not-conditional"},
      {"", "", ""},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(universe_link(c.value), c.followed) << c.value;
    EXPECT_EQ(show_link(c.value), c.shown) << c.value;
  }
  EXPECT_TRUE(capture.diagnostics().empty());
}

TEST(ConditionalLinksTest, MalformedAndMissingValuesAreInternalErrors) {
  ReportCapture capture;
  EXPECT_EQ(universe_link(" 1:/att/bin"), " 1:/att/bin");
  // Both parts name universe 1, so this is malformed too.
  EXPECT_EQ(universe_link(" 1:/a 1:/b"), " 1:/a 1:/b");
  // show_link gives back a malformed value silently, so only the two universe_link calls add
  // univlink lines.
  EXPECT_EQ(show_link(" 1:/att/bin"), " 1:/att/bin");
  EXPECT_EQ(universe_link(nullptr), "");
  EXPECT_EQ(show_link(nullptr), "");
  EXPECT_EQ(capture.diagnostics(), (std::vector<std::string>{
                                       "vor: [E034] internal bug in routine \"univlink\"",
                                       "vor: [E034] internal bug in routine \"univlink\"",
                                       "vor: [E034] internal bug in routine \"iscondlink\"",
                                       "vor: [E034] internal bug in routine \"namelink\""}));
}

TEST(ConditionalLinksTest, LongTargetIsCut) {
  ReportCapture capture;
  std::string value = " 1:a 2:" + std::string(2000, 'u');
  // The 2000-character universe-2 target is cut to 1023 characters.
  EXPECT_EQ(universe_link(value.c_str()), std::string(1023, 'u'));
}

}  // namespace
}  // namespace vor
