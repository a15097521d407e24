// srcvis: options, the listing (units, reference points, atom table, source
// sections), the critical-point file and rotate.dat.
#include <cmath>
#include <filesystem>
#include <optional>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "utilities/srcvis.hpp"
#include "utilities/stops.hpp"

namespace vq::util {

namespace {

constexpr int file_unit = 10;

[[noreturn]] void usage() {
  vqtextio(" ");
  vqtextio(" SRCVIS requires two files :");
  vqtextio("  vq_eval.out - containing ALL the SF integrations");
  vqtextio("  vq_rho.cps - refpoint positions and rho values");
  throw Stop{1};
}

// The leading numbers of text, read free-form, up to v.size() of them: how
// many were read (0 when the text does not start with a number).  A number
// without a finite value is an error: a listing holding one is damaged.
template <class T> int numbers(const std::string& text, std::span<T> v) {
  for (std::size_t k = v.size(); k > 0; --k) {
    std::vector<T> got(k, T{});
    try {
      ff::TargetList t;
      t.add(got);
      const ff::ListStatus st = ff::ListReader(text).read_some_targets(t);
      if (st.items != k || st.end || st.slash) continue;
    } catch (const Error&) {
      continue;
    }
    for (std::size_t n = 0; n < k; ++n) {
      if (!std::isfinite(double(got[n]))) throw Error("a number without a finite value in: " + excerpt(text));
      v[n] = got[n];
    }
    return int(k);
  }
  return 0;
}

// A stop naming the file and the line at fault.
[[noreturn]] void bad_line(const std::string& file, std::size_t line, const std::string& what) {
  vqexit(" " + file + ", line " + std::to_string(line) + ": " + what);
}

std::optional<double> one_number(const std::string& text) {
  std::array<double, 1> v{};
  if (numbers<double>(text, v) != 1) return std::nullopt;
  return v[0];
}

// The number of items of a line, separated by blanks or commas.
std::size_t words(const std::string& l) {
  std::size_t n = 0;
  bool in = false;
  for (const char c : l) {
    const bool sep = c == ' ' || c == ',' || c == '\t';
    if (!sep && !in) ++n;
    in = !sep;
  }
  return n;
}

std::string from_column(const std::string& l, std::size_t col) { return l.size() >= col ? l.substr(col - 1) : ""; }

std::string columns(const std::string& l, std::size_t a, std::size_t b) {
  return padded(from_column(l, a), b - a + 1);
}

bool blank_columns(const std::string& l, std::size_t a, std::size_t b) { return lenstr(columns(l, a, b)) == 0; }

// The listing's lines; it is read whole once and scanned as often as needed.
std::vector<std::string> listing_lines(const std::string& name) {
  OpenOptions old;
  old.status = Status::old;
  if (const int rc = units().open(file_unit, name, old); rc != 0) {
    vqexit("Cannot open source data file " + name + status_text(rc));
  }
  std::vector<std::string> lines;
  while (auto l = units().read_line(file_unit)) lines.push_back(std::move(*l));
  units().close(file_unit);
  return lines;
}

// Reference points given by the SOURCE instructions (position as typed, in
// Angstrom, and the density there).  The properties program lists at most
// src_max_refs of them, each with its four numbers: a line that does not
// give them, or one more, is damage.
void listing_refpoints(SourceData& d, const std::vector<std::string>& lines) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    const auto p = l.find("SOURCE refpoint");
    if (p == std::string::npos) continue;
    if (int(d.refs.size()) == src_max_refs) {
      bad_line(d.listing, n + 1, "Too many ref. points (at most " + std::to_string(src_max_refs) + ")");
    }
    std::array<float, 4> v{};
    try {
      if (numbers<float>(l.substr(p + 15), v) != 4) {
        bad_line(d.listing, n + 1, "a SOURCE refpoint line without x, y, z and rho: " + excerpt(l));
      }
    } catch (const Error& e) {
      bad_line(d.listing, n + 1, "SOURCE refpoint: " + std::string(e.what()));
    }
    d.refs.push_back({"", {v[0], v[1], v[2]}, v[3]});
  }
}

