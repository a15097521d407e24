// A refinement model created in process with small limits, its listing open
// on the listing channel, in a scratch working directory.
#pragma once

#include <string>

#include "../common/scratch_dir.hpp"
#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "refine/modules.hpp"

namespace vqtest {

class ModelDir : public ScratchDir {
protected:
  vq::refine::Model m;
  // nat atoms, ndum dummy atoms, nzz kappa sets, ntb tables, nfunc functions.
  void make(int nat, int ndum, int nzz, int ntb, int nfunc = 11, int nresetbond = 2) {
    m.setdefaults();
    vq::common().verbose = -1;
    vq::refine::Model::Limits lim;
    lim.nat = nat;
    lim.ndum = ndum;
    lim.nzz = nzz;
    lim.ntb = ntb;
    lim.nfunc = nfunc;
    lim.nov = 100;
    lim.ncst = 4;
    lim.ngp = 4;
    lim.nresetbond = nresetbond;
    m.create(lim);
    m.vqfit_init();
    ASSERT_EQ(vq::units().open(m.nparame.nout, "listing.out", {}), 0);
  }
  std::string listing() {
    vq::units().close(m.nparame.nout);
    return get("listing.out");
  }
};

}  // namespace vqtest
