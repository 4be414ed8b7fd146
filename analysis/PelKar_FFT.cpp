// Transform wrapper: the only unit that talks to FFTW.
#include "PelKar_FFT.h"

#include <fftw3.h>

#include <memory>
#include <new>

#include "PelKar_pages.h"

namespace PELKAR_FFT_MODULE {

namespace {

// FFTW's planner is not thread-safe and the host may use FFTW elsewhere in
// the process; install its planner lock once, before our first plan.
void make_planner_thread_safe_once() {
  static const bool done = (fftw_make_planner_thread_safe(), true);
  (void)done;
}

}  // namespace

void PELKAR_FFT(const Complex32* X_CMPLX, Complex32* Y, int32_t dim) {
  make_planner_thread_safe_once();
  const int32_t n = dim > 0 ? dim : 0;

  // The work array is aligned to at least 64 bytes, the largest SIMD
  // alignment FFTW asks for, on every call, as fftw_malloc's blocks are: the
  // planner sees the same alignment, picks the same codelets, and one input
  // always gives the same bits.
  auto Y_AUX = PELKAR_PAGES::make_array<double>(2 * static_cast<size_t>(n), 64);
  fftw_complex* const w = reinterpret_cast<fftw_complex*>(Y_AUX.get());

  for (int32_t j = 0; j < n; ++j) {
    w[j][0] = static_cast<double>(X_CMPLX[j].re);
    w[j][1] = 0.0;
  }

  // In place, forward, unscaled, natural order.  FFTW_ESTIMATE does not touch
  // the array while planning.  Without a plan Y receives the widened samples.
  fftw_plan plan = fftw_plan_dft_1d(n, w, w, FFTW_FORWARD, FFTW_ESTIMATE);
  if (plan) fftw_execute(plan);

  for (int32_t k = 0; k < n; ++k) {
    Y[k].re = static_cast<float>(w[k][0]);
    Y[k].im = static_cast<float>(w[k][1]);
  }

  if (plan) fftw_destroy_plan(plan);
}

}  // namespace PELKAR_FFT_MODULE
