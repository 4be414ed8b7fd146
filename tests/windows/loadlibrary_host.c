/* A Windows host as the README shows it: PELKAR_DLL.dll loaded by name with
 * LoadLibrary, PelKAR called through a cdecl function pointer from
 * GetProcAddress.  Exits 0 when the call gives the known analysis of
 * sin(2 pi j/4). */
#include <windows.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

typedef void(__cdecl *PelkarFn)(const int32_t *, const int32_t *, const float *, float *);

int main(void) {
  HMODULE dll = LoadLibraryA("PELKAR_DLL.dll");
  if (!dll) {
    fprintf(stderr, "LoadLibrary failed, error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  PelkarFn pelkar = (PelkarFn)(void *)GetProcAddress(dll, "PelKAR");
  if (!pelkar) {
    fprintf(stderr, "no PelKAR\n");
    return 1;
  }

  /* dim 4, tr 1, res 4: the samples 0 1 0 -1 are sin(2 pi j/4), Y(1) = -2i. */
  const float in[] = {4, 1, 4, 0, 1, 0, -1};
  enum { L = 2 * 4 + 2 + 3 * 1 + 4 }; /* 2*dim + dim/2 + 3*tr + res */
  int32_t n_in = 7, n_out = L;
  float out[L];
  pelkar(&n_in, &n_out, in, out);
  FreeLibrary(dll);

  /* Y = (0, -2i, 0, 2i); amplitudes 0 and 1; the component: amplitude 1,
     bin 1, phase -pi/2; synthesis cos(6.283*j/4 - pi/2). */
  const double want[L] = {0, 0, 0, 0, 0, -2, 0, 1, 1, 0, 1, 1, -M_PI / 2,
                          cos(-M_PI / 2), cos(6.283 / 4 - M_PI / 2), cos(6.283 * 2 / 4 - M_PI / 2),
                          cos(6.283 * 3 / 4 - M_PI / 2)};
  int bad = 0;
  for (int i = 0; i < L; ++i)
    if (!(fabs(out[i] - want[i]) <= 1e-5)) {
      fprintf(stderr, "out[%d] = %.9g, expected %.9g\n", i, out[i], want[i]);
      bad = 1;
    }
  return bad;
}
