/*
 * Sums the bytes of a run after an exclusive or with a flip byte, with up to three interchangeable
 * adders: byte by byte, 16 bytes per step with SSE2, and 32 bytes per step with AVX2 when the
 * processor reports it. usable_byte_sum_adders lists the ones this build and processor can run,
 * and flipped_byte_sum takes the last of that list once and uses it for every later call.
 */
#include "vor/format/byte_sum.h"

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vor {
namespace {

unsigned long add_bytes_one_by_one(const char* data, std::size_t length, unsigned char flip) {
  std::uint32_t sum = 0;
  // A 32-bit sum is enough for a block: 2048 bytes of at most 255 each add up to 522240.
  for (std::size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(data[i] ^ flip);
  return sum;
}

#if defined(__SSE2__)
// _mm_sad_epu8 leaves one partial sum in the low bits of each 64-bit lane, so the low 32 bits of
// lane 0 and of lane 1 (after an 8-byte shift) are added.
unsigned long lanes_total(__m128i sums) {
  return static_cast<unsigned long>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums))) +
         static_cast<unsigned long>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8))));
}

unsigned long add_16_bytes_at_a_time(const char* data, std::size_t length, unsigned char flip) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
  __m128i sums = zero;
  // No tail is handled: `length` must be a multiple of 16 here, or the last load reads past the
  // run.
  for (std::size_t i = 0; i < length; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // The sum of absolute differences against zero adds 8 bytes into each 64-bit lane in one step;
    // the xor applies the flip to all 16 bytes first.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_xor_si128(bytes, flips), zero));
  }
  return lanes_total(sums);
}

#if defined(__GNUC__)
#define VOR_HAS_32_BYTE_ADDER 1
// The target attribute lets this one function use AVX2 instructions without building the whole
// file for AVX2; it is only called after has_32_byte_adder reports support, and `length` must be a
// multiple of 32.
__attribute__((target("avx2"))) unsigned long add_32_bytes_at_a_time(const char* data, std::size_t length,
                                                                     unsigned char flip) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i flips = _mm256_set1_epi8(static_cast<char>(flip));
  __m256i sums = zero;
  for (std::size_t i = 0; i < length; i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_xor_si256(bytes, flips), zero));
  }
  // The two 128-bit halves are added lane by lane first, leaving two 64-bit lanes for lanes_total.
  return lanes_total(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

bool has_32_byte_adder() { return __builtin_cpu_supports("avx2"); }
#endif
#endif

}  // namespace

unsigned long flipped_byte_sum(const char* data, std::size_t length, unsigned char flip) {
  // The function-local static picks the fastest adder once, on the first call; later calls reuse
  // it.
  static const ByteSumAdder fastest = usable_byte_sum_adders().back();
  return fastest(data, length, flip);
}

std::vector<ByteSumAdder> usable_byte_sum_adders() {
  std::vector<ByteSumAdder> adders{add_bytes_one_by_one};
#if defined(__SSE2__)
  adders.push_back(add_16_bytes_at_a_time);
#if defined(VOR_HAS_32_BYTE_ADDER)
  if (has_32_byte_adder()) adders.push_back(add_32_bytes_at_a_time);
#endif
#endif
  return adders;
}

}  // namespace vor
