// vqmod1: displacement matrices from the normal modes of a Gaussian
// frequency calculation.
#include "thermal/mod1.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "common/blkdat.hpp"
#include "common/elements.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "thermal/modstops.hpp"
#include "thermal/turnfit.hpp"
#include "thermal/words.hpp"

namespace vq::thermal {

namespace {

// The labels take the symbols of atomic numbers 1 to 92; 93 stands for
// deuterium.
constexpr int deuterium = 93;

const char* const dashes = "(80('-'))";

// The numbers of the SELECT line: below 0 K the amplitudes turn negative
// and a scale of 0 or less leaves no vibration; the title of vq_mod1.par
// shows the temperature in f6.2, and scale factors of computed frequencies
// lie near 1.
constexpr WordRange select_words[] = {
    {"TEMP", 0.0, 999.99, false, false, "K"},
    {"SCALE", 0.0, 10.0, true, false, ""},
};

ParsedLine parse(const std::string& line) {
  ParsedLine pl;
  pl.line = line.substr(0, ParsedLine::line_length);
  freefm(pl);
  return pl;
}

bool has(const std::string& line, std::string_view text) { return line.find(text) != std::string::npos; }

bool integral(double x) { return std::isfinite(x) && x == std::floor(x) && std::abs(x) < 1e9; }

// A line of at most 255 characters; a longer one is cut, with a warning.
std::string cut_line(int listing, const std::string& line, std::size_t length, const char* what) {
  if (length <= 255) return line;
  write_line(listing, std::string("*** WARNING: Buffer overflow while reading") + what);
  write_line(listing, line.substr(0, 255) + "...");
  return line.substr(0, 255);
}

// The blank-separated tokens of a line.
std::vector<std::string> tokens(const std::string& line) {
  return split(line, ' ', int(line.size()) + 1, line.size(), split_trim);
}

// A token read alone, when it is a number.
std::optional<double> token_value(const std::string& token) {
  const ParsedLine p = parse(token);
  if (p.nnum == 1 && p.nword == 0) return p.num[0];
  return std::nullopt;
}

// The first token of a data line after the dashes that follow its name
// ("Frequencies --", "Red. masses --") that is no number, or "".
std::string word_among_numbers(const std::string& line) {
  const std::size_t dashes = line.find("--");
  if (dashes == std::string::npos) return "";
  const std::size_t from = line.find_first_not_of('-', dashes);
  if (from == std::string::npos) return "";
  for (const std::string& t : tokens(line.substr(from)))
    if (!token_value(t)) return t;
  return "";
}

double& at(std::vector<double>& a, int n, int i, int j) {
  return a[std::size_t(i - 1) + std::size_t(n) * std::size_t(j - 1)];
}

}  // namespace

std::string aname(int z, int number) {
  const std::string s = z == deuterium ? "D" : upper_case(element_symbol(z));
  return padded(s + std::to_string(number), 8);
}

void putmat(int unit, int n, const std::vector<double>& a) {
  for (int c0 = 1; c0 <= n; c0 += 8) {
    const int c1 = std::min(c0 + 7, n);
    std::vector<int> cols;
    for (int c = c0; c <= c1; ++c) cols.push_back(c);
    write(unit, "(2x,8i9)", cols);
    for (int r = c0; r <= n; ++r) {
      std::vector<double> v;
      for (int c = c0; c <= std::min(c1, r); ++c)
        v.push_back(a[std::size_t(r - 1) + std::size_t(n) * std::size_t(c - 1)]);
      for (std::size_t c = 0; c < v.size(); ++c)
        if (ff::format("(f9.5)", v[c]).find('*') != std::string::npos)
          throw Error(units().name(unit) + ": the element " + std::to_string(r) + ", " + std::to_string(c0 + int(c)) +
                      " = " + number_text(v[c]) + " of the matrix does not fit its columns (f9.5)");
      write(unit, "(1x,i3,2x,8f9.5)", r, v);
    }
    write_line(unit, "");
  }
}

int pickfrq(const Mod1Section& sec, const std::vector<double>& freq, std::vector<int>& sw) {
  const std::size_t m = sw.size();
  int off = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const int mode = int(i) + 1;
    auto listed = [&](const std::vector<int>& v) { return std::find(v.begin(), v.end(), mode) != v.end(); };
    bool on = sw[i] != 0;
    switch (sec.state) {
      case ModeSelection::range:
        on = on && !(freq[i] < sec.fmin || freq[i] > sec.fmax);
        break;
      case ModeSelection::include:
        on = listed(sec.include);
        break;
      case ModeSelection::exclude:
        on = on && !listed(sec.exclude);
        break;
      default:
        break;
    }
    sw[i] = on ? 1 : 0;
    if (!on) ++off;
  }
  return off;
}

