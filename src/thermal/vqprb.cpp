// The probability-density program's driver.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "thermal/modstops.hpp"
#include "thermal/prb.hpp"

namespace vq::thermal {

namespace {

// Drives one run from start-up to the finished map, with a single PrbRun carrying the IDs, the
// date and time and both output units between the steps. The listing is opened before anything is
// written to it, and the grid file before the parameters are read, so a failed open stops the run
// before rdpar. The table and the map come last, after both reading steps.
int vqprb(PrbRun& run) {
  vqstartup();
  getcmid(run.cid, run.mid);
  vqverbosity(common().verbose);
  run.time = gettime();
  run.date = getdate();

  std::string name(1, ' ');
  if (const int rc = ofile(run.listing, run.cid, run.mid, "prb", "out", 0, name, "UNKNOWN,LISTING"); rc != 0)
    vqexit(ff::format("( ' * * * Open error on output file (', A, '):', I6)", trimmed(name), rc));
  // The listing follows the map section by section, as far as a run that is
  // stopped came.
  units().set_listing(run.listing);
  units().set_line_flush(run.listing);
  // Back to one blank, so the second ofile does not start from what the first left in name.
  name.assign(1, ' ');
  if (const int rc = ofile(run.grid, run.cid, run.mid, "prb", "grd", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
    const std::string msg = ff::format("( ' * * * Open error on output file (', A, '):', I6)", trimmed(name), rc);
    // The listing is open by now, so it gets the message too.
    write_line(run.listing, msg);
    vqexit(msg);
  }

  rdpar(run);
  write(run.listing,
        "(80('!')/'!',18x,' <<< V Q P R B >>>',a41,' !'/80('!')/      ' Compound ID: ',a8,'Model ID: ',a8,6x,a9,3x,"
        "a8)",
        padded(getvqversion(), 40), padded(run.cid, 8), padded(run.mid, 8), padded(run.date, 9), padded(run.time, 8));
  rdprbsec(run);
  prbtable(run);
  write(run.listing, "(/80('-'))");
  pdfmap(run);
  return 0;
}

}  // namespace

int run_vqprb() {
  PrbRun run;
  return run_with_listing(run.listing, [&] { return vqprb(run); });
}

}  // namespace vq::thermal
