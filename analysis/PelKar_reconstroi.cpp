// Component extraction and synthesis.
#include "PelKar_reconstroi.h"

#include <math.h>

#include <cmath>

#include "PelKar_procura.h"

namespace PELKAR_RECONSTROI_MODULE {

void PELKAR_RECONSTROI(const Complex32* X, const float* XABS, const float* XORD, double* S,
                       double* A, double* FREQ, double* PHI, double* FASE, int32_t N,
                       int32_t res, int32_t tr) {
  const int32_t H = N / 2;
  for (int32_t j = 0; j < res; ++j) S[j] = 0.0;

  // The element of the current component, counted from 1.  It carries over
  // when a search finds nothing (only possible with NaN in the spectrum); the
  // first component then falls back to the constant element.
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

    // Phase of the component's element, in float32 as atan2f gives it.
    PHI[p] = static_cast<double>(atan2f(X[p].im, X[p].re));

    // Bin number POS - 1 in float32; exact up to 2^24, rounded beyond.
    const float f = static_cast<float>(POS - 1);

    if (POS == 1) {
      // The constant element: half its amplitude, with no cosine and no phase.
      const double S1 = static_cast<double>(XABS[0] * 0.5f);
      for (int32_t j = 0; j < res; ++j) S[j] += S1;
      if (res >= 1) A[k] = S1;
    } else {
      const double amp = static_cast<double>(XABS[p]);
      const float w = 6.283f * f;  // the float32 constant 6.283, not 2*pi
      const float fres = static_cast<float>(res);
      for (int32_t j = 0; j < res; ++j) {
        // float32, in this order: 6.283*(POS-1), times (j-1), divided by res.
        float t = w * static_cast<float>(j);
        t = t / fres;
        const double theta = static_cast<double>(t) + PHI[p];
        S[j] += amp * std::cos(theta);
      }
      if (res >= 1) A[k] = amp;
    }
    FREQ[k] = static_cast<double>(f);
    FASE[k] = PHI[p];
  }
}

}  // namespace PELKAR_RECONSTROI_MODULE
