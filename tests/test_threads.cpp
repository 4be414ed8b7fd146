// Calls from many threads at once, while other threads of the same process use
// FFTW directly the way a host might.  FFTW's planner is shared by the whole
// process; the library installs FFTW's planner lock before its first plan.
// Every result must be bit-identical to the one the same input gave on a
// single thread, and so must the host threads' own transforms.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

// The test first records, on one thread, the output of the library for each input case and of FFTW
// for each host transform. It then starts caller threads that repeat randomly picked cases and
// host threads that cycle through the transforms, holds them all at a gate and releases them
// together. Workers compare each result with the recorded one and only store a text on a mismatch.
// After the joins the main thread checks the call counts and turns the stored texts into test
// failures.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kSentinel = from_bits(0x7fc12345u);

constexpr int kCallerThreads = 8;
constexpr int kCallsPerThread = 300;
constexpr int kHostThreads = 2;
constexpr int kMinHostTransforms = 200;

struct Case {
  std::string name;
  std::vector<float> in;
  int64_t L;
};

// Powers of two, primes, odd lengths, NaN and infinite samples; tr past dim/2
// for some.
std::vector<Case> make_cases() {
  struct Shape {
    int32_t dim, tr, res;
    int nan_at, inf_at;  // -1: none
  };
  const Shape shapes[] = {
      {64, 3, 64, -1, -1},    {256, 10, 100, -1, -1}, {1024, 5, 1024, -1, -1},
      {4096, 8, 200, -1, -1}, {1009, 4, 300, -1, -1}, {4093, 6, 50, -1, -1},
      {3, 1, 1, -1, -1},      {5, 4, 7, -1, -1},      {9, 7, 20, -1, -1},
      {999, 12, 999, -1, -1}, {2047, 3, 64, -1, -1},  {512, 5, 128, 100, -1},
      {777, 9, 77, 0, -1},    {300, 4, 90, -1, 17},   {61, 40, 61, 30, 31},
  };
  // One generator with a fixed seed serves all shapes in turn, so inputs repeat from run to run,
  // but inserting a shape changes the noise of those after it.
  std::mt19937 rng(2024);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<Case> cases;
  for (const Shape& s : shapes) {
    std::vector<float> x(s.dim);
    for (int32_t j = 0; j < s.dim; ++j) {
      x[j] = static_cast<float>(std::cos(2 * M_PI * 3.0 * j / s.dim)) + 0.3f * noise(rng);
    }
    // Planted after the noise is drawn, so a special value does not shift the random sequence. The
    // last shape gets both: NaN at 30, infinity at 31.
    if (s.nan_at >= 0) x[s.nan_at] = kNaN;
    if (s.inf_at >= 0) x[s.inf_at] = kInf;
    cases.push_back({"dim=" + std::to_string(s.dim) + " tr=" + std::to_string(s.tr) +
                         " res=" + std::to_string(s.res),
                     input_vector(s.dim, s.tr, s.res, x), layout_length(s.dim, s.tr, s.res)});
  }
  return cases;
}

std::vector<float> run(const Case& c) {
  // The four extra elements are compared too, so a stray write just past L shows unless the serial
  // run made the same one.
  std::vector<float> out(c.L + 4, kSentinel);
  const int32_t n_in = static_cast<int32_t>(c.in.size());
  const int32_t n_out = static_cast<int32_t>(out.size());
  load_pelkar()(&n_in, &n_out, c.in.data(), out.data());
  return out;
}

// Compares bytes because == would call equal NaNs different, the sentinel included, and would
// accept -0 for +0. The size test comes first and keeps memcmp within both vectors.
template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// A host's own transform: planned, executed and destroyed each time, in
// place or not, complex or real input.
struct HostTransform {
  int n;
  // Read only for complex input; the real-input branch always uses two buffers.
  bool in_place;
  bool real_input;
};