// The first run 1, 2, 3, ... of the atom table; later copies are passed over.
// The next row whose Cartesian position (columns 45 to 80) is cut short or
// has no finite value stops the program: the atom would sit at 0 or drop
// out, and every later row with it.
void atom_table(SourceData& d, const std::vector<std::string>& lines) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    if (!blank_columns(l, 7, 7) || !blank_columns(l, 42, 44)) continue;
    int number = 0;
    std::string label;
    std::array<float, 3> frac{}, cart{};
    try {
      ff::read("(i6,1x,a10,3f8.0,3x,3f12.0)", l, number, label, frac, cart);
    } catch (const Error& e) {
      // The row of the next atom (its number and a label) whose
      // coordinates do not read: the table would end there without a word.
      try {
        ff::read("(i6,1x,a10)", l, number, label);
      } catch (const Error&) {
        continue;
      }
      if (number != 0 && number == int(d.atoms.size()) + 1 && lenstr(label) > 0) {
        bad_line(d.listing, n + 1,
                 "atom " + std::to_string(number) + " of the atom table does not read: " + printable(e.what()));
      }
      continue;
    }
    label = trimmed(label);
    if (label.empty() || number == 0 || number != int(d.atoms.size()) + 1) continue;
    // The coordinates stand right-adjusted in their fields: a field without
    // its last column is cut short.
    for (std::size_t c = 0; c < 3; ++c) {
      if (blank_columns(l, 56 + 12 * c, 56 + 12 * c)) {
        bad_line(d.listing, n + 1, "atom " + std::to_string(number) + " of the atom table: its " +
                                       std::string(1, char('x' + c)) + " (columns " + std::to_string(45 + 12 * c) +
                                       " to " + std::to_string(56 + 12 * c) + ") is missing or cut short");
      }
    }
    label = label.substr(std::size_t(ifs(label) - 1));
    if (!std::isfinite(cart[0]) || !std::isfinite(cart[1]) || !std::isfinite(cart[2])) {
      bad_line(d.listing, n + 1, "the position of atom " + std::to_string(number) + " has no finite value");
    }
    if (int(d.atoms.size()) == src_max_atoms) {
      vqexit("Too many atoms ! (the atom table holds at most " + std::to_string(src_max_atoms) + ")");
    }
    d.atoms.push_back({label, {cart[0] * d.lfac, cart[1] * d.lfac, cart[2] * d.lfac}});
  }
}

// The source sections and the population and Lagrangian lines of the atom
// blocks.  A number without a finite value anywhere in them, an integration
// block cut short, or a section with another number of reference points
// than the others stops the program naming the line: the sums would be
// wrong without a word.
class Sections {
public:
  Sections(SourceData& d, const std::vector<std::string>& lines) : d_(d), lines_(lines) {}

  void run() {
    try {
      scan();
    } catch (const Error& e) {
      bad_line(d_.listing, pos_, e.what());
    }
    if (block_line_ > 0 && !block_has_section_ && pos_ >= lines_.size()) {
      bad_line(d_.listing, block_line_, "the listing ends after the header of atom block " + block_label_ +
                                            ", before its source function");
    }
  }

private:
  void scan() {
    while (pos_ < lines_.size()) {
      const std::string& l = lines_[pos_++];
      if (columns(l, 2, 5) == "Atom" && columns(l, 27, 28) == "iZ") {
        atom_block(l);
      } else if (blank_columns(l, 1, 14) && columns(l, 15, 15) == "N") {
        if (auto v = block_number(l, "population N")) d_.sum_n += *v;
        finite_sum(d_.sum_n, "populations N");
      } else if (blank_columns(l, 1, 14) && columns(l, 15, 15) == "L") {
        if (auto v = block_number(l, "Lagrangian L")) lagrangian(*v / d_.lagfac);
      } else if (l.find("Source function") != std::string::npos || l.find("Source Function (") != std::string::npos) {
        d_.found_section = true;
        block_has_section_ = true;
        const std::size_t header = pos_;
        counter_ = 0;
        if (pos_ >= lines_.size()) {
          bad_line(d_.listing, pos_, "the listing ends after the source function header of atom block " +
                                         block_label_ + ": it is cut short");
        }
        const std::string& next = lines_[pos_++];
        if (next.find("NOTE") != std::string::npos) {
          integration_form();
        } else {
          table_form();
        }
        check_points(header);
        d_.section_points = counter_;
      }
    }
  }

