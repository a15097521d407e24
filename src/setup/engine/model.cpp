// Allocation of the reflection arrays.
#include "setup/engine/model.hpp"

#include <new>

#include "common/vqtextio.hpp"

namespace vq::setup {

void Reff::allocatereff(int n) {
  deallocatereff();
  // Slot 0 is unused, so n = 5 gives 6 elements and n = 0 still gives 2.
  const std::size_t len = std::size_t(n > 0 ? n : 1) + 1;  // 1-based
  try {
    ih.assign(len, 0);
    ik.assign(len, 0);
    il.assign(len, 0);
    isc.assign(len, 1);
    indx.assign(len, 0);
    fo.assign(len, 0.0);
    sfo.assign(len, 0.0);
    tbar.assign(len, 0.05);
    dc.assign(len, {});
    wavel.assign(len, 0.0);
    arrin.assign(len, 0.0);
  } catch (const std::bad_alloc&) {
    vqexit(" * * * FATAL: No memory!");
  }
  nrefs = n;
  nref = 0;
}

// The raised count is itself the index, so the first reflection lands in slot 1. No bound is
// tested here; the caller must keep nref below nrefs before the call.
std::size_t Reff::add(int h, int k, int l, double f, double sigma) {
  const std::size_t n = std::size_t(++nref);
  ih[n] = h;
  ik[n] = k;
  il[n] = l;
  fo[n] = f;
  sfo[n] = sigma;
  return n;
}

void Reff::deallocatereff() {
  // Swapping with an empty temporary releases the storage, where clear() would keep the capacity.
  for (auto* v : {&fo, &sfo, &tbar, &wavel, &arrin}) std::vector<double>().swap(*v);
  std::vector<std::array<double, 6>>().swap(dc);
  for (auto* v : {&ih, &ik, &il, &isc, &indx}) std::vector<int>().swap(*v);
  nrefs = 0;
}

}  // namespace vq::setup
