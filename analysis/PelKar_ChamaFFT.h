#ifndef PELKAR_CHAMAFFT_H
#define PELKAR_CHAMAFFT_H

#include <cstdint>

#include "PelKar_types.h"

namespace PELKAR_CHAMAFFT_MODULE {

// One analysis on the caller's arrays: transform into Y, amplitude spectrum
// into Y_AMP, sorted amplitudes into YSORT, components into A, FREQ and FASE,
// synthesised signal, rounded to float32, into S.  Requires dim >= 3, tr >= 1, res >= 1.  Y may
// be X_CMPLX itself: only the transform reads X_CMPLX.
// Throws std::bad_alloc when scratch storage cannot be had.
void PELKAR_CHAMAFFT(const Complex32* X_CMPLX, Complex32* Y, float* Y_AMP, float* YSORT,
                     double* A, double* FREQ, double* FASE, float* S, int32_t dim, int32_t tr,
                     int32_t res);

}  // namespace PELKAR_CHAMAFFT_MODULE

#endif
