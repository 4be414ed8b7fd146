// A float vector whose last element is the last float before an unmapped page,
// so that any access past its end faults.  It lives in memory shared with
// forked children: what a child writes there, the parent reads.
#ifndef PELKAR_TEST_GUARDED_VECTOR_H
#define PELKAR_TEST_GUARDED_VECTOR_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>

class GuardedVector {
 public:
  // With n = 0, data() is the first byte of the unmapped page itself.
  explicit GuardedVector(size_t n) : n_(n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (n * sizeof(float) + page - 1) / page * page;
    mapped_ = body + page;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    base_ = static_cast<char*>(p);
    if (mprotect(base_ + body, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    data_ = reinterpret_cast<float*>(base_ + body) - n;
  }

  GuardedVector(const GuardedVector&) = delete;
  GuardedVector& operator=(const GuardedVector&) = delete;
  ~GuardedVector() { munmap(base_, mapped_); }

  // From now on a write into the vector faults too.
  void make_read_only() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (mprotect(base_, mapped_ - page, PROT_READ) != 0) throw std::runtime_error("mprotect");
  }

  float* data() { return data_; }
  const float* data() const { return data_; }
  size_t size() const { return n_; }
  float& operator[](size_t i) { return data_[i]; }
  float operator[](size_t i) const { return data_[i]; }
  float* begin() { return data_; }
  float* end() { return data_ + n_; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + n_; }

 private:
  size_t n_;
  size_t mapped_ = 0;
  char* base_ = nullptr;
  float* data_ = nullptr;
};

#endif