void rdmodsec(Mod1Run& run) {
  const int l = run.listing, unit = vq_scratch_unit;
  Mod1Section& s = run.sec;
  int eof = 0;
  long count = 0;
  bool in_section = false;
  long unstarred = 0;  // the line of a MODES line that chose nothing
  for (;;) {
    std::string raw;
    const int length = rline(unit, raw, eof);
    if (eof != 0) mod_end_of_file(l, "vq.mas");
    ++count;
    refuse_card_line(unit, raw, length);
    const std::string& line = raw;
    const ParsedLine pl = parse(line);
    const std::string& w0 = pl.word[0];
    if (!in_section) {
      if (pl.nword > 0 && w0.starts_with("TITL")) write_line(l, line);
      in_section = w0 == "MODULE" && pl.word[1] == "VQMOD";
      continue;
    }
    const std::string up = upper_case(line);
    if (has(up, "END") && has(up, "VQMOD")) break;
    write_line(l, up);
    try {
      refuse_nonfinite(pl, "VQMOD section of vq.mas, line " + std::to_string(count));
    } catch (const Error& e) {
      mod_stop(l, std::string(" * * * ") + e.what());
    }
    auto starred = [&](int w, std::string_view word) {
      return pl.star[std::size_t(w)] != 0 && pl.word[std::size_t(w)] == word;
    };
    const std::string at = "line " + std::to_string(count) + " of vq.mas";
    auto refuse = [&](const std::string& why) {
      mod_stop(l, " * * * " + w0 + " (" + at + "): " + why + ": " + trimmed(pl.line));
    };
    const std::vector<std::string> typed = tokens(pl.line);
    // The number after a keyword (the template pairs them so); a word there
    // would leave the setting as it was, unnoticed.
    auto number_of = [&](int w, double& v) {
      const std::string& key = pl.word[std::size_t(w)];
      for (std::size_t t = 0; t + 1 < typed.size(); ++t) {
        if (upper_case(typed[t]) != key) continue;
        const std::optional<double> x = token_value(typed[t + 1]);
        if (!x) refuse("no number after " + key);
        v = *x;
        return;
      }
      refuse("no number after " + key);
    };
    // Every token after INCLUDE or EXCLUDE is a mode number.
    auto mode_numbers = [&](std::vector<int>& into) {
      for (std::size_t t = 2; t < typed.size(); ++t) {
        const std::optional<double> x = token_value(typed[t]);
        if (!x || !integral(*x) || *x < 1)
          mod_stop(l, " * * * MODES: " + typed[t] + " is no mode number (line " + std::to_string(count) + " of vq.mas)");
        into.push_back(int(*x));
      }
    };
    auto selection_error = [&] { mod_stop(l, " error in MODES selection"); };
    auto chose = [&] { s.selection.push_back(trimmed(pl.line) + " (line " + std::to_string(count) + " of vq.mas)"); };
    if (w0 == "SELECT") {
      for (int w = 1; w < pl.nword; ++w) {
        const std::string& word = pl.word[std::size_t(w)];
        if (word == "TEMP") number_of(w, s.temp);
        if (word == "SCALE") number_of(w, s.scale);
        if (starred(w, "NLINEAR")) s.rigid = 6;
        if (starred(w, "LINEAR")) s.rigid = 5;
      }
      for (const auto& [range, v] : {std::pair{select_words[0], s.temp}, std::pair{select_words[1], s.scale}})
        if (const std::string why = out_of_range(range, v); !why.empty()) refuse(why);
    } else if (w0 == "MODES") {
      // Word positions as the template has them; its line with no star
      // moved ("MODES all frqmin 0. frqmax 1500.") chooses no selection.
      bool template_words = pl.nword > 1;
      for (int w = 1; w < pl.nword; ++w) {
        const std::string& word = pl.word[std::size_t(w)];
        template_words = template_words && pl.star[std::size_t(w)] == 0 &&
                         (word == "ALL" || word == "FRQMIN" || word == "FRQMAX");
      }
      if (starred(1, "ALL")) {
        s.state = ModeSelection::all;
      } else if (starred(2, "FRQMIN")) {
        if (s.state != ModeSelection::none) selection_error();
        if (pl.nnum < 2) refuse("*FRQMIN takes two numbers, the lowest and the highest frequency of the modes");
        if (pl.num[0] > pl.num[1])
          refuse("the lowest frequency " + number_text(pl.num[0]) + " is above the highest " + number_text(pl.num[1]));
        s.state = ModeSelection::range;
        s.fmin = pl.num[0];
        s.fmax = pl.num[1];
        chose();
      } else if (pl.word[1] == "INCLUDE") {
        if (s.state == ModeSelection::range || s.state == ModeSelection::exclude) selection_error();
        s.state = ModeSelection::include;
        mode_numbers(s.include);
        chose();
      } else if (pl.word[1] == "EXCLUDE") {
        if (s.state == ModeSelection::range || s.state == ModeSelection::include) selection_error();
        s.state = ModeSelection::exclude;
        mode_numbers(s.exclude);
        chose();
      } else if (!template_words) {
        refuse("no selection of modes: *all, all *frqmin f1 frqmax f2, include n1 n2 ... or exclude n1 n2 ...");
      } else {
        unstarred = count;
      }
    } else if (w0 == "DATAFILE") {
      if (starred(1, "GAUSSIAN")) {
        // As typed: on a file system that tells the cases apart the name
        // is the file's.
        s.file = pl.word_orig[2];
        s.input_orientation = starred(5, "INPUT");
      } else {
        s.input_orientation = false;
      }
    } else {
      // A line the section does not know would end it, and the lines after
      // it (the Gaussian file, the temperature) would be lost.
      mod_stop(l, " * * * Line " + std::to_string(count) + " of vq.mas is no line of the VQMOD section (SELECT, MODES, " +
                      "DATAFILE, END VQMOD): " + trimmed(pl.line));
    }
  }
  cfile(unit);
  // A range whose star was forgotten would pass unnoticed.
  if (unstarred > 0 && s.state == ModeSelection::none) {
    const std::string warning = " * * * WARNING: the MODES line " + std::to_string(unstarred) +
                                " of vq.mas stars no word and chooses no modes: every mode is taken";
    write_line(l, warning);
    vqtextio(warning);
  }
}

