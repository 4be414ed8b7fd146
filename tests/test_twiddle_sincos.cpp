// The sine and cosine that the Windows build of FFTW takes its twiddle
// factors from must be the C library's here to the bit: every angle FFTW's
// twiddle tables use, and angles of every size in their range, against
// glibc's own sin and cos.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "support.h"
#include "twiddle_sincos.h"

namespace {

using Fn = double (*)(double);

// FFTW's angle for m/n: 2*pi*m/n in double, m reduced to the first octant of
// 4n, as its twiddle tables form it.
double twiddle_angle(int64_t m, int64_t n4) {
  const double K2PI = 6.2831853071795864769252867665590057683943388;
  return (K2PI * static_cast<double>(m)) / static_cast<double>(n4);
}

// Counts the arguments where f and g differ and reports the first few.
void expect_same(Fn f, Fn g, const char* what) {
  int64_t differ = 0, total = 0;
  auto check = [&](double x) {
    ++total;
    if (bits(f(x)) != bits(g(x)) && ++differ <= 3) {
      ADD_FAILURE() << what << "(" << x << "): " << f(x) << " against the C library's " << g(x);
    }
  };
  for (int64_t n : {3, 5, 7, 9, 15, 101, 1009, 1024, 4096, 4099, 10007, 65536, 65537, 1000003,
                    1048576}) {
    for (int64_t m = 0; 8 * m <= 4 * n; ++m) check(twiddle_angle(m, 4 * n));
  }
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> angle(-0.86, 0.86);
  for (int i = 0; i < 1000000; ++i) check(angle(rng));
  for (double x : {0.0, -0.0, 1e-300, 0x1p-27, 0x1p-26, 0.126, 0.855469, 1.0, 3.0, 1e9})
    check(x);
  EXPECT_EQ(differ, 0) << what << ": " << differ << " of " << total << " arguments differ";
}

double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }

// The variant the processor selects, as the C library selects its own.
TEST(TwiddleSinCos, SameBitsAsTheCLibrary) {
  expect_same(pelkar_twiddle_sin, c_sin, "sin");
  expect_same(pelkar_twiddle_cos, c_cos, "cos");
}

// Run again by ctest with the C library's FMA arithmetic switched off
// (GLIBC_TUNABLES): the SSE2 variant against it.
TEST(TwiddleSinCos, Sse2VariantSameBitsAsTheCLibraryWithoutFma) {
  if (!std::getenv("PELKAR_GLIBC_WITHOUT_FMA")) GTEST_SKIP() << "the C library may use FMA here";
  expect_same(pelkar_twiddle_sin_sse2, c_sin, "sin");
  expect_same(pelkar_twiddle_cos_sse2, c_cos, "cos");
}

}  // namespace
