// Shared by the tests: the library loaded the way a host loads it.
#ifndef PELKAR_TEST_SUPPORT_H
#define PELKAR_TEST_SUPPORT_H

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Defined under AddressSanitizer, whose shadow memory rules out address-space
// caps and second link-map namespaces.
#if defined(__SANITIZE_ADDRESS__)
#define PELKAR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELKAR_TEST_ASAN 1
#endif
#endif

using PelkarFn = void (*)(const int32_t*, const int32_t*, const float*, float*);

// Loads the built shared library once (dlopen, or LoadLibrary on Windows)
// and returns its PelKAR.
inline PelkarFn load_pelkar() {
  static PelkarFn fn = [] {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(PELKAR_LIBRARY_PATH);
    if (!module)
      throw std::runtime_error("LoadLibrary(" PELKAR_LIBRARY_PATH ") failed, error " +
                               std::to_string(GetLastError()));
    FARPROC sym = GetProcAddress(module, "PelKAR");
    if (!sym) throw std::runtime_error("no PelKAR in " PELKAR_LIBRARY_PATH);
    return reinterpret_cast<PelkarFn>(reinterpret_cast<void*>(sym));
#else
    void* handle = dlopen(PELKAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    void* sym = dlsym(handle, "PelKAR");
    if (!sym) throw std::runtime_error(dlerror());
    return reinterpret_cast<PelkarFn>(sym);
#endif
  }();
  return fn;
}

// Length of the output layout: 2*dim + dim/2 + 3*tr + res.
inline int64_t layout_length(int64_t dim, int64_t tr, int64_t res) {
  return 2 * dim + dim / 2 + 3 * tr + res;
}

inline uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline float from_bits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// An input vector: the three counts, then the samples.
inline std::vector<float> input_vector(float dim, float tr, float res,
                                       const std::vector<float>& samples) {
  std::vector<float> in{dim, tr, res};
  in.insert(in.end(), samples.begin(), samples.end());
  return in;
}

#endif
