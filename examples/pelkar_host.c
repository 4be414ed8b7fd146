/*
 * Example host: loads libPELKAR_DLL.so by name at run time, reads an input
 * vector (dim, tr, res, then the samples, as whitespace-separated numbers)
 * from a file or standard input, calls PelKAR and prints the output blocks.
 *
 *   pelkar_host [--raw] [--lib PATH] [FILE]
 *
 * --raw prints the whole output vector, one value a line.  When the library
 * rejects the call, the host prints one line on standard error, no values, and
 * exits with status 1.
 */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*pelkar_fn)(const int32_t *, const int32_t *, const float *, float *);

/* The library's conversion of a count: truncation, NaN and overflow negative. */
static int64_t count_of(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return (int64_t)(int32_t)v;
  return INT32_MIN;
}

static float *read_vector(FILE *in, int32_t *n) {
  size_t cap = 1024, len = 0;
  float *v = malloc(cap * sizeof *v);
  char token[128];
  while (v && fscanf(in, "%127s", token) == 1) {
    char *end;
    float x = strtof(token, &end);
    if (*end != '\0') {
      fprintf(stderr, "pelkar_host: not a number: %s\n", token);
      free(v);
      return NULL;
    }
    if (len == cap) {
      float *grown = realloc(v, 2 * cap * sizeof *v);
      if (!grown) break;
      v = grown;
      cap *= 2;
    }
    v[len++] = x;
  }
  if (len > INT32_MAX) len = INT32_MAX;
  *n = (int32_t)len;
  return v;
}

static void print_block(const char *label, const float *v, int64_t first, int64_t count) {
  printf("%s (%lld)\n", label, (long long)count);
  for (int64_t i = 0; i < count; ++i) printf("  %.9g\n", v[first + i]);
}

int main(int argc, char **argv) {
  int raw = 0;
  const char *lib = "libPELKAR_DLL.so";
  const char *path = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--raw") == 0) {
      raw = 1;
    } else if (strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      lib = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      fprintf(stderr, "usage: %s [--raw] [--lib PATH] [FILE]\n", argv[0]);
      return 2;
    } else {
      path = argv[i];
    }
  }

  FILE *in = stdin;
  if (path && strcmp(path, "-") != 0) {
    in = fopen(path, "r");
    if (!in) {
      perror(path);
      return 1;
    }
  }
  int32_t n_in = 0;
  float *input = read_vector(in, &n_in);
  if (in != stdin) fclose(in);
  if (!input) return 1;

  void *handle = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
  pelkar_fn pelkar = handle ? (pelkar_fn)dlsym(handle, "PelKAR") : NULL;
  if (!pelkar) {
    fprintf(stderr, "pelkar_host: %s\n", dlerror());
    free(input);
    return 1;
  }

  /* Size the output vector from the counts; a rejected call gets one element. */
  int64_t dim = n_in > 0 ? count_of(input[0]) : 0;
  int64_t tr = n_in > 1 ? count_of(input[1]) : 0;
  int64_t res = n_in > 2 ? count_of(input[2]) : 0;
  int ok = dim >= 3 && tr >= 1 && res >= 1;
  int64_t h = dim / 2, B = 2 * dim + h, L = ok ? B + 3 * tr + res : 1;
  if (L > INT32_MAX) {
    fprintf(stderr, "pelkar_host: output vector too large\n");
    return 1;
  }
  int32_t n_out = (int32_t)L;
  float *output = malloc((size_t)n_out * sizeof *output);
  if (!output) return 1;

  pelkar(&n_in, &n_out, input, output);

  /* A rejected call sets every element to -1; an accepted one never writes -1
   * into the amplitude spectrum (amplitudes are >= 0 or NaN).  A vector of one
   * element is too short for any call to be accepted. */
  if (!ok || output[dim + h] == -1.0f) {
    fprintf(stderr, "pelkar_host: call rejected (every element is -1)\n");
    free(output);
    free(input);
    dlclose(handle);
    return 1;
  }
  if (raw) {
    for (int32_t i = 0; i < n_out; ++i) printf("%.9g\n", output[i]);
  } else {
    printf("dim %lld, tr %lld, res %lld: %d values\n", (long long)dim, (long long)tr,
           (long long)res, n_out);
    print_block("transform, real parts", output, 0, dim);
    print_block("transform, imaginary parts of bins 0..dim/2-1", output, dim, h);
    print_block("amplitude spectrum", output, dim + h, dim - h);
    print_block("amplitudes, largest first", output, 2 * dim, h);
    print_block("component amplitudes", output, B, tr);
    print_block("component frequencies (bins)", output, B + tr, tr);
    print_block("component phases (radians)", output, B + 2 * tr, tr);
    print_block("synthesised signal", output, B + 3 * tr, res);
  }
  free(output);
  free(input);
  dlclose(handle);
  return 0;
}
