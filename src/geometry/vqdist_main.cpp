// vqdist: geometry with standard uncertainties of a refined model.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "geometry/vqdist.hpp"

int main(int argc, char** argv) {
  vq::set_command_line(argc, argv);
  return vq::run_main([] {
    vq::geom::Dist model;
    return vq::geom::run_vqdist(model);
  });
}
