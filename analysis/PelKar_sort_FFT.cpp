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
//
// When the first maximum is itself > 0 it is the largest of the values > 0,
// so Y(1..) is simply all values > 0 in descending order; otherwise Y(1) is
// that maximum and the values > 0 follow it.
//
// The values > 0 are sorted by their bit patterns, which for positive floats
// (up to +inf) order like the values; equal patterns are equal values, so no
// tie rule is needed.  A radix sort, most significant digit first while a
// part is too large for the cache, then least significant digit first within
// each part, where the passes stay in cache.
#include "PelKar_sort_FFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "PelKar_pages.h"

namespace PELKAR_SORT_FFT_MODULE {

namespace {

constexpr int kDigitBits = 11;
constexpr uint32_t kBuckets = 1u << kDigitBits;
constexpr int kKeyBits = 31;          // bit 31, the sign, is clear
constexpr int32_t kSmall = 64;        // parts sorted by comparison
constexpr int32_t kCached = 1 << 19;  // parts sorted LSD first
constexpr int32_t kSplitAbove = 1 << 16;  // inputs split on their top digit first

uint32_t key(float v) { return std::bit_cast<uint32_t>(v); }

void copy(float* dst, const float* src, int32_t n) {
  std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
}

// Turns counts into start offsets, largest digit first.
void starts_descending(uint32_t* count, uint32_t buckets) {
  uint32_t start = 0;
  for (uint32_t b = buckets; b-- > 0;) {
    const uint32_t c = count[b];
    count[b] = start;
    start += c;
  }
}

// The digits of an LSD sort on key bits [0, hi) and their tables, which
// follow one another in hist: at most 2^10 + 2^10 + 2^11 buckets, or four
// tables of 2^8.  Few values take digits of 8 bits: more passes, but far
// fewer buckets to clear and sum.
struct Digits {
  static constexpr int kMaxPasses = (kKeyBits + 7) / 8;
  int passes;
  int shift[kMaxPasses] = {};
  uint32_t mask[kMaxPasses] = {};
  uint32_t* table[kMaxPasses] = {};
  uint32_t hist[2 * kBuckets];

