#ifndef PELKAR_FFT_H
#define PELKAR_FFT_H

#include <cstdint>

#include "PelKar_types.h"

namespace PELKAR_FFT_MODULE {

// Y(1..dim) = unnormalised forward DFT of the real parts of X_CMPLX(1..dim),
// computed in double precision and rounded part by part to float32.  Y may
// be X_CMPLX itself: every sample is read before a bin is written.
// Throws std::bad_alloc when the work array cannot be had.
void PELKAR_FFT(const Complex32* X_CMPLX, Complex32* Y, int32_t dim);

}  // namespace PELKAR_FFT_MODULE

#endif
