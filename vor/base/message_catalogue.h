// The catalogue of vor's numbered messages.
//
// Every diagnostic, prompt, alert, information line and log entry has a row
// here: its number (1 to 256; 64, 111, 168, 220 and 254 to 256 are unused,
// and the catalogue dump shows them as obsolete), its form (the errno text
// appended, the line prefixed with the program name and the tag), its class
// and its printf text.  The table is a constant array searched from
// the front; the compile-time lookup lets report_message() check every call's
// arguments against the text it will be formatted with.
#pragma once

#include <cstddef>

namespace vor {

// Each row's class picks its letter and its output streams. The underlying type is one byte, and
// the values 1 to 6 are fixed by hand, so the numbers stay stable however the enumerators are
// reordered.
enum class MessageClass : unsigned char {
  // kNone appears only in the sentinel row that ends the table. Every numbered row has one of the
  // six real classes.
  kNone = 0,
  kError = 1,        // E: counts an error, log and diagnostic stream
  kWarning = 2,      // W: counts a warning, log and diagnostic stream
  // Only rows 119, 120 and 195 are queries. Their texts end in "[y/n/g] " or "] >> ", so the reply
  // is typed on the prompt line. Row 120 is the general choice prompt the media-change dialogue
  // uses, as in "vor: [Q120] (C)ontinue  (N)ew device  (Q)uit [default: C] >> ".
  kQuery = 3,        // Q: prompt device, no newline
  // The alert rows are 113, 115, 118, 121, 189, 190, 199, 200 and 242. Rows 121 and 199 end in %c,
  // through which a caller can add a character such as the bell that media_change sends with row
  // 121.
  kAlert = 4,        // A: prompt device, with newline
  kInformation = 5,  // I: listing stream
  // Several log-only rows repeat the text of an information row under another number: 143/178,
  // 150/151, 181/182 and 215/216. The same line can therefore go to the listing and to the log
  // through two separate calls.
  kLogOnly = 6,      // L: execution log only
};

// Bits of MessageEntry::form.
inline constexpr unsigned kWithErrno = 1;  // append ": errno = %d, %s"
// Rows 115, 116 and 119 are the only rows without this bit, so they print nothing before their
// text. Row 116 is a bare "%s" and row 115 an empty text. With the bit set, message 121 for volume
// 2 on /dev/tape begins "vor: [A121] ", where the letter comes from class_letter and the number
// from the row.
inline constexpr unsigned kPrefixed = 2;   // start with "name: [X999] "

// One numbered message. Rows are kept in ascending number order. The lookups only rely on the zero
// sentinel, not on that order.
struct MessageEntry {
  // Numbers run from 1 to 253 in the rows present. Zero is kept for the sentinel, because every
  // search stops there.
  int number;
  // This field is a bit set of kWithErrno and kPrefixed. Both bits mark messages whose failing
  // call leaves an errno worth showing.
  unsigned form;
  MessageClass msg_class;
  // A printf format. The conversions used across the table are %s, %d, %ld, %lu, %u, %o, %#x and
  // %c. Each call must pass arguments of matching types in the same order, which the compile-time
  // lookup lets the caller check. Row 115 has an empty text. The sentinel's text is null and must
  // never be formatted.
  const char* text;
};

// Both inline and constexpr, so every translation unit sees one definition that the constexpr
// lookups below can read at compile time. The rows 64, 111, 168 and 220 are absent, as are 254 to
// 256. Searches find those numbers nowhere and give -1 or nullptr. The final all-zero row must
// stay last, because the loops stop there.
inline constexpr MessageEntry kMessageCatalogue[] = {
    {1, kPrefixed, MessageClass::kError, "specify mode (-cdeghitx)"},
    {2, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": can't open archive"},
    {3, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - close error on archive"},
    {4, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - archive read error at block %ld"},
    {5, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - archive write error at block %ld"},
    {6, kWithErrno | kPrefixed, MessageClass::kError, "seek error on archive"},
    {7, kPrefixed, MessageClass::kError, "media size smaller than I/O buffer size!"},
    {8, kPrefixed, MessageClass::kWarning, "warning - buffer size (%dKb) exceeds maximum (%dKb) allowed for device"},
    {9, kWithErrno | kPrefixed, MessageClass::kError, "can't allocate %dKb archive buffer"},
    {10, kPrefixed, MessageClass::kWarning, "\"%s\": warning - block sequence error"},
    {11, kPrefixed, MessageClass::kWarning, "warning - file synchronization error; attempting recovery ..."},
    {12, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": no file"},
    {13, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": can't stat"},
    {14, kPrefixed, MessageClass::kError, "pathname \"%s\" too big (%d max)"},
    {15, kPrefixed, MessageClass::kError, "blocking factor %d too big"},
    {16, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": can't open"},
    {17, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - file close error"},
    {18, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": read error"},
    {19, kPrefixed, MessageClass::kWarning, "\"%s\": warning - file was truncated"},
    {20, kPrefixed, MessageClass::kWarning, "\"%s\": warning - file grew while archiving"},
    {21, kPrefixed, MessageClass::kWarning, "\"%s\": warning - can't set user id: Not owner"},
    {22, kPrefixed, MessageClass::kWarning, "\"%s\": warning - can't set group id: Permission denied"},
    {23, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": can't exec"},
    {24, kWithErrno | kPrefixed, MessageClass::kError, "can't fork, try again"},
    {25, kPrefixed, MessageClass::kError, "unrecognized wait return %d"},
    {26, kWithErrno | kPrefixed, MessageClass::kError, "child interrupted"},
    {27, kPrefixed, MessageClass::kError, "\"%s\": fatal error; stopped by signal %d"},
    {28, kPrefixed, MessageClass::kError, "\"%s\": fatal error; terminated by signal %d"},
    {29, kPrefixed, MessageClass::kWarning, "\"%s\" core dumped"},
    {30, kPrefixed, MessageClass::kError, "inconsistent wait status %o"},
    {31, kWithErrno | kPrefixed, MessageClass::kError, "can't set uid to %d"},
    {32, kWithErrno | kPrefixed, MessageClass::kError, "can't set gid to %d"},
    {33, kPrefixed, MessageClass::kWarning, "\"%s\": warning - %ld block checksum errors"},
    {34, kPrefixed, MessageClass::kError, "internal bug in routine \"%s\""},
    {35, kWithErrno | kPrefixed, MessageClass::kError, "can't allocate %u more bytes"},
    {36, kPrefixed, MessageClass::kError, "internal error in tree; pathname overflow"},
    {37, kPrefixed, MessageClass::kError, "pathname too big, lost \"%s%s\""},
    {38, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": seek error"},
    {39, kPrefixed, MessageClass::kWarning, "warning - info block checksum error"},
    {40, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": write error"},
    {41, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - error setting mode"},
    {42, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - error setting owner/group"},
    {43, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - error setting times"},
    {44, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": error making node"},
    {45, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": can't link to \"%s\""},
    {46, kPrefixed, MessageClass::kError, "internal error; inconsistent phys blk addrs"},
    {47, kPrefixed, MessageClass::kWarning, "warning - missing archive header block; starting at volume %d"},
    {48, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - lost linkage"},
    {49, kPrefixed, MessageClass::kWarning, "\"%s\": warning - %d unresolved link(s)"},
    {50, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - can't open for interaction"},
    {51, kPrefixed, MessageClass::kError, "date conversion error: \"%s\""},
    {52, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - uname failed"},
    {53, kPrefixed, MessageClass::kWarning, "warning - label \"%s\" too big"},
    {54, kPrefixed, MessageClass::kError, "error - invalid uid/filename as -o argument: \"%s\""},
    {55, kPrefixed, MessageClass::kError, "error - illegal wildcard pattern: \"%s\", %s"},
    {56, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": can't overwrite"},
    {57, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": can't access for write"},
    {58, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": can't access for read"},
    {59, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - will not be contiguous"},
    {60, kPrefixed, MessageClass::kWarning, "\"%s\": warning - contiguous files not supported, extracted as a regular file"},
    {61, kPrefixed, MessageClass::kError, "can't read both file list and archive from stdin!"},
    {62, kPrefixed, MessageClass::kWarning, "warning - premature end of volume %d"},
    {63, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - media appears to be unformatted"},
    {65, kPrefixed, MessageClass::kWarning, "warning - using internal default device table"},
    {66, kPrefixed, MessageClass::kInformation, "\"%s\": not restored"},
    {67, kPrefixed, MessageClass::kWarning, "warning - media write protected or wrong density"},
    {68, kPrefixed, MessageClass::kWarning, "\"%s\": warning - not found or not selected"},
    {69, kPrefixed, MessageClass::kWarning, "warning - may have to use -F option to read archive"},
    {70, kPrefixed, MessageClass::kError, "interaction needed, aborted by -B option"},
    {71, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": error making directory"},
    {72, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": error reading symbolic link"},
    {73, kPrefixed, MessageClass::kError, "\"%s\": symbolic links not supported"},
    {74, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": could not make symbolic link"},
    {75, kPrefixed, MessageClass::kError, "\"%s\": could not make fifo"},
    {76, kPrefixed, MessageClass::kWarning, "warning - link of \"%s\" to \"%s\", \"%s\" is a directory, no link made"},
    {77, kPrefixed, MessageClass::kWarning, "warning - link of \"%s\" to \"%s\", \"%s\" does not exist"},
    {78, kPrefixed, MessageClass::kWarning, "warning - extracted fifo \"%s\" as a regular file"},
    {79, kPrefixed, MessageClass::kWarning, "\"%s\": warning - %d additional link(s) added while archiving"},
    {80, kPrefixed, MessageClass::kWarning, "\"%s\": warning - line %d, obsolete vortab format"},
    {81, kPrefixed, MessageClass::kError, "no default device in vortab file, use -f option"},
    {82, kPrefixed, MessageClass::kError, "support for obsolete vortab format not compiled in"},
    {83, kPrefixed, MessageClass::kWarning, "warning - attempt to change buffer size from %u to %u ignored (incompatible vortab entries)"},
    {84, kWithErrno | kPrefixed, MessageClass::kError, "double buffering I/O error, %d bytes read/written"},
    {85, kPrefixed, MessageClass::kError, "problem setting up double buffering, using normal buffering"},
    {86, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": media ejection failed"},
    {87, kPrefixed, MessageClass::kInformation, "\"%s\": compressed version was larger, stored uncompressed"},
    {88, kPrefixed, MessageClass::kError, "\"%s\": decompression failed (%s)"},
    {89, kPrefixed, MessageClass::kWarning, "warning - estimate mode ignores compression"},
    {90, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - not deleted"},
    {91, kPrefixed, MessageClass::kWarning, "\"%s\": warning - compression failed, stored uncompressed"},
    {92, kPrefixed, MessageClass::kError, "bad number of bits (%d) for compression (max %d)"},
    {93, kPrefixed, MessageClass::kWarning, "warning - buffer size (%dKb) exceeds system imposed limit (%dKb) with double buffering"},
    {94, kPrefixed, MessageClass::kWarning, "warning - buffer size automatically adjusted to %dKb"},
    {95, kWithErrno | kPrefixed, MessageClass::kError, "could not get shared memory segment (%dKb)"},
    {96, kWithErrno | kPrefixed, MessageClass::kError, "could not attach shared memory segment"},
    {97, kWithErrno | kPrefixed, MessageClass::kError, "could not allocate message queue"},
    {98, kPrefixed, MessageClass::kError, "warning - don't understand -I option '%s'"},
    {99, kPrefixed, MessageClass::kWarning, "warning - need more than %d shared memory segments"},
    {100, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - failed to move break value by %d bytes"},
    {101, kPrefixed, MessageClass::kWarning, "warning - compression initialization failed, -Z suppressed"},
    {102, kPrefixed, MessageClass::kWarning, "warning - unknown child died, pid %d (expected %d), status %#x"},
    {103, kPrefixed, MessageClass::kError, "double buffer child died, status %#x"},
    {104, kPrefixed, MessageClass::kWarning, "warning - double buffer child error %d"},
    {105, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - no double buffer child to reap"},
    {106, kPrefixed, MessageClass::kWarning, "warning - archive device may need \"shmcopy\" flag set in vortab entry"},
    {107, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": error - unrecoverable archive write error, some data lost"},
    {108, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - media appears to be unformatted or write protected"},
    {109, kPrefixed, MessageClass::kWarning, "warning - assuming end of volume %d (unknown size)"},
    {110, kPrefixed, MessageClass::kWarning, "warning - found volume %d, expecting %d"},
    {112, kPrefixed, MessageClass::kWarning, "warning - volume not part of archive created %s"},
    {113, kPrefixed, MessageClass::kAlert, "alert - all data currently on \"%s\" will be destroyed"},
    {114, kPrefixed, MessageClass::kInformation, "ready for %s pass"},
    {115, 0, MessageClass::kAlert, ""},
    {116, 0, MessageClass::kInformation, "%s"},
    {117, kPrefixed, MessageClass::kInformation, "don't know how to rewind archive device"},
    {118, kPrefixed, MessageClass::kAlert, "rerun with \"-b %uk\" argument"},
    {119, 0, MessageClass::kQuery, "%s %s: please confirm [y/n/g] "},
    {120, kPrefixed, MessageClass::kQuery, "%s [default: %c] >> "},
    {121, kPrefixed, MessageClass::kAlert, "load volume %d - press ENTER to continue on device '%s'%c"},
    {122, kPrefixed, MessageClass::kWarning, "\"%s\": warning - too large under current ulimit, not extracted"},
    {123, kWithErrno | kPrefixed, MessageClass::kError, "ulimit call failed to set maximum file size limit to %ld blocks"},
    {124, kPrefixed, MessageClass::kWarning, "warning - no double buffering support included in this version"},
    {125, kPrefixed, MessageClass::kWarning, "warning - shared memory does not appear to be working in your kernel"},
    {126, kWithErrno | kPrefixed, MessageClass::kError, "problem sending message to other process"},
    {127, kWithErrno | kPrefixed, MessageClass::kError, "problem receiving message from other process"},
    {128, kPrefixed, MessageClass::kWarning, "\"%s\": warning - file contents changed while archiving"},
    {129, kPrefixed, MessageClass::kWarning, "warning - stack size of %ld is less than recommended minimum of %ld"},
    {130, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - %s error on first block"},
    {131, kPrefixed, MessageClass::kWarning, "warning - archive device may need \"ignoreclose\" flag set in vortab entry"},
    {132, kPrefixed, MessageClass::kWarning, "warning - media size automatically adjusted to %luKb"},
    {133, kPrefixed, MessageClass::kWarning, "warning - no entry for device \"%s\" in \"%s\""},
    {134, kPrefixed, MessageClass::kError, "internal error %d - failed self consistency and portability checks"},
    {135, kPrefixed, MessageClass::kError, "path beginning with \"%s\" too large (%d characters max)"},
    {136, kPrefixed, MessageClass::kWarning, "\"%s\": warning - link to \"%s\" broken, saved as duplicate"},
    {137, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - wait failed"},
    {138, kPrefixed, MessageClass::kError, "error - unable to format device \"%s\""},
    {139, kPrefixed, MessageClass::kError, "error - timed out during execution of pid %d"},
    {140, kPrefixed, MessageClass::kError, "error - unable to read include/exclude pattern file: \"%s\""},
    {141, kPrefixed, MessageClass::kWarning, "warning - vorxpat pattern: \"%s\", %s"},
    {142, kPrefixed, MessageClass::kWarning, "-E option ignored with -c, -e, -i or -t options"},
    {143, kPrefixed, MessageClass::kInformation, "rewinding volume [%d] to begin autoscan"},
    {144, kPrefixed, MessageClass::kInformation, "begin autoscan of volume [%d]"},
    {145, kPrefixed, MessageClass::kError, "autoscan checksum error at block %lu (%s)"},
    {146, kPrefixed, MessageClass::kError, "unable to get memory (%d bytes) needed for autoscan buffer"},
    {147, kPrefixed, MessageClass::kWarning, "cannot do autoscan - device '%s' has \"%s\" flag set in vortab"},
    {148, kWithErrno | kPrefixed, MessageClass::kError, "autoscan read error at block %lu (%s)"},
    {149, kPrefixed, MessageClass::kWarning, "autoscan detected errors - media or hardware may be bad"},
    {150, kPrefixed, MessageClass::kInformation, "autoscan of %lu blocks (%ld kbytes) on volume [%d], %s, %ld Kb/sec"},
    {151, kPrefixed, MessageClass::kLogOnly, "autoscan of %lu blocks (%ld kbytes) on volume [%d], %s, %ld Kb/sec"},
    {152, kPrefixed, MessageClass::kError, "error - timed out trying to open \"%s\""},
    {153, kPrefixed, MessageClass::kError, "error - timed out trying to read"},
    {154, kPrefixed, MessageClass::kError, "error - timed out trying to write"},
    {155, kPrefixed, MessageClass::kError, "error - memory fault (SIGSEGV)"},
    {156, kPrefixed, MessageClass::kError, "error - memory fault (SIGSEGV) in child process"},
    {157, kPrefixed, MessageClass::kError, "error - received terminate signal (SIGTERM)"},
    {158, kPrefixed, MessageClass::kError, "error - received quit signal (SIGQUIT)"},
    {159, kPrefixed, MessageClass::kError, "error - received interrupt signal (SIGINT)"},
    {160, kPrefixed, MessageClass::kError, "error - received hangup signal (SIGHUP)"},
    {161, kPrefixed, MessageClass::kError, "error - received strange signal (%s)"},
    {162, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - unable to open %s file '%s'"},
    {163, kPrefixed, MessageClass::kLogOnly, "START (%s), CMD = '%s'"},
    {164, kPrefixed, MessageClass::kLogOnly, "START - child process for double-buffering"},
    {165, kPrefixed, MessageClass::kLogOnly, "FINISH - %d warnings, %d errors, exit code = %d"},
    {166, kPrefixed, MessageClass::kLogOnly, "starting volume [%d] on device \"%s\""},
    {167, kPrefixed, MessageClass::kLogOnly, "device = %s, buffer = %uK bytes, media size = %s, archive id = %s, (%s)"},
    {169, kPrefixed, MessageClass::kError, "error - bad argument for -T option"},
    {170, kPrefixed, MessageClass::kError, "error - illegal combination of mode options (-cdeghitx)"},
    {171, kPrefixed, MessageClass::kWarning, "warning - VOR must be owned by root and have suid bit set"},
    {172, kPrefixed, MessageClass::kWarning, "warning - cannot open device '%s' to do autoscan"},
    {173, kPrefixed, MessageClass::kError, "error - exceeded warning count limit of %d"},
    {174, kPrefixed, MessageClass::kError, "error - exceeded error count limit of %d"},
    {175, kPrefixed, MessageClass::kError, "error - bad pattern match on: \"%s\", %s"},
    {176, kPrefixed, MessageClass::kError, "error - bad raw block size = %d, cannot extract raw file '%s'"},
    {177, kPrefixed, MessageClass::kWarning, "warning - specified size is too large, try setting size to %ld Kbytes"},
    {178, kPrefixed, MessageClass::kLogOnly, "rewinding volume [%d] to begin autoscan"},
    {179, kPrefixed, MessageClass::kLogOnly, "issued reset cmd '%s'"},
    {180, kWithErrno | kPrefixed, MessageClass::kWarning, "warning - reset cmd error"},
    {181, kPrefixed, MessageClass::kInformation, "%s %lu blocks (%ld KBytes) on volume [%d], %s, %ld Kb/sec %s"},
    {182, kPrefixed, MessageClass::kLogOnly, "%s %lu blocks (%ld KBytes) on volume [%d], %s, %ld Kb/sec %s"},
    {183, kPrefixed, MessageClass::kWarning, "skipped autoscan of volume [%d]: %s"},
    {184, kPrefixed, MessageClass::kInformation, "waiting %d seconds to finish rewind"},
    {185, kPrefixed, MessageClass::kLogOnly, "waiting %d seconds to do rewind"},
    {186, kPrefixed, MessageClass::kLogOnly, "using %s with %s as %s on %s via %s."},
    {187, kPrefixed, MessageClass::kError, "unable to execute remote shell '%s'"},
    {188, kPrefixed, MessageClass::kError, "cannot find remote shell to execute"},
    {189, kPrefixed, MessageClass::kAlert, "\"%s\" is not a device"},
    {190, kPrefixed, MessageClass::kAlert, "file \"%s\" already exists"},
    {191, kPrefixed, MessageClass::kError, "error - compression buffer too large, cannot allocate %ldk bytes"},
    {192, kPrefixed, MessageClass::kError, "\"%s\": compression error (%s), data is corrupted"},
    {193, kPrefixed, MessageClass::kError, "\"%s\": decompression error (%s)"},
    {194, kWithErrno | kPrefixed, MessageClass::kError, "\"%s\": warning - file was not backed up"},
    {195, kPrefixed, MessageClass::kQuery, "enter new device name [default: %s] >> "},
    {196, kPrefixed, MessageClass::kError, "error - attempt limit exceeded ... VOR terminated"},
    {197, kPrefixed, MessageClass::kError, "error - illegal device name ... VOR terminated"},
    {198, kPrefixed, MessageClass::kWarning, "try using a smaller buffer size (like %dK)"},
    {199, kPrefixed, MessageClass::kAlert, "OVERWRITE PROTECT: %s%c"},
    {200, kPrefixed, MessageClass::kAlert, "insert another %s and press ENTER to continue"},
    {201, kPrefixed, MessageClass::kError, "user entered Q => QUIT in routine %s"},
    {202, kPrefixed, MessageClass::kInformation, "switching to next device"},
    {203, kPrefixed, MessageClass::kInformation, "device cycling discontinued"},
    {204, kPrefixed, MessageClass::kWarning, "filename \"%s\" too long, changed to \"%s\""},
    {205, kPrefixed, MessageClass::kInformation, "\"%s\" is an existing directory"},
    {206, kPrefixed, MessageClass::kWarning, "regular expression error, %s"},
    {207, kPrefixed, MessageClass::kError, "error - failed %s of volume %d on device \"%s\" (exit code = %d)"},
    {208, kPrefixed, MessageClass::kWarning, "warning - autoscan buffer size adjusted to %dKb"},
    {209, kPrefixed, MessageClass::kWarning, "warning - skipped archive file \"%s\""},
    {210, kPrefixed, MessageClass::kWarning, "warning - could not rewind device"},
    {211, kWithErrno | kPrefixed, MessageClass::kError, "unable to write %d end nulls"},
    {212, kPrefixed, MessageClass::kError, "VOR terminated, media may be write protected or wrong density"},
    {213, kPrefixed, MessageClass::kWarning, "could not read password file"},
    {214, kPrefixed, MessageClass::kWarning, "count not read group file"},
    {215, kPrefixed, MessageClass::kInformation, "translating \"%s\" to \"%s\""},
    {216, kPrefixed, MessageClass::kLogOnly, "translating \"%s\" to \"%s\""},
    {217, kPrefixed, MessageClass::kWarning, "warning - \"%s\" translates to \"\""},
    {218, kPrefixed, MessageClass::kError, "error - unable to read translate table file: \"%s\""},
    {219, kPrefixed, MessageClass::kError, "translation table error '%s' : %s"},
    {221, kPrefixed, MessageClass::kError, "\"%s\" : cannot overwrite directory with file"},
    {222, kPrefixed, MessageClass::kError, "\"%s\" : cannot overwrite file with directory"},
    {223, kPrefixed, MessageClass::kError, "unable to inspect \"norewind\" device"},
    {224, kPrefixed, MessageClass::kError, "error - invalid -u argument \"%s\""},
    {225, kPrefixed, MessageClass::kError, "error - unable to execute %s=\"%s\""},
    {226, kPrefixed, MessageClass::kWarning, "\"%s\" : device open when UNMOUNTCMD was called (loc=%d)"},
    {227, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": warning - error setting owner/group on symbolic link"},
    {228, kPrefixed, MessageClass::kError, "error - unable to read raw-partition file: \"%s\""},
    {229, kPrefixed, MessageClass::kError, "error - no raw-device description in vorraw table: \"%s\""},
    {230, kPrefixed, MessageClass::kWarning, "warning - invalid raw-device specified (& ignored): \"%s\""},
    {231, kPrefixed, MessageClass::kWarning, "warning - problem reading label file: \"%s\""},
    {232, kPrefixed, MessageClass::kWarning, "\"%s\": warning - file may be locked"},
    {233, kPrefixed, MessageClass::kWarning, "warning - unable to read smart-restore pattern file: %s"},
    {234, kPrefixed, MessageClass::kWarning, "warning - smart-restore parse error '%s' on line '%s'"},
    {235, kPrefixed, MessageClass::kWarning, "warning - problem creating archive catalog: %s"},
    {236, kPrefixed, MessageClass::kWarning, "warning - can't display archive catalog: %s"},
    {237, kPrefixed, MessageClass::kWarning, "warning - no archive catalog to display"},
    {238, kPrefixed, MessageClass::kError, "error - invalid -Q argument: \"%s\""},
    {239, kPrefixed, MessageClass::kError, "error - invalid -U argument: \"%s\""},
    {240, kPrefixed, MessageClass::kError, "error - unable to read, tape may be incompatible"},
    {241, kPrefixed, MessageClass::kWarning, "warning - cannot translate \"%s\" to \"%s\""},
    {242, kPrefixed, MessageClass::kAlert, "enter label for volume %d: "},
    {243, kPrefixed, MessageClass::kError, "error - previous UNMOUNTCMD on device \"%s\" failed"},
    {244, kPrefixed, MessageClass::kWarning, "warning - left %d temporary files, check removelog file \"%s\""},
    {245, kPrefixed, MessageClass::kInformation, "\"%s\": skipped file, %s"},
    {246, kPrefixed, MessageClass::kWarning, "tape label of volume %d does not match with -L argument"},
    {247, kPrefixed, MessageClass::kWarning, "sparse file \"%s\" restored as normal file"},
    {248, kPrefixed, MessageClass::kInformation, "unable to open the catalog file"},
    {249, kPrefixed, MessageClass::kInformation, "skipped file - current archive file"},
    {250, kPrefixed, MessageClass::kWarning, "unable to create node file \"%s\" - permission denied."},
    {251, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": statfs failed"},
    {252, kWithErrno | kPrefixed, MessageClass::kWarning, "\"%s\": statvfs failed"},
    {253, kPrefixed, MessageClass::kWarning, "\"%s\": warning - \"%s\" leads outside the restored tree, not extracted"},
    {0, 0, MessageClass::kNone, nullptr},
};

// Highest number listed by the catalogue dump in its first run of numbers;
// rows 251 and 252 stay out of it, and the rows from kFirstLaterMessage to
// kLastMessage follow it.
inline constexpr int kMaxListedMessage = 250;
// Row 253 is the only row from here up to kLastMessage. The others are numbers with no row.
inline constexpr int kFirstLaterMessage = 253;
// This is above highest_message_number(), which gives 253 for this table. A loop up to this bound
// must therefore expect numbers with no row.
inline constexpr int kLastMessage = 256;

// Highest number of any row.
constexpr int highest_message_number() {
  // The loop scans every row rather than taking the last one, so the result does not depend on the
  // row order.
  int highest = 0;
  // The loop ends at the first row numbered 0. A row placed after the sentinel would never be
  // counted or found.
  for (int i = 0; kMessageCatalogue[i].number != 0; ++i) {
    if (kMessageCatalogue[i].number > highest) highest = kMessageCatalogue[i].number;
  }
  return highest;
}

// Index of the first row with `number`, or -1.
constexpr int message_index(int number) {
  // A linear scan from the front. In a constant expression it runs at compile time. At run time it
  // visits up to about 250 rows for each lookup.
  for (int i = 0; kMessageCatalogue[i].number != 0; ++i) {
    // The first match wins, so if a number were listed twice the later row could never be reached.
    if (kMessageCatalogue[i].number == number) return i;
  }
  // This covers numbers with no row and also 0 itself. The loop stops before it compares the
  // sentinel, so message_index(0) is -1 and not the sentinel's index.
  return -1;
}

// The first row with `number`, or nullptr.
constexpr const MessageEntry* find_message(int number) {
  // The pointer refers into the constant table, which has static storage, so it stays valid for
  // the whole run.
  int index = message_index(number);
  // A negative index means "not found" and becomes nullptr. Callers must check for it before they
  // read text or form.
  return index < 0 ? nullptr : &kMessageCatalogue[index];
}

// 'E', 'W', 'Q', 'A', 'I', 'L', or '\0' for no class.
constexpr char class_letter(MessageClass c) {
  // The letter fills the tag after the program name: 'A' with 121 gives "[A121]", and 'I' with 203
  // gives "[I203]", as the media-change tests expect.
  switch (c) {
    case MessageClass::kError: return 'E';
    case MessageClass::kWarning: return 'W';
    case MessageClass::kQuery: return 'Q';
    case MessageClass::kAlert: return 'A';
    case MessageClass::kInformation: return 'I';
    case MessageClass::kLogOnly: return 'L';
    // kNone, and any value outside the six enumerators, gives '\0'. A caller that puts this
    // straight into a tag would write a null character.
    default: return '\0';
  }
}

}  // namespace vor
