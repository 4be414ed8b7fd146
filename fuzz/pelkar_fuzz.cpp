// libFuzzer target for PelKAR.
//
// The fuzz input is read front to back as a recipe for one call: the three
// counts, the two lengths, a base signal and a list of special samples put
// into it.  Both vectors are separate heap blocks of exactly NENTRADA and
// NSAIDA floats, so ASan sees any access outside them.  After the call the
// target checks, and traps on any failure:
//   - the input vector is unchanged;
//   - a rejected call leaves -1 in every one of the NSAIDA elements;
//   - an accepted call leaves every element from L on as it was;
//   - amplitudes (block 3) are non-negative or NaN, and the extra slot of an
//     odd dim is +0.0;
//   - with no NaN among them, block 4 is block 3's amplitudes sorted, largest
//     first, and each component names the highest bin holding its amplitude;
//   - each component's row is its bin's amplitude (half of it for bin 0) and
//     the arctangent of that bin's parts rounded to the nearest float; rows
//     past dim/2 are zeros.
// Some calls state a NENTRADA larger than the vector really holds past
// element dim+2, which the library promises never to read.
// Set PELKAR_FUZZ_TRACE=1 to print each call's counts and lengths on stderr.
#include <fcntl.h>
#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pelkar.h"

namespace {

// dim stays small so that a run is fast; its choices reach 4097.
constexpr int64_t kMaxDim = 4096;
constexpr int64_t kMaxIn = kMaxDim + 3 + 16;
constexpr int64_t kMaxOut = 1 << 16;
// Accepted calls whose synthesis would take more cosines than this are skipped.
constexpr int64_t kMaxCosines = int64_t{1} << 20;

// Fills the output vector before the call; a signalling NaN, which no
// arithmetic produces.
constexpr uint32_t kCanary = 0x7fa5a5a5u;
constexpr uint32_t kMinusOne = 0xbf800000u;

bool g_trace = false;

#define FUZZ_CHECK(cond)                                                      \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "pelkar_fuzz: check failed at line %d: %s\n",      \
                   __LINE__, #cond);                                          \
      std::fflush(stderr);                                                    \
      __builtin_trap();                                                       \
    }                                                                         \
  } while (0)

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float from_bits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// A phase is the arctangent of (im, re) rounded to the nearest float: no
// float lies nearer to the double-precision atan2 (allowing for its own last
// bit), and the NaN of a NaN part is that part's, the real part's first.
bool nearest_arctangent(float phase, float im, float re) {
  if (std::isnan(re)) return same(phase, re);
  if (std::isnan(im)) return same(phase, im);
  const double t = std::atan2(static_cast<double>(im), static_cast<double>(re));
  const double slack = std::fabs(t) * 0x1p-50;
  const double d = std::fabs(static_cast<double>(phase) - t);
  const float up = std::nextafter(phase, INFINITY), down = std::nextafter(phase, -INFINITY);
  return d <= std::fabs(static_cast<double>(up) - t) + slack &&
         d <= std::fabs(static_cast<double>(down) - t) + slack;
}

// Bytes from the front of the fuzz input; zeros once it is used up.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool empty() const { return n_ == 0; }
  uint8_t u8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

const int32_t kPrimes[] = {3, 5, 7, 11, 13, 17, 31, 61, 97, 127, 251, 257, 509, 1021, 2039, 4093};
const float kHuge[] = {2147483520.0f, 2147483648.0f, 4294967296.0f, 3.0e9f,
                       1.0e30f,       FLT_MAX,       16777217.0f,   8388608.5f};