namespace {

// All atoms on one line (within 1e-4 Angstrom of the line through the two
// atoms farthest apart).
bool colinear(const std::vector<Mod1Atom>& atoms) {
  if (atoms.size() <= 2) return true;
  std::size_t a = 0, b = 1;
  double best = -1.0;
  auto d2 = [&](std::size_t i, std::size_t j) {
    double s = 0.0;
    for (std::size_t k = 0; k < 3; ++k) s += (atoms[i].x[k] - atoms[j].x[k]) * (atoms[i].x[k] - atoms[j].x[k]);
    return s;
  };
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j)
      if (d2(i, j) > best) best = d2(i, j), a = i, b = j;
  const double len = std::sqrt(best);
  if (len == 0.0) return true;
  for (const Mod1Atom& p : atoms) {
    Vec3 e{}, v{};
    for (std::size_t k = 0; k < 3; ++k) {
      e[k] = (atoms[b].x[k] - atoms[a].x[k]) / len;
      v[k] = p.x[k] - atoms[a].x[k];
    }
    const Vec3 c = {e[1] * v[2] - e[2] * v[1], e[2] * v[0] - e[0] * v[2], e[0] * v[1] - e[1] * v[0]};
    if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) > 1e-4) return false;
  }
  return true;
}

// A job step of a Gaussian output: from the start of the file, or from the
// first line after the termination line of the step before, to its own
// termination line (an "opt freq" run is two steps, and every --Link1--
// adds one).
struct GaussJob {
  int number = 0;
  long standard = 0, input = 0;  // records of the last orientation headers before the frequencies
  long frequencies = 0;          // record of the step's first Frequencies line
  bool hpmodes = false;          // a Coord Atom block after it
};

bool termination(const std::string& line) {
  return has(line, "Normal termination of Gaussian") || has(line, "Error termination");
}

// The atoms' blocks of the 3N x m matrix turned by r.
void turn_modes(std::vector<double>& l, int n, int m, const Mat3& r) {
  for (int k = 1; k <= m; ++k)
    for (int t = 0; t < n; ++t) {
      Vec3 v{};
      for (int c = 0; c < 3; ++c) v[std::size_t(c)] = at(l, 3 * n, 3 * t + c + 1, k);
      const Vec3 w = mul(r, v);
      for (int c = 0; c < 3; ++c) at(l, 3 * n, 3 * t + c + 1, k) = w[std::size_t(c)];
    }
}

}  // namespace

