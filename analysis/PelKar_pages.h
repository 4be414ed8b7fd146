#ifndef PELKAR_PAGES_H
#define PELKAR_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace PELKAR_PAGES {

constexpr size_t kHugePage = size_t{2} << 20;

// Releases an array obtained from make_array with the alignment it was
// obtained with.
struct ArrayDelete {
  std::align_val_t alignment;
  void operator()(void* p) const { ::operator delete[](p, alignment); }
};

template <class T>
using Array = std::unique_ptr<T[], ArrayDelete>;

// An array of n elements, not cleared; throws std::bad_alloc when it cannot be
// had.  The arrays of a call are fresh memory on every call, and first
// touching them one 4 KiB page at a time costs more than the arithmetic on
// them; so an array of 4 MiB or more starts on a 2 MiB boundary, spans whole
// 2 MiB pages and is advised as transparent huge pages (a hint: where the
// kernel declines, nothing changes).  Smaller ones are 64-byte aligned, the
// largest SIMD alignment FFTW asks of its arrays.
template <class T>
Array<T> make_array(size_t n) {
  static_assert(std::is_trivial_v<T>);
  if (n > (std::numeric_limits<size_t>::max() - kHugePage) / sizeof(T)) throw std::bad_alloc();
  size_t bytes = n * sizeof(T);
  std::align_val_t alignment{64};
  const bool huge = bytes >= 2 * kHugePage;
  if (huge) {
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    alignment = std::align_val_t{kHugePage};
  }
  void* const p = ::operator new[](bytes, alignment);
#ifdef MADV_HUGEPAGE
  if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return Array<T>(static_cast<T*>(p), ArrayDelete{alignment});
}

}  // namespace PELKAR_PAGES

#endif
