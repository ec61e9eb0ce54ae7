#include "vor/format/mode_string.h"

namespace vor {
namespace {

constexpr unsigned kTypeMask = 0xF000;

// One place of the nine: the letter of the first bit of its rule that is set.
struct PermissionRule {
  unsigned special_bit;  // 0 when the place has none
  char special_letter;
  unsigned bit;
  char letter;
};

constexpr PermissionRule kPermissionRules[9] = {
    {0, 0, 0400, 'r'}, {0, 0, 0200, 'w'}, {04000, 's', 0100, 'x'},
    {0, 0, 040, 'r'},  {0, 0, 020, 'w'},  {02000, 's', 010, 'x'},
    {0, 0, 04, 'r'},   {0, 0, 02, 'w'},   {01000, 't', 01, 'x'},
};

char permission_letter(unsigned mode, const PermissionRule& rule) {
  if (rule.special_bit != 0 && (mode & rule.special_bit)) return rule.special_letter;
  return (mode & rule.bit) ? rule.letter : '-';
}

}  // namespace

char file_type_letter(unsigned mode) {
  switch (mode & kTypeMask) {
    case 0x6000: return 'b';
    case 0x2000: return 'c';
    case 0x1000: return 'p';
    case 0x4000: return 'd';
    case 0xA000: return 'l';
    case 0x9000: return 'C';
    case 0xC000: return '|';
    default: return '-';
  }
}

std::string mode_string(unsigned mode) {
  std::string text(1, file_type_letter(mode));
  for (const PermissionRule& rule : kPermissionRules) text.push_back(permission_letter(mode, rule));
  return text;
}

}  // namespace vor
