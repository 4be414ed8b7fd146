// The analysis routines one by one: transform, amplitude spectrum, sort, bin
// search, component synthesis, and where the entry point puts each block.
#include <gtest/gtest.h>

#include <math.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PelKar_ChamaFFT.h"
#include "PelKar_FFT.h"
#include "PelKar_procura.h"
#include "PelKar_reconstroi.h"
#include "PelKar_sort_FFT.h"
#include "literal_model.h"
#include "support.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each real sample becomes a complex value with a zero imaginary part, the form the transform
// takes as input.
std::vector<Complex32> complex_samples(const std::vector<float>& x) {
  std::vector<Complex32> c;
  for (float v : x) c.push_back(Complex32{v, 0.0f});
  return c;
}

std::vector<Complex32> fft(const std::vector<float>& x) {
  std::vector<Complex32> X = complex_samples(x), Y(x.size());
  PELKAR_FFT_MODULE::PELKAR_FFT(X.data(), Y.data(), static_cast<int32_t>(x.size()));
  return Y;
}

// Everything the driver produces for one call.
struct Analysis {
  std::vector<Complex32> Y;
  std::vector<float> Y_AMP, YSORT, S;
  std::vector<double> A, FREQ, FASE;
};

// Calls the driver directly, without the entry point, so a test can look at each array by itself.
// The spectrum gets dim elements, the amplitudes and their sorted copy dim / 2 rounded down, the
// component arrays tr and the signal res; the driver is handed bare pointers, so these sizes have
// to agree with the three counts passed last.
Analysis analyse(const std::vector<float>& x, int32_t tr, int32_t res) {
  const int32_t dim = static_cast<int32_t>(x.size());
  Analysis a;
  std::vector<Complex32> X = complex_samples(x);
  a.Y.resize(dim);
  a.Y_AMP.resize(dim / 2);
  a.YSORT.resize(dim / 2);
  a.A.resize(tr);
  a.FREQ.resize(tr);
  a.FASE.resize(tr);
  a.S.resize(res);
  PELKAR_CHAMAFFT_MODULE::PELKAR_CHAMAFFT(X.data(), a.Y.data(), a.Y_AMP.data(), a.YSORT.data(),
                                          a.A.data(), a.FREQ.data(), a.FASE.data(), a.S.data(),
                                          dim, tr, res);
  return a;
}

// ---------------------------------------------------------------- transform

TEST(Transform, SmallExamplesAreExact) {
  struct Case {
    std::vector<float> x;
    std::vector<Complex32> Y;
  };
  // Bin 1 of {1, 2, 3} has the imaginary part (3 - 2) * sqrt(3)/2 and the real part 1 - 1 - 1.5 =
  // -1.5. The root is taken in double and rounded once to float, which is the value an exact
  // comparison needs.
  const float r32 = static_cast<float>(std::sqrt(3.0) / 2);
  const Case cases[] = {
      {{1, 2, 3}, {{6, 0}, {-1.5f, r32}, {-1.5f, -r32}}},
      {{0, 1, 0, -1}, {{0, 0}, {0, -2}, {0, 0}, {0, 2}}},  // forward sign, no scaling
      {{1, 0, 0, 0}, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
      {{3.0e38f, 3.0e38f, 3.0e38f}, {{kInf, 0}, {0, 0}, {0, 0}}},  // beyond float32: +inf
  };
  for (const Case& c : cases) {
    const std::vector<Complex32> Y = fft(c.x);
    for (size_t k = 0; k < Y.size(); ++k) {
      // Equality of values, not of bits: a zero of either sign passes here, while any other
      // difference in the last place fails.
      EXPECT_EQ(Y[k].re, c.Y[k].re) << "n=" << c.x.size() << " k=" << k;
      EXPECT_EQ(Y[k].im, c.Y[k].im) << "n=" << c.x.size() << " k=" << k;
    }
  }
}

TEST(Transform, MatchesNaiveDftInLongDouble) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-10.0f, 10.0f);
  // Powers of two, odd primes and the composite 100, so that the comparison does not rest on one
  // kind of length.
  for (int32_t n : {3, 5, 7, 8, 17, 64, 97, 100, 1009, 1024}) {
    std::vector<float> x(n);
    long double sum_abs = 0;
    for (float& v : x) {
      v = u(rng);
      sum_abs += std::fabs(v);
    }
    const std::vector<Complex32> Y = fft(x);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int32_t k = 0; k < n; ++k) {
      long double re = 0, im = 0;
      for (int32_t j = 0; j < n; ++j) {
        // Reducing j * k modulo n first keeps the angle within one turn, so cosl and sinl lose no
        // precision to a large argument. For n = 8, j = 5, k = 7 the product 35 becomes 3.
        const long double a = -2 * pi * ((static_cast<long long>(j) * k) % n) / n;
        re += x[j] * cosl(a);
        im += x[j] * sinl(a);
      }
      // No bin can be larger in magnitude than the sum of the absolute samples, so the tolerance
      // grows with that sum. Samples averaging 5 in magnitude at n = 1024 give a sum near 5120 and
      // a tolerance near 0.001.
      const double tol = static_cast<double>(2e-7L * sum_abs);
      ASSERT_NEAR(Y[k].re, static_cast<double>(re), tol) << "n=" << n << " k=" << k;
      ASSERT_NEAR(Y[k].im, static_cast<double>(im), tol) << "n=" << n << " k=" << k;
    }
  }
}

