// Parameter file, absorption table and input precision of the site-symmetry
// program.
#include "setup/site/parfile.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <tuple>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/site/masfile.hpp"

namespace vq::site {

namespace {

// The lines of the parameter file with a read position.
struct LineSource {
  std::vector<std::string> lines;
  // After get() has returned a line, next is that line's 1-based number, which is why the error
  // messages print it unchanged.
  std::size_t next = 0;
  std::optional<std::string> get() {
    if (next >= lines.size()) return std::nullopt;
    return lines[next++];
  }
};

// Carries a message out of any reading step; rdvqpar catches it at its end and turns it into
// m.errmess and a return value of 1.
struct Fail {
  std::string message;
};

std::string left_adjusted(std::string_view s) {
  const std::size_t p = s.find_first_not_of(" \t");
  return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

// One free-form record that starts on a new line and may run on over
// several lines.
// A value read from the file that is no finite number (NaN, 1e999).
[[noreturn]] void not_finite(const LineSource& src) {
  // For a record that ran on over several lines the number is that of the last line fetched, not
  // the one the record began on.
  throw Fail{"A value without a finite value on line " + std::to_string(src.next)};
}

void require_finite(const LineSource& src, const ff::TargetList& t) {
  // Integer targets are passed over, since only a double can hold NaN or infinity.
  for (const ff::Target& x : t.targets())
    if (const auto* d = std::get_if<double*>(&x); d != nullptr && !std::isfinite(**d)) not_finite(src);
}

// A value that does not fit the field the parameter file gives it (as
// every reader of the suite judges it, par_value_fault).
void judge(const LineSource& src, const std::string& owner, std::string_view what, double v,
           std::string_view field) {
  // An empty fault text means that the value fits its field.
  if (const std::string fault = par_value_fault(what, v, field); !fault.empty())
    throw Fail{owner + ": " + fault + " (line " + std::to_string(src.next) + ")"};
}
template <std::size_t N>
void judge(const LineSource& src, const std::string& owner, std::string_view what, const std::array<double, N>& v,
           std::string_view field) {
  // The index in the message counts from 1, so v[2] of the displacement parameters is reported as
  // "displacement parameter 3".
  for (std::size_t k = 0; k < N; ++k) judge(src, owner, std::string(what) + " " + std::to_string(k + 1), v[k], field);
}

template <class... A>
void read_values(LineSource& src, const char* message, A&... a) {
  // The reader fetches lines through the callback as it needs them, so src.next ends up behind the
  // last line the record used and the next record starts on a fresh line.
  ff::ListReader in([&src] { return src.get(); });
  try {
    in.read(a...);
  } catch (const Error&) {
    throw Fail{message};
  }
  // The values are already stored when this check runs, so a failure leaves them in the caller's
  // variables.
  require_finite(src, ff::TargetList(a...));
}

}  // namespace

// Works on the text of the line because the converted numbers no longer show how many digits were
// typed. It only ever lowers m.intol, so the starting value must be set beforehand, and m.na must
// be known for the column fallback.
void getintol(Model& m, std::string_view line) {
  // The coordinates are the 12th to 14th numbers after the label; when the
  // fields run together they are taken from the writer's columns (wider atom
  // numbers for more than 999 atoms).
  std::vector<std::string> fields;
  const std::string rest = line.size() > 8 ? std::string(line.substr(8)) : std::string();
  for (const std::string& w : split(rest, ' ', 20, rest.size(), split_trim)) fields.push_back(w);
  // A complete line has 11 integers, x, y, z and the occupancy, 15 fields in all; any other count
  // means that some of them touch.
  if (fields.size() != 15) {
    fields.clear();
    // These are the widths in front of x in the two atom formats of wrvqpar: 8+1+4+12+2+6+2+4+4 =
    // 43, and 8+1+4+18+2+6+2+4+6 = 51. A change to those formats has to be made here too.
    const std::size_t first = m.na > 999 ? 51 : 43;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t c = first + 10 * k;
      fields.push_back(c < line.size() ? std::string(line.substr(c, 10)) : std::string());
    }
  } else {
    fields = {fields[11], fields[12], fields[13]};
  }
  // Zero and the multiples of 1/8 look the same at any precision, so they say nothing about the
  // digits typed and are left out. The match is on six-digit text: 0.500000 is skipped, while 0.5
  // counts as one decimal.
  static constexpr std::array<std::string_view, 8> exact = {"000000", "500000", "250000", "750000",
                                                            "125000", "375000", "625000", "875000"};
  for (std::string f : fields) {
    const std::size_t dot = f.find('.');
    f = left_adjusted(dot == std::string::npos ? f : f.substr(dot + 1));
    const std::string t = trimmed(f);
    if (std::find(exact.begin(), exact.end(), t) != exact.end()) continue;
    int n = 0;
    // The last non-zero digit gives the number of decimals: "123400" gives 4 and "333333" gives 6.
    // Trailing zeros are taken as padding.
    for (std::size_t k = t.size(); k > 0; --k) {
      if (t[k - 1] >= '1' && t[k - 1] <= '9') {
        n = int(k);
        break;
      }
    }
    m.intol = std::min(m.intol, n);
  }
}

bool rdvqpar1(Model& m, std::string_view limits, std::string_view usage) {
  const std::string low = lower_case(limits);
  int* targets[] = {&m.nat, &m.ntx, &m.lmx, &m.nzz, &m.nto, &m.nsc, &m.ntb, &m.nov};
  // Same order as targets. The names have three letters each, which the p + 3 below relies on: in
  // "limits nat  2000" nat is found at 7 and the number is read from 10.
  const char* names[] = {"nat", "ntx", "lmx", "nzz", "nto", "nsc", "ntb", "nov"};
  try {
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t p = low.find(names[k]);
      if (p == std::string::npos) return true;
      ff::read_list(low.substr(p + 3), *targets[k]);
    }
    if (usage.size() < 6) return true;
    std::array<int, 14> kv{};
    ff::read_list(usage.substr(6), kv);
    // The 14 USAGE numbers go to kv[1] to kv[14], so that the indices count from 1; kv[0] is left
    // alone.
    std::copy(kv.begin(), kv.end(), m.kv.begin() + 1);
  } catch (const Error&) {
    return true;
  }
  return false;
}

