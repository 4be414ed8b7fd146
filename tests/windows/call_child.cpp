// One call of PelKAR in a process of its own, for the refused-call tests:
//
//   pelkar_call_child DIM TR RES NENTRADA NSAIDA
//
// DIM, TR and RES are the bits of the three float counts in hex; NENTRADA and
// NSAIDA are decimal.  The input vector holds exactly NENTRADA elements (the
// counts, then samples); the output vector holds NSAIDA elements followed by
// a guard, all set to a NaN no call writes.  After the call the program
// writes one line on standard error, "filled F, untouched U of N, guard
// kept|written": of the N elements, F are exactly -1 and U still hold that
// NaN.  Standard output is left to the library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DIM TR RES NENTRADA NSAIDA\n", argv[0]);
    return 2;
  }
  const float dim = from_bits(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16)));
  const float tr = from_bits(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16)));
  const float res = from_bits(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16)));
  const int32_t nentrada = static_cast<int32_t>(std::strtol(argv[4], nullptr, 10));
  const int32_t nsaida = static_cast<int32_t>(std::strtol(argv[5], nullptr, 10));

  std::vector<float> in(nentrada > 0 ? static_cast<size_t>(nentrada) : 0);
  const float counts[3] = {dim, tr, res};
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = i < 3 ? counts[i] : static_cast<float>(i % 7) - 3.0f;

  const size_t n = nsaida > 0 ? static_cast<size_t>(nsaida) : 0, guard = 16;
  const uint32_t untouched = 0x7fc0beefu, fill = 0xbf800000u;
  std::vector<float> out(n + guard, from_bits(untouched));

  PelkarFn pelkar = load_pelkar();
  pelkar(&nentrada, &nsaida, in.data(), out.data());

  size_t filled = 0, untouched_left = 0;
  for (size_t i = 0; i < n; ++i) {
    filled += bits(out[i]) == fill;
    untouched_left += bits(out[i]) == untouched;
  }
  bool guard_kept = true;
  for (size_t i = n; i < n + guard; ++i) guard_kept = guard_kept && bits(out[i]) == untouched;
  std::fflush(stdout);
  std::fprintf(stderr, "filled %lu, untouched %lu of %lu, guard %s\n", static_cast<unsigned long>(filled),
               static_cast<unsigned long>(untouched_left), static_cast<unsigned long>(n),
               guard_kept ? "kept" : "written");
  return 0;
}
