// Allocatable arrays with index ranges, as the model's module arrays are laid out.
//
// The density model addresses its arrays the way crystallographers write them:
// atoms from 1, orders l from 0, components m from -l to l.  FArray<T, R>
// holds an R-dimensional array with a lower and upper bound per dimension,
// stored column-major (first index fastest), with an explicit allocated state:
// a module may be allocated with an empty dimension, which is not the same as
// not being allocated at all.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace vq::density {

// Index range lo..hi of one dimension; hi < lo gives an empty dimension.
struct Range {
  int lo = 1;
  int hi = 0;
  Range(int n) : lo(1), hi(n) {}  // NOLINT: (n) means 1..n, as in the module tables
  Range(int l, int h) : lo(l), hi(h) {}
  std::size_t extent() const { return hi >= lo ? std::size_t(hi - lo + 1) : 0; }
};

template <class T, int R>
class FArray {
  static_assert(R >= 1 && R <= 5);

public:
  FArray() = default;
  FArray(const FArray& o) { *this = o; }
  FArray& operator=(const FArray& o) {
    if (this == &o) return *this;
    lo_ = o.lo_;
    ext_ = o.ext_;
    size_ = o.size_;
    allocated_ = o.allocated_;
    data_.reset(size_ ? new T[size_] : nullptr);
    for (std::size_t i = 0; i < size_; ++i) data_[i] = o.data_[i];
    return *this;
  }
  FArray(FArray&&) noexcept = default;
  FArray& operator=(FArray&&) noexcept = default;

  // Allocates with the given ranges and value-initialises every element.
  // Throws std::bad_alloc when the memory cannot be obtained; the caller
  // checks allocated() beforehand.
  template <class... Rs>
  void allocate(Rs... ranges) {
    static_assert(sizeof...(Rs) == R, "one range per dimension");
    const std::array<Range, R> rs{Range(ranges)...};
    std::size_t n = 1;
    for (int d = 0; d < R; ++d) {
      lo_[d] = rs[d].lo;
      ext_[d] = rs[d].extent();
      // A count that does not fit in memory at all is an allocation failure,
      // never a wrapped-around small array.
      if (ext_[d] != 0 && n > std::numeric_limits<std::size_t>::max() / sizeof(T) / ext_[d])
        throw std::bad_array_new_length();
      n *= ext_[d];
    }
    data_.reset(n ? new T[n]() : nullptr);
    size_ = n;
    allocated_ = true;
  }

  void deallocate() {
    data_.reset();
    size_ = 0;
    allocated_ = false;
  }

  bool allocated() const { return allocated_; }
  std::size_t size() const { return size_; }
  int lbound(int d) const { return lo_[d - 1]; }
  int ubound(int d) const { return lo_[d - 1] + int(ext_[d - 1]) - 1; }
  std::size_t extent(int d) const { return ext_[d - 1]; }

  void fill(const T& v) {
    for (std::size_t i = 0; i < size_; ++i) data_[i] = v;
  }

  template <class... I>
  T& operator()(I... idx) {
    return data_[offset(idx...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return data_[offset(idx...)];
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

private:
  template <class... I>
  std::size_t offset(I... idx) const {
    static_assert(sizeof...(I) == R, "one index per dimension");
    const std::array<int, R> ix{int(idx)...};
    std::size_t off = 0;
    std::size_t stride = 1;
    for (int d = 0; d < R; ++d) {
      const int k = ix[d] - lo_[d];
      assert(k >= 0 && std::size_t(k) < ext_[d] && "index outside the array's range");
      off += std::size_t(k) * stride;
      stride *= ext_[d];
    }
    return off;
  }

  std::unique_ptr<T[]> data_;
  std::array<int, R> lo_{};
  std::array<std::size_t, R> ext_{};
  std::size_t size_ = 0;
  bool allocated_ = false;
};

}  // namespace vq::density
