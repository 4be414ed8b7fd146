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

// Releases an array obtained from make_array as it was obtained.
struct ArrayDelete {
  std::align_val_t alignment;
  void operator()(void* p) const {
    if (static_cast<size_t>(alignment) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete[](p, alignment);
    } else {
      ::operator delete[](p);
    }
  }
};

template <class T>
using Array = std::unique_ptr<T[], ArrayDelete>;

// An array of n elements, not cleared, on at least the given alignment;
// throws std::bad_alloc when it cannot be had.  The arrays of a call are
// fresh memory on every call, and first touching them one 4 KiB page at a
// time costs more than the arithmetic on them; so an array of 4 MiB or more
// starts on a 2 MiB boundary, spans whole 2 MiB pages and is advised as
// transparent huge pages (a hint: where the kernel declines, nothing
// changes).
template <class T>
Array<T> make_array(size_t n, size_t alignment = alignof(T)) {
  static_assert(std::is_trivial_v<T>);
  if (n > (std::numeric_limits<size_t>::max() - kHugePage) / sizeof(T)) throw std::bad_alloc();
  size_t bytes = n * sizeof(T);
  const bool huge = bytes >= 2 * kHugePage;
  if (huge) {
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    alignment = kHugePage;
  }
  void* const p = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__
                      ? ::operator new[](bytes, std::align_val_t{alignment})
                      : ::operator new[](bytes);
#ifdef MADV_HUGEPAGE
  if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return Array<T>(static_cast<T*>(p), ArrayDelete{std::align_val_t{alignment}});
}

}  // namespace PELKAR_PAGES

#endif
