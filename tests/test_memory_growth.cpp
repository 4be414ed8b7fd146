// Many calls in one process, valid and rejected mixed, on the same few lengths
// again and again: once FFTW has planned those lengths, resident memory stays
// flat.  A call that leaked any of its arrays, a plan or the FFTW work array
// would show here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PelKar_pages.h"
#include "support.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kSentinel = from_bits(0x7fc12345u);

// Resident set size in bytes.
int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Standard input and output on /dev/null while it lives: a rejected call
// prints its lines and its wait for a line returns at once.
class QuietConsole {
 public:
  QuietConsole() {
    std::fflush(stdout);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    dup2(saved_in_, STDIN_FILENO);
    dup2(saved_out_, STDOUT_FILENO);
    close(saved_in_);
    close(saved_out_);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_in_, saved_out_;
};

struct Call {
  std::vector<float> in;
  int32_t n_out;
  bool accepted;
  int32_t amplitude_at = 0;  // an element of block 3, for accepted calls
};

std::vector<Call> make_calls() {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  auto samples = [&](int32_t n) {
    std::vector<float> x(n);
    for (float& v : x) v = noise(rng);
    return x;
  };
  std::vector<Call> calls;
  auto valid = [&](int32_t dim, int32_t tr, int32_t res) {
    calls.push_back({input_vector(dim, tr, res, samples(dim)),
                     static_cast<int32_t>(layout_length(dim, tr, res)), true, dim + dim / 2});
  };
  // A power of two, a prime and an odd length; tr past dim/2 for one.
  valid(1024, 5, 1024);
  valid(1021, 3, 200);
  valid(999, 600, 50);
  // Rejected: output one short, dim < 3, tr < 1, NaN dim, samples missing.
  calls.push_back({input_vector(1024, 5, 1024, samples(1024)),
                   static_cast<int32_t>(layout_length(1024, 5, 1024) - 1), false});
  calls.push_back({input_vector(2, 1, 1, samples(2)), 100, false});
  calls.push_back({input_vector(1021, 0, 10, samples(1021)), 5000, false});
  calls.push_back({input_vector(kNaN, 3, 10, samples(100)), 5000, false});
  calls.push_back({input_vector(999, 3, 10, samples(500)), 5000, false});
  // One NaN sample.
  std::vector<float> x = samples(1024);
  x[17] = kNaN;
  calls.push_back({input_vector(1024, 4, 300, x), static_cast<int32_t>(layout_length(1024, 4, 300)),
                   true, 1024 + 512});
  return calls;
}

// Runs `rounds` passes over the calls; returns false at the first call whose
// outcome is not the expected one: a rejected call fills -1, an accepted one
// writes an amplitude (never negative, NaN for a NaN sample) and nothing past
// L.
bool run_rounds(const std::vector<Call>& calls, int rounds, std::vector<float>& out) {
  const PelkarFn pelkar = load_pelkar();
  const QuietConsole quiet;
  for (int r = 0; r < rounds; ++r) {
    for (const Call& c : calls) {
      out.assign(static_cast<size_t>(c.n_out) + 1, kSentinel);
      const int32_t n_in = static_cast<int32_t>(c.in.size());
      pelkar(&n_in, &c.n_out, c.in.data(), out.data());
      if (bits(out[c.n_out]) != bits(kSentinel)) return false;
      if (c.accepted && out[c.amplitude_at] < 0.0f) return false;
      if (!c.accepted && (out[0] != -1.0f || out[c.n_out - 1] != -1.0f)) return false;
    }
  }
  return true;
}

TEST(MemoryGrowth, ResidentMemoryStaysFlatOverManyCalls) {
#ifdef PELKAR_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  // No transparent huge pages for this process: khugepaged could otherwise
  // collapse settled heap pages into 2 MiB ones and raise the count at any time.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  const std::vector<Call> calls = make_calls();
  std::vector<float> out;

  // Warm-up: FFTW plans each length once and keeps its planner data; malloc
  // settles on its arenas.
  ASSERT_TRUE(run_rounds(calls, 50, out));
  const int64_t before = resident_bytes();

  // 2,000 rounds of 9 calls; the largest call touches about 100 KiB, so a
  // leak of even one small array per call would add megabytes.
  int64_t peak = before;
  for (int block = 0; block < 20; ++block) {
    ASSERT_TRUE(run_rounds(calls, 100, out));
    peak = std::max(peak, resident_bytes());
  }
  const int64_t growth = peak - before;
  constexpr int64_t kSlack = 1 << 20;
  EXPECT_LE(growth, kSlack) << "resident memory grew by " << growth << " bytes over "
                            << 2000 * calls.size() << " calls (from " << before << ")";
}

// The VmFlags of every mapping of this process, by address range.
struct Mapping {
  uintptr_t start, end;
  bool huge_page_advised;  // "hg"
};

std::vector<Mapping> mappings() {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<Mapping> found;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long start, end;
    char dash;
    if (line.rfind("VmFlags:", 0) == 0) {
      if (!found.empty()) found.back().huge_page_advised = (line + " ").find(" hg ") != std::string::npos;
    } else if (std::sscanf(line.c_str(), "%lx%c%lx ", &start, &dash, &end) == 3 && dash == '-') {
      found.push_back({start, end, false});
    }
  }
  return found;
}

bool advised(const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  for (const Mapping& m : mappings())
    if (m.start <= a && a < m.end) return m.huge_page_advised;
  return false;
}

size_t advised_mappings() {
  size_t n = 0;
  for (const Mapping& m : mappings()) n += m.huge_page_advised;
  return n;
}

// Huge-page advice goes only on pages mapped for one array, and goes with
// them: an array small enough for the C library to keep lies in the heap
// that the host shares, unadvised; a larger one has pages of its own.
TEST(MemoryGrowth, HugePageAdviceOnlyOnAnArraysOwnPages) {
  ASSERT_EQ(advised_mappings(), 0u);
  {
    auto kept = PELKAR_PAGES::make_array<double>((size_t{4} << 20) / sizeof(double) - 1);
    kept[0] = 1.0;
    EXPECT_FALSE(advised(kept.get()));
    auto own = PELKAR_PAGES::make_array<double>((size_t{4} << 20) / sizeof(double));
    own[0] = 1.0;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(own.get()) % (size_t{2} << 20), 0u);
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0) {
      EXPECT_TRUE(advised(own.get()));
    }
  }
  EXPECT_EQ(advised_mappings(), 0u);
}

// Whole calls leave no advice behind: calls whose arrays all come from the
// heap (dim = 2^17, repeated, so that the C library serves them from memory
// it keeps) and calls with arrays of pages of their own.
TEST(MemoryGrowth, NoHugePageAdviceOutlivesACall) {
  ASSERT_EQ(advised_mappings(), 0u);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (int32_t dim : {1 << 17, 1 << 17, 1 << 17, 1 << 20, 1 << 22}) {
    std::vector<float> samples(dim);
    for (float& x : samples) x = noise(rng);
    const std::vector<float> in = input_vector(static_cast<float>(dim), 3.0f, static_cast<float>(dim), samples);
    std::vector<float> out(layout_length(dim, 3, dim));
    const int32_t n_in = static_cast<int32_t>(in.size()), n_out = static_cast<int32_t>(out.size());
    load_pelkar()(&n_in, &n_out, in.data(), out.data());
    ASSERT_GE(out[dim + dim / 2], 0.0f);
    EXPECT_EQ(advised_mappings(), 0u) << "after a call at dim " << dim;
  }
}

}  // namespace
