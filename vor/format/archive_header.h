// The archive header block, the archive label and the archive id.
//
// The archive header ("1234") is the first block of an archive: who made it,
// on which device and machine, with which command line, and the label.  The
// label given with -L also goes into the first block written on every
// volume.  The archive id is the 12-character text that names one archive:
// its creation time and the writer's process id, in hexadecimal.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace vor {

// The banner every archive header begins its banner slot with.
inline constexpr char kArchiveBanner[] = "*** VOR BACKUP DATA ***";
inline constexpr std::size_t kLongestLabel = 63;

// The fixed texts of test mode (-Q T), which make archives reproducible.
inline constexpr char kTestDeviceName[] = "Vor Test Device-Name";
inline constexpr char kTestWriterId[] = "Vor Test Id";
inline constexpr char kTestSerialNumber[] = "Vor Test Ser Num";
inline constexpr char kTestCommandLine[] = "Vor Test Command-Line";
inline constexpr char kTestHeaderName[] = "Vor Test FileName";

/// The label an -L argument stands for: the first 63 bytes of the file it
/// names, printable characters only, when it has no blank and names a
/// readable file; otherwise the text itself.  A label file that cannot be
/// read is warning 231 (the text is used); a label longer than 63 characters
/// is warning 53 (it is cut to 63).
std::string label_from_argument(const std::string& argument);

/// The run's volume label: the -L argument (or the label typed at a media
/// change) as label_from_argument() reads it.  Worked out once per text, so
/// its warnings are given once.
const std::string& volume_label();

/// Puts the volume label into a block about to open a volume, in the slot of
/// the block's kind (archive header, file header or data block).
void place_label(char* block);
/// True when a reader looks for a label in the block: an archive header,
/// file header or data block written by release 14.2 or later.
bool has_label_field(const char* block);
/// The label a reader finds in a block, "" when it has no label field.
std::string label_of(const char* block);

/// Composes the archive header block (block address 0), zero-filled first.
void compose_archive_header(char* block);

/// The archive id of a block: its artime and id suffix, blanks as "0".
std::string archive_id_of(const char* block);
/// The archive id a writer forms from its time and process id; either being
/// zero is an internal error ("archive_id") that ends the run.
std::string form_archive_id(time_t when, pid_t pid);

}  // namespace vor
