/*
 * Checks the keyword table's order, kinds and defaults, the conversion of number values with units
 * and error names, the 32-bit and buffer-size limits, and the parser's first-value and flag rules.
 * It also checks the global parameter and error-name tables. device_entry is shared process-wide,
 * so the parsing tests reset it before each parse.
 */
#include "vor/device/device_keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/base/error_names.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

TEST(DeviceKeywordTableTest, RowsInReportOrderWithKindsAndDefaults) {
  std::size_t count = 0;
  const DeviceKeyword* rows = device_keyword_table(&count);
  ASSERT_EQ(count, 53u);
  const char* const order[] = {
      "devname",    "tape",        "rawtape",   "reblocks",      "ignoreclose",   "noautoscan",
      "rawfloppy",  "shmcopy",     "format",    "eject",         "qfwrite",       "reopen",
      "noreopen",   "norewind",    "advance",   "openrw",        "largefile",     "resetcmd",
      "fmtcmd",     "rfmcmd",      "wfmcmd",    "retencmd",      "rewindcmd",     "positioncmd",
      "locatecmd",  "ejectcmd",    "openretries", "iotimeout",   "iowait",        "opentimeout",
      "maxrewindtime", "minrewindtime", "size", "bufsize",       "asbufsize",     "maxbufsize",
      "minbufsize", "blocksize",   "endnulls",  "shmseg",        "shmmax",        "shmall",
      "seek",       "prerr",       "pwerr",     "zrerr",         "zwerr",         "frerr",
      "fwerr",      "wperr",       "ederr",     "rmtsh",         "rmtsvr"};
  for (std::size_t i = 0; i < count; ++i) EXPECT_STREQ(rows[i].keyword, order[i]) << i;
  std::uint32_t bits = 0;
  // Rows 1 to 16 are the flag keywords. Their bits OR together to 0xffff, so the sixteen rows
  // cover every bit from 0x1 to 0x8000, with no bit repeated.
  for (std::size_t i = 1; i <= 16; ++i) {
    EXPECT_EQ(rows[i].kind, KeywordKind::kFlag) << rows[i].keyword;
    bits |= rows[i].default_number;
  }
  EXPECT_EQ(bits, 0xffffu);  // sixteen distinct bits
  EXPECT_EQ(rows[32].scale, 2048u);  // size
}

TEST(DeviceKeywordTableTest, DefaultsOfTheEntry) {
  reset_device_keywords();
  const DeviceEntry& e = device_entry;
  EXPECT_EQ(e.flags, 0u);
  // devname defaults to an empty string, which counts as a value, while fmtcmd has no value at
  // all.
  EXPECT_EQ(e.devname, std::string());
  EXPECT_EQ(e.fmtcmd, std::nullopt);
  EXPECT_EQ(e.openretries, 1u);
  EXPECT_EQ(e.opentimeout, 3600u);
  EXPECT_EQ(e.minrewindtime, 25u);
  EXPECT_EQ(e.bufsize, 20480u);
  EXPECT_EQ(e.asbufsize, 262144u);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(e.rmtsh, std::string("/usr/bin/rsh"));
  EXPECT_EQ(e.rmtsvr, std::string("/etc/rmt"));
}

struct NumberCase {
  const char* value;
  std::uint32_t scale;
  std::uint32_t expected;
};