  // Every section lists the same reference points: those of the SOURCE
  // refpoint lines, else those of the first section.
  void check_points(std::size_t header) {
    const int expected = d_.refs_from_listing ? int(d_.refs.size()) : first_points_;
    if (expected >= 0 && counter_ != expected) {
      bad_line(d_.listing, header,
               "the source function of atom block " + block_label_ + " holds " + std::to_string(counter_) +
                   " reference points, not " + std::to_string(expected) +
                   (d_.refs_from_listing ? " (the SOURCE refpoint lines)" : " (the first source section)"));
    }
    if (first_points_ < 0) first_points_ = counter_;
  }

  void atom_block(const std::string& l) {
    const std::string label = trimmed(columns(l, 14, 23).substr(std::size_t(std::max(ifs(columns(l, 14, 23)), 1) - 1)));
    block_label_ = label;
    block_line_ = pos_;
    block_has_section_ = false;
    current_ = -1;
    for (std::size_t k = 0; k < d_.atoms.size(); ++k) {
      if (d_.atoms[k].label != label) continue;
      if (int(d_.integrated.size()) == src_max_atoms) {
        vqexit("Too many integrated atoms (at most " + std::to_string(src_max_atoms) + ")");
      }
      d_.integrated.push_back(int(k));
      d_.sf.push_back(SourceRow{});
      current_ = int(d_.sf.size()) - 1;
    }
    if (current_ < 0 && lenstr(label) > 0) {
      vqtextio(" Atom block " + label + " matches no atom of the atom table: its source values are not used");
    }
    const auto z = one_number(from_column(l, 31));
    if (!z) throw Error("no nuclear charge after \"iZ =\": " + excerpt(l));
    d_.sum_z += float(*z);
    finite_sum(d_.sum_z, "nuclear charges iZ");
  }

  // The number of an atom block's N or L line (the letter alone in column
  // 15, the number from column 16).  A word there instead stops the
  // program; a line where the letter begins a word is no such line.
  std::optional<double> block_number(const std::string& l, const char* what) const {
    const auto v = one_number(from_column(l, 16));
    if (!v && blank_columns(l, 16, 16) && lenstr(from_column(l, 16)) > 0) {
      throw Error(std::string("no number after the ") + what + ": " + excerpt(l));
    }
    return v;
  }

  // The sums are printed in srcvis.out: one beyond the range of the
  // numbers stops at the line that made it so.
  static void finite_sum(double sum, const char* what) {
    if (!std::isfinite(sum)) throw Error(std::string("the sum of the atomic ") + what + " has no finite value");
  }

  void lagrangian(double lag) {
    d_.sum_abs_l += std::abs(lag);
    d_.sum_l2 += lag * lag;
    d_.max_l = std::max(d_.max_l, std::abs(lag));
    finite_sum(d_.sum_l2, "Lagrangians squared");
    vqtextio(ff::format("(a,1p,e24.14)", " Atomic Lagrangian ", lag));
  }

  void next_point() {
    if (++counter_ > src_max_refs) {
      vqexit("Too many ref. points (at most " + std::to_string(src_max_refs) + " in a source section)");
    }
  }

