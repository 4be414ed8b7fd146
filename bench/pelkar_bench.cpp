// One call of PelKAR against its floor, and the peak heap of one call.
//
//   pelkar_bench [Google Benchmark flags]
//
// Every case is probed once first; then each case runs a number of
// repetitions sized to its duration (--benchmark_repetitions=N, N >= 2,
// overrides it; --benchmark_filter=REGEX selects cases by name, e.g.
// 'dim:65536/tr:10/').
//
// For every case (dim, tr, res) one benchmark times, as adjacent pairs in
// alternating order:
//   call   PelKAR through the exported entry point, on a prepared input vector
//          and an output vector that has been written once before;
//   floor  the work no implementation of the call can avoid, on arrays set up
//          and written once before:
//            the FFTW transform of length dim with the library's flags
//            (in place, forward, FFTW_ESTIMATE on an fftw_malloc'ed array:
//            plan, execute, destroy);
//            tr*res evaluations of glibc's scalar double cos, at the
//            arguments the call's components give;
//            one pass widening the samples to double, one rounding the
//            transform to float32, and the amplitude pass over dim/2 bins
//            (a double sqrt each).
// The benchmark's time is the call's; floor_us and ratio (call time over
// floor time within the repetition) are counters.  Repetitions run in random
// order across all cases (unless the command line says otherwise), and the
// closing table gives the medians over repetitions with the peak heap of one
// call per sample: the library's operator new and fftw_malloc blocks and its
// own mappings live at any moment of the call, FFTW's internal planner and
// twiddle storage left out.

#include <dlfcn.h>
#include <sys/mman.h>
#include <emmintrin.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pelkar.h"

// ---------------------------------------------------------------------------
// Heap accounting.  Blocks obtained while `g_counting` is set are entered in a
// small open-addressed table with their sizes; freeing one removes it.  Blocks
// from outside the window are not in the table and are not counted.

namespace heap {

bool g_counting = false;
size_t g_live = 0;
size_t g_peak = 0;
size_t g_new_blocks = 0;
size_t g_fftw_blocks = 0;
size_t g_fftw_bytes = 0;

constexpr size_t kSlots = 4096;  // far more than one call's blocks
struct Slot {
  void* p;
  size_t n;
};
Slot g_table[kSlots];
size_t g_entries = 0;

size_t slot_of(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 52 & (kSlots - 1);
}

void enter(void* p, size_t n) {
  if (!g_counting || !p) return;
  if (g_entries + 1 >= kSlots) {
    std::fputs("pelkar_bench: heap table full\n", stderr);
    std::abort();
  }
  size_t i = slot_of(p);
  while (g_table[i].p) i = (i + 1) & (kSlots - 1);
  g_table[i] = Slot{p, n};
  ++g_entries;
  g_live += n;
  g_peak = std::max(g_peak, g_live);
}

void remove(void* p) {
  if (!p || g_entries == 0) return;
  size_t i = slot_of(p);
  while (g_table[i].p && g_table[i].p != p) i = (i + 1) & (kSlots - 1);
  if (!g_table[i].p) return;
  g_live -= g_table[i].n;
  g_table[i].p = nullptr;
  --g_entries;
  // Close the gap so that later probes still find their entries.
  for (size_t j = (i + 1) & (kSlots - 1); g_table[j].p; j = (j + 1) & (kSlots - 1)) {
    const Slot s = g_table[j];
    g_table[j].p = nullptr;
    size_t k = slot_of(s.p);
    while (g_table[k].p) k = (k + 1) & (kSlots - 1);
    g_table[k] = s;
  }
}

void start() {
  g_live = g_peak = g_new_blocks = g_fftw_blocks = g_fftw_bytes = 0;
  g_counting = true;
}

void stop() { g_counting = false; }

void* plain(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p && g_counting) {
    ++g_new_blocks;
    enter(p, n);
  }
  return p;
}

void* aligned(size_t n, size_t al) {
  void* p = nullptr;
  if (posix_memalign(&p, std::max(al, sizeof(void*)), n ? n : 1) != 0) p = nullptr;
  if (p && g_counting) {
    ++g_new_blocks;
    enter(p, n);
  }
  return p;
}

