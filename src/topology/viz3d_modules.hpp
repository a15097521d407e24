// Data modules of the basin-grid instruction VZ3D: the names of the ray
// files and the end points of the rays read from them.
#pragma once

#include <string>
#include <vector>

namespace vq::topology {

struct Viz3dFiles {
  int nfil = 0;                     // ray files
  std::vector<std::string> fnames;  // their names (20 characters)
  bool allocated = false;

  // status 0, or 1 when already allocated.
  void allocateviz3dfiles(int& status);
  void deallocateviz3dfiles();
};

struct XyzData {
  std::vector<int> np;     // per atom block, the number of rays
  std::vector<float> xyz;  // (na, nr, 3), first index fastest: the ray end points
  int na = 0, nr = 0;
  bool allocated = false;

  float& at(int atom, int ray, int axis) {
    return xyz[std::size_t(atom - 1) + std::size_t(na) * (std::size_t(ray - 1) + std::size_t(nr) * std::size_t(axis - 1))];
  }
  // status 0, 1 when already allocated, 2 when out of memory.
  void allocatexyz(int na, int nr, int& status);
  void deallocatexyz();
};

}  // namespace vq::topology