void rdgauss(Mod1Run& run) {
  const int l = run.listing;
  Mod1Section& s = run.sec;
  write(l, "(30('-'),a18,32('-'))", s.file);
  std::string name = s.file.empty() ? std::string(1, ' ') : s.file;
  int unit = run.gauss;
  if (s.file.empty())
    mod_stop(l, " * * * No Gaussian file named: DATAFILE *GAUSSIAN <file> in the VQMOD section of vq.mas");
  if (const int rc = ofile(unit, "", "", "", "", 0, name, "OLD"); rc != 0)
    mod_stop(l, ff::format("( ' * * * Open error on file (', A, '):', I6)", s.file, rc));
  Units& io = units();
  const std::string file = s.file;
  auto where = [&] { return file + ", line " + std::to_string(io.record_number(unit)); };
  // A record of the file; one holding a control byte is no text output.
  auto read = [&]() -> std::optional<std::string> {
    std::optional<std::string> rec = io.read_line(unit);
    if (rec)
      if (const int b = control_byte(*rec); b >= 0)
        mod_stop(l, " * * * " + where() + ": control byte " + std::to_string(b) + " in the line: this is no text file");
    return rec;
  };
  // A line of numbers the program takes; one without a finite value stops.
  auto data = [&](const std::string& line) {
    const ParsedLine pl = parse(line);
    try {
      refuse_nonfinite(pl, where());
    } catch (const Error& e) {
      mod_stop(l, std::string(" * * * ") + e.what());
    }
    return pl;
  };

  // The job steps of the file, the version banner of the first.
  std::vector<GaussJob> jobs(1);
  jobs[0].number = 1;
  bool banner = false, ended = false;
  while (std::optional<std::string> rec = read()) {
    const std::string& line = *rec;
    if (!banner && has(line, "Gaussian(R) 03 prog")) banner = true;
    if (!banner && has(line, "Gaussian(R) 09 prog")) {
      vqtextio("Gaussian 09 output detected");
      banner = true;
    }
    if (ended) {
      if (trimmed(line).empty()) continue;
      jobs.push_back(GaussJob{int(jobs.size()) + 1});
      ended = false;
    }
    GaussJob& job = jobs.back();
    if (termination(line)) {
      ended = true;
    } else if (job.frequencies == 0) {
      const long r = io.record_number(unit);
      if (has(line, "Standard orientation")) job.standard = r;
      if (has(line, "Input orientation:  ")) job.input = r;
      if (has(line, "Frequencies")) job.frequencies = r;
    } else if (has(line, "Coord Atom")) {
      job.hpmodes = true;
    }
  }
  const auto chosen = std::find_if(jobs.begin(), jobs.end(), [](const GaussJob& j) { return j.hpmodes; });
  const std::string njobs = std::to_string(jobs.size()) + (jobs.size() == 1 ? " job" : " jobs");
  if (chosen == jobs.end()) {
    std::string with;
    for (const GaussJob& j : jobs)
      if (j.frequencies != 0) with += (with.empty() ? "" : ", ") + std::to_string(j.number);
    mod_stop(l, " * * * " + file + " (" + njobs + ") holds no high-precision normal coordinates (the blocks headed " +
                    "Coord Atom that freq=hpmodes writes)" +
                    (with.empty() ? std::string(" and no frequencies")
                                  : ": the frequencies of job " + with +
                                        " come with the ordinary normal coordinates only"));
  }
  const GaussJob& job = *chosen;
  const std::string jobname = "job " + std::to_string(job.number) + " of " + file;
  write_line(l, " Frequencies of job " + std::to_string(job.number) + " of " + std::to_string(jobs.size()) + " in " +
                    file + ": the first job with high-precision normal coordinates");

  // Geometry: the orientation block of the job.  Gaussian computes in the
  // standard orientation, or in the input orientation when the job prints
  // none (NoSymm); the modes are in that frame.
  const bool input = s.input_orientation;
  const long written = input ? job.input : job.standard;
  if (written == 0) {
    vqtextio("Error in reading atomic coordinates");
    mod_stop(l, " * * * Error in reading atomic coordinates of " + file + ": no " +
                    (input ? "Input orientation" : "Standard orientation") + " before the frequencies of " + jobname +
                    (!input && job.input != 0 ? " (a NoSymm job keeps the input orientation: orient *input)" : ""));
  }
  const bool turn = input && job.standard != 0;
  write_line(l, std::string(" Geometry: the ") + (input ? "Input" : "Standard") + " orientation of line " +
                    std::to_string(written) + ", the last before the frequencies");

  auto coordinate_error = [&] {
    vqtextio("Error in reading atomic coordinates");
    mod_stop(l, " * * * Error in reading atomic coordinates of " + file);
  };
  auto skip_to = [&](long record) {
    while (io.record_number(unit) < record)
      if (!read()) coordinate_error();
  };
  // The atom lines after an orientation header; the line that ends them is
  // read again by what follows.
  auto block = [&](bool listed) {
    std::vector<Mod1Atom> atoms;
    for (;;) {
      std::optional<std::string> rec = read();
      if (!rec) coordinate_error();
      const std::string line = rec->substr(0, 80);
      if (line.size() > 1 && line[1] == '-') continue;
      if (atoms.empty() && line.size() > 1 && (line[1] == 'C' || line[1] == 'N')) continue;
      // Centre number, atomic number, (atomic type,) x, y, z.
      const std::size_t first = line.find_first_not_of(' ');
      const bool row = first != std::string::npos && line[first] >= '0' && line[first] <= '9';
      const ParsedLine pl = row ? data(line) : parse(line);
      const bool atom = pl.nword == 0 && (pl.nnum == 5 || pl.nnum == 6) && integral(pl.num[0]) && integral(pl.num[1]);
      // A line of numbers that is no atom line is no end of the block, but
      // an atom line that does not read.
      if (!atom && row)
        mod_stop(l, " * * * " + where() +
                        ": the atom line does not read as centre number, atomic number, (type,) x, y, z: " +
                        trimmed(line));
      if (!atom) {
        io.backspace(unit);
        break;
      }
      const std::size_t o = std::size_t(pl.nnum - 3);
      Mod1Atom a;
      a.center = int(pl.num[0]);
      a.z = int(pl.num[1]);
      a.x = {pl.num[o], pl.num[o + 1], pl.num[o + 2]};
      if (a.z < 1 || a.z > deuterium)
        mod_stop(l, ff::format("(a,i0,a,i0,a,a)", " * * * Atomic number ", a.z, " of centre ", a.center,
                               " outside 1 to 93 in ", where()));
      if (listed) write(l, "(1x,i3,i11,7x,3f12.6)", a.center, a.z, a.x);
      atoms.push_back(a);
    }
    if (atoms.empty()) coordinate_error();
    return atoms;
  };
  io.rewind(unit);
  std::vector<Mod1Atom> frame;  // the standard orientation of a turn
  if (turn && job.standard < written) {
    skip_to(job.standard);
    frame = block(false);
  }
  skip_to(written);
  run.atoms = block(true);
  if (turn && job.standard > written) {
    skip_to(job.standard);
    frame = block(false);
  }

  const int n = int(run.atoms.size());
  if (s.rigid == 0) s.rigid = colinear(run.atoms) ? 5 : 6;
  run.modes = 3 * n - s.rigid;
  if (run.modes < 1)
    mod_stop(l, ff::format("(a,i0,a,a)", " * * * ", n, " atom(s) in ", file + ": no vibrational modes"));
  const int m = run.modes;
  write(l, "(/' Number of Atom=',i3,' Temperature=',f8.3,' K'/,          ' Frequencies are scaled by ',f8.4)", n,
        s.temp, s.scale);
  write(l, "(' Number of vibrational modes = ',i5,' (',a,')'/)", m, s.rigid == 5 ? "Linear" : "Nonlinear");
  write(l, dashes);

  // Frequencies, reduced masses and the high-precision normal coordinates,
  // all from the frequencies of the job on.
  skip_to(job.frequencies - 1);
  run.freq.clear();
  run.mass.clear();
  run.l.assign(std::size_t(3 * n) * std::size_t(m), 0.0);
  int filled = 0, last = 0;
  // The job ends (or the file) before the m modes are all there.
  auto missing = [&](bool end_of_file) {
    if (end_of_file) write(l, "(3x,'* * * End of file ',a,' during read * * *')", file);
    std::string why = ff::format("(a,i0,a,i0,a,i0,a,i0,a)", ": mode ", filled + 1, " of the ", m, " (3N - ", s.rigid,
                                 " for ", n, " atoms) is missing");
    if (s.rigid == 5) why += ": 3N - 5 are the modes of a linear molecule, 3N - 6 of a non-linear one (*NLINEAR)";
    const std::string what = end_of_file
                                 ? file + " ends within the normal coordinates of job " + std::to_string(job.number)
                                 : "The high-precision normal coordinates of " + jobname + " end";
    mod_stop(l, " * * * " + what + ff::format("(a,i0)", " after mode ", filled) + why);
  };
  auto next = [&]() -> std::string {
    std::optional<std::string> rec = read();
    if (!rec) missing(true);
    return cut_line(l, *rec, rec->size(), " GAUSSIAN file.");
  };
  for (;;) {
    const std::string line = next();
    if (termination(line)) missing(false);
    if (has(line, "Frequencies") || has(line, "Reduced masses")) {
      if (const std::string w = word_among_numbers(line); !w.empty())
        mod_stop(l, " * * * " + where() + ": " + w + " is no number: " + trimmed(line));
    }
    if (has(line, "Frequencies")) {
      vqtextio(line.substr(0, 70));
      const ParsedLine pl = data(line);
      last = pl.nnum;
      for (int k = 0; k < pl.nnum; ++k) run.freq.push_back(pl.num[std::size_t(k)]);
    } else if (has(line, "Reduced masses")) {
      const ParsedLine pl = data(line);
      for (int k = 0; k < pl.nnum; ++k) run.mass.push_back(pl.num[std::size_t(k)]);
    } else if (has(line, "Coord Atom")) {
      if (filled + last > m)
        mod_stop(l, ff::format("(a,i0,a,i0,a,a)", " * * * More normal modes than ", m, " (3N - ", s.rigid, ") in ",
                               file + ": check *LINEAR / *NLINEAR"));
      for (int i = 1; i <= 3 * n; ++i) {
        const std::string row = next();
        if (termination(row)) missing(false);
        const ParsedLine pl = data(row);
        if (pl.nnum != 3 + last)
          mod_stop(l, " * * * Normal coordinates of " + where() + " do not match the frequencies: " + trimmed(pl.line));
        for (int k = 0; k < last; ++k) at(run.l, 3 * n, i, filled + k + 1) = pl.num[std::size_t(3 + k)];
      }
      filled += last;
    } else if (filled >= m) {
      break;
    }
  }
  if (int(run.freq.size()) < m || int(run.mass.size()) < m)
    mod_stop(l, ff::format("(a,i0,a,i0,a,i0,a)", " * * * ", int(run.freq.size()), " frequencies and ",
                           int(run.mass.size()), " reduced masses for ", m, " modes in " + file));
  run.freq.resize(std::size_t(m));
  run.mass.resize(std::size_t(m));
  cfile(unit);

  // The modes into the input orientation: the turn that fits the standard
  // positions onto the input ones.
  run.turned = false;
  if (turn) {
    bool same = frame.size() == run.atoms.size();
    for (std::size_t i = 0; same && i < frame.size(); ++i) same = frame[i].z == run.atoms[i].z;
    if (!same)
      mod_stop(l, " * * * The Input orientation (line " + std::to_string(written) +
                      ") and the Standard orientation (line " + std::to_string(job.standard) + ") of " + jobname +
                      " hold other atoms");
    std::vector<Vec3> from, to;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      from.push_back(frame[i].x);
      to.push_back(run.atoms[i].x);
    }
    const Turn t = fit_turn(from, to);
    if (!(t.misfit <= turn_misfit_limit))
      mod_stop(l, " * * * The Input orientation (line " + std::to_string(written) + ") of " + jobname +
                      " is no turn of its Standard orientation (line " + std::to_string(job.standard) +
                      "): an atom stays " + number_text(std::round(t.misfit * 1e6) / 1e6) + " Angstrom off (" +
                      number_text(turn_misfit_limit) + " allowed), so the modes cannot be turned into it");
    turn_modes(run.l, n, m, t.r);
    run.turned = !t.shift;
    write_line(l, " Normal coordinates turned from the Standard orientation of line " + std::to_string(job.standard) +
                      " into the");
    write(l, "(a,f9.6,a)", " Input orientation, x_input = R x_standard + t (positions fitted to", t.misfit,
          " Angstrom), R:");
    for (const Vec3& row : t.r) write(l, "(10x,3f12.6)", row);
    write(l, dashes);
  }
}

