// The columns a listing shows for one archived file, shared by the table of
// contents and the activity line: the long columns (mode string, link count,
// owner, group, size or device numbers, date), the name as listed and the
// texts that follow it (link targets, raw-device and note texts).
//
// Each routine returns its piece of text; the caller puts the pieces together
// in its own order.
#pragma once

#include <ctime>
#include <string>

#include "vor/format/file_record.h"

namespace vor {

/// The catalog file's name in listings.
inline constexpr char kCatalogListName[] = "Archive File List";

/// Month and day, then the year when `when` falls in another (local) year
/// than the run's start, else the time of day: " Dec 12  14:03 " or
/// " Dec 12   2025 ".
std::string date_columns(time_t when);

/// True when the run compresses (-Z or -S) and the file's data is compressed;
/// such a file lists with ".Z" and its compressed size.
bool listed_as_compressed(const FileRecord& record);

/// The long columns: mode string, link count ("%4d"), owner (" %-9.8s"),
/// group ("%-9.8s"), the size or "major,minor" column, the date columns.
std::string long_columns(const FileRecord& record);

/// The name as the table of contents shows it: "Archive File List" for the
/// catalog, else the path, with ".Z" for a compressed file of a compressing
/// run.
std::string table_of_contents_name(const FileRecord& record);
/// The name as the activity line shows it: "Archive File List" or the path.
std::string activity_name(const FileRecord& record);

/// " symbolic link to %s" or " linked to %s" when the header has a link
/// name, else "".
std::string link_text(const FileRecord& record);

/// True for a block or character device whose contents were archived.
bool is_raw_device_archive(const FileRecord& record);

}  // namespace vor