  Digits(int32_t n, int hi) {
    const int digit_bits = n < 2048 ? 8 : kDigitBits;
    passes = (hi + digit_bits - 1) / digit_bits;
    uint32_t* next = hist;
    for (int d = 0, lo = 0; d < passes; ++d) {
      const int width = (hi - lo) / (passes - d);
      shift[d] = lo;
      mask[d] = (1u << width) - 1;
      table[d] = next;
      next += 1u << width;
      lo += width;
    }
    std::memset(hist, 0, static_cast<size_t>(next - hist) * sizeof *hist);
  }
  void count(float v) {
    const uint32_t k = key(v);
    for (int d = 0; d < passes; ++d) ++table[d][k >> shift[d] & mask[d]];
  }
  // All n values of x, with the digits held in registers for two or three
  // passes.  With three, two values at a time and the top digit in two
  // tables: values crowd into few of its buckets, and a single table would
  // make each count wait on the one before.
  void count(const float* x, int32_t n) {
    int32_t i = 0;
    if (passes == 3) {
      uint32_t* const t0 = table[0];
      uint32_t* const t1 = table[1];
      uint32_t* const t2 = table[2];
      const int s1 = shift[1], s2 = shift[2];
      const uint32_t m0 = mask[0], m1 = mask[1], m2 = mask[2];
      uint32_t odd[kBuckets] = {};
      for (; i + 2 <= n; i += 2) {
        const uint32_t a = key(x[i]), b = key(x[i + 1]);
        ++t0[a & m0];
        ++t1[a >> s1 & m1];
        ++t2[a >> s2 & m2];
        ++t0[b & m0];
        ++t1[b >> s1 & m1];
        ++odd[b >> s2 & m2];
      }
      for (uint32_t q = 0; q <= m2; ++q) t2[q] += odd[q];
    } else if (passes == 2) {
      uint32_t* const t0 = table[0];
      uint32_t* const t1 = table[1];
      const int s1 = shift[1];
      const uint32_t m0 = mask[0], m1 = mask[1];
      for (; i < n; ++i) {
        const uint32_t a = key(x[i]);
        ++t0[a & m0];
        ++t1[a >> s1 & m1];
      }
    }
    for (; i < n; ++i) count(x[i]);
  }
};

// Sorts the n values of a, already counted in digits, LSD first, with b as
// scratch.  Returns the array that holds the result (a or b).
float* lsd(float* a, float* b, int32_t n, Digits& digits) {
  float* src = a;
  float* dst = b;
  for (int d = 0; d < digits.passes; ++d) {
    const uint32_t mask = digits.mask[d];
    const int s = digits.shift[d];
    uint32_t* count = digits.table[d];
    if (count[key(src[0]) >> s & mask] == static_cast<uint32_t>(n)) continue;
    starts_descending(count, mask + 1);
    for (int32_t i = 0; i < n; ++i) {
      const float v = src[i];
      dst[count[key(v) >> s & mask]++] = v;
    }
    std::swap(src, dst);
  }
  return src;
}

float* lsd(float* a, float* b, int32_t n, int hi) {
  Digits digits(n, hi);
  digits.count(a, n);
  return lsd(a, b, n, digits);
}

// Sorts the n values of a on key bits [0, hi), with b as scratch; the result
// ends in b when to_b, else in a.  A large part is split on its top digit from
// one array into the other, and each piece is sorted back the other way.
void sort_part(float* a, float* b, int32_t n, int hi, bool to_b) {
  float* const out = to_b ? b : a;
  if (n <= kSmall || hi <= 0) {
    if (hi > 0) std::sort(a, a + n, std::greater<float>());
    if (to_b) copy(b, a, n);
    return;
  }
  if (n <= kCached) {
    const float* r = lsd(a, b, n, hi);
    if (r != out) copy(out, r, n);
    return;
  }
  const int lo = std::max(0, hi - kDigitBits);
  const uint32_t mask = (1u << (hi - lo)) - 1;
  uint32_t count[kBuckets] = {};
  for (int32_t i = 0; i < n; ++i) ++count[key(a[i]) >> lo & mask];
  starts_descending(count, mask + 1);
  for (int32_t i = 0; i < n; ++i) {
    const float v = a[i];
    b[count[key(v) >> lo & mask]++] = v;
  }
  // count[d] is now the end of part d, which starts where part d + 1 ends.
  for (uint32_t d = mask + 1, start = 0; d-- > 0; start = count[d]) {
    const int32_t m = static_cast<int32_t>(count[d] - start);
    if (m > 0) sort_part(b + start, a + start, m, lo, !to_b);
  }
}

// What the sort learns from its pass over the input:
//  - first: the first maximum.  The candidate starts at element 1; a NaN
//    there is never replaced, elsewhere it is never taken (x < NaN is false).
//    Strict < keeps the first of equal values.
//  - lowest_nonneg: the lowest slot holding a value >= 0 (a zero of either
//    sign or a positive value), -1 if none.  With the maximum's slot, these
//    are the slots that hold a zero once the positive values are gone.
//  - positives: how many values are > 0.
struct Scan {
  int32_t first = 0;
  int32_t lowest_nonneg = -1;
  int32_t positives = 0;
};

// A positive maximum leads the sorted values; any other maximum (negative, a
// zero, a NaN in element 1) goes first, through the double working copy,
// whose round trip is exact.  Returns where the values > 0 start in Y.
int32_t place_maximum(const float* XAMP, float* Y, int32_t first) {
  const float top = XAMP[first];
  if (top > 0.0f) return 0;
  Y[0] = static_cast<float>(static_cast<double>(top));
  return 1;
}

// A short input (up to kSplitAbove values): the values > 0 gathered in one
// pass, counted in a second, then sorted LSD first.
Scan sort_cached(const float* XAMP, float* Y, int32_t N) {
  auto X_AUX = PELKAR_PAGES::make_array<float>(static_cast<size_t>(N));
  float* const x = X_AUX.get();
  Scan r;
  float best = XAMP[0];
  int32_t p = 0;
  for (int32_t j = 0; j < N; ++j) {
    const float v = XAMP[j];
    if (best < v) {
      best = v;
      r.first = j;
    }
    x[p] = v;
    p += v > 0.0f;
    if (r.lowest_nonneg < 0 && v >= 0.0f) r.lowest_nonneg = j;
  }
  r.positives = p;
  float* const out = Y + place_maximum(XAMP, Y, r.first);
  const int32_t n = r.positives;
  if (n <= kSmall) {
    std::sort(x, x + n, std::greater<float>());
    copy(out, x, n);
    return r;
  }
  Digits digits(n, kKeyBits);
  digits.count(x, n);
  const float* sorted = lsd(x, out, n, digits);
  if (sorted != out) copy(out, sorted, n);
  return r;
}

// A large input: the top digits counted in two tables, even and odd elements
// (two independent streams, where one would wait on its own counter whenever
// values repeat a digit); then the values > 0 scattered by their top digit
// straight from the input into the output, and each part sorted in place.
Scan sort_large(const float* XAMP, float* Y, int32_t N) {
  constexpr int kTop = kKeyBits - kDigitBits;
  uint32_t count[2][kBuckets] = {};
  Scan r;
  float best = XAMP[0];
  for (int32_t j = 0; j < N; ++j) {
    const float v = XAMP[j];
    if (best < v) {
      best = v;
      r.first = j;
    }
    if (v > 0.0f) ++count[j & 1][key(v) >> kTop];
    if (r.lowest_nonneg < 0 && v >= 0.0f) r.lowest_nonneg = j;
  }
  uint32_t* const start = count[0];
  uint32_t* const end = count[1];
  uint32_t at = 0;
  for (uint32_t b = kBuckets; b-- > 0;) {
    start[b] += end[b];
    const uint32_t c = start[b];
    start[b] = at;
    at += c;
    end[b] = at;
  }
  r.positives = static_cast<int32_t>(at);

  float* const out = Y + place_maximum(XAMP, Y, r.first);
  if (r.positives == 0) return r;
  // The parts are sorted one after another, so the scratch needs only the
  // largest part's size: for a spread spectrum far less fresh memory than N.
  uint32_t largest = 0;
  for (uint32_t b = kBuckets, begin = 0; b-- > 0; begin = end[b])
    largest = std::max(largest, end[b] - begin);
  auto X_AUX = PELKAR_PAGES::make_array<float>(largest);
  for (int32_t j = 0; j < N; ++j) {
    const float v = XAMP[j];
    if (v > 0.0f) out[start[key(v) >> kTop]++] = v;
  }
  for (uint32_t b = kBuckets, begin = 0; b-- > 0; begin = end[b]) {
    const int32_t m = static_cast<int32_t>(end[b] - begin);
    if (m > 0) sort_part(out + begin, X_AUX.get(), m, kTop, false);
  }
  return r;
}

}  // namespace

void PELKAR_SORT_FFT(const float* XAMP, float* Y, int32_t N) {
  if (N <= 0) return;
  const Scan scan = N <= kSplitAbove ? sort_cached(XAMP, Y, N) : sort_large(XAMP, Y, N);

  int32_t i = (XAMP[scan.first] > 0.0f ? 0 : 1) + scan.positives;
  if (i < N) {
    // The lowest zero slot is the maximum's own unless a slot below it holds
    // a value >= 0; a positive one is +0.0 by now, only a -0.0 keeps its sign.
    const int32_t low = scan.lowest_nonneg;
    const bool minus_zero =
        low >= 0 && low < scan.first && XAMP[low] == 0.0f && std::signbit(XAMP[low]);
    Y[i++] = minus_zero ? -0.0f : 0.0f;
  }
  for (; i < N; ++i) Y[i] = 0.0f;
}

}  // namespace PELKAR_SORT_FFT_MODULE