  void store(double total, double core, double valence) {
    if (current_ < 0) return;
    d_.sf[std::size_t(current_)][std::size_t(counter_ - 1)] = {total / d_.dfac, core / d_.dfac, valence / d_.dfac};
  }

  // Per reference point a "Total :" line and a "Core  :" line with the
  // valence value, up to the moment block of the atom.
  void integration_form() {
    while (pos_ < lines_.size()) {
      const std::string& l = lines_[pos_++];
      if (lenstr(l) == 0) continue;
      if (l.find("<<< VQ Global Coord") != std::string::npos) return;
      if (l.find("Total :") == std::string::npos) continue;
      next_point();
      const auto total = one_number(from_column(l, 11));
      if (!total) throw Error("no total source contribution after \"Total :\"");
      if (pos_ >= lines_.size()) break;
      const std::string& c = lines_[pos_++];
      const auto pc = c.find("Core  :"), pv = c.find("Valence :");
      if (pc == std::string::npos || pv == std::string::npos) {
        throw Error("the line after \"Total :\" gives no \"Core  :\" and \"Valence :\"");
      }
      const auto core = one_number(c.substr(pc + 7)), valence = one_number(c.substr(pv + 9));
      if (!core || !valence) throw Error("no core or valence source contribution");
      store(*total, *core, *valence);
    }
    bad_line(d_.listing, lines_.size(),
             "the listing ends inside the source function of atom block " + block_label_ + ": it is cut short");
  }

  // One row per reference point up to a blank line: x y z total core
  // valence; or the point's number, total, core, valence and one more; or
  // x y z total.
  void table_form() {
    while (pos_ < lines_.size()) {
      const std::string& l = lines_[pos_];
      if (lenstr(l) == 0) return;  // read again by the main loop
      ++pos_;
      std::array<double, 6> v{};
      const int n = numbers<double>(l, v);
      // Every row up to the blank line is a reference point: one that
      // does not give its numbers, or a word after four or five, would
      // put the contributions of every later point under the wrong one.
      if (n < 4 || (n < 6 && words(l) > std::size_t(n))) {
        throw Error("a row of the source table that does not give x, y, z and the total (or the point's number, "
                    "total, core and valence): " + excerpt(l));
      }
      next_point();
      if (n >= 6) {
        store(v[3], v[4], v[5]);
        position(v);
      } else if (n == 5) {
        if (std::nearbyint(v[0]) == counter_) store(v[1], v[2], v[3]);
      } else {
        store(v[3], 0.0, 0.0);
        position(v);
      }
    }
  }

  // A row's position, when the listing's SOURCE refpoint lines have not
  // settled the points: in Angstrom, like the atom table.
  void position(const std::array<double, 6>& v) {
    if (d_.refs_from_listing) return;
    if (int(d_.refs.size()) < counter_) d_.refs.resize(std::size_t(counter_));
    d_.refs[std::size_t(counter_ - 1)].pos = {float(v[0]) * d_.lfac, float(v[1]) * d_.lfac, float(v[2]) * d_.lfac};
  }

  SourceData& d_;
  const std::vector<std::string>& lines_;
  std::size_t pos_ = 0;  // lines read; the last one read is line pos_
  int counter_ = 0;
  int current_ = -1;
  int first_points_ = -1;
  std::string block_label_;
  std::size_t block_line_ = 0;
  bool block_has_section_ = false;
};

}  // namespace

std::string mydate(const std::tm& t) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string s = ff::format("(4x,a3,1x,i2.2,1x,i2.2,':',i2.2,':',i2.2,1x,i4)", months[t.tm_mon % 12], t.tm_mday,
                                   t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return padded(s, 30);
}

