/*
 * Makes the codec's tables once per run, on the first call of lzw_init, as zeroed arrays sized for
 * 16-bit streams, then points the shared `tables` record at them and fills in their starting
 * contents. If any array cannot be made, all of them are released, so none is kept half-made.
 * `tables_tried` ensures the attempt is made only once, and every later call returns the same
 * pointer or nullptr.
 */
#include "vor/compress/lzw_tables.h"

#include <memory>
#include <new>

#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/compress/lzw_stream.h"

namespace vor {
namespace {

std::unique_ptr<std::uint64_t[]> slot_storage;
std::unique_ptr<std::uint16_t[]> pair_storage;
std::unique_ptr<std::uint32_t[]> place_storage;
std::unique_ptr<std::uint16_t[]> prefix_storage;
std::unique_ptr<unsigned char[]> suffix_storage;
std::unique_ptr<unsigned char[]> window_storage;
std::unique_ptr<LzwCopy[]> copy_storage;
LzwTables tables;
bool tables_tried = false;
bool tables_ready = false;

// Makes `storage` with `count` zeroed elements; message 35 on failure.
template <typename T>
bool make_table(std::unique_ptr<T[]>& storage, long count) {
  // The trailing () value-initialises, so every element starts at zero; with nothrow, a failed
  // allocation leaves `storage` null instead of throwing.
  storage.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]());
  if (storage) return true;
  // The byte count reported is element size times count: 139999 slots of 8 bytes give 1119992.
  report_message<unsigned>(35, static_cast<unsigned>(sizeof(T) * static_cast<std::size_t>(count)));
  return false;
}

void release_tables() {
  slot_storage.reset();
  pair_storage.reset();
  place_storage.reset();
  prefix_storage.reset();
  suffix_storage.reset();
  window_storage.reset();
  copy_storage.reset();
}

bool allocate_tables() {
  // The && chain stops at the first failed allocation, so only one message 35 is reported.
  return make_table(slot_storage, kLzwTableCapacity) && make_table(pair_storage, kLzwCodeCount) &&
         make_table(place_storage, kLzwCodeCount) && make_table(prefix_storage, kLzwCodeCount) &&
         make_table(suffix_storage, kLzwSuffixAndStackSize) && make_table(window_storage, kLzwWindowSize + kLzwWindowSlack) &&
         make_table(copy_storage, kLzwCodeCount);
}

bool make_tables() {
  if (!allocate_tables()) {
    // Frees the arrays made before the one that failed.
    release_tables();
    return false;
  }
  tables.slots = slot_storage.get();
  tables.pairs = pair_storage.get();
  tables.code_place = place_storage.get();
  tables.prefix = prefix_storage.get();
  tables.suffix = suffix_storage.get();
  // The decode stack shares the suffix storage: it starts after the kLzwCodeCount suffix bytes and
  // ends where that storage ends.
  tables.stack_begin = tables.suffix + kLzwCodeCount;
  tables.stack_end = tables.suffix + kLzwSuffixAndStackSize;
  tables.window = window_storage.get();
  tables.copies = copy_storage.get();
  // Zeroed slots would read as key 0 with code 0, so each slot is set to the empty marker instead.
  for (long slot = 0; slot < kLzwTableCapacity; ++slot) tables.slots[slot] = kLzwEmptySlot;
  for (long code = 0; code < kLzwCodeCount; ++code) {
    const bool literal = code < 256;
    if (literal) tables.window[code] = static_cast<unsigned char>(code);
    // Literal byte b sits in the window at offset b, so code 65 gets at 65 and length 1; every
    // other code starts with kLzwNoCopy and length 0.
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
      // Message 101 is shown only when compression was asked for, and compression then stays off
      // for the rest of the run.
      if (run_state().compression != 0) report_message(101);
      run_state().compression = 0;
    }
  }
  return tables_ready ? &tables : nullptr;
}

}  // namespace vor
