// The Fourier map program vqmaps: driver.
#include "maps/vqmaps.hpp"

#include <cstring>
#include <string>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "maps/fmexpand.hpp"
#include "maps/fmprint.hpp"
#include "maps/fmsetup.hpp"
#include "maps/fmsort.hpp"
#include "maps/fmsum.hpp"

namespace vq::vqmaps {

namespace {

// Drives a map run from the instructions to the printed sections. run_vqmaps opens the listing,
// loads the instructions, then calls jstart for set-up and expansion, followed by sort, summation
// and printing as the isst switches ask. The steps share one MapsRun, which also holds the channel
// numbers of the listing and the scratch tapes, so each tape is opened before the step that
// follows it.
constexpr std::string_view open_error = "(' * * * open error on ',a,' file (',a,'):',i6)";

}  // namespace

void open_scratch(int unit) {
  OpenOptions opt;
  opt.status = Status::scratch;
  opt.form = Form::unformatted;
  if (const int rc = units().open(unit, "", opt); rc != 0)
    throw Error("cannot open a scratch file on channel " + std::to_string(unit) + " (error " + std::to_string(rc) +
                ")");
}

void jstart(MapsRun& run) {
  jsetup(run);
  // The switch is read only after jsetup; a value above 1 leaves out the expansion and its tape.
  if (run.comunic.isst[0] <= 1) {
    open_scratch(run.comunic.ltape1);
    rip(run);
  }
}

void wrmatrixfile(const MapsRun& run) {
  const Gridef& g = run.gridef;
  std::string name = g.nz == 1 ? "vqgrid_2D_MAPS.matrix" : "vqgrid_3D_MAPS.matrix";
  int unit = 0;
  if (const int rc = ofile(unit, "", "", "", "matrix", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
    const std::string text = ff::format(open_error, "output", name, rc) + " (" + std::strerror(rc) + ")";
    write_line(run.comunic.iout, text);
    vqexit(text);
  }
  write(unit, "(a)", "! Origin");
  write(unit, "(3f14.8)", g.origin);
  write(unit, "(a)", "! Matrix");
  for (const Vec3& axis : g.axes) write(unit, "(3f14.8)", axis);
  write(unit, "(a)", "FRACTIONAL");
  pfile_result(unit);  // put in place with the grid file at the end of the run
}

int run_vqmaps(MapsRun& run) {
  Comunic& cm = run.comunic;
  vqverbosity(common().verbose);
  vqstartup();
  vqtime(0);
  set_vqlcmf();
  getcmid(run.fnames.cid, run.fnames.mid);
  const std::string time = gettime(), date = getdate();

  int status = 0;
  // Stays false until the listing is open, so that the closing time report falls back to channel 0
  // if opening fails.
  bool listing = false;
  // The steps sit in a lambda so that an early return leaves only them, and the time report below
  // is still written.
  [&] {
    int unit = cm.iout;
    std::string name = " ";
    if (const int ierr = ofile(unit, run.fnames.cid, run.fnames.mid, "maps", "out", 0, name, "UNKNOWN,LISTING"); ierr != 0) {
      vqtextio(ff::format(open_error, "output", name.substr(0, std::size_t(lennbl(name))), ierr));
      status = 1;
      return;
    }
    listing = true;
    units().set_listing(unit);  // a value too wide for its field is written whole

    editmas();
    int found = 0, ierr = 0;
    // Instructions already on the scratch channel take precedence over the master file; on this
    // branch ierr stays 0.
    if (units().is_open(vq_scratch_unit)) {
      loadmf1(cm.iout, vq_scratch_unit, "VQMAPS", found);
      units().close(vq_scratch_unit);
    } else {
      ierr = loadmf(cm.iout, 10, "VQMAPS", found);
    }
    // This is only a note: the run goes on when nothing was found.
    if (found == 0) write_list(cm.iout, "VQMAPS not selected in master file");
    if (ierr != 0) {
      write(cm.iout, open_error, "master", "", ierr);
      status = 1;
      return;
    }

    write(cm.iout,
          "(80('!')/'!',16x,' <<< V Q M A P S >>>',a41,' !'/80('!')           /' Compound ID: ',a8,'Model ID: "
          "',a8,6x,a9,3x,a8)",
          padded(getvqversion(), 40), padded(run.fnames.cid, 8), padded(run.fnames.mid, 8), date, time);

    jstart(run);
    // With isst[0] = 1 the data are sorted and summed, with -1 only sorted; 0 ends after the
    // expansion and 2 after the set-up. Printing depends on isst[1] alone once this branch is
    // taken.
    if (std::abs(cm.isst[0]) == 1) {
      open_scratch(cm.ltape2);
      open_scratch(cm.lmerge);
      sort(run);
      if (cm.isst[0] > 0) fsum(run);
      if (cm.isst[1] == 1) fprint(run);
    }
  }();

  wrvqtime(vqtime(1), listing ? cm.iout : 0);
  return status;
}

}  // namespace vq::vqmaps
