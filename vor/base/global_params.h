// The global tunables of vor: limits, buffer sizes, file paths, mount commands
// and yes/no switches that are not tied to one archive device.
//
// There is exactly one GlobalParams, `global_params`.  Its values come from the
// defaults, then from environment variables of the same names (which win), then
// from "#+" lines of the device table.  The table of parameters below is the
// one description of their names, kinds and defaults.
#pragma once

#include <string>
#include <string_view>

namespace vor {

struct GlobalParams {
  bool VORTABONLY = false;
  bool DEVNAMECHECK = true;
  long MATCHLEVEL = 2;
  long MAXFILENAMELEN = 255;
  long MAXWRITES = 1000;
  bool OVERWRITEPROTECT = true;
  long READCHECKLEVEL = 1;
  long RECYCLEDAYS = 7;
  long ZBUFSIZE = 1050112;
  long ZINBUFSIZE = 4096;
  bool DIRDATESELECT = false;
  long ZOUTBUFSIZE = 6144;
  std::string MOUNTCMD;
  std::string UNMOUNTCMD;
  std::string VORHELP = "/vor/vorhelp";
  long VORMAXWARNINGS = 1000;
  long VORMAXERRORS = 500;
  std::string VORXPAT = "/etc/vorxpat";
  std::string VORRAW = "/etc/vorraw";
  std::string VORSMARTREST = "/etc/vorsmartrest";
  std::string VORREMOVELOG = "/usr/adm/vorremovelog";
  std::string VORTMPDIR = "/usr/tmp";
  bool VORAUTOMOUNT = true;
};

extern GlobalParams global_params;

enum class ParamKind { kYesNo, kNumber, kString };

// One row of the parameter table.
struct GlobalParamInfo {
  const char* name;
  ParamKind kind;
  bool GlobalParams::*yes_no;
  long GlobalParams::*number;
  std::string GlobalParams::*text;
  bool environment_override;
};

// The 23 parameters in table order.
const GlobalParamInfo* global_param_table(int* count);

// The row named `name` (exact, upper case), or nullptr.
const GlobalParamInfo* find_global_param(const char* name);

// Sets one parameter from its value text, read as a device-table value is
// (device_keywords.h): a switch takes a value starting with Y/y or N/n, a
// number the number syntax.  Returns false when a switch's value is neither,
// or a number does not fit in 32 bits (the parameter keeps its value).
bool set_global_param(const GlobalParamInfo& param, std::string_view value);

// True when an environment variable of the parameter's name is set and the
// parameter takes its value from the environment (which then wins over the
// device table).
bool environment_sets(const GlobalParamInfo& param);

// Defaults, then the environment.  Called before every device-table lookup.
void reset_global_params();

// Rounds ZBUFSIZE down to a multiple of 1792, at least 3584.
void settle_compression_buffer_size();

}  // namespace vor
