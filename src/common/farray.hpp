// Allocatable arrays with Fortran bounds, as the suite's model tables are laid out.
//
// Tables are indexed the way listings and file formats number them: atoms
// from 1, orders l from 0, components m from -l to l, kappa components 0..5.
// FArray<T, R> holds an R-dimensional array with a lower and upper bound per
// dimension, stored column-major (first index fastest, so that per-atom
// parameter tables follow the order of a flat parameter vector), with an
// explicit allocated state: a table allocated with an empty dimension is not
// the same as one never allocated.  Every access is checked: an index outside
// the bounds throws vq::Error naming the array, the index and the limits, so a
// bad number read from input can never reach outside a table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>

namespace vq {

// Bounds lo..hi of one dimension; hi < lo gives an empty dimension.
struct Range {
  int lo = 1;
  int hi = 0;
  constexpr Range() = default;
  constexpr Range(int n) : lo(1), hi(n) {}  // NOLINT: (n) means 1..n, as in the module tables
  constexpr Range(int l, int h) : lo(l), hi(h) {}
  constexpr int size() const { return hi >= lo ? hi - lo + 1 : 0; }
  constexpr std::size_t extent() const { return std::size_t(size()); }
};

inline constexpr Range ext(int n) { return {1, n}; }
inline constexpr Range ext(int lo, int hi) { return {lo, hi}; }

// Throws vq::Error for index of dimension dim (1-based) of the named array.
[[noreturn]] void farray_range_error(const char* name, int dim, int index, Range r, bool allocated);

// An allocation that cannot be made: what() names the array and what was
// asked for ("the array prop: 8000000000 values of 8 bytes (64000 MB) cannot
// be allocated").
class AllocationFailure : public std::bad_alloc {
public:
  AllocationFailure(const char* name, double count, std::size_t bytes);
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_;
};

// What an allocation failure asked for ("" when the exception does not say).
std::string allocation_request(const std::exception& e);

template <class T, int R>
class FArray {
  static_assert(R >= 1 && R <= 5);

public:
  explicit FArray(const char* name = "array") : name_(name) {}
  FArray(const FArray& o) : name_(o.name_) { *this = o; }
  FArray& operator=(const FArray& o) {
    if (this == &o) return *this;
    ext_ = o.ext_;
    size_ = o.size_;
    allocated_ = o.allocated_;
    data_.reset(size_ ? new T[size_] : nullptr);
    std::copy(o.begin(), o.end(), begin());
    return *this;
  }
  FArray(FArray&& o) noexcept { *this = std::move(o); }
  FArray& operator=(FArray&& o) noexcept {
    if (this == &o) return *this;
    name_ = o.name_;
    data_ = std::move(o.data_);
    ext_ = o.ext_;
    size_ = o.size_;
    allocated_ = o.allocated_;
    o.size_ = 0;
    o.allocated_ = false;
    return *this;
  }

  // Allocates with one range per dimension (n means 1..n) and value-initialises
  // every element.  Throws std::bad_alloc when the memory cannot be had; a
  // count too large for memory at all is an allocation failure, never a
  // wrapped-around small array.
  template <class... Rs>
  void allocate(Rs... ranges) {
    static_assert(sizeof...(Rs) == R, "one range per dimension");
    const std::array<Range, R> rs{Range(ranges)...};
    std::size_t n = 1;
    double count = 1.0;  // what was asked for, even where it overflows
    bool fits = true;
    for (int d = 0; d < R; ++d) {
      const std::size_t e = rs[std::size_t(d)].extent();
      count *= double(e);
      if (e != 0 && n > std::numeric_limits<std::size_t>::max() / sizeof(T) / e) fits = false;
      n *= e;
    }
    if (!fits) throw AllocationFailure(name_, count, sizeof(T));
    try {
      data_.reset(n ? new T[n]() : nullptr);
    } catch (const std::bad_alloc&) {
      throw AllocationFailure(name_, count, sizeof(T));
    }
    ext_ = rs;
    size_ = n;
    allocated_ = true;
  }

  void deallocate() {
    data_.reset();
    ext_ = {};
    size_ = 0;
    allocated_ = false;
  }

  bool allocated() const { return allocated_; }
  void fill(const T& v) { std::fill(begin(), end(), v); }

  template <class... I>
  T& operator()(I... i) {
    static_assert(sizeof...(I) == R, "one index per dimension");
    return data_[offset({int(i)...})];
  }
  template <class... I>
  const T& operator()(I... i) const {
    static_assert(sizeof...(I) == R, "one index per dimension");
    return data_[offset({int(i)...})];
  }

  // Dimensions d are 1-based, as in Fortran's lbound/ubound/size.
  int lbound(int d) const { return ext_[std::size_t(d - 1)].lo; }
  int ubound(int d) const { return ext_[std::size_t(d - 1)].lo + ext_[std::size_t(d - 1)].size() - 1; }
  int size(int d) const { return ext_[std::size_t(d - 1)].size(); }
  std::size_t extent(int d) const { return ext_[std::size_t(d - 1)].extent(); }
  std::size_t size() const { return size_; }
  bool contains(int d, int i) const { return i >= lbound(d) && i <= ubound(d); }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  std::span<T> flat() { return {data_.get(), size_}; }
  std::span<const T> flat() const { return {data_.get(), size_}; }
  const char* name() const { return name_; }

private:
  std::size_t offset(const std::array<int, R>& idx) const {
    std::size_t off = 0, stride = 1;
    for (int d = 0; d < R; ++d) {
      const Range& e = ext_[std::size_t(d)];
      const int i = idx[std::size_t(d)];
      if (!allocated_ || i < e.lo || i > e.hi) farray_range_error(name_, d + 1, i, e, allocated_);
      off += std::size_t(i - e.lo) * stride;
      stride *= e.extent();
    }
    return off;
  }

  const char* name_;
  std::unique_ptr<T[]> data_;
  std::array<Range, R> ext_{};
  std::size_t size_ = 0;
  bool allocated_ = false;
};

template <class T> using Array1 = FArray<T, 1>;
template <class T> using Array2 = FArray<T, 2>;
template <class T> using Array3 = FArray<T, 3>;

}  // namespace vq
