// Scattering tables after a kappa change.
//
// A table is read at s/kappa; once s_max/kappa passes 1.97 per Angstrom,
// two grid steps short of the table's last point 1.99 (kept as the
// single-precision constant the tables have always used), the smallest
// kappa of the table is raised to s_max/1.97, every kappa set of the table
// is multiplied by the same factor, and the
// table is recomputed from the wavefunction with the orbital exponents scaled
// by the inverse factor: f_new(x) = f(x * factor), so every kappa set reads
// the same value at s/kappa_new as before at s/kappa_old and the density
// described is unchanged.  The exponent scale is kept per table and
// component (factor::kscale), so a table rescaled twice carries both factors.
#include "refine/newscat.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/modules.hpp"
#include "refine/scatfac.hpp"

namespace vq::refine {

namespace {

constexpr double range_limit = table_range;
constexpr double kappa_ceiling = 2.0;               // kappas from here on never count as the smallest
constexpr int ncomp = lmax + 2;                     // kappa and kappa' of orders 0..lmax
constexpr const char* rule = "(80('-'))";

// Raises the smallest kappa (component c) of the sets to s_max/1.97 when
// needed and scales the other sets alike; returns the exponent scale
// kappa_min/new (1 when nothing changed).
double rescale(Parame& p, const std::vector<int>& sets, int c, double smax) {
  double kmin = kappa_ceiling;
  bool found = false;
  for (int k : sets) {
    const double z = p.z(c, k);
    // A kappa that is not positive is no expansion of the table: the
    // radial-function step reports it.
    if (z > 0.0 && z < kmin) {
      kmin = z;
      found = true;
    }
  }
  if (!found || smax / kmin < range_limit) return 1.0;
  const double raised = smax / range_limit;
  const double factor = raised / kmin;
  for (int k : sets) p.z(c, k) *= factor;
  return kmin / raised;
}

void write_table(int nout, std::span<const double> col) {
  write(nout, "(8F10.5)", col);
  write(nout, rule);
}

}  // namespace

double kappa_floor(const Model& m, int k, int c) {
  const double smax = m.refl.snlm;
  if (!(smax > 0.0) || c < 0 || c > lmax + 1) return 0.0;
  const int t = m.atoms.ifz(k);
  const auto& nxr = m.factor.nxr;
  if (c >= 1 && nxr.allocated() && nxr.contains(2, t) && nxr(c - 1, t) > 0) return 0.0;
  // The expression newscat raises a kappa to, so that a kappa held at the
  // floor is the one newscat keeps.
  return smax / range_limit;
}

void raise_start_kappas(Model& m) {
  Parame& p = m.parame;
  const int nout = m.nparame.nout;
  for (int k = 1; k <= m.npar.nz; ++k)
    for (int c = 0; c <= lmax + 1; ++c) {
      const double least = kappa_floor(m, k, c);
      const double z = p.z(c, k);
      // A kappa that is not positive is no expansion: the radial-function
      // step reports it.
      if (!(z > 0.0 && z < least)) continue;
      p.z(c, k) = least;
      const std::string line =
          ff::format("(' >> ',i0,'/',a,': start value ',f8.6,' raised to ',f8.6,', the least kappa for which the "
                     "scattering tables (to sin(theta)/lambda 1.97) reach the data''s ',f6.4)",
                     k, trimmed(m.lab.label[std::size_t(60 + c)]), z, least, m.refl.snlm);
      write_line(nout, line);
      vqtextio(line);
    }
}

void newscat(Model& m, int ntbl, int nz, const Array1<int>& ifz) {
  Factor& f = m.factor;
  const Wavefunction& wf = m.wavefunction;
  Parame& p = m.parame;
  const int nout = m.nparame.nout;
  const double smax = m.refl.snlm;
  if (f.kscale.size() < std::size_t(std::max(ntbl, 0))) f.kscale.resize(std::size_t(ntbl), {1, 1, 1, 1, 1, 1});
  std::vector<double> buf(ntab);

  for (int t = 1; t <= ntbl; ++t) {
    std::vector<int> sets;
    for (int k = 1; k <= nz; ++k)
      if (ifz(k) == t) sets.push_back(k);
    if (sets.empty()) continue;
    const std::size_t ti = std::size_t(t - 1);
    std::array<double, 6>& scale = f.kscale[ti];
    const std::string& typv = m.ch0.typv[ti];
    std::array<bool, ncomp> modified{};

    auto transform = [&](int order, int o1, int o2, double s) {
      std::array<double, 6> kappas;
      kappas.fill(s);
      orbscat(wf, 0, t, order, {o1, o2}, kappas, buf);
    };

    // Spherical valence: kappa.
    if (const double r = rescale(p, sets, 0, smax); r != 1.0) {
      modified[0] = true;
      if (typv != "RDTB") {
        scale[0] *= r;
        auto col = fz_column(f, 1, t);
        if (typv == "RHFT") {
          // The analytic spherical factor, read at s times the total factor.
          float s = 0.0f;
          for (double& v : col) {
            v = sphsc(f, t, double(s) / scale[0]);
            s += 0.01f;
          }
        } else {
          std::fill(col.begin(), col.end(), 0.0);
          for (int o = 1; o <= norb; ++o) {
            const int occ = wf.ioc(o, t);
            if (occ >= 0) continue;
            transform(1, o, o, scale[0]);
            const double w = double(-occ) / wf.nval(t);
            for (int q = 0; q < ntab; ++q) col[std::size_t(q)] += w * buf[std::size_t(q)];
          }
        }
        col[0] = std::nearbyint(col[0]);
      }
    }

    // Deformation orders built from orbital products or read as tables;
    // analytic Slater functions (nxr > 0) need no table.
    for (int c = 1; c <= lmax + 1; ++c) {
      const int l = c - 1;
      if (f.nxr(l, t) > 0) continue;
      const double r = rescale(p, sets, c, smax);
      if (r == 1.0) continue;
      modified[std::size_t(c)] = true;
      const int count = wf.ndop(l, t);
      // A read table, or one without orbital products, keeps its values.
      if (f.nxr(l, t) == -999 || count <= 0) continue;
      scale[std::size_t(c)] *= r;
      auto col = fz_column(f, l + 2, t);
      std::fill(col.begin(), col.end(), 0.0);
      for (int k = 1; k <= count; ++k) {
        transform(c, wf.idop1(l, k, t), wf.idop2(l, k, t), scale[std::size_t(c)]);
        for (int q = 0; q < ntab; ++q) col[std::size_t(q)] += buf[std::size_t(q)] / count;
      }
      itpjl(f, t, l);
    }

    bool any = false;
    for (bool b : modified) any = any || b;
    if (!any) continue;

    // The report.
    if (t == 1) {
      write(nout,
            "(80('!')/' Kappa''s passing the lower limit:',                     ' max[sin(theta)/lambda]/(3-MGRD)*GRD "
            "= ',f7.4/             80('!')//20x,' New Kappa values ')",
            smax / range_limit);
    }
    std::deque<std::string> text;  // the texts the item lists refer to
    {
      ff::ItemList items(t, text.emplace_back(padded(m.ch0.elem[ti], 8)), 0, 1, 2, 3, 4);
      for (bool b : modified) items.add(b ? "yes" : "no ");
      write(nout,
            "(1x,'Table : ',i2,' Element - ',a8/                          '             <J0>sph',5(3x,'<J',i1,'>',"
            "3x)/                      ' Modified?',6(4x,a3,3x))",
            items);
    }
    write(nout, rule);
    for (int k : sets) {
      std::array<double, 6> z{};
      for (int c = 0; c <= 5; ++c) z[std::size_t(c)] = p.z(c, k);
      write(nout, "(i3,7x,6(f8.4,2x))", k, z);
    }
    write(nout, rule);
    write(nout, "(20x,'New scattering factor tables ')");

    if (modified[0]) {
      if (typv == "RDTB") {
        write(nout, "(1x,a4,3x,a4,6x,'(not modified)')", "SPHV", typv);
      } else {
        ff::ItemList items("SPHV", text.emplace_back(padded(typv, 4)), wf.nval(t));
        for (int o = 1; o <= norb; ++o) {
          const int occ = wf.ioc(o, t);
          if (occ >= 0) continue;
          const std::string& lab = text.emplace_back(padded(m.ch0.orbt[std::size_t(o - 1)], 2));
          items.add(-occ);
          items.add(lab);
          items.add(lab);
        }
        write(nout,
              "(1x,a4,3x,a4,3x,'Valence electrons : ',i3,                   '   (re-calculated)'/' CONF  ',8(i2,'(',"
              "a2,a2,')',:,'+')/)",
              items);
      }
      write_table(nout, fz_column(f, 1, t));
    }
    for (int c = 1; c <= lmax + 1; ++c) {
      const int l = c - 1;
      if (!modified[std::size_t(c)]) continue;
      if (f.nxr(l, t) == -999 || wf.ndop(l, t) <= 0) {
        write(nout, "(1x,a4,3x,a4,3x,'<J',i1,'> / (2*sinthl)**',i1,               ' (not modified)')", "DEFV", "RDTB",
              l, l);
      } else {
        ff::ItemList items("DEFV", "CHFW", l, l);
        for (int k = 1; k <= wf.ndop(l, t); ++k) {
          items.add(text.emplace_back(padded(m.ch0.orbt[std::size_t(wf.idop1(l, k, t) - 1)], 2)));
          items.add(text.emplace_back(padded(m.ch0.orbt[std::size_t(wf.idop2(l, k, t) - 1)], 2)));
        }
        write(nout,
              "(1x,a4,3x,a4,3x,'<J',i1,'> / (2*sinthl)**',i1,               '   (re-calculated)'/1x,'CONF   ',8('(',"
              "a2,a2,')',:,'+')/)",
              items);
      }
      write_table(nout, fz_column(f, l + 2, t));
    }
  }
}

}  // namespace vq::refine
