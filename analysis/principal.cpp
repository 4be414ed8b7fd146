// The exported entry point: takes the input vector apart, checks the counts,
// owns the call's arrays, runs the analysis and packs the output vector.
#include "pelkar.h"

#include <cstdint>
#include <memory>

#include "PelKar_ChamaFFT.h"
#include "PelKar_pages.h"
#include "PelKar_platform.h"
#include "PelKar_types.h"

namespace PELKAR_MODULE {

namespace {

// Truncation toward zero; NaN and values outside the int32 range give INT32_MIN.
int32_t to_count(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
  return INT32_MIN;
}

size_t extent(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Length of the output layout, in 64 bits: 2*dim + dim/2 + 3*tr + res.
int64_t layout_length(int32_t dim, int32_t tr, int32_t res) {
  return 2 * int64_t{dim} + dim / 2 + 3 * int64_t{tr} + res;
}

using PELKAR_PLATFORM::console_line;

void error_path(int32_t NSAIDA, float* VETORSAIDA) {
  console_line("Erro chamada");
  for (int32_t i = 0; i < NSAIDA; ++i) VETORSAIDA[i] = -1.0f;
  PELKAR_PLATFORM::console_halt();
}

// Blocks 1, 2 and 5 to 7 of the output vector; blocks 3, 4 and 8 are Y_AMP,
// YSORT and S themselves.
void pack(const Complex32* Y, const double* A, const double* FREQ, const double* FASE,
          int32_t dim, int32_t tr, float* VETORSAIDA) {
  const int32_t h = dim / 2;
  float* out = VETORSAIDA;
  for (int32_t i = 0; i < dim; ++i) *out++ = Y[i].re;
  for (int32_t i = 0; i < h; ++i) *out++ = Y[i].im;
  // Block 3 has one position more than Y_AMP for an odd dim; the amplitudes
  // fill its last h positions and the first holds +0.0.
  if (dim % 2 != 0) *out++ = 0.0f;
  out += 2 * h;
  for (int32_t k = 0; k < tr; ++k) *out++ = static_cast<float>(A[k]);
  for (int32_t k = 0; k < tr; ++k) *out++ = static_cast<float>(FREQ[k]);
  for (int32_t k = 0; k < tr; ++k) *out++ = static_cast<float>(FASE[k]);
}

void analyse(const float* VETORENTRADA, float* VETORSAIDA, int32_t dim, int32_t tr,
             int32_t res) {
  const size_t h = extent(dim / 2);
  auto X_CMPLX = PELKAR_PAGES::make_array<Complex32>(extent(dim));
  // Y_AMP, YSORT and S are blocks 3, 4 and 8 of the output vector (its
  // length has been checked): the amplitudes, their sorted copy and the
  // synthesised samples, already rounded to float32, are made in place
  // instead of being copied there.
  float* const Y_AMP = VETORSAIDA + extent(dim) + h + extent(dim % 2);
  float* const YSORT = Y_AMP + h;
  float* const S = YSORT + h + 3 * extent(tr);
  auto FREQ = PELKAR_PAGES::make_array<double>(extent(tr));
  auto A = PELKAR_PAGES::make_array<double>(extent(tr));
  auto FASE = PELKAR_PAGES::make_array<double>(extent(tr));

  for (int32_t i = 0; i < dim; ++i) X_CMPLX[i] = Complex32{VETORENTRADA[i + 3], 0.0f};
  // Only the transform reads the samples, and it takes them all before it
  // writes a bin: Y takes X_CMPLX's storage instead of fresh memory.
  Complex32* const Y = X_CMPLX.get();

  PELKAR_CHAMAFFT_MODULE::PELKAR_CHAMAFFT(X_CMPLX.get(), Y, Y_AMP, YSORT, A.get(),
                                          FREQ.get(), FASE.get(), S, dim, tr, res);
  pack(Y, A.get(), FREQ.get(), FASE.get(), dim, tr, VETORSAIDA);
}

void call(const int32_t* NENTRADA_p, const int32_t* NSAIDA_p, const float* VETORENTRADA,
          float* VETORSAIDA) {
  // A missing vector or length counts as a vector of no elements.
  const int32_t NENTRADA = (NENTRADA_p && VETORENTRADA) ? *NENTRADA_p : 0;
  const int32_t NSAIDA = (NSAIDA_p && VETORSAIDA) ? *NSAIDA_p : 0;

  if (NENTRADA < 3) {
    console_line("NENTRADA errado");
    error_path(NSAIDA, VETORSAIDA);
    return;
  }
  const int32_t dim = to_count(VETORENTRADA[0]);
  const int32_t tr = to_count(VETORENTRADA[1]);
  const int32_t res = to_count(VETORENTRADA[2]);

  // Every check runs, in this order, before anything is allocated: a rejected
  // call reads no sample and holds no memory.
  bool ERRO = false;
  if (extent(dim) <= 2) {
    console_line("Tamanho do sinal pequeno");
    ERRO = true;
  }
  if (tr < 1) {
    console_line("tr errado");
    ERRO = true;
  }
  if (dim < 1) {
    console_line("dim errado");
    ERRO = true;
  }
  if (res < 1) {
    console_line("res errado");
    ERRO = true;
  }
  const bool counts_ok = !ERRO;
  if (dim >= 1 && int64_t{NENTRADA} < int64_t{dim} + 3) {
    console_line("NENTRADA errado");
    ERRO = true;
  }
  if (counts_ok && int64_t{NSAIDA} < layout_length(dim, tr, res)) {
    console_line("NSAIDA errado");
    ERRO = true;
  }
  if (ERRO) {
    error_path(NSAIDA, VETORSAIDA);
    return;
  }

  bool out_of_memory = false;
  try {
    analyse(VETORENTRADA, VETORSAIDA, dim, tr, res);
  } catch (...) {
    // Only allocations throw; every array obtained so far is released.
    out_of_memory = true;
  }
  if (out_of_memory) {
    console_line("Memoria insuficiente");
    error_path(NSAIDA, VETORSAIDA);
  }
}

}  // namespace

extern "C" PELKAR_API void PelKAR(const int32_t* NENTRADA, const int32_t* NSAIDA,
                                  const float* VETORENTRADA, float* VETORSAIDA) {
  // The rounding and precision that the arithmetic is defined with, whatever
  // the host has set; the host's state is given back on return.
  const PELKAR_PLATFORM::FloatingPointState fp;
  call(NENTRADA, NSAIDA, VETORENTRADA, VETORSAIDA);
}

}  // namespace PELKAR_MODULE
