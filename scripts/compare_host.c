/*
 * Comparison host: loads the library by path, calls PelKAR on every case of
 * a binary corpus and writes the raw output vectors to a binary file, so that
 * the vectors of two builds (Linux .so, Windows DLL under wine) can be
 * compared bit for bit.
 *
 *   compare_host LIBRARY CORPUS OUTPUT
 *
 * All fields little-endian.
 *   CORPUS: "PKC1", uint32 cases; per case int32 dim, tr, res, then dim
 *           float32 samples.
 *   OUTPUT: "PKO1", uint32 cases; per case uint32 L, then L float32, the
 *           output vector of a call with NSAIDA = L = 2*dim + dim/2 + 3*tr + res.
 *
 * Every element of the vector is preset to a signalling NaN that no call
 * produces, and four guard elements past L to another; a vector with a preset
 * element left, or a guard touched, is an error (exit 3).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef void(__cdecl *pelkar_fn)(const int32_t *, const int32_t *, const float *, float *);
#else
#include <dlfcn.h>
typedef void (*pelkar_fn)(const int32_t *, const int32_t *, const float *, float *);
#endif

enum { GUARD = 4 };
static const uint32_t kPreset = 0x7FA5A5A5u; /* signalling NaN */
static const uint32_t kGuard = 0xFFB4B4B4u;  /* signalling NaN */

static pelkar_fn load(const char *path) {
#ifdef _WIN32
  /* The DLL's own directory is searched for its dependencies. */
  HMODULE h = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) {
    fprintf(stderr, "compare_host: LoadLibrary %s failed, error %lu\n", path,
            (unsigned long)GetLastError());
    return NULL;
  }
  FARPROC f = GetProcAddress(h, "PelKAR");
  if (!f) {
    fprintf(stderr, "compare_host: no export PelKAR in %s, error %lu\n", path,
            (unsigned long)GetLastError());
    return NULL;
  }
  pelkar_fn fn;
  memcpy(&fn, &f, sizeof fn);
  return fn;
#else
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void *f = h ? dlsym(h, "PelKAR") : NULL;
  if (!f) {
    fprintf(stderr, "compare_host: %s\n", dlerror());
    return NULL;
  }
  pelkar_fn fn;
  memcpy(&fn, &f, sizeof fn);
  return fn;
#endif
}

static int read_u32(FILE *f, uint32_t *v) {
  unsigned char b[4];
  if (fread(b, 1, 4, f) != 4) return 0;
  *v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  return 1;
}

static int write_u32(FILE *f, uint32_t v) {
  unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                        (unsigned char)(v >> 24)};
  return fwrite(b, 1, 4, f) == 4;
}

static float float_of(uint32_t bits) {
  float x;
  memcpy(&x, &bits, 4);
  return x;
}

static uint32_t bits_of(float x) {
  uint32_t b;
  memcpy(&b, &x, 4);
  return b;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY CORPUS OUTPUT\n", argv[0]);
    return 2;
  }
  pelkar_fn pelkar = load(argv[1]);
  if (!pelkar) return 1;

  FILE *in = fopen(argv[2], "rb");
  if (!in) {
    perror(argv[2]);
    return 1;
  }
  FILE *out = fopen(argv[3], "wb");
  if (!out) {
    perror(argv[3]);
    return 1;
  }
  uint32_t magic, cases;
  if (!read_u32(in, &magic) || magic != 0x31434B50u || !read_u32(in, &cases)) {
    fprintf(stderr, "compare_host: %s is not a corpus file\n", argv[2]);
    return 1;
  }
  if (!write_u32(out, 0x314F4B50u) || !write_u32(out, cases)) goto write_error;

  for (uint32_t c = 0; c < cases; ++c) {
    uint32_t d, t, r;
    if (!read_u32(in, &d) || !read_u32(in, &t) || !read_u32(in, &r)) goto corpus_error;
    int64_t dim = (int32_t)d, tr = (int32_t)t, res = (int32_t)r;
    if (dim < 3 || tr < 1 || res < 1 || dim > (1 << 24)) goto corpus_error;
    int64_t L = 2 * dim + dim / 2 + 3 * tr + res;
    if (L > INT32_MAX - GUARD) goto corpus_error;

    float *vin = malloc((size_t)(dim + 3) * sizeof *vin);
    float *vout = malloc((size_t)(L + GUARD) * sizeof *vout);
    if (!vin || !vout) {
      fprintf(stderr, "compare_host: out of memory at case %u\n", (unsigned)c);
      return 1;
    }
    vin[0] = (float)dim;
    vin[1] = (float)tr;
    vin[2] = (float)res;
    for (int64_t j = 0; j < dim; ++j) {
      uint32_t s;
      if (!read_u32(in, &s)) goto corpus_error;
      vin[3 + j] = float_of(s);
    }
    for (int64_t i = 0; i < L; ++i) vout[i] = float_of(kPreset);
    for (int64_t i = L; i < L + GUARD; ++i) vout[i] = float_of(kGuard);

    int32_t n_in = (int32_t)(dim + 3), n_out = (int32_t)L;
    pelkar(&n_in, &n_out, vin, vout);

    int64_t preset_left = 0;
    for (int64_t i = 0; i < L; ++i) preset_left += bits_of(vout[i]) == kPreset;
    for (int64_t i = L; i < L + GUARD; ++i) {
      if (bits_of(vout[i]) != kGuard) {
        fprintf(stderr, "compare_host: case %u: element %lld past the vector was written\n",
                (unsigned)c, (long long)i);
        return 3;
      }
    }
    if (preset_left) {
      fprintf(stderr, "compare_host: case %u: %lld of %lld elements not written\n", (unsigned)c,
              (long long)preset_left, (long long)L);
      return 3;
    }
    if (!write_u32(out, (uint32_t)L)) goto write_error;
    for (int64_t i = 0; i < L; ++i)
      if (!write_u32(out, bits_of(vout[i]))) goto write_error;
    free(vin);
    free(vout);
  }
  fclose(in);
  if (fclose(out) != 0) goto write_error;
  return 0;

corpus_error:
  fprintf(stderr, "compare_host: %s: truncated or invalid case\n", argv[2]);
  return 1;
write_error:
  fprintf(stderr, "compare_host: cannot write %s\n", argv[3]);
  return 1;
}