// The records are read strictly in file order, and the USAGE counts decide how many of each
// follow. A failure returns 1 with the model partly filled, so the caller must not go on using it.
int rdvqpar(Model& m) {
  m.initialise();
  std::string name;
  if (std::filesystem::exists("vq_nefa.inp")) {
    name = "vq_nefa.inp";
  } else if (std::filesystem::exists("vq.inp")) {
    name = "vq.inp";
  } else {
    m.errmess = " VQ.INP not found";
    return 1;
  }
  LineSource src;
  std::string fault;
  if (!read_text_file(name, src.lines, &fault)) {
    m.errmess = fault.empty() ? "Failure to open parameter file" : fault;
    m.vqparfile = name;
    return 1;
  }
  m.vqparfile = name;
  try {
    // Leading lines and the version line.
    bool version = false;
    // Blank lines go first so that adj[0] exists. The header test comes before the '!' test, so a
    // header text inside a '!' line is still kept. Other lines are passed over until the version
    // line, after which every record is found by its position.
    while (std::optional<std::string> l = src.get()) {
      const std::string adj = left_adjusted(*l);
      if (adj.empty()) continue;
      if (adj.find("PARAMETER FILE") != std::string::npos) {
        m.parheader = adj.substr(0, 80);
        continue;
      }
      if (adj[0] == '!') continue;
      if (adj.find("VQPARFILE VERSION") == std::string::npos) continue;
      int v = 0;
      try {
        // "VQPARFILE VERSION" is 17 characters long, so the number is read from behind it.
        ff::read_list(adj.size() > 17 ? adj.substr(17) : std::string(), v);
      } catch (const Error&) {
        throw Fail{"Issue with parfile version"};
      }
      version = true;
      break;
    }
    if (!version) throw Fail{"Problem with MODEL line"};

    // MODEL line.
    {
      const std::optional<std::string> l = src.get();
      if (!l) throw Fail{"Problem with MODEL line"};
      std::size_t col = l->find("MODEL");
      if (col == std::string::npos) col = l->find("model");
      if (col == std::string::npos) throw Fail{"Problem with MODEL line"};
      // The identifier is what stands before MODEL, within the first 20 columns and cut to 8
      // characters; left_adjusted drops the three blanks wrvqpar puts in front.
      m.cid = left_adjusted(l->substr(0, std::min<std::size_t>(col, 20))).substr(0, 8);
      m.cid = trimmed(m.cid);
      try {
        ff::read_list(l->size() > col + 5 ? l->substr(col + 5) : std::string(), m.modlmx, m.modtpmax, m.moddisp,
                      m.modext);
      } catch (const Error&) {
        throw Fail{"Problem with MODEL line"};
      }
    }

    // LIMITS and USAGE.
    {
      const std::optional<std::string> lim = src.get();
      const std::optional<std::string> use = lim ? src.get() : std::nullopt;
      if (!lim || !use || rdvqpar1(m, *lim, *use)) throw Fail{"Problem with LIMITS line"};
    }
    // These entries serve as sizes and loop limits, and a negative one would turn into a huge
    // number when converted to std::size_t. kv[3] is not in the list because a negative level has
    // a meaning of its own further down.
    for (int k : {1, 4, 6, 9, 14}) {
      if (m.kv[std::size_t(k)] < 0) m.kv[std::size_t(k)] = 0;
    }
    // Counts beyond what the parameter-file readers of the suite hold are a
    // damaged file: refused before the model is sized by them.
    for (const auto& [count, limit, what] :
         {std::tuple{m.kv[1], par_max_atoms, "atoms"}, {m.kv[4], par_max_kappa_sets, "kappa sets"},
          {m.kv[6], par_max_scales, "scale factors"}, {m.kv[9], par_max_tables, "scattering tables"}})
      if (count > limit)
        throw Fail{"USAGE declares " + std::to_string(count) + " " + what + " - the program holds " +
                   std::to_string(limit)};
    const int level = m.kv[3];
    if (level > 4) throw Fail{"Multipole level " + std::to_string(level) + " of the USAGE line above 4"};
    // A set holds lmx + 2 kappas, so lmx 4 asks for 6. Without any kappa set the limit does not
    // matter.
    if (m.lmx + 2 > max_kappa_values && m.kv[4] > 0) {
      throw Fail{"LIMITS lmx " + std::to_string(m.lmx) + " asks for more than 6 kappa values per set"};
    }
    if (m.kv[14] > 2 * m.kv[1]) {
      throw Fail{"USAGE declares " + std::to_string(m.kv[14]) + " dummy atoms - room for " +
                 std::to_string(2 * m.kv[1]) + " (twice the atoms)"};
    }

    // The arrays are sized here from the checked counts, so all limit tests must stay above this
    // call and all storing into the arrays below it.
    m.allocatemodel(m.kv[1], m.kv[6], m.kv[4], m.kv[9]);
    if (m.success != 0) {
      vqtextio("Cannot allocate memory for model");
      throw Fail{"Problem assigning memory for model"};
    }
    // Must be set before the atom loop, as getintol picks its columns by m.na.
    m.na = m.kv[1];
    m.nad = m.kv[14];

    read_values(src, "Problem with statistics of model", m.r1o, m.r2o, m.r1, m.r2, m.r1w, m.r2w, m.gof, m.sig);
    read_values(src, "Problem with weigths", m.a, m.b, m.c, m.d, m.e, m.f);
    for (int j = 1; j <= m.nad; ++j) {
      read_values(src, "Problem with dummy coordinates", m.dxyz(j, 1), m.dxyz(j, 2), m.dxyz(j, 3));
    }

    // Populations per atom: level 0 gives 2, level 2 gives 2*4+2 = 10 and level 4 gives 4*6+2 =
    // 26. A negative level leaves a single one.
    const int npop = level < 0 ? 1 : level * (level + 2) + 2;
    for (int i = 1; i <= m.na; ++i) {
      // Atom line.
      const std::optional<std::string> l = src.get();
      if (!l) throw Fail{"Problem with atomic coordinates line #1"};
      m.atom(i) = trimmed(padded(*l, 8));
      std::array<int, 11> ints{};
      std::array<double, 4> reals{};
      getintol(m, *l);
      try {
        // The label fills the first 8 columns and may itself contain digits, so the 15 numbers are
        // read from behind it.
        ff::read_list(l->size() > 8 ? l->substr(8) : std::string(), ints, reals);
      } catch (const Error&) {
        throw Fail{"Problem with atomic coordinates line #1"};
      }
      m.icor1(i) = ints[0];
      m.icor2(i) = ints[1];
      m.nax(i) = ints[2];
      m.nay1(i) = ints[3];
      m.nay2(i) = ints[4];
      m.jtf(i) = ints[5];
      m.itbl(i) = ints[6];
      m.isfz(i) = ints[7];
      m.lmax(i) = ints[8];
      m.isym(i) = ints[9];
      m.ichcon(i) = ints[10];
      require_finite(src, ff::TargetList(reals));
      const std::string owner = "atom " + m.atom(i);
      for (std::size_t k = 0; k < 3; ++k)
        judge(src, owner, std::string("coordinate ") + "xyz"[k], reals[k], par_field_xyz);
      judge(src, owner, "occupancy", reals[3], par_field_occupancy);
      for (int k = 1; k <= 3; ++k) m.xyz(i, k) = reals[std::size_t(k - 1)];
      m.amult(i) = reals[3];

      // U line: six values, or one.
      const std::optional<std::string> u = src.get();
      if (!u) throw Fail{"Problem with thermal parameter line #1"};
      std::array<double, 6> uv{};
      try {
        ff::read_list(*u, uv);
      } catch (const Error&) {
        // The failed attempt may have filled some of the six, so they are cleared before the
        // single value is read; a line with just 0.02 becomes 0.02 and five zeros.
        uv = {};
        try {
          ff::read_list(*u, uv[0]);
        } catch (const Error&) {
          throw Fail{"Problem with thermal parameter line #1"};
        }
      }
      require_finite(src, ff::TargetList(uv));
      judge(src, owner, "displacement parameter", uv, par_field_u);
      for (int k = 1; k <= 6; ++k) m.uij(i, k) = uv[std::size_t(k - 1)];

      // jtf 3 adds one record of 10 coefficients, jtf 4 that one and another of 15. wrvqpar writes
      // them under the same conditions, and the two must stay in step or every later record is
      // misread.
      if (m.jtf(i) > 2) {
        std::array<double, 10> c{};
        read_values(src, "Problem with thermal parameter line #2", c);
        judge(src, owner, "third-order coefficient", c, par_read_field_gram_charlier);
        for (int k = 1; k <= 10; ++k) m.cijk(i, k) = c[std::size_t(k - 1)];
      }
      if (m.jtf(i) > 3) {
        std::array<double, 15> d{};
        read_values(src, "Problem with thermal parameter line #3", d);
        judge(src, owner, "fourth-order coefficient", d, par_read_field_gram_charlier);
        for (int k = 1; k <= 15; ++k) m.dijkl(i, k) = d[std::size_t(k - 1)];
      }
      std::vector<double> p(std::size_t(npop), 0.0);
      read_values(src, "Problem with thermal parameter line #3", p);
      for (std::size_t k = 0; k < p.size(); ++k)
        judge(src, owner, k == 0 ? std::string("valence population") : "population " + std::to_string(k + 1), p[k],
              par_field_population);
      for (int k = 1; k <= npop; ++k) m.plm(i, k) = p[std::size_t(k - 1)];
    }

    for (int j = 1; j <= m.kv[4]; ++j) {
      // lmx may be negative in the file, hence the lower bound of 0; the upper bound was checked
      // before allocation.
      std::vector<double> z(std::size_t(std::max(m.lmx + 2, 0)), 0.0);
      read_values(src, "Problem with kappas", m.ifz(j), z);
      for (std::size_t k = 0; k < z.size(); ++k)
        judge(src, "kappa set " + std::to_string(j), "kappa " + std::to_string(k + 1), z[k], par_field_kappa);
      for (std::size_t k = 0; k < z.size(); ++k) m.zz(j, int(k) + 1) = z[k];
    }
    read_values(src, "Problem with extinction", m.extcn);
    read_values(src, "Problem with overall thermal parameter", m.ovt);
    // The scale record is read only when USAGE declares scale factors.
    if (m.kv[6] > 0) {
      std::vector<double> s(std::size_t(m.kv[6]), 0.0);
      read_values(src, "Problem with scale factors", s);
      for (int k = 1; k <= m.kv[6]; ++k) m.sc(k) = s[std::size_t(k - 1)];
    }
  } catch (const Fail& f) {
    m.errmess = f.message;  // whole: it names the line and the value
    return 1;
  }
  m.errmess.clear();
  return 0;
}

