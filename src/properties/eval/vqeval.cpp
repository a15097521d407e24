// The properties program: start-up and the instruction dispatch.
#include "properties/eval/vqeval.hpp"

#include <array>
#include <cmath>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/loadmf.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "density/init.hpp"
#include "density/instructions.hpp"
#include "density/misc.hpp"
#include "density/newpoles.hpp"
#include "properties/eval/dpop.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/grid.hpp"
#include "properties/eval/hirshf.hpp"
#include "properties/eval/line.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/moment_files.hpp"
#include "properties/eval/nucprop.hpp"
#include "properties/eval/options.hpp"
#include "properties/eval/point.hpp"
#include "properties/eval/source.hpp"
#include "properties/eval/vecplot.hpp"
#include "properties/energies/interen.hpp"
#include "properties/energies/dftenerg.hpp"
#include "properties/energies/laten.hpp"
#include "properties/energies/qfit.hpp"
#include "properties/energies/potentials.hpp"
#include "properties/integration/crystal.hpp"
#include "properties/integration/quadrature.hpp"
#include "properties/integration/rureda.hpp"
#include "properties/integration/stockmom.hpp"
#include "properties/topo/bpath.hpp"
#include "properties/topo/cpsearch.hpp"
#include "properties/topo/molgr.hpp"
#include "properties/topo/ode.hpp"
#include "properties/topo/trajplt.hpp"

