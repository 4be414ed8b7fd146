// The calls that PelKAR refuses, and some it accepts next to them: the
// console lines each must write, in order.  One table for the Linux and the
// Windows tests, which run each call in a child process of their own kind.
#ifndef PELKAR_TEST_REFUSED_CALLS_H
#define PELKAR_TEST_REFUSED_CALLS_H

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace refused {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kTwo31 = 2147483648.0f;

const std::string kSmall = "Tamanho do sinal pequeno\n";
const std::string kTr = "tr errado\n";
const std::string kDim = "dim errado\n";
const std::string kRes = "res errado\n";
const std::string kIn = "NENTRADA errado\n";
const std::string kOut = "NSAIDA errado\n";
const std::string kMem = "Memoria insuficiente\n";
const std::string kClose = "Erro chamada\n";
const std::string kAllFour = kSmall + kTr + kDim + kRes + kClose;

// A count as the header defines it: truncated toward zero; NaN and values
// outside the int32 range give the most negative int32.
inline int32_t count_of(float v) {
  if (v >= -kTwo31 && v < kTwo31) return static_cast<int32_t>(v);
  return INT32_MIN;
}

struct CheckCase {
  const char* name;
  float dim, tr, res;
  std::optional<int32_t> nentrada;  // default: the counts and all dim samples
  std::optional<int32_t> nsaida;    // default: the layout's length L
  std::string lines;                // empty: the call is analysed
};

inline const std::vector<CheckCase>& check_cases() {
  static const std::vector<CheckCase> cases = {
      // Each check alone, and dim below 1 failing two of them.
      {"dim_2", 2, 1, 4, {}, 20, kSmall + kClose},
      {"dim_1", 1, 1, 4, {}, 20, kSmall + kClose},
      {"dim_2.9_truncates_to_2", 2.9f, 1, 4, {}, 20, kSmall + kClose},
      {"dim_0", 0, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_-3", -3, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_-0.5_truncates_to_0", -0.5f, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_NaN", kNaN, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_+inf", kInf, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_-inf", -kInf, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_3e9", 3.0e9f, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_2^31", kTwo31, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"dim_-3e9", -3.0e9f, 1, 4, {}, 20, kSmall + kDim + kClose},
      {"tr_0", 4, 0, 4, {}, 20, kTr + kClose},
      {"tr_0.99_truncates_to_0", 4, 0.99f, 4, {}, 20, kTr + kClose},
      {"tr_-0.99_truncates_to_0", 4, -0.99f, 4, {}, 20, kTr + kClose},
      {"tr_-1", 4, -1, 4, {}, 20, kTr + kClose},
      {"tr_NaN", 4, kNaN, 4, {}, 20, kTr + kClose},
      {"tr_+inf", 4, kInf, 4, {}, 20, kTr + kClose},
      {"tr_2^31", 4, kTwo31, 4, {}, 20, kTr + kClose},
      {"tr_3e9", 4, 3.0e9f, 4, {}, 20, kTr + kClose},
      {"res_0", 4, 1, 0, {}, 20, kRes + kClose},
      {"res_NaN", 4, 1, kNaN, {}, 20, kRes + kClose},
      {"res_-inf", 4, 1, -kInf, {}, 20, kRes + kClose},
      {"res_2^31", 4, 1, kTwo31, {}, 20, kRes + kClose},
      // Several at once, in the checks' order.
      {"all_zero", 0, 0, 0, {}, 20, kAllFour},
      {"all_NaN", kNaN, kNaN, kNaN, {}, 20, kAllFour},
      {"dim_-1_tr_0_line_between_dim_lines", -1, 0, 5, {}, 20, kSmall + kTr + kDim + kClose},
      {"dim_2_tr_0_res_0", 2, 0, 0, {}, 20, kSmall + kTr + kRes + kClose},
      // The fill's extent is NSAIDA, whatever the layout.
      {"nsaida_0_nothing_written", 0, 0, 0, {}, 0, kAllFour},
      {"nsaida_negative_nothing_written", 2, 1, 4, {}, -5, kSmall + kClose},
      {"nsaida_int32_min", 4, 0, 4, {}, INT32_MIN, kTr + kClose},
      {"nsaida_beyond_layout_all_filled", 2, 1, 4, {}, 300, kSmall + kClose},
      {"nsaida_below_layout_not_reported_after_failed_check", 8, 0, 4, {}, 5, kTr + kClose},
      // Input vector too short: nothing past NENTRADA is read.
      {"nentrada_2_reads_no_count", 0, 0, 0, 2, 20, kIn + kClose},
      {"nentrada_1", 4, 1, 4, 1, 20, kIn + kClose},
      {"nentrada_0", 4, 1, 4, 0, 20, kIn + kClose},
      {"nentrada_negative", 4, 1, 4, -1, 20, kIn + kClose},
      {"nentrada_counts_only", 8, 1, 4, 3, {}, kIn + kClose},
      {"nentrada_one_sample_short", 8, 1, 4, 10, {}, kIn + kClose},
      {"nentrada_short_after_tr_line", 8, 0, 4, 5, 20, kTr + kIn + kClose},
      {"nentrada_short_dim_1_after_check_lines", 1, 0, 0, 3, 20, kSmall + kTr + kRes + kIn + kClose},
      {"nentrada_3_dim_0_no_sample_needed", 0, 1, 4, 3, 20, kSmall + kDim + kClose},
      {"nentrada_and_nsaida_short_huge_dim", 1073741824.0f, 1, 1, 3, 100, kIn + kOut + kClose},
      // Output vector shorter than L = 2*dim + dim/2 + 3*tr + res.
      {"nsaida_one_short", 8, 1, 4, {}, 26, kOut + kClose},
      {"nsaida_one_short_odd_dim", 7, 2, 3, {}, 25, kOut + kClose},
      {"nsaida_1", 8, 1, 4, {}, 1, kOut + kClose},
      {"nsaida_0_valid_counts", 8, 1, 4, {}, 0, kOut + kClose},
      {"nsaida_negative_valid_counts", 8, 1, 4, {}, -1, kOut + kClose},
      {"nsaida_3tr_past_int32", 4, 1431655808.0f, 1, {}, 200, kOut + kClose},
      {"nsaida_huge_res", 4, 1, 2147483520.0f, {}, 200, kOut + kClose},
      {"nentrada_and_nsaida_short", 8, 1, 4, 10, 26, kIn + kOut + kClose},
      // Accepted calls: no line, no fill.
      {"dim_3_tr_1_res_1", 3, 1, 1, {}, {}, ""},
      {"dim_3.9_truncates_to_3", 3.9f, 1, 1, {}, {}, ""},
      {"counts_truncated", 8.9f, 1.99f, 4.5f, {}, 27, ""},
      {"tr_above_half_dim", 4, 3, 2, {}, {}, ""},
      {"nsaida_exactly_layout", 8, 1, 4, {}, 27, ""},
      {"nsaida_exactly_layout_odd_dim", 7, 2, 3, {}, 26, ""},
      {"nsaida_beyond_layout_tail_kept", 8, 1, 4, {}, 40, ""},
      {"nentrada_beyond_samples", 4, 1, 4, 30, {}, ""},
  };
  return cases;
}

}  // namespace refused

#endif
