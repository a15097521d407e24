// Reference LAPACK solutions for the least-squares tests, by other routines
// (dsyev, dgesv, dgesvd) than the refinement's own.  Column-major matrices.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
void dsyev_(const char*, const char*, const int*, double*, const int*, double*, double*, const int*, int*);
void dgesv_(const int*, const int*, double*, const int*, int*, double*, const int*, int*);
void dgesvd_(const char*, const char*, const int*, const int*, double*, const int*, double*, double*, const int*,
             double*, const int*, double*, const int*, int*);
}

namespace lapack_ref {

// Eigenvalues (ascending) of the symmetric n x n matrix a; a receives the eigenvectors.
inline std::vector<double> syev(std::vector<double>& a, int n) {
  std::vector<double> w(std::size_t(n) + 0);
  int lwork = 64 * n + 64, info = 0;
  std::vector<double> work(std::size_t(lwork) + 0);
  dsyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  if (info != 0) throw std::runtime_error("dsyev failed");
  return w;
}

// Solves a x = b for nrhs columns of b (n x nrhs); a is destroyed.
inline void gesv(std::vector<double> a, std::vector<double>& b, int n, int nrhs) {
  std::vector<int> ipiv(std::size_t(n) + 0);
  int info = 0;
  dgesv_(&n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info);
  if (info != 0) throw std::runtime_error("dgesv failed");
}

inline std::vector<double> inverse(const std::vector<double>& a, int n) {
  std::vector<double> b(std::size_t(n) * std::size_t(n), 0.0);
  for (int i = 0; i < n; ++i) b[std::size_t(i) * std::size_t(n + 1)] = 1.0;
  gesv(a, b, n, n);
  return b;
}

// Singular values (descending) of the m x n matrix a.
inline std::vector<double> singular_values(std::vector<double> a, int m, int n) {
  std::vector<double> s(std::size_t(std::min(m, n)) + 0);
  int lwork = 8 * (m + n) + 64, info = 0, one = 1;
  std::vector<double> work(std::size_t(lwork) + 0);
  double dummy = 0.0;
  dgesvd_("N", "N", &m, &n, a.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(),
                              &lwork, &info);
  if (info != 0) throw std::runtime_error("dgesvd failed");
  return s;
}

}  // namespace lapack_ref
