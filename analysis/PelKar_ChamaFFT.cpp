// Analysis driver: transform, amplitude spectrum, sort, synthesis, copy-out.
#include "PelKar_ChamaFFT.h"

#include <cmath>
#include <memory>

#include "PelKar_FFT.h"
#include "PelKar_reconstroi.h"
#include "PelKar_sort_FFT.h"

namespace PELKAR_CHAMAFFT_MODULE {

void PELKAR_CHAMAFFT(const Complex32* X_CMPLX, Complex32* Y, float* Y_AMP, float* YSORT,
                     double* A, double* FREQ, double* FASE, double* S, int32_t dim, int32_t tr,
                     int32_t res) {
  const int32_t h = dim / 2 > 0 ? dim / 2 : 0;
  // Scratch, not cleared.  The synthesis addresses phases of elements 1..dim/2 only.
  auto PHI_AUX = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(h));
  auto FASE_AUX = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(tr > 0 ? tr : 0));
  auto S_AUX = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(res > 0 ? res : 0));

  PELKAR_FFT_MODULE::PELKAR_FFT(X_CMPLX, Y, dim);

  // Amplitude: |Y| in double from the stored float32 parts, rounded to float32,
  // then doubled and divided by dim in float32, in that order.
  const float fdim = static_cast<float>(dim);
  for (int32_t i = 0; i < h; ++i) {
    const double re = static_cast<double>(Y[i].re);
    const double im = static_cast<double>(Y[i].im);
    const double q = re * re + im * im;
    const float m = static_cast<float>(std::sqrt(q));
    const float t = 2.0f * m;
    Y_AMP[i] = t / fdim;
  }

  PELKAR_SORT_FFT_MODULE::PELKAR_SORT_FFT(Y_AMP, YSORT, h);

  PELKAR_RECONSTROI_MODULE::PELKAR_RECONSTROI(Y, Y_AMP, YSORT, S_AUX.get(), A, FREQ,
                                              PHI_AUX.get(), FASE_AUX.get(), dim, res, tr);

  for (int32_t j = 0; j < res; ++j) S[j] = S_AUX[j];
  for (int32_t k = 0; k < tr; ++k) FASE[k] = FASE_AUX[k];
}

}  // namespace PELKAR_CHAMAFFT_MODULE
