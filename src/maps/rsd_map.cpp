// Two-pass synthesis of the residual-density map and its output files.
#include "maps/rsd_map.hpp"

#include "common/blkdat.hpp"
#include "common/edit_e.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/unformatted.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "maps/rsd_expand.hpp"
#include "maps/rsd_fft.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vq::maps::rsd {

namespace {

// Unnamed binary scratch file between the two passes (in the scratch
// directory, TMPDIR): the records of the slabs, read back by their offsets.
// The system removes it when it is closed, also when the program ends
// abnormally.
class ScratchFile {
public:
  ScratchFile() : f_(open_scratch_stream(error_)) {}
  ~ScratchFile() {
    if (f_ != nullptr) std::fclose(f_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool ok() const { return f_ != nullptr; }
  int error() const { return error_; }
  long end() const { return end_; }
  void append(const double* p, std::size_t n) {
    if (std::fseek(f_, end_, SEEK_SET) != 0 || std::fwrite(p, sizeof(double), n, f_) != n)
      throw Error("Cannot write the scratch file of the map in " + scratch_directory() + ": " + std::strerror(errno));
    end_ += long(n * sizeof(double));
  }
  void read(long offset, double* p, std::size_t n) {
    if (std::fseek(f_, offset, SEEK_SET) != 0 || std::fread(p, sizeof(double), n, f_) != n)
      throw Error("Cannot read the scratch file of the map at byte " + std::to_string(offset));
  }

private:
  int error_ = 0;
  std::FILE* f_;
  long end_ = 0;
};

// A slab of pass 1: the h planes w .. w + t - 1 and the offset in the
// scratch file of its record for each block of y rows.
struct Slab {
  int w = 0, t = 0;
  std::vector<long> offsets;
};

long positive_mod(long a, long n) { return ((a % n) + n) % n; }

// Fills the slab of h planes w .. w + t - 1 (k fastest, then l, then h)
// from the expanded reflections of map.bin.
void readkl(const RsdRun& run, std::span<double> slab, int ny, int lmax1, const Slab& s) {
  const int u = run.ch.map;
  units().rewind(u);
  std::fill(slab.begin(), slab.end(), 0.0);
  const long stored = run.exp.stored;
  const long nblocks = (stored + block_size - 1) / block_size;
  std::array<std::int64_t, block_size> keys{};
  std::array<float, 2 * block_size> ab{};
  for (long b = 0; b < nblocks; ++b) {
    auto rec = read_record(u);
    if (!rec) throw Error("map.bin ends after " + std::to_string(b) + " of " + std::to_string(nblocks) + " blocks");
    rec->get(std::span<std::int64_t>(keys));
    rec->get(std::span<float>(ab));
    const int valid = b + 1 < nblocks ? block_size : int(stored - b * block_size);
    for (int i = 0; i < valid; ++i) {
      const Hkl h = unpack_key(keys[std::size_t(i)]);
      if (h[0] < s.w || h[0] >= s.w + s.t) continue;
      const double a = ab[2 * std::size_t(i)], bb = ab[2 * std::size_t(i) + 1];
      const long plane = long(h[0] - s.w) * lmax1 + h[2];
      const std::size_t at = std::size_t(2 * (plane * ny + positive_mod(h[1], ny)));
      slab[at] = a;
      slab[at + 1] = bb;
      if (h[0] == 0 && h[2] == 0 && h[1] != 0) {
        const std::size_t mate = std::size_t(2 * (plane * ny + positive_mod(-h[1], ny)));
        slab[mate] = a;
        slab[mate + 1] = -bb;
      }
    }
  }
}

// The grid file header.
void wrgrdh(const RsdRun& run, int unit) {
  const auto& c = run.xtal.cell;
  write(unit, "('3DGRDFIL  0')");
  write(unit, "(a8,1x,'FFT'/)", padded(run.cid, 8));
  write(unit, "('! Gridpoints, Origin, Physical Dimensions')");
  // The map's n nodes along an axis of length L lie at 0, L/n, ...,
  // (n - 1) L/n: the dimensions line is the distance from the first to the
  // last, and the origin line their centre, from the centre of the cell,
  // where the atoms below are given from.
  const std::array<int, 3> n = {run.grid.nz, run.grid.nx, run.grid.ny};
  const std::array<double, 3> len = {c[2], c[0], c[1]};
  std::array<double, 3> origin{}, dims{};
  for (std::size_t k = 0; k < 3; ++k) {
    dims[k] = len[k] * double(n[k] - 1) / double(n[k]);
    origin[k] = -len[k] / (2.0 * double(n[k]));
  }
  write(unit, "(3i15)", n);
  write(unit, "(f11.5,2f15.5)", origin);
  write(unit, "(f11.5,2f15.5)", dims);
  write(unit, "('! Objects'/i10)", wratoms(run, 0, unit));
  wratoms(run, 1, unit);
  write(unit, "('! Connections'/i10/'! Values')", 0);
}

// Scales one section (z fastest, then x), keeps the extremes and the sum of
// squares, writes the integer image to map.bin and the densities to the grid
// file.
struct SectionOutput {
  bool first = true;
  double sum2 = 0.0;
  std::vector<std::int32_t> image;
};

void output(RsdRun& run, const double* sec, int grd, SectionOutput& st) {
  const double start = vqtime(1);
  const int nx = run.grid.nx, nz = run.grid.nz;
  RsdMapScale& m = run.map;
  st.image.resize(std::size_t(nx + 2) * std::size_t(nz));
  const double s0 = m.scale0;
  const double to_int = m.per_rho / s0;
  for (int x = 0; x < nx; ++x) {
    for (int z = 0; z < nz; ++z) {
      const double d = sec[std::size_t(x) * std::size_t(nz) + std::size_t(z)] * m.scale + m.offset;
      if (st.first) {
        m.rhomin = m.rhomax = d;
        st.first = false;
      }
      m.rhomin = std::min(m.rhomin, d);
      m.rhomax = std::max(m.rhomax, d);
      st.sum2 += (d / s0) * (d / s0);
      st.image[std::size_t(z) * std::size_t(nx + 2) + std::size_t(x)] = map_value(d * to_int);
    }
  }
  for (int z = 0; z < nz; ++z) {
    std::int32_t* row = st.image.data() + std::size_t(z) * std::size_t(nx + 2);
    row[nx] = row[0];
    row[nx + 1] = row[nx > 1 ? 1 : 0];
  }
  RecordWriter rec;
  rec.put(std::span<const std::int32_t>(st.image));
  write_record(run.ch.map, rec);
  const double mid = vqtime(1);
  run.timing.map_file += mid - start;

  if (grd > 0) {
    // One write of the section in "(6e18.10)": six values a record.
    const std::size_t n = std::size_t(nx) * std::size_t(nz);
    char line[6 * 18];
    for (std::size_t i = 0; i < n; i += 6) {
      const std::size_t k = std::min<std::size_t>(6, n - i);
      for (std::size_t j = 0; j < k; ++j) ff::write_e(line + 18 * j, (sec[i + j] * m.scale + m.offset) / s0, 18, 10);
      write_line(grd, std::string_view(line, 18 * k));
    }
    run.timing.grid_file += vqtime(1) - mid;
  }
}

void write_header(const RsdRun& run) {
  const RsdCrystal& x = run.xtal;
  const int u = run.ch.map;
  units().rewind(u);
  RecordWriter h;
  h.put_text("", 72);
  h.put(std::int32_t(run.opt.kind));
  h.put(run.map.per_rho / run.xtal.metric.volume);
  h.put(std::int32_t(0));
  h.put(std::span<const double>(x.cell));
  h.put(std::int32_t(x.ops.size()));
  h.put(std::int32_t(x.centric));
  h.put(std::int32_t(x.latt));
  h.put(std::int32_t(x.natexp));
  for (const RsdOperator& op : x.ops) h.put(std::span<const double>(op.trans));
  for (const RsdOperator& op : x.ops) {
    for (const auto& row : op.irot) h.put(std::span<const int>(row));
  }
  write_record(u, h);
  RecordWriter dims;
  dims.put(std::int32_t(run.grid.nx)).put(std::int32_t(run.grid.nz)).put(std::int32_t(run.grid.ny));
  write_record(u, dims);
}

// Statistics on the listing, the screen and (difference maps) the CIF.
void finish(RsdRun& run) {
  const RsdMapScale& m = run.map;
  RecordWriter rec;
  rec.put(m.rhomin).put(m.rhomax);
  write_record(run.ch.map, rec);
  const std::string line =
      ff::format("(' Function values range from',f10.3,' to ',f10.3,2x,'RMS = ',f8.3)",
                 ff::ItemList(m.rhomin / m.scale0, m.rhomax / m.scale0, m.rms), ff::Overflow::widen);
  write_line(run.ch.list, line);
  vqtextio(line);
  if (!run.cif_open) return;
  if (run.opt.kind == 1) {
    write(run.ch.cif, "('_refine_diff_density_max',f10.3)", m.rhomax / 100.0);
    write(run.ch.cif, "('_refine_diff_density_min',f10.3)", m.rhomin / 100.0);
    write(run.ch.cif, "('_refine_diff_density_rms',f10.3)", m.rms);
    pfile_result(run.ch.cif);  // put in place with the peak file at the end of the run
  } else {
    // Only difference maps have CIF items: no file, and none of an earlier
    // run once this one has ended well.
    units().close(run.ch.cif, false);
    common().oc.isopen[std::size_t(run.ch.cif)] = 0;
    run.remove_old_cif = true;
  }
  run.cif_open = false;
}

}  // namespace

double integer_unit(const RsdRun& run) {
  // |rho| <= (|F(000)| + 2 sum |F(h)|) / V over the half of reciprocal space
  // that the expansion stored; a little room for the 4-byte coefficients.
  const double bound = 2.0 * run.exp.amplitude_sum / run.xtal.metric.volume * (1.0 + 1e-6);
  if (!(bound > 0.0) || !std::isfinite(bound)) return run.map.scale0;
  return double(map_integer_range) / bound;
}

int map_value(double d) {
  // Symmetric about 0: the hole search works on the negated map.
  if (!(d == d)) return 0;
  if (d >= double(INT_MAX)) return INT_MAX;
  if (d <= -double(INT_MAX)) return -INT_MAX;
  return int(std::lround(d));
}

std::string symlab(std::string_view label, bool inversion, int op, int centring) {
  const std::size_t close = label.find(')');
  if (close == std::string_view::npos || (op == 1 && centring == 1 && !inversion)) return std::string(label);
  std::string s(label.substr(0, close + 1));
  s += '_';
  s += std::to_string(op);
  if (inversion) s += '*';
  return s.substr(0, 8);
}

int wratoms(const RsdRun& run, int mode, int unit) {
  const RsdCrystal& x = run.xtal;
  const auto& c = x.cell;
  int count = 0;
  for (int pass = 0; pass <= x.centric; ++pass) {
    for (const RsdAtom& a : run.model.atoms) {
      for (int m = 0; m < x.ncent; ++m) {
        for (std::size_t s = 0; s < x.ops.size(); ++s) {
          ++count;
          if (mode == 0) continue;
          const RsdOperator& op = x.ops[s];
          Vec3 p{};
          for (std::size_t i = 0; i < 3; ++i) {
            double v = op.trans[i] + x.centring[std::size_t(m)][i];
            for (std::size_t j = 0; j < 3; ++j) v += op.rot[i][j] * a.x[j];
            p[i] = rnormx(v);
            if (pass == 1) p[i] = rnormx(-p[i]);
          }
          write(unit, "(a8,3f10.5,' ATOM')", padded(symlab(a.label, pass == 1, int(s) + 1, m + 1), 8),
                p[2] * c[2] - c[2] / 2, p[0] * c[0] - c[0] / 2, p[1] * c[1] - c[1] / 2);
        }
      }
    }
  }
  return count;
}

int pp1(RsdRun& run, std::span<double> work) {
  const int nx = run.grid.nx, ny = run.grid.ny, nz = run.grid.nz;
  const int hmax = run.exp.hklmax[0], lmax1 = run.exp.hklmax[2] + 1;
  const long size = long(work.size());
  const long plane = 2L * lmax1 * ny;
  const long t = size / plane;
  const long jrows = size / (long(nx) * nz);
  if (t <= 0 || jrows <= 0) {
    write(run.ch.list, "(' Request too large. Space available is ',i0,' and space requested is ',i0///)", size,
          std::max(plane, long(nx) * nz));
    vqexit(ff::format("(' Request too large. Space available is ',i0,' and space requested is ',i0)", size,
                      std::max(plane, long(nx) * nz)) +
           ": " + grid_step_text(run.opt) + " gives nx ny nz = " + std::to_string(nx) + " " + std::to_string(ny) + " " +
           std::to_string(nz) + "; take a larger step");
  }

  int grd = 0;
  if (run.opt.gridf) {
    std::string name;
    grd = run.ch.grd;
    if (const int ierr = ofile(grd, run.cid, run.mid, "rsd", "grd", 0, name, "UNKNOWN,REPLACE"); ierr != 0) {
      // The map asked for cannot be written: no run without it.
      const std::string text = ff::format("( ' * * * open error on ', A, ' file (', A, '): ', I0)", "output",
                                          trimmed(name), ierr) +
                               " (" + std::strerror(ierr) + ")";
      write_line(run.ch.list, text);
      vqexit(text);
    }
    wrgrdh(run, grd);
  }

  ScratchFile scratch;
  if (!scratch.ok()) {
    vqtextio(" Cannot open scratch file in " + scratch_directory() + ": " + std::strerror(scratch.error()));
    return 1;
  }

  // Pass 1: transforms along b of slabs of h planes.
  const int nblocks = int((ny + jrows - 1) / jrows);
  std::vector<Slab> slabs;
  std::vector<double> chunk;
  for (int w = -hmax; w <= hmax; w += int(t)) {
    const double start = vqtime(1);
    Slab s;
    s.w = w;
    s.t = int(std::min<long>(t, hmax - w + 1));
    const std::span<double> slab = work.subspan(0, std::size_t(s.t * plane));
    readkl(run, slab, ny, lmax1, s);
    cmplft(slab.data(), ny, FftDims{long(slab.size()), 2, 2L * ny, 1, 1});
    // writey: per block of y rows, for each h, y and l the pair (A, B).
    for (int b = 0; b < nblocks; ++b) {
      const int y0 = int(b * jrows), jb = int(std::min<long>(jrows, ny - y0));
      s.offsets.push_back(scratch.end());
      chunk.resize(std::size_t(2) * std::size_t(jb) * std::size_t(lmax1));
      for (int hh = 0; hh < s.t; ++hh) {
        double* out = chunk.data();
        for (int y = y0; y < y0 + jb; ++y) {
          for (int l = 0; l < lmax1; ++l) {
            const double* in = slab.data() + 2 * ((long(hh) * lmax1 + l) * ny + y);
            *out++ = in[0];
            *out++ = in[1];
          }
        }
        scratch.append(chunk.data(), chunk.size());
      }
    }
    slabs.push_back(std::move(s));
    run.timing.pass1 += vqtime(1) - start;
  }

  run.map.per_rho = integer_unit(run);
  write_header(run);

  // Pass 2: blocks of y rows, transforms along a and c.
  SectionOutput st;
  const long section = long(nx) * nz;
  for (int b = 0; b < nblocks; ++b) {
    const double start = vqtime(1);
    const int y0 = int(b * jrows), jb = int(std::min<long>(jrows, ny - y0));
    const std::span<double> block = work.subspan(0, std::size_t(jb * section));
    std::fill(block.begin(), block.end(), 0.0);
    // readhl: the block's record of every slab, at x = h mod nx.
    chunk.resize(std::size_t(2) * std::size_t(jb) * std::size_t(lmax1));
    for (const Slab& s : slabs) {
      for (int hh = 0; hh < s.t; ++hh) {
        scratch.read(s.offsets[std::size_t(b)] + long(hh) * long(chunk.size() * sizeof(double)), chunk.data(),
                     chunk.size());
        const long x = positive_mod(s.w + hh, nx);
        for (int y = 0; y < jb; ++y) {
          std::copy_n(chunk.data() + std::size_t(2) * std::size_t(y) * std::size_t(lmax1), 2 * lmax1,
                      block.data() + (long(y) * nx + x) * nz);
        }
      }
    }
    // l = 0 of negative h: G(-h, y, 0) = conj G(h, y, 0).
    for (int y = 0; y < jb; ++y) {
      double* sec = block.data() + long(y) * section;
      for (int h = 1; h <= hmax; ++h) {
        const double* p = sec + long(h) * nz;
        double* q = sec + long(nx - h) * nz;
        q[0] = p[0];
        q[1] = -p[1];
      }
    }
    cmplft(block.data(), nx, FftDims{2L * lmax1, nz, 2, long(block.size()), section});
    // The l = 0 plane is real now; its imaginary part is the l = nz/2 term, which is 0.
    for (long i = 0; i < long(block.size()); i += nz) block[std::size_t(i) + 1] = 0.0;
    hermft(block.data(), nz / 2, FftDims{section, 2, nz, long(block.size()), section});
    run.timing.pass2 += vqtime(1) - start;
    for (int y = 0; y < jb; ++y) {
      output(run, block.data() + long(y) * section, grd, st);
    }
  }
  if (grd > 0) {
    const double start = vqtime(1);
    pfile_result(grd);
    run.timing.grid_file += vqtime(1) - start;
  }
  // RMS over the nx ny nz points of the cell; the two wrapped columns of the
  // integer sections are copies and do not count.
  run.map.rms = std::sqrt(st.sum2 / (double(nx) * double(ny) * double(nz)));
  finish(run);
  return 0;
}

void wrmatrixfile() {
  int unit = 0;
  std::string name = "vqgrid_3D_RSD.matrix";
  if (const int rc = ofile(unit, "", "", "", "matrix", 0, name, "UNKNOWN,REPLACE"); rc != 0)
    throw Error(" * * * open error on output file (" + name + "): " + std::to_string(rc) + " (" +
                std::strerror(rc) + ")");
  write(unit, "('! Origin')");
  write(unit, "(3f14.8)", 0.0, 0.0, 0.0);
  write(unit, "('! Matrix')");
  write(unit, "(3f14.8)", 1.0, 0.0, 0.0);
  write(unit, "(3f14.8)", 0.0, 1.0, 0.0);
  write(unit, "(3f14.8)", 0.0, 0.0, 1.0);
  cfile_result(unit);
}

}  // namespace vq::maps::rsd