void src_options(const std::vector<std::string>& args, SourceData& d) {
  for (std::size_t i = 0; i < args.size() && i < 4; ++i) {
    std::string a = args[i].substr(0, std::min<std::size_t>(args[i].size(), 255));
    a = a.substr(std::size_t(std::max(ifs(a), 1) - 1));
    // A word that is no option would go by unnoticed (a slip such as -I or
    // a file name without its -i).
    if (a.size() < 2 || a[0] != '-' || std::string_view("icbt").find(a[1]) == std::string_view::npos)
      vqexit(" Argument " + std::to_string(i + 1) + " '" + printable(trimmed(a)) +
             "' is none of the options -i, -c, -b, -t (each with its value, without a blank: -ivq_eval.out)");
    std::string rest = a.substr(2);
    switch (a[1]) {
      case 'i':
      case 'c': {
        chchar(rest, '"', ' ');
        const int f = ifs(rest);
        if (f == 0)
          vqexit(" Option " + trimmed(a) + ": no file name after it (" + (a[1] == 'i' ? "-ivq_eval.out" : "-cvq_rho.cps") +
                 ", say)");
        (a[1] == 'i' ? d.listing : d.cpsfile) = trimmed(rest.substr(std::size_t(f - 1)));
        break;
      }
      case 'b': {
        // A tolerance is added to the covalent radii: 0 or more, in Angstrom.
        std::optional<double> v;
        try {
          v = one_number(rest);
        } catch (const Error&) {
        }
        if (!v || *v < 0.0 || !std::isfinite(float(*v))) {
          vqexit(" Option " + trimmed(a) + ": the bond tolerance must be a number of 0 or more (Angstrom)");
        }
        d.bondtol = float(*v);
        break;
      }
      case 't': {
        std::array<int, 1> t{};
        if (numbers<int>(rest, t) != 1) vqexit(" Option " + trimmed(a) + ": the contribution must be 1, 2 or 3");
        d.type = t[0];
        break;
      }
      default:
        break;
    }
  }
}

void read_listing(SourceData& d) {
  std::error_code ec;
  if (d.listing.empty()) {
    vqtextio(" No listing named (-i without a file name after it)");
    usage();
  }
  if (!std::filesystem::is_regular_file(d.listing, ec)) {
    vqtextio(" No listing " + d.listing);
    usage();
  }
  const std::vector<std::string> lines = listing_lines(d.listing);

  for (const std::string& l : lines) {
    if (l.size() >= 36 && l.compare(1, 35, "Will use Atomic Units in the output") == 0) {
      d.lfac = src_bohr;
      d.dfac = src_bohr3;
      d.lagfac = src_bohr5;
      break;
    }
  }
  listing_refpoints(d, lines);
  d.refs_from_listing = !d.refs.empty();
  if (!d.refs_from_listing && (d.cpsfile.empty() || !std::filesystem::is_regular_file(d.cpsfile, ec))) {
    vqtextio(" " + d.listing + " holds no SOURCE refpoint lines, and there is no critical-point file" +
             (d.cpsfile.empty() ? std::string(" (-c without a file name after it)") : " " + d.cpsfile));
    usage();
  }
  if (d.type < 1 || d.type > 3) d.type = 1;

  static constexpr const char* kinds[] = {"total", "core", "valence"};
  vqtextio(ff::format("(1x,a,a)", "Reading SF data  from : ", d.listing));
  vqtextio(ff::format("(1x,a,a)", "Reading rho data from : ", d.refs_from_listing ? d.listing : d.cpsfile));
  vqtextio(" Bond tolerance factor : " + fixed(d.bondtol, 5, 3));
  vqtextio(ff::format("(1x,a,a10)", "Source contribution   : ", kinds[d.type - 1]));
  vqtextio(" ");

  read_rotate(d);
  atom_table(d, lines);
  Sections(d, lines).run();
  if (!d.found_section) {
    vqtextio(" No source function data found in " + d.listing);
    usage();
  }
  if (!d.refs_from_listing) d.refs.resize(std::size_t(d.section_points));
}