std::vector<double> host_transform(const HostTransform& t) {
  const int n = t.n;
  std::vector<double> result;
  if (t.real_input) {
    double* x = fftw_alloc_real(n);
    fftw_complex* y = fftw_alloc_complex(n / 2 + 1);
    // FFTW_ESTIMATE leaves the arrays alone, but filling them after planning stays right even with
    // flags that overwrite them. Creating and destroying plans touches FFTW's shared planner
    // state; executing does not.
    fftw_plan p = fftw_plan_dft_r2c_1d(n, x, y, FFTW_ESTIMATE);
    for (int j = 0; j < n; ++j) x[j] = std::sin(0.1 * j) + j % 7;
    fftw_execute(p);
    // A real transform of length n yields n/2 + 1 complex values: for 999 that is 500, copied as
    // 1000 doubles.
    result.assign(&y[0][0], &y[0][0] + 2 * (n / 2 + 1));
    fftw_destroy_plan(p);
    fftw_free(y);
    fftw_free(x);
  } else {
    fftw_complex* x = fftw_alloc_complex(n);
    fftw_complex* y = t.in_place ? x : fftw_alloc_complex(n);
    fftw_plan p = fftw_plan_dft_1d(n, x, y, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int j = 0; j < n; ++j) {
      x[j][0] = std::cos(0.3 * j);
      x[j][1] = j % 5 - 2.0;
    }
    fftw_execute(p);
    result.assign(&y[0][0], &y[0][0] + 2 * n);
    fftw_destroy_plan(p);
    // In place, y is x, and freeing both would release the same buffer twice.
    if (y != x) fftw_free(y);
    fftw_free(x);
  }
  return result;
}

TEST(Threads, ConcurrentCallsMatchSerialResultsBitForBit) {
  const std::vector<Case> cases = make_cases();
  // Five of these lengths (1024, 1009, 4096, 999, 64) also occur as dim in make_cases.
  const HostTransform host_table[] = {{16, true, false},   {100, false, false},
                                      {243, true, false},  {1024, false, true},
                                      {1009, true, false}, {4096, true, false},
                                      {999, false, true},  {64, false, false}};

  // Serial results first: the first call also installs the planner lock
  // before any host thread plans.
  std::vector<std::vector<float>> want;
  for (const Case& c : cases) want.push_back(run(c));
  std::vector<std::vector<double>> host_want;
  for (const HostTransform& t : host_table) host_want.push_back(host_transform(t));

  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> callers_left{kCallerThreads};
  std::atomic<long> calls{0}, host_runs{0};
  std::mutex failure_mutex;
  std::vector<std::string> failures;
  auto fail = [&](std::string what) {
    std::lock_guard<std::mutex> lock(failure_mutex);
    // Keeps the first ten texts; later mismatches are dropped, though their calls still count.
    if (failures.size() < 10) failures.push_back(std::move(what));
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kCallerThreads; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest is captured by
    // reference, which holds because all threads are joined before these locals go away.
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      std::uniform_int_distribution<size_t> pick(0, cases.size() - 1);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i) {
        const size_t c = pick(rng);
        if (!same_bits(run(cases[c]), want[c])) {
          fail("thread " + std::to_string(t) + ", call " + std::to_string(i) + ": " +
               cases[c].name);
        }
        ++calls;
      }
      --callers_left;
    });
  }
  for (int t = 0; t < kHostThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      // Runs until the last caller is done and at least 200 times: if the callers finish at i =
      // 50, it still goes on to 199.
      for (long i = 0; callers_left.load() > 0 || i < kMinHostTransforms; ++i) {
        // Thread 0 starts at entry 0 and thread 1 at entry 3, so they begin on different
        // transforms; 200 runs are 25 passes over the eight entries.
        const size_t k = static_cast<size_t>(i + 3 * t) % std::size(host_table);
        if (!same_bits(host_transform(host_table[k]), host_want[k])) {
          fail("host thread " + std::to_string(t) + ": transform of length " +
               std::to_string(host_table[k].n));
        }
        ++host_runs;
      }
    });
  }
  while (ready.load() < kCallerThreads + kHostThreads) std::this_thread::yield();
  // Set only once all ten threads have reported ready, so early ones cannot finish their work
  // before late ones start.
  go = true;
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(calls.load(), long{kCallerThreads} * kCallsPerThread);
  // A lower bound, 2 * 200 = 400, because host threads keep going while callers run; the callers'
  // total is exactly 8 * 300 = 2400.
  EXPECT_GE(host_runs.load(), long{kHostThreads} * kMinHostTransforms);
  for (const std::string& f : failures) ADD_FAILURE() << "result differs from the serial one: " << f;
}

}  // namespace
