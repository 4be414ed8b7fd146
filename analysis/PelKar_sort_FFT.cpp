// Descending sort of the amplitude spectrum.
//
// The result is the one that N passes of "take the first largest value, then
// overwrite its slot with +0.0" produce, built in O(N) instead of O(N^2):
//   Y(1)    the first NaN-free maximum, or XAMP(1) itself when that is a NaN;
//   then    every other value > 0, largest first;
//   then    zeros.  The first of them is the value of the lowest slot that
//           holds a zero by then: -0.0 only if that slot was an untouched -0.0.
// Negative values and NaNs outside Y(1) are displaced by the +0.0 left in an
// extracted slot and never come out.
#include "PelKar_sort_FFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace PELKAR_SORT_FFT_MODULE {

namespace {

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float float_of(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Bit patterns of positive floats (up to +inf) order like the floats.
// LSD radix sort, 11-bit digits, descending; equal keys are equal values, so
// stability is not needed for the result.
void radix_sort_descending(uint32_t* keys, uint32_t* tmp, int32_t n) {
  constexpr int kBits = 11;
  constexpr uint32_t kBuckets = 1u << kBits;
  uint32_t* src = keys;
  uint32_t* dst = tmp;
  for (int shift = 0; shift < 32; shift += kBits) {
    uint32_t count[kBuckets] = {};
    for (int32_t i = 0; i < n; ++i) ++count[(src[i] >> shift) & (kBuckets - 1)];
    if (count[(src[0] >> shift) & (kBuckets - 1)] == static_cast<uint32_t>(n)) continue;
    uint32_t start = 0;  // largest digit first
    for (uint32_t d = kBuckets; d-- > 0;) {
      const uint32_t c = count[d];
      count[d] = start;
      start += c;
    }
    for (int32_t i = 0; i < n; ++i) dst[count[(src[i] >> shift) & (kBuckets - 1)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != keys) std::memcpy(keys, src, static_cast<size_t>(n) * sizeof *keys);
}

}  // namespace

void PELKAR_SORT_FFT(const float* XAMP, float* Y, int32_t N) {
  if (N <= 0) return;

  // Pass 1: the candidate starts at element 1; a NaN there is never replaced,
  // elsewhere it is never taken (x < NaN is false).  Strict < keeps the first.
  int32_t first = 0;
  if (!std::isnan(XAMP[0])) {
    for (int32_t j = 1; j < N; ++j) {
      if (XAMP[first] < XAMP[j]) first = j;
    }
  }
  // The extraction works on a double copy; the round trip is exact.
  Y[0] = static_cast<float>(static_cast<double>(XAMP[first]));

  // The values still to come out: every other value > 0.  The lowest slot that
  // holds a zero when they are gone decides the sign of the first zero.
  auto X_AUX = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(N));
  int32_t count = 0;
  int32_t lowest_zero_slot = first;
  for (int32_t j = 0; j < N; ++j) {
    if (j == first) continue;
    const float v = XAMP[j];
    if (v > 0.0f) {
      X_AUX[count++] = bits_of(v);
    } else if (v != 0.0f) {
      continue;  // negative or NaN: never output
    }
    if (j < lowest_zero_slot) lowest_zero_slot = j;
  }

  if (count >= 256) {
    auto tmp = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(count));
    radix_sort_descending(X_AUX.get(), tmp.get(), count);
  } else {
    std::sort(X_AUX.get(), X_AUX.get() + count, std::greater<uint32_t>());
  }
  for (int32_t i = 0; i < count; ++i) Y[1 + i] = float_of(X_AUX[i]);

  int32_t i = 1 + count;
  if (i < N) {
    // A positive slot is +0.0 by now; only an untouched -0.0 keeps its sign.
    const bool minus_zero = lowest_zero_slot != first && XAMP[lowest_zero_slot] == 0.0f &&
                            std::signbit(XAMP[lowest_zero_slot]);
    Y[i++] = minus_zero ? -0.0f : 0.0f;
  }
  for (; i < N; ++i) Y[i] = 0.0f;
}

}  // namespace PELKAR_SORT_FFT_MODULE