void read_cps(SourceData& d) {
  OpenOptions old;
  old.status = Status::old;
  if (const int rc = units().open(file_unit, d.cpsfile, old); rc != 0) {
    vqexit("Cannot open CPS file " + d.cpsfile + status_text(rc));
  }
  std::vector<bool> found(d.refs.size(), false);
  std::size_t n = 0;
  while (auto line = units().read_line(file_unit)) {
    ++n;
    const std::string& l = *line;
    if (lenstr(l) == 0) break;
    // Labels of eight characters (the hyphen in column 27), or of five in
    // the files of earlier versions (hyphen in column 24).
    const std::size_t w = l.size() > 26 && l[26] == '-' ? 8 : 5;
    std::array<float, 3> p{};
    std::array<float, 1> rho{};
    int got = 0, got_rho = 0;
    try {
      got = numbers<float>(from_column(l, 29 + 2 * w), p);
      if (got == 3) got_rho = numbers<float>(from_column(l, 64 + 2 * w), rho);
    } catch (const Error& e) {
      bad_line(d.cpsfile, n, e.what());
    }
    if (got != 3) continue;
    RefPoint* match = nullptr;
    double nearest = -1.0;
    for (RefPoint& r : d.refs) {
      const double dist = std::hypot(r.pos[0] - p[0], r.pos[1] - p[1], r.pos[2] - p[2]);
      if (nearest < 0.0 || dist < nearest) nearest = dist;
      if (!match && dist <= 0.001) match = &r;
    }
    if (!match) {
      vqtextio(padded(l, 79));
      vqtextio(ff::format("(' Refpoint info not found at',3f10.4,'; nearest reference point at',f10.4,' A')", p,
                          std::max(nearest, 0.0)));
      continue;
    }
    if (got_rho != 1)
      bad_line(d.cpsfile, n,
               "no density (from column " + std::to_string(64 + 2 * w) + ") at the critical point of a reference point");
    match->name = padded(columns(l, 9, 19 + 2 * w), 32);
    match->pos = {p[0], p[1], p[2]};
    match->rho = rho[0];
    found[std::size_t(match - d.refs.data())] = true;
  }
  units().close(file_unit);
  // A point without its line would be summed against a density of 0.
  for (std::size_t r = 0; r < d.refs.size(); ++r) {
    if (found[r]) continue;
    vqexit(ff::format("(1x,a,': reference point ',i0,' (',3f10.4,') matches no critical point within 0.001 A')",
                      d.cpsfile, int(r + 1), d.refs[r].pos));
  }
}

void read_rotate(SourceData& d) {
  OpenOptions old;
  old.status = Status::old;
  std::error_code ec;
  if (!std::filesystem::exists("rotate.dat", ec) || units().open(file_unit, "rotate.dat", old) != 0) return;
  std::size_t n = 0;
  for (Vec3f* v : {&d.rotation, &d.translation}) {
    auto line = units().read_line(file_unit);
    ++n;
    const char* what = n == 1 ? "three rotation angles" : "three translations";
    if (!line) bad_line("rotate.dat", n, std::string("the file ends before its ") + what);
    Vec3f r{};
    try {
      if (numbers<float>(*line, r) != 3) bad_line("rotate.dat", n, std::string("no ") + what + ": " + excerpt(*line));
    } catch (const Error& e) {
      bad_line("rotate.dat", n, e.what());
    }
    *v = r;
  }
  units().close(file_unit);
}

std::string src_symbol(const std::string& label) {
  std::string s;
  if (const auto u = label.find('_'); u != std::string::npos) {
    s = label.substr(u + 1, 2);
  } else {
    s = label.substr(0, 2);
  }
  s.resize(2, ' ');
  if (!std::isalpha(static_cast<unsigned char>(s[1]))) s[1] = ' ';
  return s;
}

}  // namespace vq::util
