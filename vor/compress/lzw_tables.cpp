#include "lzw_tables.h"

#include <memory>
#include <new>

#include "../driver/messages.h"
#include "../driver/run_config.h"
#include "lzw_stream.h"

namespace vor {
namespace {

std::unique_ptr<std::int32_t[]> hash_storage;
std::unique_ptr<std::uint16_t[]> code_storage;
std::unique_ptr<unsigned char[]> window_storage;
std::unique_ptr<LzwCopy[]> copy_storage;
LzwTables tables;
bool tables_tried = false;
bool tables_ready = false;

// Makes `storage` with `count` zeroed elements; message 35 on failure.
template <typename T>
bool make_table(std::unique_ptr<T[]>& storage, long count) {
  storage.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]());
  if (storage) return true;
  report_message<unsigned>(35, static_cast<unsigned>(sizeof(T) * static_cast<std::size_t>(count)));
  return false;
}

void release_tables() {
  hash_storage.reset();
  code_storage.reset();
  window_storage.reset();
  copy_storage.reset();
}

bool make_tables() {
  if (!make_table(code_storage, kLzwTableCapacity) || !make_table(hash_storage, kLzwTableCapacity) ||
      !make_table(window_storage, kLzwWindowSize + kLzwWindowSlack) || !make_table(copy_storage, kLzwCodeCount)) {
    release_tables();
    return false;
  }
  tables.hash = hash_storage.get();
  tables.codes = code_storage.get();
  tables.suffix = reinterpret_cast<unsigned char*>(tables.hash);
  tables.stack_begin = tables.suffix + (1L << kLzwLargestWidth);
  tables.stack_end = tables.suffix + sizeof(std::int32_t) * kLzwTableCapacity;
  tables.window = window_storage.get();
  tables.copies = copy_storage.get();
  for (long code = 0; code < kLzwCodeCount; ++code) {
    const bool literal = code < 256;
    if (literal) tables.window[code] = static_cast<unsigned char>(code);
    tables.copies[code] = {literal ? static_cast<std::uint32_t>(code) : kLzwNoCopy, literal ? 1u : 0u};
  }
  return true;
}

}  // namespace

const LzwTables* lzw_init() {
  if (!tables_tried) {
    tables_tried = true;
    tables_ready = make_tables();
    if (!tables_ready) {
      if (run_config.compression != 0) report_message(101);
      run_config.compression = 0;
    }
  }
  return tables_ready ? &tables : nullptr;
}

}  // namespace vor
