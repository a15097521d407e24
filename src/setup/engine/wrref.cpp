// The reflection file vq.hkl.
#include <cmath>
#include <cstring>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/hklrecord.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/geometry.hpp"
#include "setup/engine/writers.hpp"

namespace vq::setup {

using vq::indexx;

double snl(const std::array<double, 6>& g, int h, int k, int l) {
  const double dh = h, dk = k, dl = l;
  return std::sqrt(dh * dh * g[0] + dk * dk * g[1] + dl * dl * g[2] + 2.0 * dh * dk * g[3] + 2.0 * dh * dl * g[4] +
                   2.0 * dk * dl * g[5]);
}

bool written_reflection(const Reff& r, int i) { return r.sfo[std::size_t(i)] >= double(0.001f); }

bool wrref(SetupModel& s) {
  Reff& r = s.reff;
  const int nref = r.nref;
  const bool sorted = s.npar.isort > 0 && nref > 0;
  if (sorted) {
    r.arrin.resize(std::size_t(nref) + 1);
    for (int i = 1; i <= nref; ++i) {
      const std::size_t k = std::size_t(i);
      if (s.npar.isort == 1) {
        r.arrin[k] = snl(s.metric.stl, r.ih[k], r.ik[k], r.il[k]);
      } else {
        const int hkl[4] = {0, r.ih[k], r.ik[k], r.il[k]};
        auto idx = [&](int slot) {
          const int which = r.indexr[std::size_t(slot)];
          return which >= 1 && which <= 3 ? hkl[which] : 0;
        };
        r.arrin[k] = 10000.0 * (idx(2) + 50) + 100.0 * (idx(1) + 50) + (idx(0) + 50);
      }
    }
    r.indx.resize(std::size_t(nref) + 1);
    indexx(nref, r.arrin, r.indx);
  }
  s.ch3.fname.clear();
  if (nref == 0) return true;

  int lun = 44;
  std::string fname;
  const int rc = ofile(lun, s.ch3.cid, "", "", "hkl", 0, fname, "UNKNOWN,REPLACE");
  s.ch3.fname = fname.substr(0, 70);
  if (rc != 0) {
    // The driver's error path puts the reason on the screen and into the
    // listing and ERROR alike.
    throw Error(" * * *  Open error on reflection output file " + trimmed(fname) + ": " +
                (rc == vq_err_unit_range || rc == vq_err_unit_busy ? "no free channel" : std::strerror(rc)));
  }
  std::string cid = s.ch3.cid.substr(0, 8);
  cid.resize(8, ' ');
  write(lun, "(a,5x,a,5x,a,2x,i3)", cid, r.fsq == 1 ? "F^2   " : "F     ", "NDAT", r.krfi);
  long written = 0, dropped = 0;
  for (int n = 1; n <= nref; ++n) {
    const std::size_t i = std::size_t(sorted ? r.indx[std::size_t(n)] : n);
    if (!written_reflection(r, int(i))) {
      // A closing 0 0 0 record is no reflection; any other is data left out.
      if (r.ih[i] != 0 || r.ik[i] != 0 || r.il[i] != 0) ++dropped;
      continue;
    }
    ++written;
    // The record as its readers take it: free form, so a value that fills
    // its field and would run into the one before it is written in wider
    // fields; a value that no field of the record holds stops the writer.
    auto record = [&](const char* fmt) {
      ff::ItemList items(r.ih[i], r.ik[i], r.il[i], r.isc[i], r.fo[i], r.sfo[i]);
      switch (r.krfi) {
        case 7: items.add(r.tbar[i]); break;
        case 8: items.add(r.tbar[i]), items.add(r.wavel[i]); break;
        case 13: items.add(r.tbar[i]), items.add(r.dc[i]); break;
        case 14: items.add(r.tbar[i]), items.add(r.dc[i]), items.add(r.wavel[i]); break;
        default: break;
      }
      return ff::format(fmt, items);
    };
    std::string text = record("(3i5,i3,2f13.3,f9.6,7f8.4)");
    const int nextra = r.krfi > 6 ? r.krfi - 6 : 0;
    std::array<int, 4> iv{};
    std::array<double, 10> rv{};
    // Each field after the first begins with a blank unless its value fills it.
    static constexpr int widths[] = {5, 5, 5, 3, 13, 13, 9, 8, 8, 8, 8, 8, 8, 8};
    bool apart = text.find('*') == std::string::npos;
    for (std::size_t f = 1, at = std::size_t(widths[0]); apart && f < std::size(widths) && at < text.size(); ++f) {
      apart = text[at] == ' ';
      at += std::size_t(widths[f]);
    }
    if (!apart) text = record("(3i6,i4,2f14.3,f10.6,7f9.4)");
    if (!apart && (text.find('*') != std::string::npos || !parse_reflection(text, nextra, iv, rv))) {
      throw Error(ff::format("(' * * * FATAL: the reflection ',3(i0,1x),'holds a value that ',a,' cannot hold: ',a)",
                             r.ih[i], r.ik[i], r.il[i], trimmed(fname), trimmed(text)));
    }
    write_line(lun, text);
  }
  // Weak theoretical data (sigma a fixed fraction of F^2) fall below the
  // limit too: the count is told, so that none go missing unnoticed.
  if (dropped > 0) {
    const std::string text =
        ff::format("(' * * * WARNING: ',i0,' reflections with sigma below 0.001 were left out of ',a)", dropped,
                   trimmed(fname));
    write_line(warning_channel, text);
    write_line(s.inout.lunout, text);
  }
  if (written == 0) {
    write_line(error_channel, " * * * FATAL: every reflection has an uncertainty below 0.001: vq.hkl would be empty");
    return false;
  }
  pfile_result(lun);
  return true;
}

}  // namespace vq::setup
