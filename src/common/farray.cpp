// The one error path of the bounds-checked arrays.
#include "common/farray.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace vq {

void farray_range_error(const char* name, int dim, int index, Range r, bool allocated) {
  // 1..0 is both the default Range and what a count of 0 gives, and limits "1 to 0" would tell the
  // user nothing. Another empty range, such as 0..-1, is reported with its limits.
  if (!allocated || (r.lo == 1 && r.hi == 0))
    throw Error(ff::format("('Index ',i0,' of ',a,' (dimension ',i0,'): the array is empty or not created')", index,
                           name, dim));
  throw Error(ff::format("('Index ',i0,' of ',a,' (dimension ',i0,') outside its limits ',i0,' to ',i0)", index, name,
                         dim, r.lo, r.hi));
}

namespace {

// The count comes as a double because it may exceed what size_t holds. "%.0f" writes it without an
// exponent, and five int extents multiply to at most 47 digits, which fit buf.
std::string whole(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", x);
  return buf;
}

}  // namespace

// Megabytes of 10^6 bytes, as the module size reports give them.
AllocationFailure::AllocationFailure(const char* name, double count, std::size_t bytes)
    : text_("the array " + std::string(name) + ": " + whole(count) + " values of " + std::to_string(bytes) +
            " bytes (" + whole(std::ceil(count * double(bytes) / 1e6)) + " MB) cannot be allocated") {}

std::string allocation_request(const std::exception& e) {
  if (const auto* a = dynamic_cast<const AllocationFailure*>(&e)) return a->what();
  return {};
}

}  // namespace vq
