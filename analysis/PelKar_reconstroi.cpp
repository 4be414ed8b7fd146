// Component extraction and synthesis.
#include "PelKar_reconstroi.h"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "PelKar_procura.h"

namespace PELKAR_RECONSTROI_MODULE {

namespace {

// The single-precision two-argument arctangent, correctly rounded: the x87
// unit's extended-precision atan2 (within one of its 64-bit ulps; glibc and
// mingw-w64 both take atan2l from the fpatan instruction), rounded once to
// float.  The C libraries' atan2f differ from each other and from the
// correctly rounded value in the last bit.  A NaN part gives that NaN, the
// real part's first, as atan2f does.
float phase(float im, float re) {
  if (std::isnan(re)) return re;
  if (std::isnan(im)) return im;
  return static_cast<float>(atan2l(static_cast<long double>(im), static_cast<long double>(re)));
}

}  // namespace

void PELKAR_RECONSTROI(const Complex32* X, const float* XABS, const float* XORD, float* S,
                       double* A, double* FREQ, double* PHI, double* FASE, int32_t N,
                       int32_t res, int32_t tr) {
  const int32_t H = N / 2;

  // The components, largest first.  The element of the current component,
  // counted from 1, carries over when a search finds nothing (only possible
  // with NaN in the spectrum); the first component then falls back to the
  // constant element.
  int32_t POS = 1;
  for (int32_t k = 0; k < tr; ++k) {
    if (k >= H) {
      A[k] = 0.0;
      FREQ[k] = 0.0;
      FASE[k] = 0.0;
      continue;
    }
    PELKAR_PROCURA_MODULE::PELKAR_PROCURA(XORD[k], XABS, N, POS);
    const int32_t p = POS - 1;

    // Phase of the component's element, in float32.
    PHI[p] = static_cast<double>(phase(X[p].im, X[p].re));

    // Bin number POS - 1 in float32; exact up to 2^24, rounded beyond.
    const float f = static_cast<float>(POS - 1);

    // The constant element: half its amplitude, with no cosine and no phase.
    if (res >= 1) A[k] = POS == 1 ? static_cast<double>(XABS[0] * 0.5f) : XABS[p];
    FREQ[k] = static_cast<double>(f);
    FASE[k] = PHI[p];
  }

  // The signal: S(j) = 0, then each component added in turn, k = 1..tr, from
  // its row of A, FREQ and FASE (FREQ == 0 is the constant element), in
  // double precision, each sample rounded to float32 once it is complete.
  // Done a block of samples at a time, all components per block: a block's
  // sums stay in cache and S is written once; every sample still sees the
  // same additions in the same order.  Per component and block the cosine
  // arguments are formed first, then the cosines taken in a loop of nothing
  // else, then the terms added: the two outer loops vectorise, and the calls
  // of cos run back to back.  Components past N/2 add nothing.
  const int32_t K = std::min(tr, H);
  const float fres = static_cast<float>(res);
  constexpr int32_t kBlock = 1024;
  double s[kBlock], c[kBlock];
  // j0 steps by the block's own length: it ends at res exactly and never
  // passes INT32_MAX, whatever res is.
  for (int32_t j0 = 0, n = 0; j0 < res; j0 += n) {
    n = std::min(res - j0, kBlock);
    for (int32_t j = 0; j < n; ++j) s[j] = 0.0;
    for (int32_t k = 0; k < K; ++k) {
      const double amp = A[k];
      if (FREQ[k] == 0.0) {
        for (int32_t j = 0; j < n; ++j) s[j] += amp;
        continue;
      }
      const float w = 6.283f * static_cast<float>(FREQ[k]);  // the float32 constant 6.283, not 2*pi
      const double phase = FASE[k];
      for (int32_t j = 0; j < n; ++j) {
        // float32, in this order: 6.283*(POS-1), times (j-1), divided by res.
        float t = w * static_cast<float>(j0 + j);
        t = t / fres;
        c[j] = static_cast<double>(t) + phase;
      }
      for (int32_t j = 0; j < n; ++j) c[j] = std::cos(c[j]);
      for (int32_t j = 0; j < n; ++j) s[j] += amp * c[j];
    }
    for (int32_t j = 0; j < n; ++j) S[j0 + j] = static_cast<float>(s[j]);
  }
}

}  // namespace PELKAR_RECONSTROI_MODULE
