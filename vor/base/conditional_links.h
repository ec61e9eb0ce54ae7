// Conditional symbolic links: one link value holding a target for each of two
// system universes.
//
// The value is a blank, "1:" or "2:", a target, a blank, the other of "1:" and
// "2:", and a second target; universe 1 is att, universe 2 is ucb.  vor
// follows the ucb target and shows both in listings.  Any other value is an
// ordinary link value and passes through unchanged.
#pragma once

#include <string>

namespace vor {

// The universe 2 target of a conditional value (up to the next blank, at most
// 1023 characters), any other value unchanged.  A malformed conditional value
// reports message 34 ("univlink"); a missing one ("iscondlink") gives "".
std::string universe_link(const char* value);

// " att:%s ucb:%s" or " ucb:%s att:%s" in the order of the value, any other
// value unchanged (a missing one reports message 34, "namelink").
std::string show_link(const char* value);

}  // namespace vor
