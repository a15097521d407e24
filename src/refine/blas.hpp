// The Fortran BLAS and LAPACK routines of the normal equations (LP64
// interface: 32-bit integers; the trailing arguments are the hidden lengths
// of the character arguments that gfortran-compiled libraries expect), and
// the thread count of the dense linear algebra.
#pragma once

#include <cstddef>

extern "C" {
// C := alpha op(A) op(A)^T + beta C on the triangle uplo of the n x n C
// (trans "N": A is n x k; "T": A is k x n).
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t uplo_len,
            std::size_t trans_len);
// C := alpha op(A) op(B) + beta C, C m x n.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
// y := alpha op(A) x + beta y.
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy,
            std::size_t trans_len);
// Eigenvalues (ascending) and eigenvectors of a symmetric matrix by divide
// and conquer; lwork = -1 / liwork = -1 ask for the work sizes.
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobz_len,
             std::size_t uplo_len);
// LU factorisation with partial pivoting, and the inverse from it.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace vq::refine {

// Threads of LAPACK in the solution of a large model: the value of
// OPENBLAS_NUM_THREADS when it holds a positive number, else one.  (The
// normal matrix and the other products run on the program's own threads,
// default_threads().)
int lapack_threads();

// OpenBLAS's own thread count for the lifetime of the object, the previous
// count restored after.  With another BLAS (no thread control) it does
// nothing.
class BlasThreads {
public:
  explicit BlasThreads(int threads);
  ~BlasThreads();
  BlasThreads(const BlasThreads&) = delete;
  BlasThreads& operator=(const BlasThreads&) = delete;

private:
  int previous_ = 0;
};

}  // namespace vq::refine
