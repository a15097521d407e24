// Reading the covariance file.
#include "properties/eval/covariance.hpp"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::props {

namespace {

constexpr int kCovUnit = 4;

vq::RecordReader next_record(int unit, const std::string& name, int k) {
  auto r = vq::read_record(unit);
  if (!r) throw vq::Error("covariance file " + name + ": record " + std::to_string(k) + " is missing");
  return std::move(*r);
}

// n 4-byte integers of a record, with the record's length checked first.
void read_ints(vq::RecordReader rec, const std::string& name, int n, FArray<int, 1>& out) {
  if (rec.size() < 4 * std::size_t(n))
    throw vq::Error("covariance file " + name + ", record " + std::to_string(rec.record_number()) + ": " +
                    std::to_string(rec.size() / 4) + " values, " + std::to_string(n) + " parameters expected");
  for (int i = 1; i <= n; ++i) out(i) = rec.get<std::int32_t>();
}

}  // namespace

void rdcov(Eval& ev) {
  density::Model& m = ev.model;
  density::VarCov& vc = m.varcov;
  if (vc.mmu.allocated()) {
    vq::write(m.io, "(/' Covariance matrix already read in; this SELECT *ESD is ignored')");
    return;
  }
  ev.opt.esd = 1;
  int unit = kCovUnit;
  std::string name;
  if (const int ierr = vq::ofile(unit, m.labels.cid, m.labels.mid, "", "cov", 0, name, "OLD,unformatted"); ierr != 0)
    vq::vqexit(vq::ff::format("( ' * * * open error on cov file (', A, '):', I6)", vq::trimmed(name), ierr));

  vq::RecordReader head = next_record(unit, name, 1);
  const int n = head.get<std::int32_t>();
  const float gof = head.get<float>();
  if (n < 0) throw vq::Error("covariance file " + name + ", record 1: negative parameter count " + std::to_string(n));
  vq::RecordReader tri = next_record(unit, name, 2);
  const std::size_t ntri = std::size_t(n) * std::size_t(n + 1) / 2;
  if (tri.size() < 4 * ntri)
    throw vq::Error("covariance file " + name + ", record 2: " + std::to_string(tri.size() / 4) +
                    " values, the upper triangle of " + std::to_string(n) + " parameters needs " + std::to_string(ntri));
  vc.nparms = n;
  vc.allocatevarcov();
  vc.gof = gof;
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      vc.mmu(i, j) = tri.get<float>();
      if (!std::isfinite(vc.mmu(i, j)))
        throw vq::Error("covariance file " + name + ", record 2: the element " + std::to_string(i) + ", " +
                        std::to_string(j) + " is no finite number");
    }
  read_ints(next_record(unit, name, 3), name, n, vc.iatom);
  read_ints(next_record(unit, name, 4), name, n, vc.itype);
  read_ints(next_record(unit, name, 5), name, n, vc.ikapp);
  vq::cfile(unit);

  vq::write(m.io, "(/' Covariance matrix read in for ',i3,                      ' refined parameters'/)", n);
  vq::write_list(m.io, "E.s.d.s will be computed, where available");
  vq::write(m.io, "(' Module ',a20,' allocated ',f12.4,' megabytes')", "VarCov", vc.sizevarcov());

  // Populations of partly occupied atoms are held per full atom.
  auto occ = [&](int p) {
    const int a = vc.iatom(p);
    return a >= 1 && a <= m.atoms.natoms ? m.occupancies.occ(a) : 1.0;
  };
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) vc.mmu(i, j) = float(double(vc.mmu(i, j)) / occ(i) * occ(j));
}

void rbnkm(density::Model& m, int bank, int atom) {
  const std::string label = vq::trimmed(m.labels.atlab(atom));
  const std::string element = vq::upper_case(label.substr(0, label.find_first_of("_(")));
  const std::string key = vq::padded(element, 4);
  int line_no = 0;
  while (auto line = vq::units().read_line(bank)) {
    ++line_no;
    if (vq::upper_case(vq::padded(*line, 4)) != key) continue;
    const std::size_t colon = line->find(':');
    std::istringstream in(colon == std::string::npos ? std::string() : line->substr(colon + 1));
    int z = 0;
    double mass = 0.0;
    if (!(in >> z >> mass)) {
      vq::write(m.io, "(' Error in reading databank file line', I5,                     ' atom type', a4)",
                line_no, key);
      vq::vqexit("Error reading databank - see vq_eval.out");
    }
    m.atoms.iz(atom) = z;
    m.atoms.amass(atom) = mass;
    return;
  }
  vq::write(m.io, "(' Atom type ', A4,' not found in databank file')", key);
  vq::vqexit("Atom not found in databank");
}

}  // namespace vq::props
