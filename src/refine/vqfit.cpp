// The body of the refinement program up to the end of its input stage.
#include "refine/vqfit.hpp"

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "refine/lsinp.hpp"
#include "refine/prlim.hpp"
#include "refine/rdhkl.hpp"

namespace vq::refine {

int run_vqfit(Model& m) {
  m.setdefaults();
  vqverbosity(common().verbose);
  vqstartup();
  vqtime(0);
  editmas();

  Model::Limits lim;
  int napl = 0;
  vq_size(lim.nat, napl, lim.nzz, lim.ntb, lim.nov, size_kind_fit, vq_scratch_unit);
  const FitSize& fs = common().fit_size;
  // The atom limit is the atom table's count (raised to the parameter file's);
  // the pre-pass's nat output also counts the dummy atoms.
  lim.nat = fs.nat;
  lim.ndum = fs.ndum;
  lim.nresetbond = fs.nresetbond;
  lim.ncst = fs.ncst;
  lim.nfunc = fs.nfunc;
  lim.nref = fs.nref;
  lim.iref_1 = fs.iref_1;
  lim.ngp = fs.ngp;
  m.create(lim);
  m.vqfit_init();

  getcmid(m.ch3.cid, m.ch3.mid);
  m.times = Times{};
  m.refl.snlm = 0.0;
  m.rfactors.rfac2zero();

  int unit = m.nparame.nout;
  std::string name = " ";
  if (const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "fit", "out", 0, name, "UNKNOWN"); ierr != 0) {
    vqtextio(ff::format("( ' * * * Open error on output file (', A, '):', I6)", name));
    throw Stop{1};
  }

  ldcycle(m.nparame.nout, m.ch3.cid, m.ch3.mid);
  lsinp(m);
  prlim(m);
  int phase = 0;
  rdhkl(m, m.parame.kec, m.log.f2, phase);

  // The refinement cycles follow here once they are part of the program.
  static constexpr std::string_view stop_text =
      " * * * Refinement cycles are not available in this build - stopping after input * * *";
  write_line(m.nparame.nout, stop_text);
  cfile(m.nparame.nout);
  vqtextio(stop_text);
  m.release();
  return 1;
}

}  // namespace vq::refine
