/*
 * Defines the 53-row keyword table and the process-wide device_entry built from its defaults.
 * Small constexpr helpers build each row and fill only the parts its kind uses. defaulted_entry
 * walks the rows to build a fresh entry, and reset_device_keywords uses it while keeping the
 * entry's name. parse_device_keywords matches each word to a row and writes into device_entry
 * through the row's member pointer.
 */
#include "vor/device/device_keywords.h"

#include <climits>

#include "vor/base/keyword_values.h"
#include "vor/format/buffer_sizes.h"

namespace vor {

namespace {

using E = DeviceEntry;

constexpr DeviceKeyword flag(const char* keyword, std::uint32_t bit) {
  // A flag row keeps its bit in default_number, so the parser ORs that field into flags and the
  // report tests it with has().
  return {keyword, KeywordKind::kFlag, nullptr, nullptr, nullptr, bit, 0, 0};
}
constexpr DeviceKeyword text(const char* keyword, KeywordText E::*field, const char* default_text) {
  return {keyword, KeywordKind::kString, nullptr, field, default_text, 0, 0, 0};
}
constexpr DeviceKeyword number(const char* keyword, std::uint32_t E::*field, std::uint32_t default_number,
                               std::uint32_t scale = 0) {
  // Plain numbers may take any 32-bit value. The scale turns a value with a unit into stored
  // units: size=100m at scale 2048 stores 51200.
  return {keyword, KeywordKind::kNumber, field, nullptr, nullptr, default_number, scale, UINT32_MAX};
}
constexpr DeviceKeyword buffer_size(const char* keyword, std::uint32_t E::*field, std::uint32_t default_number) {
  // Buffer sizes have no scale and are capped at kLargestBufferSize, so a larger value is refused
  // rather than stored.
  return {keyword, KeywordKind::kNumber, field, nullptr, nullptr, default_number, 0, kLargestBufferSize};
}

constexpr DeviceKeyword kKeywords[] = {
    text("devname", &E::devname, ""),
    flag("tape", kDeviceTape),
    flag("rawtape", kDeviceRawTape),
    flag("reblocks", kDeviceReblocks),
    flag("ignoreclose", kDeviceIgnoreClose),
    flag("noautoscan", kDeviceNoAutoscan),
    flag("rawfloppy", kDeviceRawFloppy),
    flag("shmcopy", kDeviceShmCopy),
    flag("format", kDeviceFormat),
    flag("eject", kDeviceEject),
    flag("qfwrite", kDeviceQueryFirstWrite),
    flag("reopen", kDeviceReopen),
    flag("noreopen", kDeviceNoReopen),
    flag("norewind", kDeviceNoRewind),
    flag("advance", kDeviceAdvance),
    flag("openrw", kDeviceOpenReadWrite),
    flag("largefile", kDeviceLargeFile),
    text("resetcmd", &E::resetcmd, nullptr),
    text("fmtcmd", &E::fmtcmd, nullptr),
    text("rfmcmd", &E::rfmcmd, nullptr),
    text("wfmcmd", &E::wfmcmd, nullptr),
    text("retencmd", &E::retencmd, nullptr),
    text("rewindcmd", &E::rewindcmd, nullptr),
    text("positioncmd", &E::positioncmd, nullptr),
    text("locatecmd", &E::locatecmd, nullptr),
    text("ejectcmd", &E::ejectcmd, nullptr),
    number("openretries", &E::openretries, 1),
    number("iotimeout", &E::iotimeout, 0),
    number("iowait", &E::iowait, 0),
    number("opentimeout", &E::opentimeout, 3600),
    number("maxrewindtime", &E::maxrewindtime, 0),
    number("minrewindtime", &E::minrewindtime, 25),
    number("size", &E::size, 0, 2048),
    buffer_size("bufsize", &E::bufsize, 20480),
    buffer_size("asbufsize", &E::asbufsize, 262144),
    buffer_size("maxbufsize", &E::maxbufsize, 0),
    buffer_size("minbufsize", &E::minbufsize, 0),
    number("blocksize", &E::blocksize, 0),
    number("endnulls", &E::endnulls, 0),
    number("shmseg", &E::shmseg, 0),
    number("shmmax", &E::shmmax, 0),
    number("shmall", &E::shmall, 0),
    number("seek", &E::seek, 0),
    number("prerr", &E::prerr, 0),
    number("pwerr", &E::pwerr, 0),
    number("zrerr", &E::zrerr, 0),
    number("zwerr", &E::zwerr, 0),
    number("frerr", &E::frerr, 0),
    number("fwerr", &E::fwerr, 0),
    number("wperr", &E::wperr, 0),
    number("ederr", &E::ederr, 0),
    text("rmtsh", &E::rmtsh, "/usr/bin/rsh"),
    text("rmtsvr", &E::rmtsvr, "/etc/rmt"),
};

constexpr std::size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// The report and the tests index rows by position (32 is size, 33 is bufsize), so adding or moving
// a row changes those positions.
static_assert(kKeywordCount == 53);

DeviceEntry defaulted_entry() {
  DeviceEntry entry{};
  for (const DeviceKeyword& row : kKeywords) {
    // Flags need nothing here because DeviceEntry{} zeroes them. Strings whose default is null
    // stay without a value, which the report prints as "(null)".
    if (row.kind == KeywordKind::kNumber) entry.*row.number = row.default_number;
    else if (row.kind == KeywordKind::kString && row.default_text != nullptr) entry.*row.text = row.default_text;
  }
  return entry;
}

// The search is linear and the match exact and case-sensitive. The index goes back to the caller
// so it can mark the row in its given vector.
const DeviceKeyword* find_keyword(std::string_view name, std::size_t* index) {
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    if (name == kKeywords[i].keyword) {
      *index = i;
      return &kKeywords[i];
    }
  }
  return nullptr;
}

}  // namespace

DeviceEntry device_entry = defaulted_entry();

const DeviceKeyword* device_keyword_table(std::size_t* count) {
  *count = kKeywordCount;
  return kKeywords;
}

void reset_device_keywords() {
  // The device lookup sets the name, so the name survives the reset while every keyword returns to
  // its default.
  std::string name = std::move(device_entry.name);
  device_entry = defaulted_entry();
  device_entry.name = std::move(name);
}

std::vector<bool> parse_device_keywords(std::string_view text, std::vector<std::string>* refused) {
  std::vector<bool> given(kKeywordCount, false);
  for (const KeywordWord& word : split_keyword_words(text)) {
    std::size_t index = 0;
    const DeviceKeyword* row = find_keyword(word.name, &index);
    if (row == nullptr) continue;
    if (row->kind == KeywordKind::kFlag) {
      // A flag written with a value, such as "tape=1", is ignored entirely and does not set the
      // bit.
      if (word.has_value) continue;  // a flag stands alone
      device_entry.flags |= row->default_number;
      given[index] = true;
      continue;
    }
    // given is set before the number is checked, so a refused first value still blocks later ones:
    // "bufsize=67108865 bufsize=8k" leaves the default 20480.
    if (!word.has_value || given[index]) continue;  // the first occurrence wins
    given[index] = true;
    if (row->kind == KeywordKind::kString) {
      device_entry.*row->text = unquoted(word.value);
      continue;
    }
    std::optional<std::uint32_t> number = table_number(word.value, row->scale);
    // A refused value leaves the field as it was, and only a non-null refused list records it.
    if (number && *number <= row->largest) device_entry.*row->number = *number;
    else if (refused != nullptr) refused->emplace_back(row->keyword);
  }
  return given;
}

}  // namespace vor