// Writes the records in the order rdvqpar reads them. It also changes the model to match what is
// written: kv[2], kv[3], kv[14], lmax and possibly isym differ afterwards.
void wrvqpar(Model& m, int unit) {
  m.kv[14] = m.nad;
  units().rewind(unit);
  write(unit, "(79('!')/a/79('!')/'VQPARFILE VERSION  2')", padded(m.parheader, 80));
  write_apart(unit, "(3x,a8,' MODEL ',4i3)", padded(m.cid, 8), m.modlmx, m.modtpmax, m.moddisp, m.modext);
  write_apart(unit, "('LIMITS nat',i6,' ntx',i4,' lmx',i3,' nzz',i4,' nto',i3,' nsc',i4,' ntb',i4,' nov',i7)",
               m.nat, m.ntx, m.lmx, m.nzz, m.nto, m.nsc, m.ntb, m.nov);
  // Raised to the highest jtf among the atoms, but not lowered when the atoms need less.
  for (int i = 1; i <= m.na; ++i) m.kv[2] = std::max(m.kv[2], m.jtf(i));
  // The level is declared as 4 whatever was read, because each atom gets its full row of
  // populations below; rdvqpar derives from it that 26 follow per atom.
  m.kv[3] = 4;
  const std::vector<int> usage(m.kv.begin() + 1, m.kv.end());
  // The last number is the count of dummy atoms. From 100 on it would fill three columns and run
  // into its neighbour, so it gets a fourth.
  write_apart(unit, m.nad < 100 ? "('USAGE',i7,i4,i3,7i4,i6,2i4,i3)" : "('USAGE',i7,i4,i3,7i4,i6,2i4,i4)", usage);
  write_apart(unit, "(7f10.6,e10.3)", m.r1o, m.r2o, m.r1, m.r2, m.r1w, m.r2w, m.gof, m.sig);
  write_apart(unit, "(6f10.6)", m.a, m.b, m.c, m.d, m.e, m.f);
  for (int j = 1; j <= m.nad; ++j) write_apart(unit, "(3f15.6)", m.dxyz(j, 1), m.dxyz(j, 2), m.dxyz(j, 3));

  // Above 999 atoms the three axis atom numbers and ichcon widen from 4 to 6 columns. The position
  // of x moves from 43 to 51, which getintol has to know.
  const char* atom_fmt = m.na <= 999 ? "(a8,1x,2i2,3i4,i2,2i3,i2,i4,i4,3f10.6,f7.4)"
                                     : "(a8,1x,2i2,3i6,i2,2i3,i2,i4,i6,3f10.6,f7.4)";
  auto row = [](const Array2<double>& a, int i, int n) {
    std::vector<double> v;
    for (int k = 1; k <= n; ++k) v.push_back(a(i, k));
    return v;
  };
  for (int i = 1; i <= m.na; ++i) {
    // Codes above 77 are all written as 81 unless lpseudo is set, and the model keeps the 81.
    if (m.isym(i) > 77 && !m.lpseudo) m.isym(i) = 81;
    m.lmax(i) = 4;
    write_apart(unit, atom_fmt, padded(m.atom(i), 8), m.icor1(i), m.icor2(i), m.nax(i), m.nay1(i), m.nay2(i), m.jtf(i),
                 m.itbl(i), m.isfz(i), m.lmax(i), m.isym(i), m.ichcon(i), m.xyz(i, 1), m.xyz(i, 2), m.xyz(i, 3),
                 m.amult(i));
    // Six values go out for every atom, also for one that was read with a single value.
    write_apart(unit, "(6f10.6)", row(m.uij, i, 6));
    if (m.jtf(i) > 2) write_apart(unit, "(5f15.6)", row(m.cijk, i, 10));
    if (m.jtf(i) > 3) write_apart(unit, "(5f15.6)", row(m.dijkl, i, 15));
    write_apart(unit, "(10f10.6)", row(m.plm, i, max_populations));
  }
  for (int j = 1; j <= m.kv[4]; ++j) {
    // The count follows lmx + 2 as in rdvqpar, held within the columns a set has.
    write_apart(unit, "(i3,6f10.6)", m.ifz(j), row(m.zz, j, std::clamp(m.lmx + 2, 0, max_kappa_values)));
  }
  write_apart(unit, "(3e11.4,3e12.4,e11.4)", m.extcn);
  write_apart(unit, "(3e11.4,3e12.4,e11.4)", m.ovt);
  std::vector<double> scales;
  for (int k = 1; k <= m.kv[6]; ++k) scales.push_back(m.sc(k));
  write_apart(unit, "(6e13.6)", scales);
}

