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

// Releases the block an array was placed in.
struct ArrayDelete {
  void* block;
  void operator()(void*) const { ::operator delete[](block); }
};

template <class T>
using Array = std::unique_ptr<T[], ArrayDelete>;

// An array of n elements, not cleared, on at least the given alignment;
// throws std::bad_alloc when it cannot be had.
//
// The array is placed by hand inside a plain block: the C library can serve
// a block of the same size again on the next call from memory it kept, where
// an aligned allocation of a large array would be mapped afresh every time
// and cleared again by the kernel.  Fresh memory costs more to first touch
// 4 KiB at a time than the arithmetic on it, so an array of 4 MiB or more
// starts on a 2 MiB boundary, spans whole 2 MiB pages and is advised as
// transparent huge pages (a hint: where the kernel declines, nothing
// changes).
template <class T>
Array<T> make_array(size_t n, size_t alignment = alignof(T)) {
  static_assert(std::is_trivial_v<T>);
  if (n > (std::numeric_limits<size_t>::max() - 2 * kHugePage) / sizeof(T)) throw std::bad_alloc();
  size_t bytes = n * sizeof(T);
  const bool huge = bytes >= 2 * kHugePage;
  if (huge) {
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    alignment = kHugePage;
  }
  const size_t pad = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignment : 0;
  void* const block = ::operator new[](bytes + pad);
  void* p = block;
  if (pad) p = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + pad - 1) & ~(pad - 1));
#ifdef MADV_HUGEPAGE
  if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return Array<T>(static_cast<T*>(p), ArrayDelete{block});
}

}  // namespace PELKAR_PAGES

#endif
