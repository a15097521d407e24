// Arrays with Fortran bounds for the refinement model.
//
// The model's tables are indexed as the listings and file formats number
// them: 1-based, some from 0 (kappa components 0..5, group member 0 = count),
// the first index running fastest, so that per-atom parameter tables are laid
// out in the order of the flat parameter vector.  Every access is checked:
// an index outside the bounds throws vq::Error naming the array, the index
// and the limit, so a bad number from input can never write outside a table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace vq::refine {

// Bounds lo..hi of one dimension; hi < lo gives an empty dimension.
struct Extent {
  int lo = 1;
  int hi = 0;
  int size() const { return hi >= lo ? hi - lo + 1 : 0; }
};

[[noreturn]] void farray_range_error(const char* name, int dim, int index, Extent e);

template <class T, int R>
class FArray {
public:
  explicit FArray(const char* name = "array") : name_(name) {}

  bool allocated() const { return allocated_; }
  // Creates the array with every element set to init.  Throws std::bad_alloc
  // or std::length_error when the memory cannot be had.
  void create(const std::array<Extent, R>& ext, const T& init = T{}) {
    std::size_t n = 1;
    for (const auto& e : ext) n *= std::size_t(e.size());
    data_.assign(n, init);
    ext_ = ext;
    allocated_ = true;
  }
  void release() {
    std::vector<T>().swap(data_);
    ext_ = {};
    allocated_ = false;
  }
  void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }

  template <class... I>
  T& operator()(I... i) {
    static_assert(sizeof...(I) == R);
    return data_[offset({int(i)...})];
  }
  template <class... I>
  const T& operator()(I... i) const {
    static_assert(sizeof...(I) == R);
    return data_[offset({int(i)...})];
  }

  Extent extent(int d) const { return ext_[std::size_t(d)]; }  // d 0-based
  int lbound(int d) const { return ext_[std::size_t(d - 1)].lo; }
  int ubound(int d) const { return ext_[std::size_t(d - 1)].hi; }
  int size(int d) const { return ext_[std::size_t(d - 1)].size(); }
  std::size_t size() const { return data_.size(); }
  bool contains(int d, int i) const { return i >= lbound(d) && i <= ubound(d); }

  std::span<T> flat() { return data_; }
  std::span<const T> flat() const { return data_; }
  const char* name() const { return name_; }

private:
  std::size_t offset(const std::array<int, R>& idx) const {
    std::size_t off = 0, stride = 1;
    for (int d = 0; d < R; ++d) {
      const Extent& e = ext_[std::size_t(d)];
      const int i = idx[std::size_t(d)];
      if (!allocated_ || i < e.lo || i > e.hi) farray_range_error(name_, d + 1, i, e);
      off += std::size_t(i - e.lo) * stride;
      stride *= std::size_t(e.size());
    }
    return off;
  }

  const char* name_;
  std::vector<T> data_;
  std::array<Extent, R> ext_{};
  bool allocated_ = false;
};

template <class T> using Array1 = FArray<T, 1>;
template <class T> using Array2 = FArray<T, 2>;
template <class T> using Array3 = FArray<T, 3>;

inline Extent ext(int n) { return {1, n}; }
inline Extent ext(int lo, int hi) { return {lo, hi}; }

}  // namespace vq::refine