// A count as the float the caller stores: mostly small and boundary integers
// (a raw float almost never lands on one), and the values that must count as
// negative.  `near` is the integer the boundary cases sit around.
float choose_count(Reader& r, int64_t near) {
  const uint8_t sel = r.u8();
  switch (sel % 16) {
    case 0: case 1: case 2: case 3: case 4:
      return static_cast<float>(sel % 16);
    case 5:
      return static_cast<float>(near + r.u8() % 7 - 3);
    case 6:
      return static_cast<float>(r.u16() % (kMaxDim + 1));
    case 7:
      return static_cast<float>(kPrimes[r.u8() % std::size(kPrimes)]);
    case 8: {
      const int e = r.u8() % 13;
      return static_cast<float>((1 << e) + r.u8() % 3 - 1);
    }
    case 9: {
      const uint8_t k = r.u8();
      if (k % 3 == 0) return std::numeric_limits<float>::quiet_NaN();
      if (k % 3 == 1) return from_bits(0xffc00000u);
      return from_bits(0x7f800000u | (1u + r.u16()));
    }
    case 10:
      return (r.u8() & 1) ? INFINITY : -INFINITY;
    case 11:
      return -static_cast<float>(r.u8()) - ((r.u8() & 1) ? 0.5f : 1.0f);
    case 12:
      return kHuge[r.u8() % std::size(kHuge)];
    case 13:
      return static_cast<float>(near + r.u8() % 5 - 2) + 0.99f;
    case 14:
      return (r.u8() & 1) ? -0.0f : -0.99f;
    default:
      return from_bits(r.u32());
  }
}

// The count a stored float stands for: truncated toward zero; NaN and values
// outside the int32 range stand for a negative count.
int64_t count_of(float v) {
  const double d = v;
  if (!(d > -2147483649.0) || !(d < 2147483648.0)) return -1;
  return static_cast<int64_t>(std::trunc(d));
}

float special_sample(Reader& r) {
  const uint8_t sel = r.u8();
  const float sign = (sel & 0x80) ? -1.0f : 1.0f;
  switch (sel % 14) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return from_bits(0xffc00000u);
    case 2: return from_bits(0x7fc00000u | r.u16());
    case 3: return from_bits(0x7f800001u | r.u16());  // signalling
    case 4: return INFINITY;
    case 5: return -INFINITY;
    case 6: return -0.0f;
    case 7: return sign * FLT_MAX;
    case 8: return sign * std::nextafter(FLT_MAX, 0.0f);
    case 9: return sign * 1.0e38f;
    case 10: return sign * from_bits(1u + r.u16());  // subnormal
    case 11: return sign * FLT_MIN;
    case 12: return static_cast<float>(static_cast<int8_t>(r.u8()));
    default: return from_bits(r.u32());
  }
}

// The base signal, before special samples are put in.
float base_sample(uint8_t kind, int64_t j, int64_t dim, uint32_t seed, uint32_t& lcg) {
  lcg = lcg * 1664525u + 1013904223u;
  const float noise = static_cast<float>(static_cast<int32_t>(lcg)) * 0x1p-31f;
  switch (kind % 8) {
    case 0: return noise;
    case 1: return 0.0f;
    case 2: return static_cast<float>(static_cast<int8_t>(seed & 0xff)) * 0.25f;
    case 3: return j == 0 ? 1.0f : 0.0f;
    case 4: {
      const int64_t n = dim > 0 ? dim : 1;
      const int64_t bin = seed % (n / 2 + 1);
      return static_cast<float>(std::cos(2.0 * M_PI * static_cast<double>(bin * j % n) / n));
    }
    case 5: return (j & 1) ? -3.0f : 3.0f;
    case 6: return static_cast<float>(static_cast<int32_t>(lcg >> 29) - 4);  // -4..3, many ties
    default: return from_bits((lcg >> 9) | ((lcg & 1u) << 31));  // subnormals
  }
}