// Large work arrays are placed on 2 MiB boundaries, small ones on 64 bytes;
// either way the bits are those of FFTW on an fftw_malloc'ed array, also when
// Y is X_CMPLX itself (as the entry point passes them).
TEST(Transform, SameBitsAsFftwOnItsOwnArrayAtEveryLength) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // At 16 bytes for a complex number in double, 262144 elements fill exactly 4 MiB and 262143 fall
  // just short; 4 MiB is also the size from which the memory tests expect an array to have pages
  // of its own. 1000003 is a prime well past that.
  for (int32_t n : {1000, 262143, 262144, 1000003}) {
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    const std::vector<Complex32> Y = fft(x);
    std::vector<Complex32> same = complex_samples(x);
    // Input and output are the same buffer, so a transform that wrote a bin before it had read
    // every sample would differ from the reference here.
    PELKAR_FFT_MODULE::PELKAR_FFT(same.data(), same.data(), n);
    const std::vector<literal::Bin> want = literal::transform(x.data(), n);
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_EQ(bits(Y[k].re), bits(want[k].re)) << "n=" << n << " k=" << k;
      ASSERT_EQ(bits(Y[k].im), bits(want[k].im)) << "n=" << n << " k=" << k;
      ASSERT_EQ(bits(same[k].re), bits(want[k].re)) << "in place, n=" << n << " k=" << k;
      ASSERT_EQ(bits(same[k].im), bits(want[k].im)) << "in place, n=" << n << " k=" << k;
    }
  }
}

TEST(Transform, ImaginaryPartsOfTheSamplesAreIgnored) {
  const std::vector<float> x{0.5f, -1.25f, 3.0f, 7.5f, -2.0f};
  std::vector<Complex32> X = complex_samples(x), Y(5);
  // A large value in every imaginary part would shift the bins visibly if the transform read it;
  // the result has to match, bit for bit, the one from zero imaginary parts.
  for (Complex32& c : X) c.im = 99.0f;
  PELKAR_FFT_MODULE::PELKAR_FFT(X.data(), Y.data(), 5);
  const std::vector<Complex32> clean = fft(x);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(bits(Y[k].re), bits(clean[k].re));
    EXPECT_EQ(bits(Y[k].im), bits(clean[k].im));
  }
}

// ---------------------------------------------------------------- amplitudes

// Ten samples, found by search, whose float32 transform has bin 1 exactly
// (4099, 38).
const std::vector<float> kBin4099_38{4087.286865234375f, 0, 0, 0, 0, 0.125317171f,
                                     0.508496523f, 0, 39.6412964f, 0};

TEST(Amplitude, FormedInDoubleRoundedThenScaledInFloat) {
  const Analysis a = analyse(kBin4099_38, 1, 1);
  // The amplitude below is a test of rounding only if the bin is exactly (4099, 38), so a
  // different bin stops the test here.
  ASSERT_EQ(a.Y[1].re, 4099.0f);
  ASSERT_EQ(a.Y[1].im, 38.0f);
  // The magnitude 4099.176137 rounds to the float 4099.176270; doubled and divided by 10 that is
  // 819.835254, which rounds up to 819.835266. Kept in double to the end, the result would be
  // 819.835227 and round down to 819.835205. The intermediate rounding to float is therefore part
  // of the expected result.
  EXPECT_EQ(a.Y_AMP[1], 819.83526611328125f);
  // The two usual slips give the neighbours of the right value.
  EXPECT_NE(819.835205078125f, 819.83526611328125f);
  EXPECT_NE(819.83514404296875f, 819.83526611328125f);
}

