// The writer of the Fourier file vq.fou at the end of a refinement run.
#include "refine/fourier.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/cal.hpp"
#include "refine/modules.hpp"
#include "refine/prlim.hpp"
#include "refine/rdhkl.hpp"
#include "refine/scattables.hpp"

namespace vq::refine {

namespace {

constexpr std::string_view line_format = "(1X, 3I4, F9.2, F7.2, F6.2, 4F9.2 )";

// The seven values as they are stored: through 32-bit precision.
FourierValues narrowed(const FourierValues& v) {
  FourierValues r{};
  for (std::size_t i = 0; i < v.size(); ++i) r[i] = double(float(v[i]));
  return r;
}

// Output of the records to the file, the listing or both.  The record
// 0 0 0 goes last, also when the data hold that reflection: it closes the
// file, and its readers take a file without it for one cut short.
struct Sink {
  int fou = 0;   // 0: no binary file
  int list = 0;  // 0: no listing
  std::optional<FourierValues> f000;
  void put(const FourierHkl& hkl, const FourierValues& v) {
    if (hkl == FourierHkl{0, 0, 0}) {
      f000 = v;
      return;
    }
    emit(hkl, v);
  }
  void finish() const {
    if (f000) emit({0, 0, 0}, *f000);
  }

private:
  void emit(const FourierHkl& hkl, const FourierValues& v) const {
    if (fou != 0 && wfours(fou, hkl, v) != 0)
      throw Error(units().write_failure(fou) + " (the record of reflection " + ff::format("(3i4)", hkl) + ")");
    if (list != 0) write_line(list, fourier_line(hkl, narrowed(v)));
  }
};

// Values of an accepted reflection kept from the first pass for the second.
struct Kept {
  FourierHkl hkl{};
  FourierValues v{};
  double y = 1.0;
};

}  // namespace

std::string fourier_line(const FourierHkl& hkl, const FourierValues& v) { return ff::format(line_format, hkl, v); }

ObservedAmplitude remove_anomalous(double fo, double sigma, double fc, double a1, double b1, double a2, double b2) {
  if (fc == 0.0) return {fo, sigma};
  const double r = fo / fc;
  const double x = a2 + (r - 1.0) * a1, y = b2 + (r - 1.0) * b1;
  const double fobs = std::hypot(x, y);
  if (fobs == 0.0) return {0.0, sigma};
  return {fobs, sigma * std::abs(x * a1 + y * b1) / (fobs * fc)};
}

void wrfou(Model& m, bool lfour, bool ltext) {
  const int nout = m.nparame.nout, ltmp = m.nparame.ltmp;
  Sink out;
  if (lfour) ofours(nout, out.fou, m.ch3.cid, m.ch3.mid, "ANYWAY");
  if (ltext) {
    std::string name;
    const int ierr = ofile(out.list, m.ch3.cid, m.ch3.mid, "maps", "lst", 0, name, "ANYWAY,REPLACE");
    if (ierr != 0) {
      constexpr std::string_view msg =
          "( ' *** Open error on fourier export file (',                    A, '):', I6)";
      write(nout, msg, name, ierr);
      vqtextio(ff::format(msg, name));
      throw Stop{1};
    }
  }
  write(nout, "(10x,'Fourier file vq.fou is created.'/'  Content : ',       ' H K L FOBS SIGFOBS PHASE AMOD1 "
              "BMOD1 AMOD2 BMOD2')");

  // Map models: no finer than the refinement model.  mode[4j + c] is number
  // c + 1 of column j + 1 (0 the refinement model, 1 FMOD1, 2 FMOD2).
  auto& mode = m.npar.mode;
  for (std::size_t j : {4u, 8u}) {
    mode[j] = std::min(mode[j], mode[0]);
    mode[j + 1] = std::min(mode[j + 1], mode[1]);
  }
  for (int j = 1; j <= 2; ++j) {
    const std::size_t c = std::size_t(4 * j);
    write(nout, "(10x,'FMOD',i1,'(',4i3,')')", j, mode[c], mode[c + 1], mode[c + 2], mode[c + 3]);
    wrmodel(m, nout, j);
  }
  const bool differs1 = mode[4] != mode[0] || mode[5] != mode[1];
  const bool equals2 = mode[8] == mode[0] && mode[9] == mode[1];

  fcmodel(m, 1);
  // Read after fcmodel, which may rewrite them (neutron: no dispersion;
  // extinction 1: the refinement's extinction code).  Any non-zero number
  // switches dispersion or extinction on, for the observation and the model
  // alike.
  const bool anom1 = mode[6] != 0, ext1 = mode[7] != 0;
  const bool anom2 = mode[10] != 0, ext2 = mode[11] != 0;

  auto read_scratch = [&](int i) {
    auto r = read_hkl_record(ltmp, m.refl.ndat);
    if (!r)
      throw Error("the reflection scratch file ends after " + std::to_string(i - 1) + " of " +
                  std::to_string(m.rfactors.iref) + " reflections");
    return *r;
  };
  // The map model k (1 or 2) at the reflection, with or without dispersion.
  auto map_model = [&](int k, const FourierHkl& hkl, double sinthl, bool anomalous) {
    m.refl.ihkl = hkl;
    m.refl.sinthl = sinthl;
    strfc(m, k);
    return anomalous ? std::array<double, 2>{m.refl.a0, m.refl.b0}
                     : std::array<double, 2>{m.refl.akeep, m.refl.bkeep};
  };

  // First pass: the observations and the first map model.
  const DerivFocd& fd = m.deriv_focd;
  bool have000 = false;
  std::vector<Kept> kept;
  units().rewind(ltmp);
  for (int i = 1; i <= m.rfactors.iref; ++i) {
    const HklRecord r = read_scratch(i);
    if (r.flag < 0) continue;
    if (r.isc < 1 || r.isc > nsc)
      throw Error(ff::format("('reflection ',3i4,': scale group ',i0,' outside 1..',i0)", r.hkl, r.isc, nsc));
    const double y = fd.ph(i), fc = fd.focd(i);
    const double a1 = fd.am1(i), b1 = fd.bm1(i), a2 = fd.am2(i), b2 = fd.bm2(i);
    const double k = m.parame.sc[std::size_t(r.isc - 1)];
    const double d = ext1 ? k : k * y;
    const double fo = r.fo / d, sfo = r.sfo / d;
    if (r.hkl == FourierHkl{0, 0, 0}) have000 = true;

    FourierValues v{};
    if (anom1) {
      v[2] = std::atan2(b1, a1);
      v[0] = fo;
      v[1] = sfo;
      if (differs1) {
        const auto f = map_model(1, r.hkl, r.sinthl, true);
        v[3] = f[0], v[4] = f[1];
      } else {
        v[3] = a1, v[4] = b1;
      }
    } else {
      v[2] = std::atan2(b2, a2);
      const ObservedAmplitude o = remove_anomalous(fo, sfo, fc, a1, b1, a2, b2);
      v[0] = o.fobs;
      v[1] = o.sigma;
      if (differs1) {
        const auto f = map_model(1, r.hkl, r.sinthl, false);
        v[3] = f[0], v[4] = f[1];
      } else {
        v[3] = a2, v[4] = b2;
      }
    }
    if (ext1) v[3] *= y, v[4] *= y;

    if (equals2) {
      v[5] = anom2 ? a1 : a2;
      v[6] = anom2 ? b1 : b2;
      if (ext2) v[5] *= y, v[6] *= y;
      out.put(r.hkl, v);
    } else {
      kept.push_back({r.hkl, v, y});
    }
  }

  // Second pass: the second map model.
  if (!equals2) {
    fcmodel(m, 2);
    units().rewind(ltmp);
    std::size_t n = 0;
    for (int i = 1; i <= m.rfactors.iref; ++i) {
      const HklRecord r = read_scratch(i);
      if (r.flag < 0) continue;
      Kept& kp = kept.at(n++);
      const auto f = map_model(2, r.hkl, r.sinthl, anom2);
      kp.v[5] = f[0];
      kp.v[6] = f[1];
      if (ext2) kp.v[5] *= kp.y, kp.v[6] *= kp.y;
      out.put(kp.hkl, kp.v);
    }
  }

  // F(000) of the models as last prepared, without dispersion and extinction.
  if (!have000) {
    const FourierHkl zero{0, 0, 0};
    FourierValues v{};
    const auto f0 = map_model(0, zero, 0.0, false);
    v[0] = std::hypot(f0[0], f0[1]);
    v[2] = f0[0] == 0.0 && f0[1] == 0.0 ? 0.0 : std::atan2(f0[1], f0[0]);
    const auto f1 = map_model(1, zero, 0.0, false), f2 = map_model(2, zero, 0.0, false);
    v[3] = f1[0], v[4] = f1[1], v[5] = f2[0], v[6] = f2[1];
    out.put(zero, v);
  }

  out.finish();
  if (out.fou != 0) cfour(nout, out.fou);
  if (out.list != 0) cfile_result(out.list);
}

}  // namespace vq::refine
