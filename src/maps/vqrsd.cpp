// The vqrsd program body.
#include "maps/vqrsd.hpp"

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "maps/rsd_expand.hpp"
#include "maps/rsd_map.hpp"
#include "maps/rsd_run.hpp"
#include "maps/rsd_search.hpp"

#include <filesystem>
#include <new>
#include <vector>

namespace vq::maps::rsd {

namespace {

// Closes and removes map.bin when the run ends; a signal removes it as one
// of the run's work files (the file layer's WORK option).
class MapFileRemover {
public:
  // Copies the channel number, so the destructor does not need the run object.
  explicit MapFileRemover(const RsdRun& run) : unit_(run.ch.map) {}
  ~MapFileRemover() {
    if (units().is_open(unit_)) {
      units().close(unit_, false);
      // Keeps the shared table of open channels in step with the close above.
      common().oc.isopen[std::size_t(unit_)] = 0;
    }
  }
  // A copy would close the same channel a second time, perhaps after its number had been reused.
  MapFileRemover(const MapFileRemover&) = delete;
  MapFileRemover& operator=(const MapFileRemover&) = delete;

private:
  int unit_;
};

}  // namespace

int run_vqrsd() {
  RsdRun run;
  // Declared before the first step, so that map.bin is also removed on an early failure or when an
  // exception unwinds this function.
  const MapFileRemover remover(run);
  vqstartup();
  vqtime(0);
  vqverbosity(common().verbose);
  getcmid(run.cid, run.mid);
  run.time = gettime();
  run.date = getdate();

  int status = expand(run);
  if (status == 0) {
    // Covers both the work array and allocations inside pp1; running out of memory becomes status
    // 1, and the closing steps still run.
    try {
      std::vector<double> work(static_cast<std::size_t>(work_size));
      status = pp1(run, work);
    } catch (const std::bad_alloc&) {
      vqtextio(" Memory allocation problem in VQRSD");
      status = 1;
    }
  }
  if (status == 0) {
    const double start = vqtime(1);
    search(run);
    run.timing.search = vqtime(1) - start;
  }
  if (status == 0 && common().verbose > 1) {
    const RsdTimings& t = run.timing;
    write(run.ch.list, "(/' CPU seconds of the map:'/4x,'expansion',f10.3/4x,'pass 1   ',f10.3/4x,'pass 2   ',f10.3/"
                       "4x,'map.bin  ',f10.3/4x,'grid file',f10.3/4x,'search   ',f10.3)",
          t.expansion, t.pass1, t.pass2, t.map_file, t.grid_file, t.search);
  }
  wrmatrixfile();
  wrvqtime(vqtime(1), run.listing_open ? run.ch.list : 0);
  // The old CIF goes only after a successful run. The error_code overload keeps a failed removal
  // from throwing or changing the status.
  if (status == 0 && run.remove_old_cif) {
    std::error_code ec;
    std::filesystem::remove(run.cif_name, ec);
  }
  return status;
}

}  // namespace vq::maps::rsd