namespace {

// The positions of a linear molecule leave its turn about the line open:
// the fit took one of the turns (and reflections in a plane of the line)
// that fit alike.  The tensors are the same for all of them only when every
// 3 x 3 block of U is symmetric about the line; that takes the quarter turn
// about it and one reflection in a plane through it.  A selection that
// takes one mode of a degenerate pair breaks it.
void check_turn_about_the_line(const Mod1Run& run) {
  const std::vector<Mod1Atom>& atoms = run.atoms;
  if (!colinear(atoms)) return;
  const int n3 = 3 * int(atoms.size());
  Vec3 e{};
  double best = -1.0;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j) {
      Vec3 d{};
      for (std::size_t k = 0; k < 3; ++k) d[k] = atoms[j].x[k] - atoms[i].x[k];
      const double len = std::hypot(d[0], d[1], d[2]);
      if (len > best) {
        best = len;
        for (std::size_t k = 0; k < 3; ++k) e[k] = d[k] / len;
      }
    }
  // A unit normal p of the line, and the quarter turn about it: v -> (e.v) e + e x v.
  const std::size_t low = std::abs(e[0]) < std::abs(e[1]) ? (std::abs(e[0]) < std::abs(e[2]) ? 0 : 2)
                                                          : (std::abs(e[1]) < std::abs(e[2]) ? 1 : 2);
  Vec3 p{};
  p[low] = 1.0;
  const double pe = p[0] * e[0] + p[1] * e[1] + p[2] * e[2];
  for (std::size_t k = 0; k < 3; ++k) p[k] -= pe * e[k];
  const double pl = std::hypot(p[0], p[1], p[2]);
  for (double& x : p) x /= pl;
  Mat3 quarter{}, mirror{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      quarter[i][j] = e[i] * e[j];
      mirror[i][j] = (i == j ? 1.0 : 0.0) - 2.0 * p[i] * p[j];
    }
  quarter[0][1] -= e[2], quarter[0][2] += e[1], quarter[1][0] += e[2];
  quarter[1][2] -= e[0], quarter[2][0] -= e[1], quarter[2][1] += e[0];
  double worst = 0.0;
  for (int t = 0; t < n3; t += 3)
    for (int v = 0; v < n3; v += 3) {
      Mat3 b{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          b[std::size_t(i)][std::size_t(j)] = run.u[std::size_t(t + i) + std::size_t(n3) * std::size_t(v + j)];
      for (const Mat3& g : {quarter, mirror}) {
        const Mat3 c = double_(double_(g, b), transposed(g));
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) worst = std::max(worst, std::abs(c[i][j] - b[i][j]));
      }
    }
  // Below the last digit of vq_mod1.par (f10.6) the open turn changes nothing written.
  if (worst > 1e-6)
    mod_stop(run.listing, " * * * " + run.sec.file +
                              ": the positions of the linear molecule leave its turn about the line from the Standard "
                              "into the Input orientation open, and the tensors of the modes taken differ by up to " +
                              number_text(std::round(worst * 1e6) / 1e6) +
                              " A**2 between such turns: take both modes of each degenerate pair, or orient *standard");
}

}  // namespace

