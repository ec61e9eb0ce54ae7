// lzw_tool: the LZW codec between standard input and standard output, for
// interoperability tests and the benchmark.  Not part of vor.
//
//   lzw_tool -c [-b BITS]   compress (BITS 12..16, default 16)
//   lzw_tool -d             decompress
// Exit status 0 on success, 1 when the codec reported a failure (the reason
// goes to standard error), 2 on a usage error.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vor/compress/lzw_compressor.h"
#include "vor/compress/lzw_decompressor.h"

namespace {

constexpr long kToolBufferSize = 1 << 16;
unsigned char in_buffer[kToolBufferSize];
unsigned char out_buffer[kToolBufferSize];
bool output_failed = false;

void start(vor::LzwStream& s) {
  s.in_count = 0;
  s.out_count = 0;
  s.out_buffer = out_buffer;
  s.out_size = kToolBufferSize;
  s.limit = LONG_MAX;
  s.out_total = 0;
  s.stop_output = false;
}

int fill(vor::LzwStream& s) {
  ssize_t got;
  do {
    got = read(0, in_buffer, sizeof in_buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    if (got < 0) vor::lzw_fail(s, "read error");
    return -1;
  }
  s.in_next = in_buffer + 1;
  s.in_count = got - 1;
  return in_buffer[0];
}

void flush(vor::LzwStream& s) {
  const unsigned char* p = s.out_buffer;
  long left = s.out_count;
  while (left > 0 && !output_failed) {
    ssize_t done = write(1, p, static_cast<size_t>(left));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) output_failed = true;
    else {
      p += done;
      left -= done;
    }
  }
  s.out_total += s.out_count;
  s.out_count = 0;
}

const vor::LzwModeRoutines kToolRoutines = {start, fill, flush};

int usage() {
  std::fputs("usage: lzw_tool -c [-b BITS] | -d\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool compress = false, decompress = false;
  unsigned bits = 16;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-c") == 0) compress = true;
    else if (std::strcmp(argv[i], "-d") == 0) decompress = true;
    else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) bits = static_cast<unsigned>(std::atoi(argv[++i]));
    else return usage();
  }
  if (compress == decompress) return usage();
  static vor::LzwStream stream;
  stream.routines = &kToolRoutines;
  bool ok = compress ? vor::lzw_compress(stream, bits) : vor::lzw_decompress(stream);
  if (!ok) std::fprintf(stderr, "lzw_tool: %s\n", stream.reason ? stream.reason : "failed");
  if (output_failed) std::fputs("lzw_tool: write error\n", stderr);
  return ok && !output_failed ? 0 : 1;
}