// rdvqpar must have run first, since kv[9] limits how many coefficients are stored.
void rdabscoef(Model& m) {
  m.abscoef.fill(0.0);
  m.muabs_missing = false;
  m.muabs_none = false;
  m.muabs_note.clear();
  std::vector<std::string> lines;
  if (!read_text_file("muabs.dat", lines)) {
    std::error_code ec;
    // A missing file is a normal case and is only flagged; one that exists but cannot be read
    // stops the run.
    if (std::filesystem::exists("muabs.dat", ec))
      fatal(" * * * FATAL: cannot read the file muabs.dat" +
            std::string(std::filesystem::is_directory("muabs.dat", ec) ? ": Is a directory" : ""));
    m.muabs_missing = true;
    return;
  }
  // n counts the coefficients stored, rows the coefficient lines met. They differ when the file
  // has more lines than kv[9], and rows alone decides muabs_none.
  int n = 0, rows = 0;
  int lineno = 0;
  for (const std::string& l : lines) {
    ++lineno;
    const std::size_t b = l.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    if (l[b] == '!') {
      // The texts of several comment lines are joined by "; "; a line of nothing but '!' and
      // blanks adds nothing.
      if (const std::size_t text = l.find_first_not_of(" !", b); text != std::string::npos)
        m.muabs_note += (m.muabs_note.empty() ? "" : "; ") + trimmed(l.substr(text));
      continue;
    }
    double v = 0.0;
    // A line that does not read, or a coefficient that is no number of an
    // absorption, would leave the element out of the linear absorption
    // coefficient without a word.
    bool read = true;
    try {
      ff::read_list(l.size() > 2 ? l.substr(2) : std::string(), v);
    } catch (const Error&) {
      read = false;
    }
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    // Zero is accepted.
    if (!read || !(v >= 0.0 && v < 1e7))
      fatal(" * * * FATAL: muabs.dat, line " + std::to_string(lineno) +
            ": no absorption coefficient (a number of at least 0): " + excerpt(l));
    ++rows;
    // Ends the reading at the first surplus coefficient, so the lines after it are not checked.
    if (n + 1 > m.kv[9]) break;
    m.abscoef(++n) = v;
  }
  // The set-up writes one coefficient per table, or none where no one
  // coefficient applies (time-of-flight data), a comment saying why.
  m.muabs_none = rows == 0;
}

}  // namespace vq::site
