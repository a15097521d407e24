// Data modules of the basin-grid instruction.
#include "topology/viz3d_modules.hpp"

#include <new>
#include <stdexcept>

#include "common/error.hpp"

namespace vq::topology {

// nfil must be set beforehand; zero or a negative count gives an empty list that still counts as
// allocated.
void Viz3dFiles::allocateviz3dfiles(int& status) {
  status = 0;
  if (allocated) {
    status = 1;
    return;
  }
  fnames.assign(std::size_t(nfil > 0 ? nfil : 0), std::string(20, ' '));
  allocated = true;
}

// nfil is kept, so a later allocation makes the same number of blank names.
void Viz3dFiles::deallocateviz3dfiles() {
  if (!allocated) throw vq::Error("viz3dfiles::fnames is not allocated");
  fnames.clear();
  allocated = false;
}

void XyzData::allocatexyz(int n_atoms, int n_rays, int& status) {
  status = 0;
  if (allocated) {
    status = 1;
    return;
  }
  try {
    np.assign(std::size_t(n_atoms), 0);
    // The product is formed in size_t, since three int factors could overflow.
    xyz.assign(std::size_t(n_atoms) * std::size_t(n_rays) * 3, 0.0f);
    // Set only once both arrays exist, because at() takes its strides from na and nr.
    na = n_atoms;
    nr = n_rays;
    allocated = true;
  } catch (const std::bad_alloc&) {
    // np may already be filled when xyz fails; emptying it leaves the record unallocated, ready
    // for another try.
    np.clear();
    status = 2;
  } catch (const std::length_error&) {
    np.clear();
    status = 2;
  }
}

void XyzData::deallocatexyz() {
  if (!allocated) throw vq::Error("xyzdata::np is not allocated");
  np.clear();
  xyz.clear();
  na = nr = 0;
  allocated = false;
}

}  // namespace vq::topology
