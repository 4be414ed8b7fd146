// Analysis driver: transform, amplitude spectrum, sort, synthesis.
#include "PelKar_ChamaFFT.h"

#include <emmintrin.h>

#include <cmath>
#include <memory>

#include "PelKar_FFT.h"
#include "PelKar_reconstroi.h"
#include "PelKar_sort_FFT.h"

namespace PELKAR_CHAMAFFT_MODULE {

void PELKAR_CHAMAFFT(const Complex32* X_CMPLX, Complex32* Y, float* Y_AMP, float* YSORT,
                     double* A, double* FREQ, double* FASE, float* S, int32_t dim, int32_t tr,
                     int32_t res) {
  const int32_t h = dim / 2 > 0 ? dim / 2 : 0;
  // Scratch, not cleared.  The synthesis addresses phases of elements 1..dim/2
  // only, and writes just the components' ones.  It writes the signal and
  // the phases straight into S and FASE: a copy through scratch arrays would
  // give the same values.
  auto PHI_AUX = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(h));

  PELKAR_FFT_MODULE::PELKAR_FFT(X_CMPLX, Y, dim);

  // Amplitude: |Y| in double from the stored float32 parts, rounded to float32,
  // then doubled and divided by dim in float32, in that order.  When both
  // squares are NaN the sum is the NaN of the real part's square: written out,
  // since the compiler may swap the operands of an addition.
  const float fdim = static_cast<float>(dim);
  int32_t i = 0;
  {
    // Two bins at a time in SSE2, the same operations as the scalar loop.
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 vdim = _mm_set1_ps(fdim);
    for (; i + 2 <= h; i += 2) {
      const __m128 p = _mm_loadu_ps(&Y[i].re);  // re0 im0 re1 im1
      __m128d a = _mm_cvtps_pd(p);
      __m128d b = _mm_cvtps_pd(_mm_movehl_ps(p, p));
      a = _mm_mul_pd(a, a);
      b = _mm_mul_pd(b, b);
      const __m128d re2 = _mm_unpacklo_pd(a, b);
      const __m128d im2 = _mm_unpackhi_pd(a, b);
      const __m128d nan_re = _mm_cmpunord_pd(re2, re2);
      const __m128d q =
          _mm_or_pd(_mm_and_pd(nan_re, re2), _mm_andnot_pd(nan_re, _mm_add_pd(re2, im2)));
      const __m128 m = _mm_cvtpd_ps(_mm_sqrt_pd(q));
      _mm_storel_pi(reinterpret_cast<__m64*>(Y_AMP + i), _mm_div_ps(_mm_mul_ps(two, m), vdim));
    }
  }
  for (; i < h; ++i) {
    const double re = static_cast<double>(Y[i].re);
    const double im = static_cast<double>(Y[i].im);
    const double re2 = re * re;
    const double q = std::isnan(re2) ? re2 : re2 + im * im;
    const float m = static_cast<float>(std::sqrt(q));
    const float t = 2.0f * m;
    Y_AMP[i] = t / fdim;
  }

  PELKAR_SORT_FFT_MODULE::PELKAR_SORT_FFT(Y_AMP, YSORT, h);

  PELKAR_RECONSTROI_MODULE::PELKAR_RECONSTROI(Y, Y_AMP, YSORT, S, A, FREQ, PHI_AUX.get(), FASE,
                                              dim, res, tr);
}

}  // namespace PELKAR_CHAMAFFT_MODULE