void msda(Mod1Run& run) {
  const int l = run.listing;
  const Mod1Section& s = run.sec;
  const int m = run.modes, n3 = 3 * int(run.atoms.size());
  for (int k : s.state == ModeSelection::include ? s.include : s.exclude)
    if (k > m)
      mod_stop(l, ff::format("(a,i0,a,i0,a)", " * * * MODES: mode ", k, " - the calculation has ", m, " modes"));

  auto list_frequencies = [&] {
    write(l, dashes);
    ff::ItemList items;
    for (int i = 0; i < m; ++i) {
      items.add(run.freq[std::size_t(i)]);
      items.add(run.sw[std::size_t(i)]);
    }
    write(l, "(6(f10.3,'(',i1,')'))", items);
    write(l, dashes);
  };
  run.sw.assign(std::size_t(m), 1);
  if (s.state == ModeSelection::range) write_list(l, "Frequencies in the range ", s.fmin, s.fmax);
  run.excluded = pickfrq(s, run.freq, run.sw);
  write_list(l, m, " Frequencies read ", run.excluded, " excluded (0)");
  list_frequencies();
  // A selection that leaves no mode would give tensors of zeros: no
  // vibration at all.
  if (run.excluded == m) {
    const auto [lo, hi] = std::minmax_element(run.freq.begin(), run.freq.end());
    std::string lines;
    for (const std::string& t : s.selection) lines += (lines.empty() ? "" : "; ") + t;
    mod_stop(l, ff::format("(a,i0,a)", " * * * The selection leaves none of the ", m, " modes: ") + lines +
                    "; the frequencies run from " + number_text(*lo) + " to " + number_text(*hi) + " cm-1");
  }
  if (s.scale != 1.0) {
    for (double& f : run.freq) f *= s.scale;
    write_list(l, m, " Scaled frequencies (0=excluded, 1=included)");
    list_frequencies();
  }
  write_line(l, " Reduced masses");
  write(l, "(6(f10.6,3x))", run.mass);
  write_line(l, " Normal coordinates");
  for (int t = 1; t <= n3 / 3; ++t) {
    write(l, "(30x,'Atom ',i3)", t);
    for (int c = 0; c < 3; ++c) {
      write_line(l, c == 0 ? " X" : c == 1 ? " Y" : " Z");
      std::vector<double> row;
      for (int k = 1; k <= m; ++k) row.push_back(at(run.l, n3, 3 * (t - 1) + c + 1, k));
      write(l, "(6(f10.6,3x))", row);
    }
    write(l, dashes);
  }

  run.q.assign(std::size_t(m), 0.0);
  for (int i = 0; i < m; ++i) {
    if (run.sw[std::size_t(i)] == 0) continue;
    const double nu = run.freq[std::size_t(i)], mu = run.mass[std::size_t(i)];
    if (!(nu > 0.0) || !(mu > 0.0))
      mod_stop(l, ff::format("(a,i0,a,g0,a,g0,a)", " * * * Mode ", i + 1, " has frequency ", nu,
                             " cm-1 and reduced mass ", mu, ": exclude it (MODES EXCLUDE or a frequency range)"));
    run.q[std::size_t(i)] = msda_constant / (nu * mu * std::tanh(hc_over_2k * nu / s.temp));
  }
  write_line(l, " MSDA matrix in terms of normal coordinates");
  write(l, "(6(f10.6,3x))", run.q);

  run.u.assign(std::size_t(n3) * std::size_t(n3), 0.0);
  for (int k = 1; k <= m; ++k) {
    const double qk = run.q[std::size_t(k - 1)];
    if (qk == 0.0) continue;
    for (int j = 1; j <= n3; ++j) {
      const double ljk = at(run.l, n3, j, k) * qk;
      for (int i = 1; i <= n3; ++i) at(run.u, n3, i, j) += at(run.l, n3, i, k) * ljk;
    }
  }
  if (run.turned) check_turn_about_the_line(run);
}

