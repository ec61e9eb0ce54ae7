// Extraction (-x): recreating the files of an archive on disk.
//
// The pass loads the smart-restore patterns, reads the archive header and
// scans the archive; for each selected file header the per-file step decides
// whether the disk file may be replaced (overwrite_check.h) and recreates the
// file: directories, regular files, hard links, symbolic links, device
// nodes, fifos, sockets and devices archived with their contents, making
// missing parent directories on the way, then gives it its owner, mode and
// times.  Directory times are set once more at the end of the pass, after
// their contents are in.
//
// An archive is input: a file is never written through a symbolic link that
// the same extraction made (a crafted archive holding a link "a" to /etc and
// then "a/passwd", or "d/./a/passwd"); such a file is refused with error 56
// and the pass goes on.  The same holds for a name restored relative to the
// current directory whose directories, resolved on disk, lead out of it
// (a link left by an earlier run, or made by anyone): nothing is made,
// opened, linked or looked at through it.  The contents of a device archived
// raw are never written into a device node or FIFO that the same extraction
// made (the archive would choose the device), nor into any FIFO.  Nor may a name lead outside the restored tree
// (restore_boundary.h): such a file is refused with warning 253, and with
// -P A the archive's entry for "/" is skipped.  A hard link is made only to
// a file inside the restore, never to a symbolic link, and a later entry of
// the same name replaces a link instead of writing into the file it shares.
//
// ExtractionStep owns the state of one pass: the smart-restore list, the
// links and nodes it made, the directories whose times are still to be set.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "vor/base/file_identity.h"
#include "vor/format/archive_scan.h"
#include "vor/format/file_record.h"
#include "vor/archive/regular_file_restore.h"
#include "vor/archive/restore_boundary.h"
#include "vor/archive/restore_attributes.h"
#include "vor/select/smart_restore.h"

namespace vor {

class ExtractionStep : public FileStep {
 public:
  ExtractionStep();
  StepVerdict select(FileRecord& record) override;
  void handle(FileRecord& record, ArchiveScan& scan) override;
  /// Sets the times of the directories extracted (end of the pass).
  void finish();

  const SmartRestoreList& smart_restore() const { return smart_restore_; }

 private:
  bool taken(const FileRecord& record);
  /// False (after the warning or skip reason) when the names of `record`
  /// lead outside the restored tree.
  bool stays_inside(FileRecord& record) const;
  /// Sets the directory times and ends the run (after an interrupt).
  [[noreturn]] void stop_interrupted_pass();
  /// False (after error 56) when `record` would be reached through a link
  /// the extraction made or through directories leading out of the restore.
  bool reachable_on_disk(const FileRecord& record) const;
  void extract_one_file(FileRecord& record, ArchiveScan& scan);
  bool through_own_link(const FileRecord& record) const;
  bool is_own_link(const std::string& path) const;
  /// True when a directory part of `path` is one of the links made.
  bool passes_own_link(const std::string& path) const;
  using FilesMade = std::set<FileIdentity>;
  /// Adds the file `path` names (not followed) to `made`.
  static void remember_made(FilesMade& made, const std::string& path);
  static bool made_here(const FilesMade& made, const std::string& path);
  void make_parent_directories(const std::string& path);
  void extract_directory(FileRecord& record);
  void extract_hard_link(FileRecord& record, MovedAside& moved_aside);
  void extract_special_file(FileRecord& record);
  void end_of_file(MovedAside& moved_aside);

  bool parent_ready(const std::string& path);

  SmartRestoreList smart_restore_;
  std::string archived_path_;       // the names of the file at hand as the
  std::string archived_link_name_;  // archive holds them, before translation
  FilesMade links_made_;  // the symbolic links made
  FilesMade nodes_made_;  // the device nodes, FIFOs and sockets made
  RestoreRoot restore_root_;  // the current directory, resolved
  std::string ready_parent_;  // the directory last found present and writable
  DirectoryTimes directory_times_;
};

/// The whole extraction pass over the archive that `source` delivers.
void extract_archive(BlockSource& source);

}  // namespace vor
