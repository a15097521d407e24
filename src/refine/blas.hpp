// The two Fortran BLAS routines of the normal-matrix accumulation (LP64
// interface: 32-bit integers; the trailing arguments are the hidden lengths
// of the character arguments that gfortran-compiled libraries expect).
#pragma once

#include <cstddef>

extern "C" {
// C := alpha A^T A + beta C (trans "T") on the triangle uplo of the n x n C.
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t uplo_len,
            std::size_t trans_len);
// y := alpha op(A) x + beta y.
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy,
            std::size_t trans_len);
}
