/*
 * A host linked against the installed library, built once with pkg-config and
 * once with find_package (scripts/package_check.sh).  It calls PelKAR on
 * signals whose results are known by hand and checks the output vector.
 * Run it with standard input at end of file (</dev/null): a rejected call
 * waits for a line on standard input.
 *
 *   cc $(pkg-config --cflags PELKAR_DLL) tests/consumers/pelkar_consumer.c \
 *      $(pkg-config --libs PELKAR_DLL) -lm -Wl,-rpath,PREFIX/lib -o pelkar_consumer
 */
#include <pelkar.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#define SENTINEL 12345.0f
static int failures = 0;

static void check(int ok, const char *what, int i, float got, float want) {
  if (!ok) {
    printf("FAIL %s: element %d is %.9g, want %.9g\n", what, i, got, want);
    ++failures;
  }
}

/* dim 4, tr 1, res 4.  The samples 0 1 0 -1 are sin(2 pi j/4), so the
 * transform is Y(0) = Y(2) = 0, Y(1) = -2i, Y(3) = 2i: bin 1 has amplitude
 * 2*2/4 = 1 and phase atan2(-2, 0) = -pi/2. */
static void accepted_call(void) {
  const float in[] = {4, 1, 4, 0, 1, 0, -1};
  enum { L = 2 * 4 + 2 + 3 * 1 + 4 };
  static const float want[L] = {
      0, 0, 0, 0,                /* real parts of Y(0..3) */
      0, -2,                     /* imaginary parts of Y(0), Y(1) */
      0, 1,                      /* amplitudes 2|Y(k)|/4, bins 0 and 1 */
      1, 0,                      /* the same, largest first */
      1,                         /* component amplitude */
      1,                         /* component frequency: bin 1 */
      -1.57079633f,              /* component phase */
      0, 1, 9.26536e-5f, -1,     /* cos(6.283*j/4 - pi/2), j = 0..3 */
  };
  int32_t n_in = 7, n_out = L;
  float out[L + 1];
  for (int i = 0; i <= L; ++i) out[i] = SENTINEL;
  PelKAR(&n_in, &n_out, in, out);
  for (int i = 0; i < L; ++i) check(fabsf(out[i] - want[i]) <= 1e-5f, "sin(2 pi j/4)", i, out[i], want[i]);
  check(out[11] == 1.0f, "frequency is a whole bin number", 11, out[11], 1.0f);
  check(out[L] == SENTINEL, "element past L left as it was", L, out[L], SENTINEL);
}

/* A NaN sample reaches every bin, so every amplitude is NaN, and Y(0), the
 * sum of the samples, is NaN too. */
static void nan_sample(void) {
  const float in[] = {4, 1, 4, 0, NAN, 0, -1};
  int32_t n_in = 7, n_out = 17;
  float out[17];
  PelKAR(&n_in, &n_out, in, out);
  check(isnan(out[0]), "NaN sample: Y(0)", 0, out[0], NAN);
  for (int i = 6; i < 8; ++i) check(isnan(out[i]), "NaN sample: amplitude", i, out[i], NAN);
}

/* Rejected calls set all NSAIDA elements to -1 and nothing past them. */
static void rejected_calls(void) {
  static const struct {
    const char *why;
    float dim, tr, res;
    int32_t n_in, n_out;
  } cases[] = {
      {"dim < 3", 2, 1, 4, 7, 17},
      {"tr < 1", 4, 0, 4, 7, 17},
      {"res < 1", 4, 1, 0, 7, 17},
      {"tr is NaN", 4, NAN, 4, 7, 17},
      {"NENTRADA < dim + 3", 4, 1, 4, 6, 17},
      {"NSAIDA < L", 4, 1, 4, 7, 16},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const float in[] = {cases[c].dim, cases[c].tr, cases[c].res, 0, 1, 0, -1};
    float out[18];
    for (int i = 0; i < 18; ++i) out[i] = SENTINEL;
    PelKAR(&cases[c].n_in, &cases[c].n_out, in, out);
    for (int i = 0; i < cases[c].n_out; ++i) check(out[i] == -1.0f, cases[c].why, i, out[i], -1.0f);
    check(out[cases[c].n_out] == SENTINEL, cases[c].why, cases[c].n_out, out[cases[c].n_out], SENTINEL);
  }
}

int main(void) {
  accepted_call();
  nan_sample();
  rejected_calls();
  printf("pelkar_consumer: %s\n", failures ? "FAILED" : "ok");
  return failures != 0;
}
