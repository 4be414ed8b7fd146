// A host that unloads the DLL with FreeLibrary and loads it again gets a
// working library, giving the same bits.  This program never loads the DLL
// through support.h, so that FreeLibrary drops the last reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Looks PelKAR up anew in the module it is given, because a function pointer from an earlier load
// is dead after FreeLibrary. If the export is missing it returns an empty vector, which the
// caller's size check turns into a stop before any element is indexed.
std::vector<float> call_once(HMODULE module, float dim, float tr, float res, const std::vector<float>& x,
                             int32_t nsaida) {
  const auto fn = reinterpret_cast<PelkarFn>(reinterpret_cast<void*>(GetProcAddress(module, "PelKAR")));
  if (!fn) {
    ADD_FAILURE() << "no PelKAR after loading";
    return {};
  }
  std::vector<float> in = input_vector(dim, tr, res, x);
  const int32_t nentrada = static_cast<int32_t>(in.size());
  std::vector<float> out(static_cast<size_t>(nsaida), from_bits(0x7fc0beefu));
  fn(&nentrada, &nsaida, in.data(), out.data());
  return out;
}

TEST(Reload, FreeLibraryThenLoadLibraryGivesAWorkingLibraryWithTheSameBits) {
  const struct {
    const char* name;
    int32_t dim, tr, res;
  } cases[] = {
      {"dim_1000", 1000, 10, 1000},
      {"dim_4096", 4096, 5, 300},
      {"dim_997_prime", 997, 3, 50},
  };
  // The fixed seed and a single draw before the first load give each round identical input.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> signals, first;
  for (const auto& c : cases) {
    std::vector<float> x(static_cast<size_t>(c.dim));
    for (float& v : x) v = noise(rng);
    signals.push_back(x);
  }

  // Round 0 records the reference results in case order, so first[i] belongs to cases[i]; rounds 1
  // and 2 compare against them.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("load " + std::to_string(round + 1));
    // GetModuleHandle adds no reference, so asking does not keep the DLL loaded.
    ASSERT_EQ(GetModuleHandleA("PELKAR_DLL.dll"), nullptr) << "the DLL is still loaded";
    HMODULE module = LoadLibraryA(PELKAR_LIBRARY_PATH);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << GetLastError();
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      const auto& c = cases[i];
      const int32_t nsaida = static_cast<int32_t>(layout_length(c.dim, c.tr, c.res));
      std::vector<float> out = call_once(module, static_cast<float>(c.dim), static_cast<float>(c.tr),
                                         static_cast<float>(c.res), signals[i], nsaida);
      ASSERT_EQ(out.size(), static_cast<size_t>(nsaida));
      // For dim 997 the element is 997 + 498 = 1495; 0xbf800000 is -1.0f.
      if (round == 0) {
        // Not the error fill: element dim+h is an amplitude, never -1.
        EXPECT_NE(bits(out[static_cast<size_t>(c.dim + c.dim / 2)]), 0xbf800000u);
        first.push_back(out);
        continue;
      }
      // Bits, since float == would accept 0.0 for -0.0 and reject a NaN equal to itself.
      for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(bits(out[k]), bits(first[i][k])) << "element " << k;
    }
    // Success here only means the reference was released; the next GetModuleHandle check shows
    // that the module is gone.
    ASSERT_TRUE(FreeLibrary(module));
  }
  EXPECT_EQ(GetModuleHandleA("PELKAR_DLL.dll"), nullptr) << "FreeLibrary left the DLL loaded";
}

}  // namespace