TEST(Amplitude, SpecialValues) {
  struct Case {
    const char* name;
    std::vector<float> x;
    std::vector<float> amp;  // expected Y_AMP, bit for bit
  };
  // Each amplitude is 2 * m / n, with m the bin's magnitude: ten samples of 0.5 give m = 5 and 2 *
  // 5 / 10 = 1. In the last case m = 2e38 and 2 * m passes the float limit of about 3.4e38, so the
  // result is infinite although 4e38 / 3 would fit.
  const Case cases[] = {
      {"zero signal", {0, 0, 0, 0, 0, 0}, {0.0f, 0.0f, 0.0f}},
      {"constant 5 over 10", std::vector<float>(10, 0.5f), {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"infinite bin", {kInf, 0, 0, 0}, {kInf, kInf}},
      {"NaN bin", {kNaN, 0, 0, 0}, {kNaN, kNaN}},
      {"2*m overflows before the division", {1.0e38f, 1.0e38f, 0}, {kInf}},
  };
  for (const Case& c : cases) {
    const Analysis a = analyse(c.x, 1, 1);
    ASSERT_EQ(a.Y_AMP.size(), c.amp.size()) << c.name;
    for (size_t i = 0; i < c.amp.size(); ++i) {
      // A NaN is checked only for being one, since its sign and payload are not part of the
      // expectation; the other values must match in every bit, the sign of zero included.
      if (std::isnan(c.amp[i])) {
        EXPECT_TRUE(std::isnan(a.Y_AMP[i])) << c.name << " " << i;
      } else {
        EXPECT_EQ(bits(a.Y_AMP[i]), bits(c.amp[i])) << c.name << " " << i;
      }
    }
  }
}

TEST(Amplitude, CosinesOnWholeBins) {
  struct Case {
    int32_t n;
    double a, f, phase;
    int32_t peak;  // element holding a, or -1 when no element should
  };
  // A cosine of amplitude a with f whole cycles in n samples gives bin f the magnitude a * n / 2,
  // which scales back to a: 2.5 * 64 / 2 = 80 and 2 * 80 / 64 = 2.5. Only bins 0 to n / 2 - 1 have
  // an amplitude, so n = 7 ends at bin 2 and n = 16 at bin 7.
  const Case cases[] = {
      {64, 2.5, 5, 0.7, 5},
      {7, 1.0, 2, -0.3, 2},
      {7, 1.0, 3, 0.0, -1},   // frequency 3 of 7 has no amplitude value
      {16, 3.0, 8, 0.0, -1},  // alternating signal: all in the missing bin
  };
  for (const Case& c : cases) {
    std::vector<float> x(c.n);
    for (int32_t j = 0; j < c.n; ++j) x[j] = static_cast<float>(c.a * std::cos(2 * M_PI * c.f * j / c.n + c.phase));
    const Analysis a = analyse(x, 1, 1);
    for (int32_t i = 0; i < c.n / 2; ++i) {
      // The samples were rounded to float before the transform, so the other bins are only close
      // to zero and the peak only close to a.
      EXPECT_NEAR(a.Y_AMP[i], i == c.peak ? c.a : 0.0, 1e-5) << "n=" << c.n << " i=" << i;
    }
  }
}

// ---------------------------------------------------------------- sort

std::vector<float> sorted(const std::vector<float>& x) {
  // The fill value occurs in no expected result, so an output element the sort failed to write
  // shows up as a mismatch.
  std::vector<float> y(x.size(), -123.0f);
  PELKAR_SORT_FFT_MODULE::PELKAR_SORT_FFT(x.data(), y.data(), static_cast<int32_t>(x.size()));
  return y;
}

TEST(Sort, RuleTable) {
  struct Case {
    std::vector<float> in, out;
  };
  // The rows follow from repeated passes: start at the first element, move only to a strictly
  // greater one, output it and put +0 in its place. So {-1, -2} gives -1 and then the +0 left
  // behind, which beats -2. A NaN in first place wins its pass because nothing compares greater,
  // while a NaN further on is never taken. In {-0, 5} the leading -0 is not replaced by the later
  // +0.
  const Case cases[] = {
      {{7.0f}, {7.0f}},
      {{-3.0f}, {-3.0f}},
      {{kNaN}, {kNaN}},
      {{2, 5, 5, 1}, {5, 5, 2, 1}},
      {{1, 2, 3, 4}, {4, 3, 2, 1}},
      {{4, 3, 2, 1}, {4, 3, 2, 1}},
      {{0, 0, 0}, {0, 0, 0}},
      {{2, 2, 2}, {2, 2, 2}},
      {{-2, -2, -2}, {-2, 0, 0}},
      {{-1, -2}, {-1, 0}},
      {{-2, -1}, {-1, 0}},
      {{3, -1, 2}, {3, 2, 0}},
      {{-5, -4, -3}, {-3, 0, 0}},
      {{kNaN, 1, 3}, {kNaN, 3, 1}},
      {{1, kNaN, 3}, {3, 1, 0}},
      {{kNaN, -1, 2}, {kNaN, 2, 0}},
      {{kNaN, kNaN, kNaN}, {kNaN, 0, 0}},
      {{1, kInf, 2}, {kInf, 2, 1}},
      {{1, -kInf, 2}, {2, 1, 0}},
      {{0, -1, 0, 2}, {2, 0, 0, 0}},
      {{-0.0f, 5}, {5, -0.0f}},
      {{5, -0.0f}, {5, 0.0f}},
      {{-0.0f, 3, 0.0f, -0.0f}, {3, -0.0f, 0, 0}},
      {{3, -0.0f, 0.0f, -0.0f}, {3, 0, 0, 0}},
      {{-1, -0.0f, 2}, {2, -0.0f, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<float> before = c.in;
    const std::vector<float> y = sorted(c.in);
    for (size_t i = 0; i < y.size(); ++i) {
      EXPECT_EQ(bits(y[i]), bits(c.out[i])) << "case of " << c.in.size() << " starting "
                                            << c.in[0] << ", element " << i;
    }
    // The sort must leave its input as it was, compared by bits so that NaN and the sign of zero
    // count too.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(bits(c.in[i]), bits(before[i]));
  }
}

TEST(Sort, EmptyCountWritesNothing) {
  const float x[2] = {1, 2};
  float y[2] = {-9, -9};
  // INT32_MIN is included because a count derived from it by subtracting or negating would
  // overflow.
  for (int32_t n : {0, -1, INT32_MIN}) {
    PELKAR_SORT_FFT_MODULE::PELKAR_SORT_FFT(x, y, n);
    EXPECT_EQ(y[0], -9.0f);
    EXPECT_EQ(y[1], -9.0f);
  }
}

// How the sort tests draw their arrays: a share of values from a list of
// specials, the rest continuous (exponential), a few distinct multiples of
// 0.25 (ties), or all under one top digit (uniform in [1, 1.125)).
struct Mix {
  const char* name;
  // The chance, drawn for each element separately, of taking a value from the list of specials.
  double special_share;
  int distinct;  // > 0: that many values; 0: continuous; -1: one top digit
};

// The list of specials must not be empty when the share is above zero, because the index is taken
// modulo its size. With a share of 0 the list is never used, as the uniform draw is never below 0.
std::vector<float> draw(int32_t n, const Mix& m, const std::vector<float>& specials,
                        std::mt19937& rng) {
  std::vector<float> x(n);
  for (float& v : x) {
    if (std::uniform_real_distribution<double>(0, 1)(rng) < m.special_share) {
      v = specials[rng() % specials.size()];
    } else if (m.distinct > 0) {
      // With distinct = 3 the values are 0, 0.25 and 0.5. Zero is among them, so drawn zeros also
      // tie with the zeros the passes leave behind.
      v = static_cast<float>(rng() % m.distinct) * 0.25f;
    } else if (m.distinct < 0) {
      // 1.0f is 0x3f800000 and 1.125f is 0x3f900000, so the values between them share their upper
      // 12 bits, 0x3f8, and a split on the leading bits cannot separate them.
      v = std::uniform_real_distribution<float>(1.0f, 1.125f)(rng);
    } else {
      v = std::exponential_distribution<float>(1.0f)(rng);
    }
  }
  return x;
}

// Against the literal selection sort, on arrays built to hit every rule.
TEST(Sort, MatchesSelectionSortOnAdversarialArrays) {
  std::mt19937 rng(11);
  const std::vector<float> specials{kNaN, -kNaN, kInf,  -kInf,   0.0f, -0.0f, -1.0f,
                                    1.0f, 1e-45f, 3.4e38f, 0.5f, 0.5f,  0.5f};
  const Mix mixes[] = {{"continuous", 0.0, 0}, {"specials", 0.3, 0}, {"ties", 0.0, 3},
                       {"ties and specials", 0.2, 4}, {"mostly specials", 0.9, 0}};
  for (const Mix& m : mixes) {
    // The lengths 255, 256 and 257 lie on both sides of a power of two, where a change of method
    // or a block boundary would show.
    for (int32_t n : {1, 2, 3, 5, 17, 255, 256, 257, 300, 1000, 3001}) {
      for (int rep = 0; rep < 4; ++rep) {
        const std::vector<float> x = draw(n, m, specials, rng);
        std::vector<float> want(n), tree(n);
        literal::selection_sort(x.data(), want.data(), n);
        // The tree form is held to the same result as the plain scans here, which is what entitles
        // it to serve as the only reference for the long arrays.
        literal::selection_sort_tree(x.data(), tree.data(), n);
        const std::vector<float> got = sorted(x);
        for (int32_t i = 0; i < n; ++i) {
          ASSERT_EQ(bits(got[i]), bits(want[i])) << m.name << " n=" << n << " i=" << i;
          ASSERT_EQ(bits(tree[i]), bits(want[i])) << "tree, " << m.name << " n=" << n;
        }
      }
    }
  }
}

// Long arrays take other paths (split on the top digit first, parts larger
// than the cache split again); the tree form of the same passes is the oracle,
// itself checked against the scans above.
TEST(Sort, MatchesSelectionPassesOnLongArrays) {
  std::mt19937 rng(5);
  const std::vector<float> specials{kNaN, kInf, -kInf, 0.0f, -0.0f, -1.0f, 1e-45f, 3.4e38f};
  const Mix mixes[] = {{"continuous", 0.0, 0}, {"specials", 0.2, 0}, {"ties", 0.0, 5},
                       {"one top digit", 0.0, -1}};
  for (const Mix& m : mixes) {
    for (int32_t n : {65536, 65537, 200003, 600000}) {
      const std::vector<float> x = draw(n, m, specials, rng);
      std::vector<float> want(n);
      // Plain scans would need about n * n steps, some 3.6e11 at n = 600000, so the reference
      // comes from the tree form alone.
      literal::selection_sort_tree(x.data(), want.data(), n);
      const std::vector<float> got = sorted(x);
      for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(got[i]), bits(want[i])) << m.name << " n=" << n << " i=" << i;
      }
    }
  }
}

// ---------------------------------------------------------------- bin search

TEST(BinSearch, CaseTable) {
  struct Case {
    const char* name;
    std::vector<float> xabs;
    int32_t N;
    float valor;
    int32_t pos;  // expected, starting from 42
  };
  // Positions count from 1 and elements 1 to N / 2 are compared, with the division dropping the
  // remainder: N = 7 covers three elements, N = 1 and N = -1 none. Comparison is by float
  // equality, so NaN matches nothing and the two zeros match each other. The last match wins.
  const Case cases[] = {
      {"N=0", {3}, 0, 3, 42},
      {"N=1", {3}, 1, 3, 42},
      {"N=-1", {3}, -1, 3, 42},
      {"N=2 compares element 1", {3}, 2, 3, 1},
      {"N=3 compares element 1", {3, 3}, 3, 3, 1},
      {"N=7 compares 1 to 3", {1, 2, 3, 3}, 7, 3, 3},
      {"highest match wins", {3, 5, 3, 1}, 8, 3, 3},
      {"beyond N/2 never read", {1, 2, 3, 4, 9}, 8, 9, 42},
      {"last bit differs", {1.0f, std::nextafter(1.0f, 2.0f)}, 4, 1.0f, 1},
      {"NaN value", {kNaN, 1}, 4, kNaN, 42},
      {"NaN element", {kNaN, 1}, 4, 1, 2},
      {"+0 finds -0", {1, -0.0f}, 4, 0.0f, 2},
      {"-0 finds +0", {0.0f, 1}, 4, -0.0f, 1},
  };
  for (const Case& c : cases) {
    // Set again for each case, since a search without a match leaves the caller's value in place;
    // 42 is larger than any position these arrays can give.
    int32_t pos = 42;
    PELKAR_PROCURA_MODULE::PELKAR_PROCURA(c.valor, c.xabs.data(), c.N, pos);
    EXPECT_EQ(pos, c.pos) << c.name;
  }
}

TEST(BinSearch, SecondCallFindingNothingKeepsTheFirstResult) {
  const float xabs[] = {4, 2, 4};
  int32_t pos = 0;
  PELKAR_PROCURA_MODULE::PELKAR_PROCURA(4, xabs, 6, pos);
  // The value 7 is absent, so the position 3 from the call before must survive. The synthesis
  // tests below show the consequence: a component whose amplitude is found nowhere repeats the
  // previous one.
  PELKAR_PROCURA_MODULE::PELKAR_PROCURA(7, xabs, 6, pos);
  EXPECT_EQ(pos, 3);
}

// A float32 counter would stop at element 2^24; the search covers them all.
TEST(BinSearch, ReachesElementsAbove2To24) {
  // A float cannot hold 2^24 + 1, so a counter stepping by one in float would stay at 2^24. Three
  // elements beyond that point make the last two positions reachable only with an integer counter.
  const int32_t H = (1 << 24) + 3;
  std::vector<float> xabs(H, 1.0f);
  xabs[H - 1] = 2.0f;
  int32_t pos = 0;
  PELKAR_PROCURA_MODULE::PELKAR_PROCURA(2.0f, xabs.data(), 2 * H, pos);
  EXPECT_EQ(pos, H);
  // The odd count 2 * H + 1 halves to H again, so the last element is still compared; it holds 2,
  // and the highest 1 is at H - 1.
  PELKAR_PROCURA_MODULE::PELKAR_PROCURA(1.0f, xabs.data(), 2 * H + 1, pos);
  EXPECT_EQ(pos, H - 1);
}

// ---------------------------------------------------------------- synthesis

struct Synth {
  std::vector<float> S;
  std::vector<double> A, FREQ, FASE;
};

// X must hold N elements, XABS and XORD N / 2 each. The outputs start at -9, so an element the
// routine leaves unwritten is noticed; PHI is handed over with N / 2 elements and not returned.
Synth synthesise(const std::vector<Complex32>& X, const std::vector<float>& XABS,
                 const std::vector<float>& XORD, int32_t N, int32_t res, int32_t tr) {
  Synth s{std::vector<float>(res, -9), std::vector<double>(tr, -9),
          std::vector<double>(tr, -9), std::vector<double>(tr, -9)};
  std::vector<double> PHI(N / 2, -9);
  PELKAR_RECONSTROI_MODULE::PELKAR_RECONSTROI(X.data(), XABS.data(), XORD.data(), s.S.data(),
                                              s.A.data(), s.FREQ.data(), PHI.data(),
                                              s.FASE.data(), N, res, tr);
  return s;
}

// The phase is rounded to float first and then widened, so the double carries no more than float
// precision and can be compared bit for bit with FASE.
double phase(Complex32 c) { return static_cast<double>(literal::atan2f_rounded(c.im, c.re)); }

// One component's sample j (from 0) as the rule states it.
double cosine_term(float amp, int32_t element, int32_t j, int32_t res, double phi) {
  // The element counts from 1, so element 1 has frequency 0. Each step is rounded to float in this
  // order, with 6.283 for a full turn; another order, or a more exact constant, could change the
  // last bits that the tests compare. Element 4, j = 2, res = 9 gives 18.849, then 37.698, then
  // about 4.1887. Only the cosine is taken in double.
  float t = 6.283f * (static_cast<float>(element) - 1.0f);
  t = t * static_cast<float>(j);
  t = t / static_cast<float>(res);
  return static_cast<double>(amp) * std::cos(static_cast<double>(t) + phi);
}

// Each component's phase is the arctangent of its element's parts correctly
// rounded to float.  One component per element: element i holds amplitude i,
// so component k takes element h - k.
std::vector<float> phases_of(const std::vector<Complex32>& X) {
  const int32_t h = static_cast<int32_t>(X.size());
  std::vector<float> XABS(h), XORD(h);
  for (int32_t i = 0; i < h; ++i) {
    // The amplitudes 1 to h are distinct and exact in float, so each search finds one element
    // only.
    XABS[i] = static_cast<float>(i + 1);
    XORD[i] = static_cast<float>(h - i);
  }
  std::vector<Complex32> padded(X);
  // The search covers half of N, so the spectrum is padded to 2 * h elements for all h given ones
  // to be reached.
  padded.resize(2 * h, Complex32{0, 0});
  const Synth s = synthesise(padded, XABS, XORD, 2 * h, 1, h);
  std::vector<float> by_element(h);
  // Undoes the descending order: with h = 3, component 0 has amplitude 3, found in the last
  // element, and its phase goes to index 2.
  for (int32_t k = 0; k < h; ++k) by_element[h - 1 - k] = static_cast<float>(s.FASE[k]);
  return by_element;
}

TEST(Phase, CorrectlyRoundedOnRandomParts) {
  // Parts of every scale, subnormal to near FLT_MAX, both signs.
  std::mt19937 rng(11);
  // 0x7f7fffff is the largest finite float, so infinities and NaN are left out here; the sign bit
  // is added from a separate draw.
  std::uniform_int_distribution<uint32_t> any_bits(0, 0x7f7fffffu);
  for (int batch = 0; batch < 50; ++batch) {
    std::vector<Complex32> X(4096);
    for (Complex32& c : X) {
      c.re = from_bits(any_bits(rng) | (rng() & 0x80000000u));
      c.im = from_bits(any_bits(rng) | (rng() & 0x80000000u));
      // Two independent parts mostly differ by many powers of two, which puts the angle close to
      // an axis. For about half the pairs the ratio is held within 4 in size, so angles in between
      // are covered too; a very large real part can then make the imaginary part infinite.
      if (rng() % 2) c.im = c.re * std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
    }
    const std::vector<float> got = phases_of(X);
    for (size_t i = 0; i < X.size(); ++i) {
      ASSERT_EQ(bits(got[i]), bits(literal::atan2f_rounded(X[i].im, X[i].re)))
          << "im " << X[i].im << " re " << X[i].re;
    }
  }
}

TEST(Phase, SignedZerosInfinitiesAndNaN) {
  const float kPi = 3.14159265f, kHalfPi = 1.57079633f, kQuarterPi = 0.785398163f;
  // The two NaNs differ in sign and payload, so the bits of the result tell which one came
  // through: the real part's when both are NaN.
  const float nan_re = from_bits(0x7fc00011u), nan_im = from_bits(0xffc00022u);
  struct Case {
    Complex32 x;
    float phase;
  };
  // Each pair is written real part first, so {-0.0f, 0.0f} lies on the negative real axis and has
  // phase pi, while a negative zero as imaginary part turns that into -pi.
  const Case cases[] = {
      {{0.0f, 0.0f}, 0.0f},          {{0.0f, -0.0f}, -0.0f},
      {{-0.0f, 0.0f}, kPi},          {{-0.0f, -0.0f}, -kPi},
      {{-1.0f, 0.0f}, kPi},          {{-1.0f, -0.0f}, -kPi},
      {{0.0f, 2.0f}, kHalfPi},       {{0.0f, -2.0f}, -kHalfPi},
      {{kInf, kInf}, kQuarterPi},    {{-kInf, kInf}, 3 * kQuarterPi},
      {{kInf, -kInf}, -kQuarterPi},  {{-kInf, -kInf}, -3 * kQuarterPi},
      {{kInf, 1.0f}, 0.0f},          {{1.0f, kInf}, kHalfPi},
      {{1.0f, from_bits(1u)}, from_bits(1u)},  // the smallest subnormal
      {{nan_re, nan_im}, nan_re},    {{nan_re, 1.0f}, nan_re},
      {{1.0f, nan_im}, nan_im},
  };
  std::vector<Complex32> X;
  for (const Case& c : cases) X.push_back(c.x);
  const std::vector<float> got = phases_of(X);
  for (size_t i = 0; i < X.size(); ++i) {
    EXPECT_EQ(bits(got[i]), bits(cases[i].phase)) << "im " << X[i].im << " re " << X[i].re;
  }
}

TEST(Synthesis, ConstantComponentIsAddedPositiveWhateverItsPhase) {
  // Bin 0 is negative, so its phase is pi. The constant component has half its amplitude, 4 / 2 =
  // 2, and is added as +2 to all five samples; passing it through the cosine would give -2.
  const std::vector<Complex32> X{{-8.0f, 0.0f}, {1.0f, 1.0f}, {0, 0}, {0, 0}};
  const Synth s = synthesise(X, {4.0f, 1.0f}, {4.0f, 1.0f}, 4, 5, 1);
  EXPECT_EQ(s.A[0], 2.0);
  EXPECT_EQ(s.FREQ[0], 0.0);
  EXPECT_EQ(s.FASE[0], static_cast<double>(static_cast<float>(M_PI)));
  for (float v : s.S) EXPECT_EQ(v, 2.0f);
}

TEST(Synthesis, EqualAmplitudesAllTakeTheHighestElement) {
  const std::vector<Complex32> X{{1, 0}, {0, 3}, {0.5f, 0}, {0.3f, -0.4f}, {0, 0},
                                 {0, 0}, {0, 0}, {0, 0}};
  const int32_t res = 9;
  // Both sorted amplitudes are 3, and elements 2 and 4 hold 3. Each search ends at element 4, so
  // the two components are the same and element 2 is never used.
  const Synth s = synthesise(X, {1.0f, 3.0f, 0.5f, 3.0f}, {3.0f, 3.0f, 1.0f, 0.5f}, 8, res, 2);
  const double phi4 = phase(X[3]);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(s.A[k], 3.0);
    EXPECT_EQ(s.FREQ[k], 3.0);
    EXPECT_EQ(bits(s.FASE[k]), bits(phi4));
  }
  for (int32_t j = 0; j < res; ++j) {
    const double c = cosine_term(3.0f, 4, j, res, phi4);
    // The components are added in double and rounded to float once at the end; rounding after each
    // addition could give other bits.
    EXPECT_EQ(bits(s.S[j]), bits(static_cast<float>((0.0 + c) + c))) << j;
  }
}