void wrmod1(Mod1Run& run) {
  const Mod1Section& s = run.sec;
  const int n = int(run.atoms.size()), n3 = 3 * n;
  const std::string title =
      ff::format("('TITL ',a8,' (VQMOD1)','  TEMP ',f6.2,' SCALE ',f6.2,       ' Frequenies ',i4,' Omitted ',i4 )",
                 std::string(8, ' '), s.temp, s.scale, run.modes, run.excluded);
  // The two files take the places of older ones together, once both are
  // complete.
  auto open = [&](std::string_view tag, std::string_view ext) {
    int unit = 0;
    std::string name(1, ' ');
    if (const int rc = ofile(unit, "", "mod1", tag, ext, 0, name, "UNKNOWN,REPLACE"); rc != 0)
      mod_stop(run.listing, ff::format("( ' * * * Open error on file (', A, '):', I6)", trimmed(name), rc));
    return unit;
  };
  auto park = [&](int unit) {
    const std::string name = units().name(unit);
    if (const int rc = pfile(unit); rc != 0)
      mod_stop(run.listing, ff::format("( ' * * * Cannot complete file (', A, '):', I6)", name, rc) + ": " +
                                std::strerror(rc));
  };
  int unit = open("", "par");
  const int sig_unit = open("sig", "dat");
  write_line(unit, title);
  write(unit, "('GROUP',i5)", n);
  for (int t = 1; t <= n; ++t) {
    const Mod1Atom& a = run.atoms[std::size_t(t - 1)];
    // vqmod2 reads the values free-form: one that fills its field gets a
    // blank in front of it.
    const int b = 3 * (t - 1) + 1;
    const std::array<double, 6> u = {at(run.u, n3, b, b),     at(run.u, n3, b + 1, b + 1), at(run.u, n3, b + 2, b + 2),
                                     at(run.u, n3, b, b + 1), at(run.u, n3, b, b + 2),     at(run.u, n3, b + 1, b + 2)};
    // A value that vqmod2 could not read back (a mode of very low frequency
    // gives mean-square displacements beyond the columns) stops the run.
    static constexpr const char* names[9] = {"x", "y", "z", "U11", "U22", "U33", "U12", "U13", "U23"};
    for (std::size_t k = 0; k < 9; ++k) {
      const double v = k < 3 ? a.x[k] : u[k - 3];
      if (!par_value_fits("f10.6", v))
        mod_stop(run.listing, " * * * vq_mod1.par: " + std::string(names[k]) + " = " + number_text(v) + " of atom " +
                                  trimmed(aname(a.z, a.center)) + " does not fit its columns (f10.6)" +
                                  (k < 3 ? std::string() : ": a mode of very low frequency? leave it out (MODES)"));
    }
    write_line(unit, ff::format("(a8,i8)", aname(a.z, a.center), t) + wpar_record({"f10.6"}, a.x));
    write_line(unit, wpar_record({"f10.6"}, u));
  }
  write_list(unit, "END");
  park(unit);
  cfile(run.listing);

  unit = sig_unit;
  write_line(unit, title);
  write(unit, dashes);
  write_line(unit, " Sigma matrix");
  write(unit, dashes);
  write_line(unit, "");
  putmat(unit, n3, run.u);
  park(unit);
  if (const std::vector<std::string> failed = units().commit_parked(); !failed.empty()) vqexit(failed.front());
}

namespace {

int vqmod1(Mod1Run& run) {
  vqstartup();
  std::string name(1, ' ');
  if (const int rc = ofile(run.listing, "", "", "mod1", "out", 0, name, "UNKNOWN,LISTING"); rc != 0)
    vqexit(ff::format("( ' * * * Open error on file (', A, '):', I6)", trimmed(name), rc));
  units().set_listing(run.listing);
  editmas();
  if (!units().is_open(vq_scratch_unit)) {
    int unit = vq_scratch_unit;
    name.assign(1, ' ');
    if (const int rc = ofile(unit, "", "", "", "mas", 0, name, "OLD"); rc != 0)
      mod_stop(run.listing, ff::format("( ' * * * Open error on file (', A, '):', I6)", "vq.mas", rc));
  }
  write(run.listing, "(30('-'),a18,32('-'))", "VQ.MAS");
  rdmodsec(run);
  rdgauss(run);
  msda(run);
  wrmod1(run);
  return 0;
}

}  // namespace

int run_vqmod1() {
  Mod1Run run;
  return run_with_listing(run.listing, [&] { return vqmod1(run); });
}

}  // namespace vq::thermal
