// Whole calls through the exported entry point, loaded as a host loads it,
// compared bit for bit with the literal model.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "literal_model.h"
#include "support.h"

namespace {

// Used both as one sample in the middle of a signal and as the surplus element after the samples,
// where reading it would disturb the results.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kSentinel = from_bits(0x7fc12345u);  // a NaN no computation produces

// The sampler takes the index, the signal length and a generator shared by the whole signal, so a
// random sample depends on how many draws came before it. make_samples therefore calls it once per
// index in ascending order.
struct Signal {
  const char* name;
  std::function<float(int32_t j, int32_t n, std::mt19937& rng)> sample;
};

const std::vector<Signal>& signals() {
  static const std::vector<Signal> table = {
      {"noise", [](int32_t, int32_t, std::mt19937& g) {
         // A temporary distribution keeps no second normal value between samples, so the
         // generator's state alone decides each sample.
         return std::normal_distribution<float>(0.0f, 1.0f)(g);
       }},
      {"cosines_on_bins", [](int32_t j, int32_t n, std::mt19937& g) {
         // n / 3 is integer division, which puts the second cosine on a whole bin: bin 3 for n =
         // 10. For n = 3 to 5 it is bin 1, the same as the first cosine.
         double x = 1.5 * std::cos(2 * M_PI * 1 * j / n + 0.4) +
                    0.8 * std::cos(2 * M_PI * (n / 3) * j / n - 1.1) +
                    std::normal_distribution<double>(0.0, 0.01)(g);
         return static_cast<float>(x);
       }},
      {"impulse_all_amplitudes_tie", [](int32_t j, int32_t, std::mt19937&) {
         // A lone impulse has a transform of equal magnitude in every bin, so the order of
         // components rests entirely on how ties are resolved.
         return j == 0 ? 1.0f : 0.0f;
       }},
      {"zeros", [](int32_t, int32_t, std::mt19937&) { return 0.0f; }},
      {"negative_constant", [](int32_t, int32_t, std::mt19937&) { return -2.0f; }},
      {"alternating", [](int32_t j, int32_t, std::mt19937&) { return j % 2 ? -3.0f : 3.0f; }},
      {"small_integers", [](int32_t, int32_t, std::mt19937& g) {
         return static_cast<float>(std::uniform_int_distribution<int>(-2, 2)(g));
       }},
      {"signed_zeros", [](int32_t j, int32_t, std::mt19937&) { return j % 3 ? -0.0f : 0.0f; }},
      {"one_nan", [](int32_t j, int32_t n, std::mt19937& g) {
         return j == n / 2 ? kNaN : std::normal_distribution<float>(0.0f, 1.0f)(g);
       }},
      {"one_infinity", [](int32_t j, int32_t, std::mt19937& g) {
         return j == 1 ? kInf : std::normal_distribution<float>(0.0f, 1.0f)(g);
       }},
      {"both_infinities", [](int32_t j, int32_t, std::mt19937&) {
         // The negative infinity needs index 2, so a signal must have at least three samples.
         // Summing both infinities yields NaN.
         return j == 0 ? kInf : (j == 2 ? -kInf : 1.0f);
       }},
      {"near_float_max", [](int32_t j, int32_t, std::mt19937&) {
         // Each sample is finite, but adding two neighbours gives 4.0e38, beyond the largest float
         // of about 3.4e38, so single-precision sums overflow.
         return j % 2 ? 3.0e38f : 1.0e38f;
       }},
      {"subnormals", [](int32_t j, int32_t, std::mt19937&) {
         // The bit pattern stays below 0x00800000, the smallest normal float, up to j = 8586. The
         // longest length tested here is 4097, so every sample is subnormal.
         return from_bits(0x00000001u + static_cast<uint32_t>(j) * 977u);
       }},
  };
  return table;
}

std::vector<float> make_samples(const Signal& s, int32_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> x(n);
  for (int32_t j = 0; j < n; ++j) x[j] = s.sample(j, n, rng);
  return x;
}

// Runs PelKAR with NSAIDA = L + 4 and a sentinel everywhere; returns the vector.
std::vector<float> run_library(const std::vector<float>& in, int64_t L) {
  std::vector<float> out(L + 4, kSentinel);
  const int32_t n_in = static_cast<int32_t>(in.size());
  const int32_t n_out = static_cast<int32_t>(out.size());
  load_pelkar()(&n_in, &n_out, in.data(), out.data());
  return out;
}

// Comparing bits tells -0 from +0 and lets identical NaNs match, which float equality would not.
// The ASSERT leaves only this function, so a caller that wants to stop must check for failure
// itself.
void expect_same_bits(const std::vector<float>& got, const std::vector<float>& want,
                      const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int reported = 0;
  for (size_t i = 0; i < got.size() && reported < 5; ++i) {
    if (bits(got[i]) != bits(want[i])) {
      ADD_FAILURE() << what << ": element " << i << " is " << got[i] << " (0x" << std::hex
                    << bits(got[i]) << "), expected " << want[i] << " (0x" << bits(want[i])
                    << ")" << std::dec;
      ++reported;
    }
  }
}

class LiteralModel : public ::testing::TestWithParam<int32_t> {};

// Every signal of the table, with tr from 1 to past dim/2 and res from 1 to
// more than twice dim.
TEST_P(LiteralModel, WholeCallMatchesBitForBit) {
  const int32_t dim = GetParam();
  const int32_t h = dim / 2;
  // For dim = 3, h is 1 and the list becomes 1, 1, 1, 4; the repeats are harmless. For dim = 1000
  // it is just 1 and 10.
  std::vector<int32_t> trs{1, std::min(10, h)};
  if (dim <= 300) trs.insert(trs.end(), {h, h + 3});
  const int32_t ress[] = {1, 7, dim, 2 * dim + 1};
  // Each signal takes the next seed, so inserting an entry into the table changes the random
  // samples of those after it.
  unsigned seed = static_cast<unsigned>(dim);
  for (const Signal& s : signals()) {
    const std::vector<float> x = make_samples(s, dim, seed++);
    for (int32_t tr : trs) {
      for (int32_t res : ress) {
        // Fractional counts truncate; trailing elements past dim+3 are not read.
        std::vector<float> in = input_vector(dim + 0.75f, tr, res + 0.5f, x);
        in.push_back(kNaN);
        const std::vector<float> in_before = in;
        // The length comes from the whole counts, not the fractional ones in the input. With dim
        // 4, tr 1 and res 4 it is 8 + 2 + 3 + 4 = 17.
        const int64_t L = layout_length(dim, tr, res);
        // The model's output starts from the same sentinel, so any element the model leaves alone
        // must also be left alone by the library, including the four past L.
        std::vector<float> want(L + 4, kSentinel);
        literal::call(in, want);
        const std::vector<float> got = run_library(in, L);
        expect_same_bits(got, want,
                         std::string(s.name) + " dim=" + std::to_string(dim) +
                             " tr=" + std::to_string(tr) + " res=" + std::to_string(res));
        expect_same_bits(in, in_before, "input vector");
        // Stops at the first failing combination; otherwise one fault could be reported again for
        // every remaining signal and count.
        if (HasFailure()) return;
      }
    }
  }
}

// Lengths start at 3, the least that the signal with both infinities needs.
INSTANTIATE_TEST_SUITE_P(Lengths, LiteralModel,
                         ::testing::Values(3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 31, 32, 61, 64, 97,
                                           100, 127, 128, 255, 256, 257, 1000, 1024, 1031, 2048,
                                           4097));

TEST(WholeCall, SameInputGivesSameBitsOnEveryCall) {
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const int32_t dims[] = {1000003, 4096, 777, 65536};
  std::vector<std::vector<float>> inputs, first;
  for (int32_t dim : dims) {
    std::vector<float> x(dim);
    for (float& v : x) v = noise(rng);
    inputs.push_back(input_vector(dim, 5, 100, x));
    first.push_back(run_library(inputs.back(), layout_length(dim, 5, 100)));
  }
  // Again, in another order, with other lengths planned in between.
  for (int round = 0; round < 2; ++round) {
    // The test reads c before decrementing it, so the unsigned index runs 3, 2, 1, 0 and the loop
    // ends without using a wrapped value.
    for (size_t c = inputs.size(); c-- > 0;) {
      // The first input element is dim stored as a float, which is exact for whole numbers up to
      // 2^24.
      const int32_t dim = static_cast<int32_t>(inputs[c][0]);
      expect_same_bits(run_library(inputs[c], layout_length(dim, 5, 100)), first[c],
                       "dim=" + std::to_string(dim) + " repeated");
    }
  }
}

// A large call: block 4 is block 3 in descending order (std::sort as the
// oracle), and each component's row names an element that holds its amplitude.
TEST(WholeCall, LargeCallSortsAndFindsComponents) {
  const int32_t dim = 1 << 20, tr = 10, res = 1 << 20;
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<float> x(dim);
  for (int32_t j = 0; j < dim; ++j) {
    // Both cosines sit on whole bins below dim/2 with amplitudes 2 and 1, far above the noise left
    // in any one bin, so the first two components are known in advance.
    x[j] = static_cast<float>(2.0 * std::cos(2 * M_PI * 1000.0 * j / dim) +
                              std::cos(2 * M_PI * 77777.0 * j / dim + 1.0) + noise(rng));
  }
  const int64_t L = layout_length(dim, tr, res);
  const std::vector<float> out = run_library(input_vector(dim, tr, res, x), L);
  const int32_t h = dim / 2;
  const float* amp = out.data() + dim + h;
  // This equals amp + h only because dim is even, so that 2 * h is dim.
  const float* sorted = out.data() + 2 * dim;
  std::vector<float> oracle(amp, amp + h);
  std::sort(oracle.begin(), oracle.end(), std::greater<float>());
  for (int32_t i = 0; i < h; ++i) ASSERT_EQ(bits(sorted[i]), bits(oracle[i])) << i;

  const float* A = sorted + h;
  const float* FREQ = A + tr;
  EXPECT_EQ(FREQ[0], 1000.0f);
  EXPECT_EQ(FREQ[1], 77777.0f);
  for (int32_t k = 0; k < tr; ++k) {
    const int32_t bin = static_cast<int32_t>(FREQ[k]);
    // Checked before bin is used as an index into amp.
    ASSERT_GE(bin, 1);
    EXPECT_EQ(A[k], amp[bin]) << k;
    EXPECT_EQ(A[k], sorted[k]) << k;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(out[L + i]), bits(kSentinel));
}

uint16_t x87_control_word() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void set_x87_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// A host running with another rounding, precision, flush-to-zero or
// denormals-are-zero gets the same bits as a host in the default state, and
// gets its own state back.  The x87 unit computes the phases (and, on 32-bit
// x86, the C library's cosine); SSE computes everything else.
TEST(WholeCall, HostFloatingPointStateChangesNoBitAndIsGivenBack) {
  struct HostState {
    const char* name;
    uint16_t x87;
    uint32_t mxcsr;
  };
  // Rounding is set to the same direction in both units, because the x87 control word and MXCSR
  // hold it separately. Exceptions stay masked, so loading a state does not itself cause a trap.
  const HostState states[] = {
      {"toward zero, 24-bit x87 precision", 0x0C7F, 0x7F80},
      {"upward, 53-bit x87 precision, FTZ and DAZ", 0x0A7F, 0x5F80 | 0x8040},
      {"downward", 0x077F, 0x3F80},
  };
  std::mt19937 rng(8);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  struct Input {
    int32_t dim, tr, res;
    std::vector<float> in;
  };
  std::vector<Input> inputs;
  for (int32_t dim : {64, 1009, 4096}) {
    std::vector<float> x(dim);
    for (float& v : x) v = noise(rng);
    // Under denormals-are-zero SSE arithmetic would read this sample as zero, so a host setting
    // that leaked into the call could show up in the output.
    x[1] = from_bits(0x00000f00u);  // a subnormal sample
    inputs.push_back({dim, dim / 4, 2 * dim, input_vector(dim, dim / 4, 2 * dim, x)});
  }
  std::vector<std::vector<float>> want;
  // The reference results must be computed here, before any host state is loaded.
  for (const Input& c : inputs) want.push_back(run_library(c.in, layout_length(c.dim, c.tr, c.res)));

  const uint16_t own_x87 = x87_control_word();
  const uint32_t own_mxcsr = _mm_getcsr();
  for (const HostState& st : states) {
    for (size_t c = 0; c < inputs.size(); ++c) {
      const int64_t L = layout_length(inputs[c].dim, inputs[c].tr, inputs[c].res);
      std::vector<float> out(L + 4, kSentinel);
      const int32_t n_in = static_cast<int32_t>(inputs[c].in.size());
      const int32_t n_out = static_cast<int32_t>(out.size());
      // The function is looked up and the buffers are built before the state changes, so that only
      // the call itself runs under the host's settings.
      PelkarFn pelkar = load_pelkar();
      set_x87_control_word(st.x87);
      _mm_setcsr(st.mxcsr);
      pelkar(&n_in, &n_out, inputs[c].in.data(), out.data());
      // Read straight after the call, since later floating-point work could set status flags. The
      // test's own state is then restored before any check or message runs.
      const uint32_t mxcsr_after = _mm_getcsr();
      const uint16_t x87_after = x87_control_word();
      _mm_setcsr(own_mxcsr);
      set_x87_control_word(own_x87);
      EXPECT_EQ(x87_after, st.x87) << st.name;
      // The status flags are the host's too: the call leaves none of its own.
      EXPECT_EQ(mxcsr_after, st.mxcsr) << st.name;
      expect_same_bits(out, want[c], std::string(st.name) + " dim=" + std::to_string(inputs[c].dim));
    }
  }
}

}  // namespace