void check_accepted(const float* out, int64_t dim, int64_t tr) {
  const int64_t h = dim / 2;
  const float* re = out;
  const float* im = out + dim;
  const float* block3 = out + dim + h;
  const float* amp = block3 + dim % 2;
  const float* sorted = out + 2 * dim;
  const float* A = out + 2 * dim + h;
  const float* FREQ = A + tr;
  const float* FASE = FREQ + tr;

  if (dim % 2 != 0) FUZZ_CHECK(bits(block3[0]) == 0u);
  bool amp_nan = false;
  for (int64_t i = 0; i < h; ++i) {
    if (std::isnan(amp[i])) {
      amp_nan = true;
    } else {
      FUZZ_CHECK(amp[i] >= 0.0f && !std::signbit(amp[i]));
    }
  }

  // The highest bin holding each amplitude value.
  std::unordered_map<uint32_t, int64_t> highest;
  if (!amp_nan) {
    std::vector<float> want(amp, amp + h);
    std::sort(want.begin(), want.end(), std::greater<float>());
    for (int64_t i = 0; i < h; ++i) FUZZ_CHECK(bits(sorted[i]) == bits(want[i]));
    for (int64_t i = 0; i < h; ++i) highest[bits(amp[i])] = i;
  }

  for (int64_t k = 0; k < tr; ++k) {
    if (k >= h) {
      FUZZ_CHECK(bits(A[k]) == 0u && bits(FREQ[k]) == 0u && bits(FASE[k]) == 0u);
      continue;
    }
    const float f = FREQ[k];
    FUZZ_CHECK(f >= 0.0f && f < static_cast<float>(h) && f == std::floor(f));
    const int64_t b = static_cast<int64_t>(f);
    FUZZ_CHECK(same(A[k], b == 0 ? amp[0] * 0.5f : amp[b]));
    FUZZ_CHECK(nearest_arctangent(FASE[k], im[b], re[b]));
    if (!amp_nan) FUZZ_CHECK(highest.at(bits(sorted[k])) == b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A rejected call waits for a line on standard input and prints on standard
  // output: give it /dev/null for both.  libFuzzer reports on stderr.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) std::abort();
  if (dup2(null_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
  if (null_fd > STDERR_FILENO) close(null_fd);
  const char* trace = std::getenv("PELKAR_FUZZ_TRACE");
  g_trace = trace && *trace && *trace != '0';
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);

  // The counts.
  const float fdim = choose_count(r, 3);
  const int64_t dim = count_of(fdim);
  const int64_t h = dim > 0 ? dim / 2 : 0;
  const float ftr = choose_count(r, h);
  const float fres = choose_count(r, dim > 0 ? dim : 8);
  const int64_t tr = count_of(ftr);
  const int64_t res = count_of(fres);
  const bool counts_ok = dim >= 3 && tr >= 1 && res >= 1;
  const int64_t L = counts_ok ? 2 * dim + h + 3 * tr + res : 0;

  // NENTRADA around dim+3, NSAIDA around L.  Each is its vector's true length
  // (a negative one: no elements), except where NENTRADA claims elements past
  // dim+2 that are not there.
  const int64_t want_in = dim >= 0 ? dim + 3 : 3;
  int64_t n_in = want_in;
  bool in_null = false, n_in_null = false, held_short = false;
  switch (r.u8() % 13) {
    case 4: n_in = want_in + 1 + r.u8() % 8; break;
    case 5: n_in = want_in - 1; break;
    case 6: n_in = want_in - 1 - r.u8() % 8; break;
    case 7: n_in = r.u8() % 4; break;
    case 8: n_in = (r.u8() & 1) ? -1 : INT32_MIN; break;
    case 9: n_in = r.u16() % kMaxIn; break;
    case 10: in_null = true; break;
    case 11: n_in_null = true; break;
    case 12:
      // Claims more than it holds: nothing past element dim+2 may be read.
      n_in = want_in + 1 + r.u8() % 8;
      held_short = true;
      break;
    default: break;
  }
  n_in = std::min(n_in, kMaxIn);

  const int64_t ref_out = counts_ok ? L : 1 + r.u8() % 32;
  int64_t n_out = ref_out;
  bool out_null = false, n_out_null = false;
  switch (r.u8() % 12) {
    case 4: n_out = ref_out + 1 + r.u8() % 8; break;
    case 5: n_out = ref_out - 1; break;
    case 6: n_out = ref_out - 1 - r.u8() % 8; break;
    case 7: n_out = 0; break;
    case 8: n_out = (r.u8() & 1) ? -1 : INT32_MIN; break;
    case 9: n_out = 1 + r.u8() % 3; break;
    case 10: out_null = true; break;
    case 11: n_out_null = true; break;
    default: break;
  }
  n_out = std::min(n_out, kMaxOut);

  const int64_t eff_in = (in_null || n_in_null) ? 0 : n_in;
  const int64_t eff_out = (out_null || n_out_null) ? 0 : n_out;
  const bool accepted = eff_in >= 3 && counts_ok && eff_in >= dim + 3 && eff_out >= L;
  if (accepted && res * std::min(tr, h) > kMaxCosines) return 0;

  // The input vector: counts, a base signal, then special samples put in.
  const int64_t held = held_short ? std::min(n_in, want_in) : n_in;
  const size_t alloc_in = static_cast<size_t>(std::max<int64_t>(held, 0));
  std::unique_ptr<float[]> in(in_null ? nullptr : new float[alloc_in]);
  if (in) {
    const float counts[3] = {fdim, ftr, fres};
    for (size_t i = 0; i < alloc_in && i < 3; ++i) in[i] = counts[i];
    const uint8_t kind = r.u8();
    const uint32_t seed = r.u32();
    uint32_t lcg = seed;
    for (size_t i = 3; i < alloc_in; ++i) {
      in[i] = base_sample(kind, static_cast<int64_t>(i) - 3, dim, seed, lcg);
    }
    for (int patches = 0; alloc_in > 3 && !r.empty() && patches < 256; ++patches) {
      const size_t at = 3 + r.u16() % (alloc_in - 3);
      in[at] = special_sample(r);
    }
  }
  const std::vector<float> in_before(in.get(), in.get() + (in ? alloc_in : 0));

  const size_t alloc_out = static_cast<size_t>(std::max<int64_t>(n_out, 0));
  std::unique_ptr<float[]> out(out_null ? nullptr : new float[alloc_out]);
  for (size_t i = 0; out && i < alloc_out; ++i) out[i] = from_bits(kCanary);

  if (g_trace) {
    std::fprintf(stderr,
                 "pelkar_fuzz: dim %g tr %g res %g -> %lld %lld %lld, NENTRADA %lld%s%s%s, "
                 "NSAIDA %lld%s%s, L %lld, %s\n",
                 fdim, ftr, fres, static_cast<long long>(dim), static_cast<long long>(tr),
                 static_cast<long long>(res), static_cast<long long>(n_in),
                 in_null ? " (no vector)" : "", n_in_null ? " (no length)" : "",
                 held_short ? " (holds dim+3)" : "",
                 static_cast<long long>(n_out), out_null ? " (no vector)" : "",
                 n_out_null ? " (no length)" : "", static_cast<long long>(L),
                 accepted ? "accepted" : "rejected");
  }

  const int32_t n_in32 = static_cast<int32_t>(n_in);
  const int32_t n_out32 = static_cast<int32_t>(n_out);
  PelKAR(n_in_null ? nullptr : &n_in32, n_out_null ? nullptr : &n_out32, in.get(), out.get());

  for (size_t i = 0; in && i < alloc_in; ++i) FUZZ_CHECK(bits(in[i]) == bits(in_before[i]));
  if (!out) return 0;
  if (!accepted) {
    for (int64_t i = 0; i < eff_out; ++i) FUZZ_CHECK(bits(out[i]) == kMinusOne);
    for (size_t i = static_cast<size_t>(std::max<int64_t>(eff_out, 0)); i < alloc_out; ++i) {
      FUZZ_CHECK(bits(out[i]) == kCanary);
    }
    return 0;
  }
  for (size_t i = static_cast<size_t>(L); i < alloc_out; ++i) FUZZ_CHECK(bits(out[i]) == kCanary);
  check_accepted(out.get(), dim, tr);
  return 0;
}
