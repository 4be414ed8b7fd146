// Faults found by the fuzzer, the sanitizer build and the host checks: one
// plain test each, on the exact input that showed the fault.
#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PelKar_reconstroi.h"
#include "support.h"

namespace {

template <typename F>
F symbol(void* handle, const char* name) {
  void* p = dlsym(handle, name);
  if (!p) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(10);
  }
  return reinterpret_cast<F>(p);
}

// In a child process: a host with FFTW of its own loads the library, makes a
// call, unloads the library, then plans and runs a transform of its own.
// Exits 0 when that transform is right.
[[noreturn]] void host_plans_after_unload() {
  // A link-map namespace of its own: this test program links libfftw3_threads
  // itself, which would keep it mapped whatever the library does.
  void* fftw = dlmopen(LM_ID_NEWLM, "libfftw3.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!fftw) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(11);
  }
  Lmid_t ns;
  if (dlinfo(fftw, RTLD_DI_LMID, &ns) != 0) _exit(12);
  void* lib = dlmopen(ns, PELKAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(13);
  }
  const auto pelkar = symbol<PelkarFn>(lib, "PelKAR");
  const std::vector<float> in = input_vector(8, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<float> out(layout_length(8, 1, 4));
  const int32_t n_in = static_cast<int32_t>(in.size());
  const int32_t n_out = static_cast<int32_t>(out.size());
  pelkar(&n_in, &n_out, in.data(), out.data());
  if (out[0] != 36.0f) _exit(14);
  dlclose(lib);

  const auto alloc = symbol<decltype(&fftw_alloc_complex)>(fftw, "fftw_alloc_complex");
  const auto plan_1d = symbol<decltype(&fftw_plan_dft_1d)>(fftw, "fftw_plan_dft_1d");
  const auto execute = symbol<decltype(&fftw_execute)>(fftw, "fftw_execute");
  const auto destroy = symbol<decltype(&fftw_destroy_plan)>(fftw, "fftw_destroy_plan");
  const auto release = symbol<decltype(&fftw_free)>(fftw, "fftw_free");
  const int n = 16;
  fftw_complex* a = alloc(n);
  fftw_plan p = plan_1d(n, a, a, FFTW_FORWARD, FFTW_ESTIMATE);
  for (int j = 0; j < n; ++j) a[j][0] = a[j][1] = 0.0;
  a[0][0] = 1.0;
  execute(p);
  bool ok = true;
  for (int k = 0; k < n; ++k) ok = ok && a[k][0] == 1.0 && a[k][1] == 0.0;
  destroy(p);
  release(a);
  _exit(ok ? 0 : 15);
}

// The library's first plan installs FFTW's planner lock, whose functions are
// in libfftw3_threads.  Unloading the library must not unmap them while the
// host's FFTW still calls them on every plan.
TEST(Regressions, HostPlansWithFftwAfterUnloadingTheLibrary) {
#ifdef PELKAR_TEST_ASAN
  GTEST_SKIP() << "the sanitizer runtime cannot be loaded into a second namespace";
#endif
  EXPECT_EXIT(host_plans_after_unload(), ::testing::ExitedWithCode(0), "");
}

// The largest res that float32 carries below 2^31 (2^31 - 128) passes every
// check with dim = 3 and tr = 1.  The synthesis's block counter once
// overflowed there and, built without optimisation, never returned.
constexpr int32_t kLargestRes = 2147483520;

// Addresses for n floats backed by one 2 MiB memory file mapped again and
// again: element i and element i + 2^19 are the same memory.
class AliasedFloats {
 public:
  explicit AliasedFloats(size_t n) : span_((n * sizeof(float) + kPiece - 1) / kPiece * kPiece) {
    fd_ = memfd_create("pelkar_vector", 0);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(kPiece)) != 0) return;
    void* const base = mmap(nullptr, span_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<char*>(base);
    for (size_t off = 0; off < span_; off += kPiece) {
      if (mmap(base_ + off, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd_,
               0) == MAP_FAILED) {
        munmap(base_, span_);
        base_ = nullptr;
        return;
      }
    }
  }
  ~AliasedFloats() {
    if (base_) munmap(base_, span_);
    if (fd_ >= 0) close(fd_);
  }
  AliasedFloats(const AliasedFloats&) = delete;
  AliasedFloats& operator=(const AliasedFloats&) = delete;

  float* data() const { return reinterpret_cast<float*>(base_); }

 private:
  static constexpr size_t kPiece = size_t{2} << 20;
  size_t span_;
  int fd_ = -1;
  char* base_ = nullptr;
};

// The synthesis alone: S is 8 GiB of aliased addresses; each sample holds the
// constant component's amplitude whichever sample last wrote it.
TEST(Regressions, SynthesisReturnsAtTheLargestAcceptedRes) {
  const AliasedFloats S(kLargestRes);
  ASSERT_NE(S.data(), nullptr);
  S.data()[0] = -1.0f;

  // dim 3: the one amplitude is bin 0's, a component with no cosine.
  const Complex32 X[3] = {{6.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
  const float XABS[1] = {4.0f}, XORD[1] = {4.0f};
  double A[1], FREQ[1], PHI[1], FASE[1];
  PELKAR_RECONSTROI_MODULE::PELKAR_RECONSTROI(X, XABS, XORD, S.data(), A, FREQ, PHI, FASE, 3,
                                              kLargestRes, 1);
  EXPECT_EQ(A[0], 2.0);
  EXPECT_EQ(FREQ[0], 0.0);
  EXPECT_EQ(S.data()[0], 2.0f);
  EXPECT_EQ(S.data()[kLargestRes - 1], 2.0f);
}

// The whole call at that res, through the exported entry point: the output
// vector is the host's 8 GiB of aliased addresses, and the library needs no
// array of its own for the samples.
TEST(Regressions, WholeCallReturnsAtTheLargestAcceptedRes) {
  const int64_t L = layout_length(3, 1, kLargestRes);
  ASSERT_LE(L, INT32_MAX);
  const AliasedFloats out(static_cast<size_t>(L));
  ASSERT_NE(out.data(), nullptr);
  const std::vector<float> in = input_vector(3.0f, 1.0f, static_cast<float>(kLargestRes), {1, 2, 3});
  const int32_t n_in = static_cast<int32_t>(in.size()), n_out = static_cast<int32_t>(L);
  out.data()[L - 1] = -7.0f;
  load_pelkar()(&n_in, &n_out, in.data(), out.data());
  // The last sample, which aliases no position of blocks 1 to 7: bin 0's
  // amplitude is 2*|6|/3 = 4, and the component adds half of it.
  EXPECT_EQ(out.data()[L - 1], 2.0f);
}

}  // namespace
