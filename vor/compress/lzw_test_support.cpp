/*
 * Runs the codec between strings in memory and supplies deterministic test data. attach sets the
 * file-scope source, chunk size and sink before each run. The string routines then take over:
 * start points output at a 1000-byte area, fill hands out the source one chunk at a time, and
 * flush appends to the sink and counts its calls. finish copies the sink and the stream's result
 * into a CodecResult. Because this state is shared, only one run can be in progress at a time.
 */
#include "vor/compress/lzw_test_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "vor/compress/lzw_compressor.h"
#include "vor/compress/lzw_decompressor.h"

namespace vor::lzw_test {
namespace {

// The string being read and the one being written by the codec.
std::string_view source;
std::size_t source_pos = 0;
std::size_t source_chunk = 4096;
std::string sink;
long sink_limit = LONG_MAX;
long sink_flushes = 0;
unsigned char out_area[1000];

void start(LzwStream& s) {
  s.in_count = 0;
  s.out_count = 0;
  s.out_buffer = out_area;
  s.out_size = sizeof out_area;
  s.out_total = 0;
  // sink_limit is LONG_MAX for compression; decode_in_memory sets it after attach.
  s.limit = sink_limit;
  s.stop_output = false;
}

int fill(LzwStream& s) {
  if (source_pos >= source.size()) return -1;
  std::size_t count = std::min(source_chunk, source.size() - source_pos);
  // The chunk's first byte is returned and the cursor is left on the rest: a 4096-byte chunk at
  // position 0 returns byte 0 with in_next at byte 1 and in_count 4095; a chunk of 1 leaves
  // in_count 0, so fill runs for every byte.
  s.in_next = reinterpret_cast<const unsigned char*>(source.data()) + source_pos + 1;
  s.in_count = static_cast<long>(count) - 1;
  int first = static_cast<unsigned char>(source[source_pos]);
  source_pos += count;
  return first;
}

void flush(LzwStream& s) {
  sink.append(reinterpret_cast<const char*>(s.out_buffer), static_cast<std::size_t>(s.out_count));
  s.out_total += s.out_count;
  s.out_count = 0;
  ++sink_flushes;
}

const LzwModeRoutines kStringRoutines = {start, fill, flush};

CodecResult finish(const LzwStream& s, bool ok) {
  CodecResult result;
  result.bytes = sink;
  result.ok = ok;
  // An empty string stands for "no reason recorded".
  result.reason = s.reason ? s.reason : "";
  result.clear_codes = s.clear_codes;
  result.flushes = sink_flushes;
  return result;
}

void attach(std::string_view input, std::size_t chunk) {
  // Reset here, so a decode run's limit must be set after attach, never before.
  sink_limit = LONG_MAX;
  source = input;
  source_pos = 0;
  // A chunk of 0 would never advance source_pos, so it is raised to 1.
  source_chunk = chunk == 0 ? 1 : chunk;
  sink.clear();
  sink_flushes = 0;
}

}  // namespace

CodecResult compress_in_memory(std::string_view input, unsigned bits, std::size_t chunk) {
  attach(input, chunk);
  LzwStream s;
  s.routines = &kStringRoutines;
  bool ok = lzw_compress(s, bits);
  return finish(s, ok);
}

CodecResult decode_in_memory(bool (*decode)(LzwStream&), std::string_view stream, long limit, std::size_t chunk) {
  attach(stream, chunk);
  LzwStream s;
  // Set only after attach, since attach resets it.
  sink_limit = limit;
  s.routines = &kStringRoutines;
  bool ok = decode(s);
  return finish(s, ok);
}

CodecResult decompress_in_memory(std::string_view stream, long limit, std::size_t chunk) {
  return decode_in_memory(lzw_decompress, stream, limit, chunk);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  FixedSeedRandom next(seed);
  // Takes the top byte of each 32-bit number.
  for (char& c : bytes) c = static_cast<char>(next() >> 24);
  return bytes;
}

std::string sample_text(std::size_t count, std::uint32_t seed) {
  static const char* const kWords[] = {
      "archive", "block",  "volume", "tape",    "restore", "file",  "the",    "of",
      "and",     "header", "data",   "compress", "stream", "code",  "width",  "table",
      "device",  "mount",  "label",  "operator", "message", "error", "warning", "size"};
  std::string text;
  text.reserve(count + 16);
  std::uint32_t x = seed ? seed : 7;
  int words_on_line = 0;
  while (text.size() < count) {
    x = x * 1103515245u + 12345u;
    // The word is chosen from bits 16 and up of the generator state, modulo the 24 words.
    text += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
    // Every eleventh word ends its line with a newline; the others are followed by a space.
    if (++words_on_line == 11) {
      text += '\n';
      words_on_line = 0;
    } else {
      text += ' ';
    }
  }
  // Cuts the text to exactly `count` bytes, possibly in the middle of a word.
  text.resize(count);
  return text;
}

const SampleInput* sample_inputs(std::size_t* count) {
  // Built on the first call and kept, so the returned pointer stays valid for the rest of the run.
  static const std::vector<SampleInput> inputs = [] {
    std::vector<SampleInput> list;
    list.push_back({"empty", ""});
    list.push_back({"one_byte", "a"});
    list.push_back({"abc", "abc"});
    list.push_back({"magic_three_bytes", std::string("\x1f\x9d\x90", 3)});
    list.push_back({"text", sample_text(200000, 11)});
    list.push_back({"random", random_bytes(70000, 12345)});
    std::string runs(300000, 'x');
    // Replaces 3 bytes with "yz\n" at offsets 0, 40000 and so on up to 280000, 8 places in all.
    for (std::size_t i = 0; i < runs.size(); i += 40000) runs.replace(i, 3, "yz\n");
    runs += std::string(5000, '\0');
    list.push_back({"long_runs", runs});
    // Text until the 16-bit table is full, then random bytes: the ratio
    // falls and the compressor clears the table.
    list.push_back({"table_fill_and_clear", sample_text(500000, 3) + random_bytes(300000, 99) + sample_text(100000, 5)});
    return list;
  }();
  *count = inputs.size();
  return inputs.data();
}

std::string hex_prefix(std::string_view bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Stops at whichever is shorter, the bytes or `count`; for 0x1F 0x9D it gives "1F 9D".
  for (std::size_t i = 0; i < bytes.size() && i < count; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (i) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace vor::lzw_test
