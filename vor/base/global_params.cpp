/*
 * Keeps the one table that ties each global parameter's name to its kind and to its field in
 * global_params, and sets fields from value text through that table. Lookup by name, environment
 * overrides and resets all walk the same rows. reset_global_params rebuilds the whole struct in a
 * fixed order: member defaults, then the environment, then the ZBUFSIZE rounding.
 */
#include "vor/base/global_params.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "vor/base/keyword_values.h"

namespace vor {

GlobalParams global_params;

namespace {

// #n makes the row name the field name, which is also the environment variable that is read.
// Switches and numbers always allow the environment, texts choose, and VORHELP is the only row
// that refuses it.
#define YESNO(n) {#n, ParamKind::kYesNo, &GlobalParams::n, nullptr, nullptr, true}
#define NUMBER(n) {#n, ParamKind::kNumber, nullptr, &GlobalParams::n, nullptr, true}
#define TEXT(n, env) {#n, ParamKind::kString, nullptr, nullptr, &GlobalParams::n, env}

const GlobalParamInfo kParams[] = {
    YESNO(VORTABONLY),        YESNO(DEVNAMECHECK),   NUMBER(MATCHLEVEL),
    NUMBER(MAXFILENAMELEN),   NUMBER(MAXWRITES),     YESNO(OVERWRITEPROTECT),
    NUMBER(READCHECKLEVEL),   NUMBER(RECYCLEDAYS),   NUMBER(ZBUFSIZE),
    NUMBER(ZINBUFSIZE),       YESNO(DIRDATESELECT),  NUMBER(ZOUTBUFSIZE),
    TEXT(MOUNTCMD, true),     TEXT(UNMOUNTCMD, true), TEXT(VORHELP, false),
    NUMBER(VORMAXWARNINGS),   NUMBER(VORMAXERRORS),  TEXT(VORXPAT, true),
    TEXT(VORRAW, true),       TEXT(VORSMARTREST, true), TEXT(VORREMOVELOG, true),
    TEXT(VORTMPDIR, true),    YESNO(VORAUTOMOUNT),
};

#undef YESNO
#undef NUMBER
#undef TEXT

}  // namespace

const GlobalParamInfo* global_param_table(int* count) {
  *count = static_cast<int>(sizeof kParams / sizeof kParams[0]);
  return kParams;
}

// The comparison is exact and case-sensitive, and no two rows share a name, so the first match is
// the only one.
const GlobalParamInfo* find_global_param(const char* name) {
  for (const GlobalParamInfo& p : kParams) {
    if (std::string(p.name) == name) return &p;
  }
  return nullptr;
}

bool set_global_param(const GlobalParamInfo& param, std::string_view value) {
  switch (param.kind) {
    case ParamKind::kYesNo: {
      int answer = keyword_yes_no(value);
      if (answer < 0) return false;
      global_params.*param.yes_no = answer == 1;
      return true;
    }
    case ParamKind::kNumber: {
      // Scale 0 reads the number in plain bytes. A value that does not start with a digit is read
      // as error-number names, and a refused value leaves the field unchanged.
      std::optional<std::uint32_t> number = table_number(value, 0);
      if (!number) return false;
      global_params.*param.number = *number;
      return true;
    }
    case ParamKind::kString:
      // The text is stored exactly as given, because this path removes no quotes.
      global_params.*param.text = std::string(value);
      return true;
  }
  return false;
}

bool environment_sets(const GlobalParamInfo& param) {
  return param.environment_override && std::getenv(param.name) != nullptr;
}

void reset_global_params() {
  global_params = GlobalParams{};
  for (const GlobalParamInfo& p : kParams) {
    if (environment_sets(p)) set_global_param(p, std::getenv(p.name));
  }
  // This runs after the environment so that an environment ZBUFSIZE is rounded as well.
  settle_compression_buffer_size();
}

void settle_compression_buffer_size() {
  // Integer division rounds down. 10000 gives 5 * 1792 = 8960. 3000 gives 1792, which is below
  // 3584 and is raised to it. The default 1050112 is already 586 * 1792.
  long rounded = global_params.ZBUFSIZE / 1792 * 1792;
  global_params.ZBUFSIZE = rounded < 2 * 1792 ? 3584 : rounded;
}

}  // namespace vor
