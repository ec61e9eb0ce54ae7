// The run configuration of vor: what the command line, the environment and the
// device table decided for this run.
//
// There is exactly one RunConfig, `run_config`, in two parts.  Its options are
// written by set-up (the command line, setup_run and the run driver's start)
// before any archive I/O; everything after set-up reads them through the const
// view run_options().  The few values the run itself changes later (device and
// label from the operator dialogues, buffer and media sizes from recovery and
// archive headers, the mode under way, answers that turn confirmation off)
// live in RunState, reached through run_state().
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace vor {

// Bits of RunOptions::overwrite_types (-u letters).
enum OverwriteType : unsigned {
  kOverwriteBlock = 1u << 0,      // b
  kOverwriteChar = 1u << 1,       // c
  kOverwriteDirectory = 1u << 2,  // d
  kOverwriteSymlink = 1u << 3,    // l
  kOverwriteFifo = 1u << 4,       // p
  kOverwriteRegular = 1u << 5,    // r, f
  kOverwriteOther = 1u << 6,      // sockets and any type no letter names
  kOverwriteAll = 0x7f,           // a, q
};

// Bits of RunOptions::newer_times (-n ",acm" letters), in the order given.
enum DateKind : unsigned { kAccessTime = 1, kChangeTime = 2, kModifyTime = 4 };

// Compression mode of the run (numbered as the compressor's modes).
enum CompressionMode : int {
  kNoCompression = -1,
  kCompressArchive = 1,
  kCompressMeasure = 3,
  kCompressRestore = 4,
  kCompressCompare = 5,
};

// Bits of RunState::compression.
inline constexpr unsigned kCompressionSparse = 1;  // -S
inline constexpr unsigned kCompressionLzw = 2;     // -Z

// What set-up decided for the run; read-only once set-up is over.
struct RunOptions {
  // Modes.
  bool create = false;
  int diff_level = 0;
  bool estimate = false;
  int info_level = 0;
  int help_level = 0;
  bool inspect = false;
  bool toc = false;
  bool extract = false;

  // Options.
  bool no_autoscan = false;
  int reset_atime_level = 0;
  std::string buffer_size_arg;
  bool buffer_size_given = false;
  bool no_tty = false;
  bool chown_to_caller = false;
  bool double_buffer = false;
  bool keep_existing = false;
  std::vector<std::string> devices;
  bool no_checksums = false;
  bool make_catalog = false;
  bool io_redirect_given = false;
  std::string queries_path = "/dev/tty";
  std::string replies_path = "/dev/tty";
  bool queries_redirected = false;
  bool replies_redirected = false;
  int listing_fd = 1;  // the listing stream
  bool progress = false;
  bool no_link_report = false;
  bool label_given = false;
  bool one_filesystem = false;
  std::string newer_arg;
  bool newer_given = false;
  unsigned compress_bits = 16;
  std::string compress_bits_arg;
  std::string owner_arg;
  bool owner_given = false;
  bool no_volume_check = false;
  bool no_seek = false;
  std::string path_opts_arg;
  std::string quirk_arg;
  bool skip_remote = false;
  std::string raw_arg;
  std::string media_size_arg;
  bool media_size_given = false;
  std::string sparse_threshold_arg;
  std::string translate_path;
  bool translate_given = false;
  std::string overwrite_types_arg;
  bool overwrite_types_given = false;
  std::string max_depth_arg;
  bool max_depth_given = false;
  int verbosity = 0;
  int summary = 0;
  bool use_patterns = false;
  std::vector<std::string> file_args;
  bool file_list_from_stdin = false;

  // Derived values.
  unsigned long sparse_threshold = 2560;
  int compression_mode = kNoCompression;
  long max_depth = 0;
  unsigned overwrite_types = 0;
  // -Q letters, indexed by the letter.
  bool quirk[128] = {};
  // -o: only files of this owner.
  uid_t owner_uid = 0;
  // -n: date selection.
  time_t newer_time = 0;
  unsigned newer_times = kModifyTime;
  bool newer_inverted = false;
  // Device-table values taken for the run.
  long io_timeout = 0;
  long open_timeout = 3600;
  long open_retries = 1;
  bool skip_name_confirmation = false;  // invoked as "zeruru"

  // Identity of the run.
  std::string invocation_name = "vor";
  std::string command_line;
  uid_t real_uid = 0;
  gid_t real_gid = 0;
  pid_t pid = 0;
  std::string user_name;
  time_t start_time = 0;
  std::string vortab_path = "/etc/vortab";
  std::string catalog_dir = "/var/spool/vor/";
  std::string catalog_temp_path;  // -G catalog file, removed at the end
};

// What the run changes after set-up.  Set-up gives each its first value.
struct RunState {
  // The archive device in use; a media-change dialogue may name another
  // device or a new label (-L).
  std::string archive;
  std::string label;
  // Bytes per transfer, a multiple of 2048; an archive header or the
  // recovery after a failed transfer may change it.
  unsigned buffer_size = 0;
  // The device probe chose single blocks: an archive header's buffer size
  // does not replace it.
  bool buffer_size_probed = false;
  unsigned long media_size = 0;  // 2048-byte blocks, 0 = unknown
  bool media_size_known = false;
  // Creation time and id of the archive being written or read (0 = not
  // known yet), taken from the archive header when reading.
  time_t archive_time = 0;
  std::string archive_id;
  // The letter of the mode under way.
  char current_mode = 0;
  // Answers and failures that turn a choice off for the rest of the run: a
  // "go" answer ends -a and -u q confirmation, a reply device that cannot
  // be opened without a terminal ends interaction, compression tables that
  // cannot be built end -S/-Z.
  bool confirm = false;
  bool ask_before_overwrite = false;  // -u q
  bool no_interaction = false;
  unsigned compression = 0;
  // -P switches; the run driver restores the defaults after a creation
  // whose list came from stdin.
  bool path_make_relative = false;     // A
  bool path_descend_named = true;      // E
  bool path_ordered_list = false;      // F
  bool path_archive_dirs = true;       // P
  // How many times the current medium has been written, this time included.
  int media_write_count = 1;
  // -Q V took the first volume found; after a wrong volume later in the run
  // every volume is checked again.
  bool first_volume_quirk_spent = false;
  // The volume (from 0) the first -f name holds: 0, or the first volume -Q V
  // took.
  int first_listed_volume = 0;
  // Told when this process starts (true) and ends (false) a dialogue or a
  // command that keeps the terminal's interrupts; double buffering passes
  // it on to the other process of the run.
  void (*interrupt_watch)(bool keeping) = nullptr;
};

struct RunConfig {
  RunOptions options;
  RunState state;
};

extern RunConfig run_config;

// The options as every part of the program after set-up reads them.
inline const RunOptions& run_options() { return run_config.options; }

// The values the run changes.
inline RunState& run_state() { return run_config.state; }

}  // namespace vor
