// A slow, literal model of the whole analysis, written from the rules of the
// library's contract and not from its code: float32 counters, the O(N^2)
// selection sort, the full phase table, a separate S1 array per component and
// the float32 block bounds of the output layout.  The transform is FFTW's,
// planned exactly as the library plans it.  It is the oracle of the
// differential tests, so it must stay independent of analysis/.
#ifndef PELKAR_LITERAL_MODEL_H
#define PELKAR_LITERAL_MODEL_H

#include <fftw3.h>
#include <math.h>
#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace literal {

inline int32_t INT(float v) {
  if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(std::trunc(v));
}

struct Bin {
  float re, im;
};

// The single-precision two-argument arctangent, correctly rounded: taken in
// quad precision (113 bits) and rounded once to float.  A NaN part gives that
// NaN, the real part's first.
inline float atan2f_rounded(float y, float x) {
  if (std::isnan(x)) return x;
  if (std::isnan(y)) return y;
  return static_cast<float>(atan2q(static_cast<__float128>(y), static_cast<__float128>(x)));
}

// Forward, unnormalised, in place on an fftw_malloc'ed double array.
inline std::vector<Bin> transform(const float* x, int32_t n) {
  fftw_complex* w = fftw_alloc_complex(n);
  for (int32_t j = 0; j < n; ++j) {
    w[j][0] = x[j];
    w[j][1] = 0.0;
  }
  fftw_plan p = fftw_plan_dft_1d(n, w, w, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_execute(p);
  std::vector<Bin> Y(n);
  for (int32_t k = 0; k < n; ++k) Y[k] = Bin{static_cast<float>(w[k][0]), static_cast<float>(w[k][1])};
  fftw_destroy_plan(p);
  fftw_free(w);
  return Y;
}

inline float amplitude(float re, float im, int32_t dim) {
  double r = re, i = im;
  double q = r * r + i * i;
  float m = static_cast<float>(std::sqrt(q));
  float t = 2.0f * m;
  return t / static_cast<float>(dim);
}

// N passes; each takes the first largest value of the double copy and
// overwrites its slot with +0.0.
inline void selection_sort(const float* XAMP, float* Y, int32_t N) {
  if (N <= 0) return;
  std::vector<double> X_AUX(XAMP, XAMP + N);
  for (int32_t i = 1; i <= N; ++i) {
    double cand = X_AUX[0];
    int32_t at = 1;
    for (int32_t j = 1; j <= N; ++j) {
      if (cand < X_AUX[j - 1]) {
        cand = X_AUX[j - 1];
        at = j;
      }
    }
    X_AUX[at - 1] = +0.0;
    Y[i - 1] = static_cast<float>(cand);
  }
}

// The same N passes, each answered by a tournament tree instead of a scan,
// for arrays too long for N^2 comparisons.  A pass's scan ends on slot 1 when
// that holds a NaN (nothing replaces a NaN candidate), else on the first slot
// holding the largest non-NaN value (strict <: equal values, +0.0 and -0.0
// among them, keep the earlier slot).
inline void selection_sort_tree(const float* XAMP, float* Y, int32_t N) {
  if (N <= 0) return;
  std::vector<double> X_AUX(XAMP, XAMP + N);
  int32_t leaves = 1;
  while (leaves < N) leaves *= 2;
  std::vector<int32_t> win(2 * static_cast<size_t>(leaves), -1);  // a slot, or -1: none
  auto winner = [&](int32_t left, int32_t right) {  // left's slots come first
    if (left < 0) return right;
    if (right < 0) return left;
    return X_AUX[right] > X_AUX[left] ? right : left;
  };
  auto update = [&](int32_t slot) {
    size_t node = static_cast<size_t>(leaves) + slot;
    win[node] = std::isnan(X_AUX[slot]) ? -1 : slot;
    for (node /= 2; node >= 1; node /= 2) win[node] = winner(win[2 * node], win[2 * node + 1]);
  };
  for (int32_t j = 0; j < N; ++j) win[static_cast<size_t>(leaves) + j] = std::isnan(X_AUX[j]) ? -1 : j;
  for (int32_t node = leaves - 1; node >= 1; --node) win[node] = winner(win[2 * node], win[2 * node + 1]);
  for (int32_t i = 0; i < N; ++i) {
    const int32_t at = std::isnan(X_AUX[0]) ? 0 : win[1];
    Y[i] = static_cast<float>(X_AUX[at]);
    X_AUX[at] = +0.0;
    update(at);
  }
}

// The scan with a float32 trip count and counter.
inline void search(float VALOR, const float* XABS, int32_t N, float& POS) {
  int32_t H = N / 2;
  int32_t T = INT((static_cast<float>(H) - 1.0f) + 1.0f);
  float counter = 1.0f;
  if (T <= 0) return;
  for (int32_t t = 0; t < T; ++t) {
    int32_t i = INT(counter);
    if (VALOR == XABS[i - 1]) POS = counter;
    counter = counter + 1.0f;
  }
}

struct Components {
  std::vector<double> S, A, FREQ, FASE;
};

// Components past N/2 have no amplitude to take: rows of zeros that add
// nothing.  The first component falls back to element 1 when no element holds
// its amplitude.
inline Components synthesis(const std::vector<Bin>& X, const float* XABS, const float* XORD,
                            int32_t N, int32_t res, int32_t tr) {
  Components c;
  c.S.assign(res, 0.0);
  c.A.assign(tr, -7.0);
  c.FREQ.assign(tr, -7.0);
  c.FASE.assign(tr, -7.0);
  int32_t H = N / 2;
  std::vector<double> PHI(H > 0 ? H : 0);
  for (int32_t i = 1; i <= H; ++i) PHI[i - 1] = static_cast<double>(atan2f_rounded(X[i - 1].im, X[i - 1].re));
  std::vector<double> S1(res > 0 ? res : 0);
  float POS = 1.0f;
  for (int32_t k = 1; k <= tr; ++k) {
    if (k > H) {
      c.A[k - 1] = c.FREQ[k - 1] = c.FASE[k - 1] = 0.0;
      continue;
    }
    search(XORD[k - 1], XABS, N, POS);
    int32_t p = INT(POS);
    for (int32_t j = 1; j <= res; ++j) {
      if (POS == 1.0f) {
        S1[j - 1] = static_cast<double>(XABS[0] * 0.5f);
        c.A[k - 1] = S1[j - 1];
      } else {
        float t = 6.283f * (POS - 1.0f);
        t = t * static_cast<float>(j - 1);
        t = t / static_cast<float>(res);
        double theta = static_cast<double>(t) + PHI[p - 1];
        S1[j - 1] = static_cast<double>(XABS[p - 1]) * std::cos(theta);
        c.A[k - 1] = static_cast<double>(XABS[p - 1]);
      }
    }
    for (int32_t j = 1; j <= res; ++j) c.S[j - 1] = c.S[j - 1] + S1[j - 1];
    c.FREQ[k - 1] = static_cast<double>(POS - 1.0f);
    c.FASE[k - 1] = PHI[p - 1];
  }
  return c;
}

// One accepted call: writes positions 1..L of out (already sized by the
// caller) with the float32 block bounds.  Requires dim >= 3, tr >= 1, res >= 1.
inline void call(const std::vector<float>& in, std::vector<float>& out) {
  int32_t dim = INT(in[0]), tr = INT(in[1]), res = INT(in[2]);
  int32_t h = dim / 2;
  std::vector<Bin> Y = transform(in.data() + 3, dim);
  std::vector<float> Y_AMP(h), YSORT(h);
  for (int32_t i = 0; i < h; ++i) Y_AMP[i] = amplitude(Y[i].re, Y[i].im, dim);
  selection_sort(Y_AMP.data(), YSORT.data(), h);
  Components c = synthesis(Y, Y_AMP.data(), YSORT.data(), dim, res, tr);

  float D = static_cast<float>(dim);
  float P15 = 1.5f * D, P25 = 2.5f * D;
  float T1 = static_cast<float>(tr), T2 = static_cast<float>(2 * tr), T3 = static_cast<float>(3 * tr);
  float R = static_cast<float>(res);
  auto at = [&](int32_t pos) -> float& { return out.at(pos - 1); };
  for (int32_t i = 1; i <= dim; ++i) at(i) = Y[i - 1].re;
  for (int32_t i = dim + 1; i <= INT(P15); ++i) at(i) = Y[i - dim - 1].im;
  for (int32_t i = INT(P15 + 1.0f); i <= 2 * dim; ++i) {
    int32_t k = INT(static_cast<float>(i) - P15);
    at(i) = k >= 1 ? Y_AMP[k - 1] : 0.0f;
  }
  for (int32_t i = 2 * dim + 1; i <= INT(P25); ++i) at(i) = YSORT[i - 2 * dim - 1];
  int32_t first = INT(P25 + 1.0f);
  for (int32_t i = first; i <= INT(P25 + T1); ++i) at(i) = static_cast<float>(c.A[i - first]);
  first = INT((P25 + T1) + 1.0f);
  for (int32_t i = first; i <= INT(P25 + T2); ++i) at(i) = static_cast<float>(c.FREQ[i - first]);
  first = INT((P25 + T2) + 1.0f);
  for (int32_t i = first; i <= INT(P25 + T3); ++i) at(i) = static_cast<float>(c.FASE[i - first]);
  first = INT((P25 + T3) + 1.0f);
  for (int32_t i = first; i <= INT((P25 + T3) + R); ++i) at(i) = static_cast<float>(c.S[i - first]);
}

}  // namespace literal

#endif
