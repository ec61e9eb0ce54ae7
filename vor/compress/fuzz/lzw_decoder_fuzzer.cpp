// Fuzz target: the input is taken as a compressed stream and decoded every
// way the archiver decodes one: by the codec alone (checked against the plain
// chain-walk decoder: same bytes, same result), by restoring it into a file
// and by comparing it with a file, each from archive blocks.  The input is
// also compressed and must decode back to itself.  The first input byte
// chooses the output limit and the input chunk size.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "vor/compress/lzw_modes.h"
#include "vor/compress/lzw_operations.h"
#include "vor/compress/lzw_reference_decoder.h"
#include "vor/compress/lzw_test_support.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace {

using Block = std::array<unsigned char, vor::kLzwBlockSize>;
std::vector<Block> blocks;
std::size_t next_block = 0;
Block header_area{};
int null_fd = -1;
int zero_fd = -1;

void finish_block(unsigned) {}
unsigned char* take_block() { return header_area.data(); }
const unsigned char* header_block() { return header_area.data(); }
const unsigned char* read_data_block() { return next_block < blocks.size() ? blocks[next_block++].data() : nullptr; }

// The messages of damaged streams are expected: they go nowhere.
ssize_t quiet_write(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return static_cast<ssize_t>(count);
  return ::write(fd, bytes, count);
}

void serve_as_blocks(std::string_view stream) {
  blocks.clear();
  next_block = 0;
  for (std::size_t at = 0; at < stream.size(); at += vor::kLzwBlockDataSize) {
    Block block{};
    std::size_t count = std::min<std::size_t>(vor::kLzwBlockDataSize, stream.size() - at);
    std::memcpy(block.data() + vor::kLzwBlockDataOffset, stream.data() + at, count);
    blocks.push_back(block);
  }
}

vor::LzwFile archived_entry(std::string_view stream, long size) {
  serve_as_blocks(stream);
  vor::LzwFile file;
  file.name = "fuzzed";
  file.flags = vor::kFlagCompressed;
  file.file_size = size;
  file.compressed_size = static_cast<long>(stream.size());
  return file;
}

[[noreturn]] void mismatch() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vor::run_config.options.invocation_name = "vor";
  vor::global_params.VORMAXERRORS = 0;
  vor::global_params.VORMAXWARNINGS = 0;
  vor::system_calls.write = quiet_write;
  null_fd = open("/dev/null", O_WRONLY);
  zero_fd = open("/dev/zero", O_RDONLY);
  vor::lzw_set_block_layer({finish_block, take_block, header_block, read_data_block});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The largest limit keeps the output of a long input (quadratic at most)
  // in memory.
  const long limits[] = {20000000, 0, 1, 1000, 70000, 3000000};
  const long limit = limits[data[0] % 6];
  const std::size_t chunk = 1 + (data[0] >> 3) * 97;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  vor::reset_reporting_state();

  vor::lzw_test::CodecResult expected = vor::lzw_test::reference_decompress_in_memory(stream, limit, chunk);
  vor::lzw_test::CodecResult got = vor::lzw_test::decompress_in_memory(stream, limit, chunk);
  if (got.ok != expected.ok || got.reason != expected.reason || got.bytes != expected.bytes) mismatch();

  const long file_size = limit;
  vor::lzw_setmode(vor::LZW_RESTORE);
  vor::LzwFile restored = archived_entry(stream, file_size);
  restored.fd = null_fd;
  if (vor::lzw_restore(restored) > file_size) mismatch();
  vor::lzw_setmode(vor::LZW_COMPARE);
  vor::LzwFile compared = archived_entry(stream, file_size);
  vor::lzw_compare(compared, zero_fd);

  vor::lzw_test::CodecResult packed = vor::lzw_test::compress_in_memory(stream, 12 + data[0] % 5, chunk);
  if (!stream.empty() && vor::lzw_test::decompress_in_memory(packed.bytes).bytes != stream) mismatch();
  return 0;
}