namespace vq::props {

namespace {

constexpr int kListing = 8;
constexpr int kMaster = 51;

void message(const char* text) { vq::vqtextio(text); }

// NEWPOLES: the largest order and the largest number of Slater terms of a
// radial function that its file may use (0 terms: 1).
constexpr vq::NumberRule kNewpolesNumbers[] = {
    {.position = 1, .name = "NEWPOLES lmax", .lo = 0, .hi = 99, .kind = vq::NumberRule::count},
    {.position = 2, .name = "NEWPOLES nslmax", .lo = 0, .hi = 1000, .kind = vq::NumberRule::count}};

// First words of the section that are no instruction and yet belong there:
// the line the size pre-pass reads, and the charge line that follows QFIT.
bool section_line(const std::string& key) { return key == "SIZE" || key == "CONSTRAI"; }

// The line naming a grid file that MAP and CUBE announce.
void grid_message(const Run& run, const char* dim) {
  vq::vqtextio(" ");
  vq::vqtextio(" Creating the " + vq::trimmed(run.prop.name) + " " + dim + " grid file");
}

bool any_word(const ParsedLine& pl, const char* word, bool starred_only) {
  for (int i = 0; i < pl.nword; ++i)
    if (pl.word[std::size_t(i)] == word && (!starred_only || pl.star[std::size_t(i)] != 0)) return true;
  return false;
}

void open_listing(density::Model& m) {
  int unit = m.io;
  std::string name;
  if (const int ierr = vq::ofile(unit, m.labels.cid, m.labels.mid, "eval", "out", 0, name, "UNKNOWN,LISTING"); ierr != 0)
    vq::vqexit(vq::ff::format("( ' * * * open error on output file (', A, '):', I6)", vq::trimmed(name), ierr));
  // A user reads it: an s.u. or value too wide for its columns is written
  // whole rather than as asterisks.
  vq::units().set_listing(unit);
}

void open_master(density::Model& m) {
  m.files[0] = kMaster;
  if (vq::units().is_open(kMaster)) return;
  int unit = kMaster;
  std::string name;
  if (const int ierr = vq::ofile(unit, m.labels.cid, "", "", "mas", 0, name, "old"); ierr != 0)
    vq::vqexit(vq::ff::format("( ' * * * open error on master file (', A, '):', I6)", vq::trimmed(name), ierr));
}

}  // namespace

void dispatch(Run& run) {
  density::Model& m = run.ev.model;
  const ParsedLine& pl = vq::common().ff;
  const std::string key = pl.word[0].substr(0, 8);
  const std::string& word2 = pl.word[1];
  const bool star2 = pl.star[1] != 0;
  auto is = [&](const char* k) { return key == k; };

  if (is("MODEL")) {
    density::do_model(m, run.iam);
  } else if (is("NEWPOLES")) {
    if (star2) {
      check_numbers(m, kNewpolesNumbers);
      density::get_new_mult(m, int(std::lround(pl.num[0])), int(std::lround(pl.num[1])));
    }
  } else if (is("SELECT")) {
    do_select(run.ev);
    // A larger RCUT after CRYSTAL needs the atoms within it.
    integ::reach_cutoff(m);
  } else if (is("EXPORT")) {
    density::do_export(m, 0);
  } else if (is("DIPOLE") || is("QUADPOLE") || is("MULTMOM") || is("MOLMOM")) {
    if (!word2.empty()) density::do_origin(m, {"CENTER", "CMASS", "CCHARGE", "UCELL"});
    do_multmom(m, run.moments);
  } else if (is("PROPERTY")) {
    do_property(run.ev, run.prop);
  } else if (is("GROUP")) {
    if (pl.nword > 1) {
      const bool negate = word2 == "NOT";
      density::do_group(m, run.jcall, negate ? 3 : 2, negate ? 0 : 1);
    }
    ++run.jcall;
  } else if (is("DEFGROUP")) {
    do_defgroup(run.ev);
  } else if (is("APPLY")) {
    density::do_apply(m);
  } else if (is("OMIT")) {
    density::do_omit(m);
  } else if (is("EPFG")) {
    do_epfg(run.ev);
  } else if (is("VECPLOT")) {
    message(" Processing VECPLOT instructions ...");
    dcodevecplot(m);
  } else if (is("QFIT")) {
    energ::do_qfit(run.ev);
  } else if (is("DPOP") || is("D-POP")) {
    do_dpop(run.ev);
  } else if (is("SOURCE")) {
    do_source(run.ev, run.prop.code, run.prop.name);
  } else if (is("CPSEARCH")) {
    topo::do_cpsearch(run.ev, run.topo, run.prop.code, word2.substr(0, 8));
  } else if (is("BPATH")) {
    if (any_word(pl, "PROFILE", false)) run.profile = 1;
    topo::do_bpath(run.ev, run.paths);
  } else if (is("MOLGR")) {
    run.profile = any_word(pl, "PROFILE", true) ? 1 : 0;
    topo::do_molgr(run.ev, run.topo, run.paths, run.prop.code);
  } else if (is("POINT")) {
    check_numbers(m, kPointNumbers);
    run.profile = -1;
    const Vec3 p{pl.num[0], pl.num[1], pl.num[2]};
    do_point(run.ev, run.prop.code, run.profile, p, p, 1);
  } else if (is("LINE")) {
    message(" Processing LINE instructions ...");
    do_line(run.ev, run.prop.code, run.prop.name);
  } else if (is("CUBE")) {
    if (word2 == "HIRSHF") {
      do_hirshf(run.ev.model.labels.cid, run.ev.model.labels.mid);
    } else {
      message(" Processing CUBE instructions ...");
      grid_message(run, "3D");
      do_grid(run.ev, 3, run.prop.code, run.prop.name);
    }
  } else if (is("MAP")) {
    message(" Processing MAP instructions ...");
    grid_message(run, "2D");
    do_grid(run.ev, 2, run.prop.code, run.prop.name);
  } else if (is("NUCPROP")) {
    message(" Processing NUCPROP instructions ...");
    const int code = run.prop.code;
    pfgatnuclei(m, code >= 35 && code <= 37 ? code : 37, m.io);
  } else if (key.compare(0, 6, "INTEGR") == 0 || is("ODESOLVE")) {
    topo::do_integrator(m);
  } else if (is("QUADINT")) {
    integ::dcodequad(m);
  } else if (is("CRYSTAL")) {
    integ::do_crystal(m);
  } else if (is("ORIGIN")) {
    message(" Processing ORIGIN instructions ...");
    density::do_origin(m, {"GEOM", "MASS", "CHARGE", "UCELL"});
  } else if (is("STOCKMOM") || is("STOKMOM")) {
    integ::dcodestockmom(m, run.stock);
  } else if (is("INTEREN")) {
    energ::dcodeinteren(run.ev, run.energy);
  } else if (is("ATATPOT")) {
    energ::dcodeatatpot(m);
  } else if (is("HBONDS")) {
    energ::dcodehbonds(m);
  } else if (is("HPOLAR")) {
    energ::dcodehpolar(m);
  } else if (is("RUREDA")) {
    integ::dcoderureda(run.ev, run.topo.ode, run.rureda, run.prop.code);
  } else if (is("LATEN")) {
    energ::dcodelaten(run.ev, run.energy);
  } else if (is("TRAJPLT")) {
    topo::dcodetraj(run.ev, run.topo, run.prop.code);
  } else if (is("DFTENERG")) {
    energ::dftenergy(run.ev, run.iam);
  } else if (pl.nword > 0 && !section_line(key)) {
    // A misspelt instruction would leave its work undone without a word; the
    // run goes on, as it did.
    warn_on_line(m, "'" + pl.word_orig[0] + "' is no instruction of the VQEVAL section; the line is passed over");
  }
}

int run_vqeval(Run& run) {
  density::Model& m = run.ev.model;
  Common& c = vq::common();
  m.files = {11, 12};
  m.zprog = "V Q E V A L";
  c.verbose = 1;
  c.au = {};
  m.sourcefunction = {};
  run.ev.sf = {};
  m.io = kListing;
  m.for_vqbas = 0;
  install_electrostatics(m);

  vq::vqstartup();
  vq::set_vqlcmf();
  vq::vqtime(0);
  {
    // The pre-pass sizes the arrays by the parameter file of the model read.
    std::string cid, mid;
    vq::getcmid(cid, mid);
    density::vqinit(m, [&mid](int kind) { return density::model_prepass(kind, mid); });
  }
  run.profile = 0;
  vq::vqverbosity(c.verbose);
  vq::getcmid(m.labels.cid, m.labels.mid);
  m.cpgeom.ncp = 0;
  run.prop.name = std::string(8, ' ');
  density::factal(m.factor);
  open_listing(m);
  open_master(m);
  density::init(m);

  // The section starts at the line whose second word is VQEVAL; any first
  // word beginning with END closes it.
  const ParsedLine& pl = c.ff;
  int eof = 0;
  bool in_section = false;
  for (;;) {
    vq::readmf(m.io, m.files[0], eof);
    if (eof != 0) break;
    if (!in_section) {
      in_section = pl.word[1].substr(0, 8) == "VQEVAL";
      continue;
    }
    if (pl.word[0].compare(0, 3, "END") == 0) {
      vq::cfile(m.files[0]);
      break;
    }
    // The handlers take their numbers by position: a value that is no finite
    // number would be skipped and hand its place to the next one.
    try {
      vq::refuse_nonfinite(pl, "VQEVAL section of vq.mas");
    } catch (const vq::Error& e) {
      const std::string text = std::string(" * * * ") + e.what();
      vq::write_line(m.io, text);
      vq::vqexit(text);
    }
    // A fault an instruction finds in what it reads names its line.
    try {
      dispatch(run);
    } catch (const vq::Error& e) {
      stop_on_line(m, std::string(" * * * ") + e.what());
    }
  }

  write_results(run);
  const double seconds = vq::vqtime(1);
  vq::write_line(m.io, "");
  vq::wrvqtime(seconds, m.io);
  return 0;
}

}  // namespace vq::props
