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
LzwTables tables;
bool tables_tried = false;
bool tables_ready = false;

bool make_tables() {
  code_storage.reset(new (std::nothrow) std::uint16_t[kLzwTableCapacity]());
  if (!code_storage) {
    report_message<unsigned>(35, static_cast<unsigned>(sizeof(std::uint16_t) * kLzwTableCapacity));
    return false;
  }
  hash_storage.reset(new (std::nothrow) std::int32_t[kLzwTableCapacity]());
  if (!hash_storage) {
    report_message<unsigned>(35, static_cast<unsigned>(sizeof(std::int32_t) * kLzwTableCapacity));
    code_storage.reset();
    return false;
  }
  tables.hash = hash_storage.get();
  tables.codes = code_storage.get();
  tables.suffix = reinterpret_cast<unsigned char*>(tables.hash);
  tables.stack_begin = tables.suffix + (1L << kLzwLargestWidth);
  tables.stack_end = tables.suffix + sizeof(std::int32_t) * kLzwTableCapacity;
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