TEST(Synthesis, ConstantElementTiedLosesToTheHigherElement) {
  const std::vector<Complex32> X{{15, 0}, {1, 0}, {-7.5f, 2.0f}, {0, 0}, {0, 0}, {0, 0}};
  // Elements 1 and 3 both hold 5. Element 3 wins, so the frequency is 2 and the amplitude stays 5,
  // without the halving that element 1 would bring.
  const Synth s = synthesise(X, {5.0f, 1.0f, 5.0f}, {5.0f, 5.0f, 1.0f}, 6, 4, 1);
  EXPECT_EQ(s.FREQ[0], 2.0);
  EXPECT_EQ(s.A[0], 5.0);
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(bits(s.S[j]), bits(static_cast<float>(0.0 + cosine_term(5.0f, 3, j, 4, phase(X[2])))));
  }
}

TEST(Synthesis, AmplitudeFoundNowhereRepeatsThePreviousComponent) {
  const std::vector<Complex32> X{{3, 0}, {kNaN, 0}, {0, -9}, {0, 0}, {0, 0}, {0, 0}};
  const int32_t res = 5;
  // The amplitudes 3 and 1 are found at elements 3 and 1, and 0 is found nowhere. The third
  // component therefore keeps position 1 and adds the halved constant 0.5 a second time.
  const Synth s = synthesise(X, {1.0f, kNaN, 3.0f}, {3.0f, 1.0f, 0.0f}, 6, res, 3);
  const double want_A[] = {3.0, 0.5, 0.5}, want_F[] = {2.0, 0.0, 0.0};
  const double want_phase[] = {phase(X[2]), phase(X[0]), phase(X[0])};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.A[k], want_A[k]) << k;
    EXPECT_EQ(s.FREQ[k], want_F[k]) << k;
    EXPECT_EQ(bits(s.FASE[k]), bits(want_phase[k])) << k;
  }
  for (int32_t j = 0; j < res; ++j) {
    EXPECT_EQ(bits(s.S[j]),
              bits(static_cast<float>(((0.0 + cosine_term(3.0f, 3, j, res, phase(X[2]))) + 0.5) + 0.5)));
  }
}

