// The one error path of the bounds-checked arrays.
#include "common/farray.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"

namespace vq {

void farray_range_error(const char* name, int dim, int index, Range r, bool allocated) {
  if (!allocated || (r.lo == 1 && r.hi == 0))
    throw Error(ff::format("('Index ',i0,' of ',a,' (dimension ',i0,'): the array is empty or not created')", index,
                           name, dim));
  throw Error(ff::format("('Index ',i0,' of ',a,' (dimension ',i0,') outside its limits ',i0,' to ',i0)", index, name,
                         dim, r.lo, r.hi));
}

}  // namespace vq