// Unit letters are bytes converted into the scale. "2b" at scale 0 is 4096, so b counts 2048
// bytes, and "2B" at scale 2048 is 2. A bare 1000 at scale 2048 truncates to 0. "1mt" is
// 1000000/2048 = 488. keyword_number saturates, so "5g" gives 0xffffffff. Unknown letters ("7q")
// are dropped, and unknown names add nothing ("EIO|NOPE" is 5). "010" is octal 8. A quoted or
// negative value reads as names and gives 0.
TEST(KeywordNumberTest, UnitsScalesAndErrorNames) {
  const NumberCase cases[] = {
      {"100m", 2048, 51200},  {"1440k", 2048, 720}, {"20480", 0, 20480},  {"64k", 0, 65536},
      {"1mt", 2048, 488},     {"1kt", 0, 1000},     {"2b", 0, 4096},      {"2B", 2048, 2},
      {"0x10", 0, 16},        {"010", 0, 8},        {"1000", 2048, 0},    {"3g", 0, 3221225472u},
      {"5g", 0, 0xffffffffu}, {"7q", 0, 7},         {"EIO", 0, 5},        {"EIO|ENOSPC", 0, 29},
      {"EIO|NOPE", 0, 5},     {"", 0, 0},           {"-1", 0, 0},         {"\"5\"", 0, 0},
      {"EWOULDBLOCK|EDEADLOCK", 0, 11 | 35},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(keyword_number(c.value, c.scale), c.expected) << c.value;
}

struct TableNumberCase {
  const char* value;
  std::uint32_t scale;
  std::optional<std::uint32_t> expected;  // nullopt: does not fit in 32 bits
};

// table_number refuses instead of saturating. "8191g" at scale 2048 is 8191 * 524288 = 4294443008,
// which fits, but "8192g" reaches 2^32 and does not. Likewise 4294mt fits and 4295mt exceeds
// 4294967295.
TEST(TableNumberTest, NumbersAreThirtyTwoBitValues) {
  const TableNumberCase cases[] = {
      {"4294967295", 0, 0xffffffffu},   {"0xffffffff", 0, 0xffffffffu}, {"4294967296", 0, std::nullopt},
      {"4g", 0, std::nullopt},          {"3g", 0, 3221225472u},          {"8191g", 2048, 4294443008u},
      {"8192g", 2048, std::nullopt},    {"4295mt", 0, std::nullopt},     {"4294mt", 0, 4294000000u},
      {"99999999999999999999999", 0, std::nullopt},                      {"0", 0, 0u},
      {"EIO|ENOSPC", 0, 29u},           {"", 0, 0u},
  };
  for (const TableNumberCase& c : cases) EXPECT_EQ(table_number(c.value, c.scale), c.expected) << c.value;
}

struct RefusedCase {
  const char* keywords;
  std::vector<std::string> refused;
  std::uint32_t bufsize, maxbufsize, minbufsize, asbufsize, size, iotimeout;
};

// A refused keyword keeps its default. maxbufsize=4294967295 fits in 32 bits but exceeds the
// buffer cap, and so does asbufsize=0x4000800 (67110912). maxbufsize=1000 with minbufsize=64m
// shows the two limits are not checked against each other.
TEST(ParseDeviceKeywordsTest, ValuesThatDoNotFitAreRefused) {
  const RefusedCase cases[] = {
      {"bufsize=64m", {}, 67108864u, 0, 0, 262144, 0, 0},
      {"bufsize=4g tape", {"bufsize"}, 20480, 0, 0, 262144, 0, 0},
      {"bufsize=65m", {"bufsize"}, 20480, 0, 0, 262144, 0, 0},
      {"bufsize=67108865 bufsize=8k", {"bufsize"}, 20480, 0, 0, 262144, 0, 0},
      {"maxbufsize=1000 minbufsize=64m", {}, 20480, 1000, 67108864u, 262144, 0, 0},
      {"maxbufsize=4294967295 minbufsize=128m", {"maxbufsize", "minbufsize"}, 20480, 0, 0, 262144, 0, 0},
      {"asbufsize=0x4000800", {"asbufsize"}, 20480, 0, 0, 262144, 0, 0},
      {"size=8192g iotimeout=4294967296", {"size", "iotimeout"}, 20480, 0, 0, 262144, 0, 0},
      {"size=8191g iotimeout=4294967295", {}, 20480, 0, 0, 262144, 4294443008u, 0xffffffffu},
  };
  for (const RefusedCase& c : cases) {
    reset_device_keywords();
    std::vector<std::string> refused;
    parse_device_keywords(c.keywords, &refused);
    EXPECT_EQ(refused, c.refused) << c.keywords;
    EXPECT_EQ(device_entry.bufsize, c.bufsize) << c.keywords;
    EXPECT_EQ(device_entry.maxbufsize, c.maxbufsize) << c.keywords;
    EXPECT_EQ(device_entry.minbufsize, c.minbufsize) << c.keywords;
    EXPECT_EQ(device_entry.asbufsize, c.asbufsize) << c.keywords;
    EXPECT_EQ(device_entry.size, c.size) << c.keywords;
    EXPECT_EQ(device_entry.iotimeout, c.iotimeout) << c.keywords;
  }
  reset_device_keywords();
  parse_device_keywords("bufsize=4g tape");
  EXPECT_EQ(device_entry.flags, kDeviceTape);  // the rest of the entry stands
}

// Only the first letter counts, in either case: y gives 1, n gives 0, anything else or an empty
// value gives -1.
TEST(KeywordYesNoTest, FirstLetterDecides) {
  EXPECT_EQ(keyword_yes_no("YES"), 1);
  EXPECT_EQ(keyword_yes_no("y"), 1);
  EXPECT_EQ(keyword_yes_no("no"), 0);
  EXPECT_EQ(keyword_yes_no("Nope"), 0);
  EXPECT_EQ(keyword_yes_no("true"), -1);
  EXPECT_EQ(keyword_yes_no(""), -1);
}

// An unclosed quote keeps the rest of the text as one value, quote included. unquoted strips the
// quotes only from the stored string.
TEST(KeywordWordsTest, QuotesKeepBlanksInsideAWord) {
  std::vector<KeywordWord> words = split_keyword_words("  tape fmtcmd=\"mt -f %s\"\tsize=1 x=\"open end");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].name, "tape");
  EXPECT_FALSE(words[0].has_value);
  EXPECT_EQ(words[1].name, "fmtcmd");
  EXPECT_EQ(words[1].value, "\"mt -f %s\"");
  EXPECT_EQ(unquoted(words[1].value), "mt -f %s");
  EXPECT_EQ(words[2].value, "1");
  EXPECT_EQ(words[3].value, "\"open end");
}