TEST(Synthesis, FirstAmplitudeFoundNowhereFallsBackToTheConstantElement) {
  const std::vector<Complex32> X{{kNaN, 0}, {kNaN, 0}, {0, 0}, {0, 0}};
  // Neither NaN nor 0 equals any element, so both components use element 1. The second amplitude
  // is NaN although its sorted value is 0, which shows that it is read from the element and not
  // from the sorted array.
  const Synth s = synthesise(X, {kNaN, kNaN}, {kNaN, 0.0f}, 4, 3, 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(std::isnan(s.A[k])) << k;
    EXPECT_EQ(s.FREQ[k], 0.0) << k;
  }
}

TEST(Synthesis, ComponentsPastHalfTheLengthAreRowsOfZeros) {
  const std::vector<Complex32> X{{2, 0}, {0, 4}, {0, 0}, {0, -4}};
  // Half of N = 4 leaves two components for tr = 4. The last two rows must be written as zeros,
  // not left at the -9 they started with.
  const Synth s = synthesise(X, {1.0f, 2.0f}, {2.0f, 1.0f}, 4, 1, 4);
  const double want_A[] = {2.0, 0.5, 0, 0}, want_F[] = {1.0, 0.0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.A[k], want_A[k]) << k;
    EXPECT_EQ(s.FREQ[k], want_F[k]) << k;
  }
  EXPECT_EQ(bits(s.FASE[2]), bits(0.0));
  EXPECT_EQ(bits(s.FASE[3]), bits(0.0));
  // res = 1: the one sample is each component at its phase.
  EXPECT_EQ(bits(s.S[0]), bits(static_cast<float>((0.0 + 2.0 * std::cos(phase(X[1]))) + 0.5)));
}