void release(void* p) {
  remove(p);
  std::free(p);
}

}  // namespace heap

void* operator new(size_t n) {
  if (void* p = heap::plain(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = heap::plain(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return heap::plain(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return heap::plain(n); }
void* operator new(size_t n, std::align_val_t al) {
  if (void* p = heap::aligned(n, static_cast<size_t>(al))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t al) {
  if (void* p = heap::aligned(n, static_cast<size_t>(al))) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return heap::aligned(n, static_cast<size_t>(al));
}
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return heap::aligned(n, static_cast<size_t>(al));
}
void operator delete(void* p) noexcept { heap::release(p); }
void operator delete[](void* p) noexcept { heap::release(p); }
void operator delete(void* p, size_t) noexcept { heap::release(p); }
void operator delete[](void* p, size_t) noexcept { heap::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { heap::release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { heap::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  heap::release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  heap::release(p);
}

// FFTW's public allocators, interposed: the real fftw_malloc/fftw_free are
// reached through dlsym(RTLD_NEXT).  fftw_alloc_complex/real are defined here
// as FFTW defines them, so a call to them counts once whether or not the
// library's fftw_alloc_* reaches fftw_malloc through the symbol table.
namespace {

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

template <class Fn>
Fn next_symbol(const char* name) {
  void* s = dlsym(RTLD_NEXT, name);
  if (!s) {
    std::fprintf(stderr, "pelkar_bench: no %s after the executable: %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Fn>(s);
}

}  // namespace

extern "C" void* fftw_malloc(size_t n) {
  static const MallocFn real = next_symbol<MallocFn>("fftw_malloc");
  void* p = real(n);
  if (p && heap::g_counting) {
    ++heap::g_fftw_blocks;
    heap::g_fftw_bytes += n;
    heap::enter(p, n);
  }
  return p;
}

extern "C" void fftw_free(void* p) {
  static const FreeFn real = next_symbol<FreeFn>("fftw_free");
  heap::remove(p);
  real(p);
}

// The library maps its largest arrays itself: anonymous mappings made while
// counting add to the live bytes and unmappings take their length off (the
// C library's malloc maps through its own internal calls, not these).
extern "C" void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
  static const MmapFn real = next_symbol<MmapFn>("mmap");
  void* p = real(addr, len, prot, flags, fd, off);
  if (p != MAP_FAILED && heap::g_counting && (flags & MAP_ANONYMOUS)) {
    heap::g_live += len;
    heap::g_peak = std::max(heap::g_peak, heap::g_live);
  }
  return p;
}

extern "C" int munmap(void* addr, size_t len) {
  using MunmapFn = int (*)(void*, size_t);
  static const MunmapFn real = next_symbol<MunmapFn>("munmap");
  const int r = real(addr, len);
  if (r == 0 && heap::g_counting) heap::g_live -= std::min(len, heap::g_live);
  return r;
}

extern "C" fftw_complex* fftw_alloc_complex(size_t n) {
  return static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
}

extern "C" double* fftw_alloc_real(size_t n) {
  return static_cast<double*>(fftw_malloc(sizeof(double) * n));
}

// ---------------------------------------------------------------------------
// Cases and their data.

namespace {

struct Case {
  int32_t dim = 0, tr = 0, res = 0;
  // From one untimed call: its peak heap, and the components' frequencies
  // and phases, which give the floor's cosine arguments.
  size_t peak_bytes = 0;
  std::vector<float> freq, phase;
  double seconds = 0;  // duration of that call
};

int64_t layout_length(int64_t dim, int64_t tr, int64_t res) {
  return 2 * dim + dim / 2 + 3 * tr + res;
}

// Ten tones of falling amplitude spread over the band, plus uniform noise,
// with the mean taken out so that the constant bin stays among the noise.
std::vector<float> make_input(int32_t dim) {
  std::vector<double> x(static_cast<size_t>(dim));
  const int32_t h = dim / 2;
  uint64_t s = 0x243F6A8885A308D3ull ^ static_cast<uint64_t>(dim);
  double mean = 0;
  for (int32_t j = 0; j < dim; ++j) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    double v = 0.5 * (static_cast<double>(s >> 11) * 0x1p-53 * 2.0 - 1.0);
    for (int k = 0; k < 10; ++k) {
      const double f = std::floor((k + 1.0) * h / 11.5) + 3 * k;
      v += (1.0 - 0.05 * k) *
           std::cos(2 * M_PI * f * j / dim + 0.7 * k);
    }
    x[static_cast<size_t>(j)] = v;
    mean += v;
  }
  mean /= dim;
  std::vector<float> in(static_cast<size_t>(dim) + 3);
  in[0] = static_cast<float>(dim);
  for (int32_t j = 0; j < dim; ++j) in[static_cast<size_t>(j) + 3] = static_cast<float>(x[j] - mean);
  return in;
}

std::map<int32_t, std::vector<float>>& inputs() {
  static std::map<int32_t, std::vector<float>> m;
  return m;
}

const std::vector<float>& input_for(int32_t dim) {
  auto& m = inputs();
  auto it = m.find(dim);
  if (it == m.end()) it = m.emplace(dim, make_input(dim)).first;
  return it->second;
}

struct CallBuffers {
  std::vector<float> in, out;
  int32_t nin, nout;
};

CallBuffers buffers_for(const Case& c) {
  CallBuffers b{input_for(c.dim), {}, 0, 0};
  b.in[1] = static_cast<float>(c.tr);
  b.in[2] = static_cast<float>(c.res);
  b.out.assign(static_cast<size_t>(layout_length(c.dim, c.tr, c.res)), 0.0f);
  b.nin = static_cast<int32_t>(b.in.size());
  b.nout = static_cast<int32_t>(b.out.size());
  return b;
}

// The cosine through a pointer the compiler cannot see through: every
// evaluation is a call of glibc's scalar cos, never folded or vectorised.
double (*volatile g_cos)(double) = static_cast<double (*)(double)>(std::cos);

// The floor's arrays, set up (and written once) outside the timing.
class Floor {
 public:
  explicit Floor(const Case& c)
      : c_(c),
        n_(c.dim),
        h_(c.dim / 2),
        x_(input_for(c.dim).data() + 3),
        w_(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * static_cast<size_t>(n_)))),
        y_(2 * static_cast<size_t>(n_), 0.0f),
        amp_(static_cast<size_t>(h_), 0.0f) {
    std::memset(w_, 0, sizeof(fftw_complex) * static_cast<size_t>(n_));
  }
  ~Floor() { fftw_free(w_); }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  void run() {
    const int32_t n = n_, h = h_;
    const float* const x = x_;
    fftw_complex* const w = w_;
    float* const y = y_.data();
    float* const amp = amp_.data();

    for (int32_t j = 0; j < n; ++j) {
      w[j][0] = static_cast<double>(x[j]);
      w[j][1] = 0.0;
    }
    fftw_plan plan = fftw_plan_dft_1d(n, w, w, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    for (int32_t k = 0; k < n; ++k) {
      y[2 * static_cast<size_t>(k)] = static_cast<float>(w[k][0]);
      y[2 * static_cast<size_t>(k) + 1] = static_cast<float>(w[k][1]);
    }
    // Two bins at a time: widen, square, add, sqrtpd, round, *2, /dim.
    const float fdim = static_cast<float>(n);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 vdim = _mm_set1_ps(fdim);
    int32_t i = 0;
    for (; i + 2 <= h; i += 2) {
      const __m128 p = _mm_loadu_ps(y + 2 * static_cast<size_t>(i));
      __m128d a = _mm_cvtps_pd(p);
      __m128d b = _mm_cvtps_pd(_mm_movehl_ps(p, p));
      a = _mm_mul_pd(a, a);
      b = _mm_mul_pd(b, b);
      const __m128d q = _mm_add_pd(_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b));
      const __m128 m = _mm_cvtpd_ps(_mm_sqrt_pd(q));
      _mm_storel_pi(reinterpret_cast<__m64*>(amp + i), _mm_div_ps(_mm_mul_ps(two, m), vdim));
    }
    for (; i < h; ++i) {
      const double re = y[2 * static_cast<size_t>(i)];
      const double im = y[2 * static_cast<size_t>(i) + 1];
      amp[i] = 2.0f * static_cast<float>(std::sqrt(re * re + im * im)) / fdim;
    }
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(amp);
    benchmark::ClobberMemory();

    // tr*res cosines at the components' own arguments.
    double (*const cosine)(double) = g_cos;
    const float fres = static_cast<float>(c_.res);
    double sum = 0;
    for (int32_t k = 0; k < c_.tr; ++k) {
      const float wk = 6.283f * c_.freq[static_cast<size_t>(k)];
      const double ph = c_.phase[static_cast<size_t>(k)];
      for (int32_t j = 0; j < c_.res; ++j) {
        const float t = wk * static_cast<float>(j) / fres;
        sum += cosine(static_cast<double>(t) + ph);
      }
    }
    benchmark::DoNotOptimize(sum);
  }

 private:
  const Case& c_;
  const int32_t n_, h_;
  const float* const x_;
  fftw_complex* const w_;
  std::vector<float> y_, amp_;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One iteration is one call and one run of the floor, right after each other
// and in alternating order, so that both meet the same machine.  The reported
// time is the call's; the floor and the ratio of the repetition are counters.
void BM_case(benchmark::State& state, const Case* c) {
  CallBuffers b = buffers_for(*c);
  Floor floor(*c);
  // A warm-up pair: the first call after this setup's large allocations can
  // take several times as long as the next ones.
  PelKAR(&b.nin, &b.nout, b.in.data(), b.out.data());
  floor.run();
  double call_s = 0, floor_s = 0;
  bool call_first = true;
  for (auto _ : state) {
    double t_call = 0, t_floor = 0;
    for (int k = 0; k < 2; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((k == 0) == call_first) {
        PelKAR(&b.nin, &b.nout, b.in.data(), b.out.data());
        benchmark::ClobberMemory();
        t_call = seconds_since(t0);
      } else {
        floor.run();
        t_floor = seconds_since(t0);
      }
    }
    call_first = !call_first;
    state.SetIterationTime(t_call);
    call_s += t_call;
    floor_s += t_floor;
  }
  if (b.out[0] == -1.0f && b.out[1] == -1.0f) state.SkipWithError("call rejected");
  const double iters = static_cast<double>(state.iterations());
  state.counters["floor_us"] = benchmark::Counter(floor_s / iters * 1e6);
  state.counters["ratio"] = benchmark::Counter(call_s / floor_s);
  state.counters["heap_B/sample"] =
      benchmark::Counter(static_cast<double>(c->peak_bytes) / static_cast<double>(c->dim));
}

// Collects the medians of every case for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  struct Medians {
    double call_us, floor_us, ratio;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median" || r.error_occurred)
        continue;
      const auto floor = r.counters.find("floor_us");
      const auto ratio = r.counters.find("ratio");
      if (floor == r.counters.end() || ratio == r.counters.end()) continue;
      medians[r.run_name.function_name] =
          Medians{r.GetAdjustedRealTime(), floor->second.value, ratio->second.value};
    }
  }
  std::map<std::string, Medians> medians;
};

std::string case_name(const Case& c) {
  return "dim:" + std::to_string(c.dim) + "/tr:" + std::to_string(c.tr) +
         "/res:" + std::to_string(c.res);
}

std::string time_text(double us) {
  char buf[32];
  if (us >= 1e6)
    std::snprintf(buf, sizeof buf, "%.3f s", us / 1e6);
  else if (us >= 1e3)
    std::snprintf(buf, sizeof buf, "%.2f ms", us / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.1f us", us);
  return buf;
}

// One untimed call with the heap counted; also checks that the interposed
// library's allocations were seen (the transform's work array at least).
void probe(Case& c) {
  CallBuffers b = buffers_for(c);
  const auto t0 = std::chrono::steady_clock::now();
  heap::start();
  PelKAR(&b.nin, &b.nout, b.in.data(), b.out.data());
  heap::stop();
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (b.out[0] == -1.0f && b.out[1] == -1.0f) {
    std::fprintf(stderr, "pelkar_bench: call %s rejected\n", case_name(c).c_str());
    std::exit(1);
  }
  if (heap::g_peak < sizeof(fftw_complex) * static_cast<size_t>(c.dim)) {
    std::fprintf(stderr,
                 "pelkar_bench: the counted peak (%zu bytes) is below the transform's work "
                 "array; the library's allocations were not seen\n",
                 heap::g_peak);
    std::exit(1);
  }
  if (heap::g_new_blocks == 0) {
    std::fputs("pelkar_bench: the interposed operator new saw no block\n", stderr);
    std::exit(1);
  }
  c.peak_bytes = heap::g_peak;
  const size_t B = 2 * static_cast<size_t>(c.dim) + static_cast<size_t>(c.dim / 2);
  c.freq.assign(b.out.begin() + static_cast<ptrdiff_t>(B + c.tr),
                b.out.begin() + static_cast<ptrdiff_t>(B + 2 * c.tr));
  c.phase.assign(b.out.begin() + static_cast<ptrdiff_t>(B + 2 * c.tr),
                 b.out.begin() + static_cast<ptrdiff_t>(B + 3 * c.tr));
}

}  // namespace

int main(int argc, char** argv) {
  // Random interleaving unless the command line chooses; repetitions per
  // case sized below unless the command line gives --benchmark_repetitions.
  std::vector<char*> args(argv, argv + argc);
  bool interleave_given = false, repetitions_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--benchmark_enable_random_interleaving", 0) == 0) interleave_given = true;
    if (a.rfind("--benchmark_repetitions", 0) == 0) repetitions_given = true;
  }
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleave_given) args.insert(args.begin() + 1, interleave);
  int n_args = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n_args, args.data());
  if (benchmark::ReportUnrecognizedArguments(n_args, args.data())) return 1;

  const int32_t dims[] = {1024, 65536, 1 << 20, 1 << 22, 1000003};
  const int32_t trs[] = {1, 10, 64};
  static std::vector<Case> cases;
  for (int32_t dim : dims)
    for (int32_t res : {1000, dim})
      for (int32_t tr : trs) {
        Case c;
        c.dim = dim;
        c.tr = tr;
        c.res = res;
        cases.push_back(c);
      }

  std::fputs("pelkar_bench: probing every case once (heap, components, duration)\n", stderr);
  double estimate = 0;
  std::vector<std::pair<benchmark::IterationCount, int>> plan;
  for (Case& c : cases) {
    probe(c);
    Floor floor(c);
    const auto t0 = std::chrono::steady_clock::now();
    floor.run();
    const double pair = c.seconds + seconds_since(t0);
    // Each repetition lasts about 0.25 s (at least one pair): on a shared
    // machine one pair's ratio can be off by 20 %, and the median needs many
    // of them.  Fewer repetitions for the long cases keep the whole run
    // within minutes.
    const auto iters = static_cast<benchmark::IterationCount>(std::max(1.0, std::round(0.25 / pair)));
    const int reps = pair < 0.3 ? 21 : pair < 1.5 ? 9 : 5;
    plan.emplace_back(iters, reps);
    estimate += static_cast<double>(iters + 1) * reps * pair;
  }
  if (!repetitions_given)
    std::fprintf(stderr, "pelkar_bench: about %.0f s of measurement follows\n", estimate);

  for (size_t i = 0; i < cases.size(); ++i) {
    auto* b = benchmark::RegisterBenchmark(case_name(cases[i]).c_str(), BM_case, &cases[i])
                  ->Unit(benchmark::kMicrosecond)
                  ->UseManualTime()
                  ->Iterations(plan[i].first)
                  ->ReportAggregatesOnly(true);
    if (!repetitions_given) b->Repetitions(plan[i].second);
  }

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nMedians over repetitions; one repetition times call and floor as adjacent\n"
              "pairs, and its ratio is its call time over its floor time.\n\n");
  std::printf("| dim | tr | res | call | floor | call/floor | heap bytes/sample |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Case& c : cases) {
    const auto m = reporter.medians.find(case_name(c));
    if (m == reporter.medians.end()) continue;
    std::printf("| %d | %d | %d | %s | %s | %.3f | %.1f |\n", c.dim, c.tr, c.res,
                time_text(m->second.call_us).c_str(), time_text(m->second.floor_us).c_str(),
                m->second.ratio, static_cast<double>(c.peak_bytes) / static_cast<double>(c.dim));
  }
  return 0;
}