// Trace: the first bufsize gives 4096, devname keeps "a b", tape=1 and norewind=yes are dropped,
// and size without a value is neither stored nor marked given. unknown=3 is skipped. The flags
// come only from tape, eject and noautoscan.
TEST(ParseDeviceKeywordsTest, FirstValueWinsFlagsAccumulate) {
  reset_device_keywords();
  std::vector<bool> given =
      parse_device_keywords("bufsize=4k tape bufsize=8k eject devname=\"a b\" devname=c tape=1 norewind=yes "
                            "size noautoscan unknown=3 resetcmd=\"mt reset\"");
  EXPECT_EQ(device_entry.bufsize, 4096u);
  EXPECT_EQ(device_entry.flags, kDeviceTape | kDeviceEject | kDeviceNoAutoscan);
  EXPECT_EQ(device_entry.devname, std::string("a b"));
  EXPECT_EQ(device_entry.size, 0u);
  EXPECT_EQ(device_entry.resetcmd, std::string("mt reset"));
  EXPECT_TRUE(given[33]);   // bufsize
  EXPECT_FALSE(given[32]);  // size without a value
}

// There are 23 parameters, and every one but VORHELP can be overridden from the environment.
TEST(GlobalParamsTest, TableOfTwentyThreeWithDefaults) {
  int count = 0;
  const GlobalParamInfo* params = global_param_table(&count);
  ASSERT_EQ(count, 23);
  EXPECT_STREQ(params[0].name, "VORTABONLY");
  EXPECT_STREQ(params[22].name, "VORAUTOMOUNT");
  for (int i = 0; i < count; ++i) EXPECT_EQ(params[i].environment_override, std::string(params[i].name) != "VORHELP");
}

// Environment values follow the table rules: "2k" is 2048, and a yes/no value that is neither
// keeps the default. The variables are unset and the parameters reset afterwards because setenv
// persists for the rest of the process.
TEST(GlobalParamsTest, EnvironmentValuesReadAsTableValues) {
  setenv("MAXWRITES", "2k", 1);
  setenv("VORTABONLY", "yes", 1);
  setenv("DEVNAMECHECK", "whatever", 1);
  setenv("VORHELP", "/elsewhere", 1);
  reset_global_params();
  EXPECT_EQ(global_params.MAXWRITES, 2048);
  EXPECT_TRUE(global_params.VORTABONLY);
  EXPECT_TRUE(global_params.DEVNAMECHECK);  // neither yes nor no: the default
  EXPECT_EQ(global_params.VORHELP, "/vor/vorhelp");  // not taken from the environment
  for (const char* name : {"MAXWRITES", "VORTABONLY", "DEVNAMECHECK", "VORHELP"}) unsetenv(name);
  reset_global_params();
  EXPECT_EQ(global_params.MAXWRITES, 1000);
}

// EWOULDBLOCK and EDEADLOCK are aliases listed with their numeric values 11 and 35.
// error_names_value skips empty pieces between bars and matches names case-sensitively, so "eio"
// gives 0.
TEST(ErrorNamesTest, SeventyFourPairsInReportOrder) {
  std::size_t count = 0;
  const ErrorName* names = error_name_table(&count);
  ASSERT_EQ(count, 74u);
  EXPECT_STREQ(names[0].name, "EPERM");
  EXPECT_EQ(names[34].value, 11);  // EWOULDBLOCK
  EXPECT_STREQ(names[73].name, "EDEADLOCK");
  EXPECT_EQ(names[73].value, 35);
  EXPECT_EQ(error_names_value("ENOSPC"), 28u);
  EXPECT_EQ(error_names_value("|EIO||"), 5u);
  EXPECT_EQ(error_names_value("eio"), 0u);
}

}  // namespace
}  // namespace vor