// ---------------------------------------------------------------- layout

// Block starts (from 1) for the layouts the contract lists, and that each
// block holds the driver's arrays whole and in order.
TEST(Layout, BlocksStandWhereTheTableSays) {
  struct Case {
    int32_t dim, tr, res;
    int64_t start[8];
    int64_t L;
  };
  // For {5, 2, 3}: five real parts from 1, two imaginary parts from 6, three positions from 8
  // because an odd length adds one, two sorted amplitudes from 11, three blocks of two from 13, 15
  // and 17, and three samples from 19 to 21.
  const Case cases[] = {
      {4, 1, 1, {1, 5, 7, 9, 11, 12, 13, 14}, 14},
      {8, 2, 16, {1, 9, 13, 17, 21, 23, 25, 27}, 42},
      {1024, 5, 1000, {1, 1025, 1537, 2049, 2561, 2566, 2571, 2576}, 3575},
      {3, 1, 1, {1, 4, 5, 7, 8, 9, 10, 11}, 11},
      {5, 2, 3, {1, 6, 8, 11, 13, 15, 17, 19}, 21},
      // Odd, past the float32 limit of exact positions: still exact.
      {3355443, 1, 1, {1, 3355444, 5033165, 6710887, 8388608, 8388609, 8388610, 8388611}, 8388611},
  };
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (const Case& c : cases) {
    std::vector<float> x(c.dim);
    for (float& v : x) v = noise(rng);
    ASSERT_EQ(layout_length(c.dim, c.tr, c.res), c.L);
    const Analysis a = analyse(x, c.tr, c.res);

    // Two positions more than the layout needs, filled with 7, show whether the call writes past
    // its last block; the count passed to the library includes them.
    std::vector<float> out(c.L + 2, 7.0f);
    const std::vector<float> in = input_vector(c.dim, c.tr, c.res, x);
    const int32_t n_in = static_cast<int32_t>(in.size()), n_out = static_cast<int32_t>(out.size());
    load_pelkar()(&n_in, &n_out, in.data(), out.data());

    const int32_t h = c.dim / 2;
    std::vector<std::vector<float>> blocks(8);
    for (int32_t i = 0; i < c.dim; ++i) blocks[0].push_back(a.Y[i].re);
    // Only the first half of the imaginary parts is output, while the block before it carries the
    // real part of every bin.
    for (int32_t i = 0; i < h; ++i) blocks[1].push_back(a.Y[i].im);
    if (c.dim % 2) blocks[2].push_back(0.0f);  // the odd block's extra first position
    blocks[2].insert(blocks[2].end(), a.Y_AMP.begin(), a.Y_AMP.end());
    blocks[3] = a.YSORT;
    const std::vector<double>* doubles[] = {&a.A, &a.FREQ, &a.FASE};
    for (int b = 0; b < 3; ++b) {
      for (double v : *doubles[b]) blocks[4 + b].push_back(static_cast<float>(v));
    }
    blocks[7] = a.S;
    for (int b = 0; b < 8; ++b) {
      // Block starts count from 1, so the end of the last block is L + 1. Comparing lengths first
      // ties the table to the rebuilt blocks and keeps the loop below within both.
      const int64_t end = b < 7 ? c.start[b + 1] : c.L + 1;
      ASSERT_EQ(end - c.start[b], static_cast<int64_t>(blocks[b].size())) << "block " << b + 1;
      for (size_t k = 0; k < blocks[b].size(); ++k) {
        ASSERT_EQ(bits(out[c.start[b] - 1 + k]), bits(blocks[b][k]))
            << "dim=" << c.dim << " block " << b + 1 << " slot " << k + 1;
      }
    }
    EXPECT_EQ(out[c.L], 7.0f);  // past the layout: as the host left it
    EXPECT_EQ(out[c.L + 1], 7.0f);
  }
}

}  // namespace
