// The FCO files of the refinement: vq.fco and vq_AGEN.fco.
#include "refine/fco.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/rdhkl.hpp"

namespace vq::refine {

namespace {

constexpr std::string_view head_fco =
    "('#'/'#  Unique observations used in VQ refinement'/               '#  F^2(calc) includes anomalous dispersion ',"
    "                    'and is corrected for extinction'/                                '#  if the latter is "
    "included in the model.'/'#'//)";
constexpr std::string_view head_agen =
    "('#'/'#  Unique observations used in VQ refinement'/               '#  F^2(calc) includes anomalous dispersion ',"
    "                    'and F^2(obs) is'/                                                '#  corrected for "
    "extinction (if modelled).'/'#'//)";
constexpr std::string_view cell_format =
    "(/'_cell_length_a',f13.4/'_cell_length_b',f13.4/                    '_cell_length_c',f13.4/'_cell_angle_alpha',"
    "f10.3/                 '_cell_angle_beta ',f10.3/'_cell_angle_gamma',                    f10.3/)";
constexpr std::string_view loop_format =
    "('loop_'/' _refln_index_h'/' _refln_index_k'/                      ' _refln_index_l'/' _refln_F_squared_calc'/ "
    "                      ' _refln_F_squared_meas'/' _refln_F_squared_sigma'/               ' _refln_sint/lambda'/' "
    "_refln_VQ_refine_code')";

// The names of the two files by the default-name rule (the model id in
// them: vq_k1.fco): the file with the observations corrected for extinction
// is the same name with the tag AGEN, which keeps its upper case (readers
// know the file as vq_AGEN.fco).
std::string fco_name(const Model& m) { return vq_default_name(m.ch3.cid, m.ch3.mid, "", "fco", 0); }
std::string agen_name(const Model& m) {
  std::string name = fco_name(m);
  return name.insert(name.size() - 4, "_AGEN");
}

// Opens one FCO file for replacement; a failure stops the run.
void open_fco(Model& m, int& unit, const std::string& file) {
  std::string name = file;
  const int ierr = ofile(unit, m.ch3.cid, m.ch3.mid, "", "fco", 0, name, "UNKNOWN,REPLACE");
  if (ierr == 0) return;
  write(m.nparame.nout, "( ' *** Open error on FCO export file (',                             A, '):', I6)", file,
        ierr);
  vqtextio(ff::format("( ' *** Open error on FCO export file (',                             A, '):', I6)", file));
  throw Stop{1};
}

void header(const Model& m, int unit, std::string_view comments) {
  write(unit, comments);
  std::string id = m.ch3.cid;
  id.resize(8, ' ');
  write(unit, "('data_',a/)", id);
  write(unit, cell_format, m.metric(1), m.metric(2), m.metric(3), m.metric(7), m.metric(8), m.metric(9));
  write(unit, loop_format);
}

}  // namespace

std::string fco_line(const std::array<int, 3>& hkl, double f2calc, double f2meas, double f2sigma, double sinthl,
                     int code) {
  struct Row {
    double limit;
    std::string_view format;
  };
  static constexpr std::array<Row, 6> rows = {{
      {999.999999, "(3i5,3f11.5,f11.4,i4)"},
      {9999.99999, "(3i5,3f11.5,f11.4,i4)"},
      {99999.9999, "(3i5,3f11.4,f11.4,i4)"},
      {999999.999, "(3i5,3f11.3,f11.4,i4)"},
      {9999999.99, "(3i5,3f11.2,f11.4,i4)"},
      {99999999.9, "(3i5,3f11.1,f11.4,i4)"},
  }};
  // The records are read as free lists (vqwgts): a negative value that
  // fills its field keeps a blank in front of it, as does a value too wide
  // for it (written wider).
  const double big = std::max({std::abs(f2calc), std::abs(f2meas), std::abs(f2sigma)});
  for (const Row& r : rows)
    if (big <= r.limit)
      return ff::format(r.format, ff::ItemList(hkl, f2calc, f2meas, f2sigma, sinthl, code), ff::Overflow::apart);
  // Whole numbers beyond.
  const auto whole = [](double x) -> std::int64_t {
    return std::abs(x) < 9.0e18 ? std::int64_t(std::llround(x)) : (x < 0 ? INT64_MIN + 1 : INT64_MAX);
  };
  return ff::format("(3i5,3i11,f11.4,i4)",
                    ff::ItemList(hkl, whole(f2calc), whole(f2meas), whole(f2sigma), sinthl, code), ff::Overflow::apart);
}

void wrfcfrec(int unit, const std::array<int, 3>& hkl, double f2calc, double f2meas, double f2sigma, double sinthl,
              int code) {
  write_line(unit, fco_line(hkl, f2calc, f2meas, f2sigma, sinthl, code));
}

void wrfcf(Model& m) {
  const int nout = m.nparame.nout, ltmp = m.nparame.ltmp;
  int lfco = 0;
  open_fco(m, lfco, fco_name(m));
  write(nout, "(10x,'FCO file ',a,' is created.'/'  Content : ',           ' H K L F^2(CALC) F^2(OBS) "
              "SIG[F^2(OBS)] SIN(THETA)/LAMBDA')", fco_name(m));
  units().rewind(ltmp);
  header(m, lfco, head_fco);
  int lagen = 77;
  open_fco(m, lagen, agen_name(m));
  header(m, lagen, head_agen);

  for (int i = 1; i <= m.rfactors.iref; ++i) {
    const auto r = read_hkl_record(ltmp, m.refl.ndat);
    if (!r)
      throw Error("the reflection scratch file ends after " + std::to_string(i - 1) + " of " +
                  std::to_string(m.rfactors.iref) + " reflections");
    const double y = m.deriv_focd.ph(i), fc = m.deriv_focd.focd(i);
    const double k = m.parame.sc[std::size_t(r->isc - 1)];
    const double k2 = k * k, y2 = y * y;
    wrfcfrec(lfco, r->hkl, (y * fc) * (y * fc), r->fo2 / k2, r->sfo2 / k2, r->sinthl, r->flag);
    wrfcfrec(lagen, r->hkl, fc * fc, r->fo2 / (k2 * y2), r->sfo2 / (k2 * y2), r->sinthl, r->flag);
  }
  cfile_result(lfco);
  cfile_result(lagen);
}

}  // namespace vq::refine
