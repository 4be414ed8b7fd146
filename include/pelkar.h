/*
 * PELKAR_DLL - spectrum analysis of a sampled real signal.
 *
 * void PelKAR(const int32_t *NENTRADA, const int32_t *NSAIDA,
 *             const float *VETORENTRADA, float *VETORSAIDA);
 *
 * Input, VETORENTRADA[0 .. *NENTRADA-1], read only:
 *   [0] dim  number of samples             (truncated toward zero)
 *   [1] tr   number of components wanted   (truncated toward zero)
 *   [2] res  number of samples synthesised (truncated toward zero)
 *   [3 .. dim+2] the samples.  Nothing beyond element dim+2 is read.
 * A count that is NaN or outside the int32 range counts as negative.
 *
 * Output, VETORSAIDA[0 .. *NSAIDA-1].  With h = dim/2 (integer division) and
 * B = 2*dim + h, an accepted call writes exactly L = B + 3*tr + res elements,
 * 0-based:
 *   [0,   dim)        real parts of the dim transform bins Y(k)
 *   [dim, dim+h)      imaginary parts of bins 0 .. h-1
 *   [dim+h, 2*dim)    amplitudes 2*|Y(k)|/dim of bins 0 .. h-1; for an odd dim
 *                     the block has one position more, its first, holding +0.0
 *   [2*dim, B)        the same amplitudes, largest first
 *   [B, B+tr)         amplitude of each component (bin 0: half its value)
 *   [B+tr, B+2tr)     frequency of each component, as a bin number from 0
 *   [B+2tr, B+3tr)    phase of each component: the arctangent of (imag, real)
 *                     correctly rounded to float
 *   [B+3tr, L)        res samples of sum A*cos(6.283*f*j/res + phase)
 *                     (bin 0 adds its amplitude with no cosine)
 * Elements from L on are left as they were.  The transform is forward and not
 * scaled: Y(k) = sum_j x(j) exp(-2 pi i j k / dim).  Components past dim/2
 * (tr > dim/2) have amplitude, frequency and phase 0 and add nothing.
 *
 * Rejected calls: when dim < 3, tr < 1, res < 1, *NENTRADA < 3 or < dim+3, or
 * *NSAIDA < L, or the call's memory cannot be had, the library writes one line
 * per fault and "Erro chamada" on standard output, sets all *NSAIDA elements
 * to -1.0, and waits for a line on standard input (when standard input is a
 * terminal it first writes "Pressione Enter para continuar" on standard error;
 * it returns at once when standard input is at end of file or closed).  The
 * function returns nothing.
 *
 * Calls must not overlap; the library keeps no state between calls.
 */
#ifndef PELKAR_H
#define PELKAR_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(PELKAR_BUILDING)
#    define PELKAR_API __declspec(dllexport)
#  else
#    define PELKAR_API __declspec(dllimport)
#  endif
#else
#  define PELKAR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

PELKAR_API void PelKAR(const int32_t *NENTRADA, const int32_t *NSAIDA,
                       const float *VETORENTRADA, float *VETORSAIDA);

#ifdef __cplusplus
}
#endif

#endif /* PELKAR_H */
