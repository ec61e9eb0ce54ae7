// The current device-table entry: how the archive device behaves (capacity,
// buffer sizes, error numbers, time-outs, commands, on/off properties).
//
// There is exactly one DeviceEntry, `device_entry`.  Every lookup of the device
// table (device_table.h) first resets it to the keyword defaults and then fills
// it from the entry found; when no entry matched it keeps the defaults.  Other
// parts of vor read its fields directly.  All numbers are 32-bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vor {

// Bits of DeviceEntry::flags, one per on/off keyword.
inline constexpr std::uint32_t kDeviceReopen = 0x1;
inline constexpr std::uint32_t kDeviceTape = 0x2;
inline constexpr std::uint32_t kDeviceRawTape = 0x4;
inline constexpr std::uint32_t kDeviceNoRewind = 0x8;
inline constexpr std::uint32_t kDeviceAdvance = 0x10;
inline constexpr std::uint32_t kDeviceNoReopen = 0x20;
inline constexpr std::uint32_t kDeviceQueryFirstWrite = 0x40;  // qfwrite
inline constexpr std::uint32_t kDeviceEject = 0x80;
inline constexpr std::uint32_t kDeviceFormat = 0x100;
inline constexpr std::uint32_t kDeviceShmCopy = 0x200;
inline constexpr std::uint32_t kDeviceRawFloppy = 0x400;
inline constexpr std::uint32_t kDeviceIgnoreClose = 0x800;
inline constexpr std::uint32_t kDeviceReblocks = 0x1000;
inline constexpr std::uint32_t kDeviceNoAutoscan = 0x2000;
inline constexpr std::uint32_t kDeviceOpenReadWrite = 0x4000;  // openrw
inline constexpr std::uint32_t kDeviceLargeFile = 0x8000;

// A string keyword that was never given has no value (shown as "(null)").
using KeywordText = std::optional<std::string>;

struct DeviceEntry {
  // The device name that selected the entry: the requested name, or the first
  // name of the first entry when the default device was taken.
  std::string name;
  // An entry of the table matched (false: the values are the defaults).
  bool from_table;

  KeywordText devname;
  KeywordText fmtcmd;
  std::uint32_t flags;
  std::uint32_t size;        // 2048-byte blocks; 0 = unknown
  std::uint32_t shmmax, shmall, shmseg;
  std::uint32_t bufsize;     // bytes
  std::uint32_t asbufsize;   // bytes, read-back verification
  std::uint32_t maxbufsize, minbufsize;  // bytes; 0 = no limit
  std::uint32_t blocksize;
  std::uint32_t endnulls;    // zero bytes written before closing after writing
  std::uint32_t seek;        // > 0: the device can be positioned directly
  // Error numbers (or OR-ed sets of them) that classify a failed transfer.
  std::uint32_t prerr, pwerr, zrerr, zwerr, frerr, fwerr, wperr, ederr;
  std::uint32_t openretries;
  std::uint32_t iotimeout;   // seconds; 0 = none
  std::uint32_t iowait;      // seconds after every successful open
  std::uint32_t opentimeout; // seconds
  std::uint32_t maxrewindtime, minrewindtime;
  KeywordText resetcmd, rfmcmd, wfmcmd, retencmd, positioncmd, locatecmd, rewindcmd, ejectcmd;

  // Not fields of one device but process-wide programs for remote devices;
  // they come from the same keyword table and are reset with it.
  KeywordText rmtsh;   // remote shell program
  KeywordText rmtsvr;  // remote device server program

  bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
};

extern DeviceEntry device_entry;

}  // namespace vor
