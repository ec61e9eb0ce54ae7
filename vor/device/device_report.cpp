/*
 * Prints the -hh report: every global parameter, then every keyword of the current device entry in
 * table order, then build information. dump_error_codes prints the error-name table separately.
 * Values are read through the member pointers of the two tables, so each row of those tables
 * appears here without code of its own.
 */
#include "vor/device/device_report.h"

#include "vor/device/device_entry.h"
#include "vor/device/device_keywords.h"
#include "vor/base/error_names.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/release.h"

#ifndef VOR_BUILD_SYSTEM
#define VOR_BUILD_SYSTEM "unknown system"
#endif

namespace vor {
namespace {

void text_line(const char* name, const std::string* value) {
  // A missing value prints as "(null)" inside quotes, in the same shape as a real value.
  if (value != nullptr) put_text("%s=\"%s\"", name, *value);
  else put_text("%s=\"%s\"", name, "(null)");
  end_line();
}

void global_line(const GlobalParamInfo& param) {
  switch (param.kind) {
    case ParamKind::kYesNo:
      put_text("%s=%s", param.name, global_params.*param.yes_no ? "YES" : "NO");
      end_line();
      return;
    case ParamKind::kNumber:
      put_text("%s=%lu", param.name, static_cast<unsigned long>(global_params.*param.number));
      end_line();
      return;
    case ParamKind::kString: {
      // A command that was never set has no value.
      const std::string& value = global_params.*param.text;
      // An empty string counts as unset only when the parameter's default is also empty. A
      // parameter with a non-empty default that was set to empty prints as "".
      const bool has_default = !(GlobalParams{}.*param.text).empty();
      text_line(param.name, value.empty() && !has_default ? nullptr : &value);
      return;
    }
  }
}

void keyword_line(const DeviceKeyword& row) {
  switch (row.kind) {
    case KeywordKind::kFlag:
      // For a flag row, default_number holds the row's bit.
      put_text("%s: %s", row.keyword, device_entry.has(row.default_number) ? "ON" : "OFF");
      end_line();
      return;
    case KeywordKind::kNumber: {
      unsigned long value = device_entry.*row.number;
      // A scale that is a multiple of 1024 prints in kilobytes: size=100 stored units of 2048
      // bytes prints as size=200K.
      if (row.scale != 0 && row.scale % 1024 == 0) put_text("%s=%luK", row.keyword, value * (row.scale / 1024));
      else put_text("%s=%lu", row.keyword, value);
      end_line();
      return;
    }
    case KeywordKind::kString: {
      const KeywordText& value = device_entry.*row.text;
      text_line(row.keyword, value ? &*value : nullptr);
      return;
    }
  }
}

}  // namespace

void dump_table_parameters() {
  put_text("**** environment variables / global vortab parameters ****\n");
  end_line();
  int param_count = 0;
  const GlobalParamInfo* params = global_param_table(&param_count);
  for (int i = 0; i < param_count; ++i) global_line(params[i]);
  put_text("\n\n**** vortab parameters for device: %s ****\n", device_entry.name);
  end_line();
  std::size_t keyword_count = 0;
  const DeviceKeyword* rows = device_keyword_table(&keyword_count);
  for (std::size_t i = 0; i < keyword_count; ++i) keyword_line(rows[i]);
  put_text("\n\n**** system info ****\n");
  end_line();
  put_text("compile date: %s", kBuildDateText);
  end_line();
  put_text(" compiled on: %s", VOR_BUILD_SYSTEM);
  end_line();
}

void dump_error_codes() {
  put_text("\n\n**** error code definitions ****\n");
  end_line();
  std::size_t count = 0;
  const ErrorName* names = error_name_table(&count);
  for (std::size_t i = 0; i < count; ++i) {
    put_text("%s=%d", names[i].name, names[i].value);
    end_line();
  }
}

}  // namespace vor
