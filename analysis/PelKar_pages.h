#ifndef PELKAR_PAGES_H
#define PELKAR_PAGES_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "PelKar_platform.h"

namespace PELKAR_PAGES {

constexpr size_t kHugePage = size_t{2} << 20;

// An array at least this large gets pages of its own.
constexpr size_t kFreshPages = 2 * kHugePage;

// Releases the block an array was placed in: a heap block, or pages mapped
// for the array alone (mapped_bytes > 0).
struct ArrayDelete {
  void* block;
  size_t mapped_bytes;
  void operator()(void*) const {
    if (mapped_bytes)
      PELKAR_PLATFORM::unmap_huge_pages(block, mapped_bytes);
    else
      ::operator delete[](block);
  }
};

template <class T>
using Array = std::unique_ptr<T[], ArrayDelete>;

// An array of n elements, not cleared, on at least the given alignment;
// throws std::bad_alloc when it cannot be had.
//
// A small array is placed by hand inside a plain block: the C library can
// serve a block of the same size again on the next call from memory it kept,
// where an aligned allocation would be mapped afresh every time and cleared
// again by the kernel.  An array of 4 MiB or more, which the C library mostly
// hands back to the kernel between calls anyway, gets pages of its own, on
// whole 2 MiB pages advised as transparent huge pages: fresh memory costs
// more to first touch 4 KiB at a time than the arithmetic on it.  The advice
// goes with those pages when the array is released; the heap, which the host
// shares, is never advised.
template <class T>
Array<T> make_array(size_t n, size_t alignment = alignof(T)) {
  static_assert(std::is_trivial_v<T>);
  if (n > (std::numeric_limits<size_t>::max() - 2 * kHugePage) / sizeof(T)) throw std::bad_alloc();
  const size_t bytes = n * sizeof(T);
  if (bytes >= kFreshPages) {
    const size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    if (void* const p = PELKAR_PLATFORM::map_huge_pages(whole))
      return Array<T>(static_cast<T*>(p), ArrayDelete{p, whole});
  }
  const size_t pad = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignment : 0;
  void* const block = ::operator new[](bytes + pad);
  void* p = block;
  if (pad) p = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + pad - 1) & ~(pad - 1));
  return Array<T>(static_cast<T*>(p), ArrayDelete{block, 0});
}

}  // namespace PELKAR_PAGES

#endif
