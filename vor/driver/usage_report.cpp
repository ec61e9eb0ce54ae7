/*
 * Builds the -h report by first copying the help file named by VORHELP to the listing stream. It
 * then writes one tab-indented line per setting, each with a label padded to a fixed width, drawn
 * from the release constants, the device entry, run state, run options and global parameters.
 * Several lines also show a parameter name in brackets after a 25-column value.
 */
#include "vor/driver/usage_report.h"

#include <fcntl.h>
#include <unistd.h>

#include "vor/base/messages.h"
#include "vor/base/release.h"
#include "vor/base/size_text.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"
#include "vor/base/global_params.h"
#include "vor/device/device_entry.h"

namespace vor {
namespace {

// Longest help line kept: characters past 150 on one line are dropped until its newline.
constexpr std::size_t kHelpLineLength = 150;

// Copies the help file to the listing stream, line by line.
void copy_help_file() {
  const char* path = global_params.VORHELP.c_str();
  // A missing or unreadable help file is skipped silently, and the report goes on with its
  // settings.
  if (system_calls.access(path, R_OK) != 0) return;
  int fd = system_calls.open(path, O_RDONLY, 0);
  if (fd < 0) return;
  std::string line;
  char buffer[4096];
  ssize_t got;
  auto emit = [&]() {
    line += '\n';
    write_listing_text(line.data(), line.size());
    line.clear();
  };
  // Reads in 4096-byte pieces, so a line may span two reads; line carries the partial text across
  // them. A read error ends the copy like end of file does.
  while ((got = system_calls.read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') emit();
      else if (line.size() < kHelpLineLength) line += buffer[i];
    }
  }
  // A last line without a newline is still emitted, with a newline added.
  if (!line.empty()) emit();
  system_calls.close(fd);
}

// The label is padded to 22 columns so that every value starts in the same column.
void label(const char* text) { put_text("\t%-22s", text); }

}  // namespace

void print_config_report() {
  run_state().current_mode = 'h';
  copy_help_file();
  end_line();
  label("release:");
  put_text("%d.%d %s", kReleaseMajor, kReleaseMinor, kReleaseText);
  end_line();
  label("variant:");
  put_text("%d.%s", kVariantNumber, kVariantText);
  end_line();
  label("config:");
  put_text("%s", kBuildDateText);
  end_line();
  label("remote shell:");
  put_text("%s", device_entry.rmtsh.value_or(""));
  end_line();
  label("remote device server:");
  put_text("%s", device_entry.rmtsvr.value_or(""));
  end_line();
  label("archive:");
  put_text("%s", run_state().archive);
  end_line();
  label("media size:");
  put_text("%s", media_size_text());
  end_line();
  label("buffer size:");
  // Shown in whole kilobytes, rounded down: 10240 bytes shows as 10k.
  put_text("%uk bytes", run_state().buffer_size / 1024);
  end_line();
  label("queries to:");
  put_text("%s", run_options().queries_path);
  end_line();
  label("replies from:");
  put_text("%s", run_options().replies_path);
  end_line();
  label("device table:");
  put_text("%-25s[ VORTAB ]", run_options().vortab_path);
  end_line();
  label("incl/excl pattern:");
  put_text("%-25s[ VORXPAT ]", global_params.VORXPAT);
  end_line();
  label("compression:");
  put_text("%u bits", run_options().compress_bits);
  end_line();
  label("compression buffer:");
  put_text("%dk bytes", static_cast<int>(global_params.ZBUFSIZE / 1024));
  end_line();
  label("max warnings:");
  put_text("%-25d[ VORMAXWARNINGS ]", global_params.VORMAXWARNINGS);
  end_line();
  label("max errors:");
  put_text("%-25d[ VORMAXERRORS ]", global_params.VORMAXERRORS);
  end_line();
  end_line();
}

}  // namespace vor
