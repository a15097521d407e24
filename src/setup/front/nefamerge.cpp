// nefa.inp, and the merge of the engine's and vqnefa's master and parameter
// files.
#include "setup/front/nefamerge.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "setup/front/chainfiles.hpp"

namespace vq::front {

namespace {

// Writes vqnefa's instruction file and merges its results with the engine's master and parameter
// files. nefa_options sets the switches that nefa_input turns into stars. editvqmas walks the
// lines of vq.mas in order and calls a helper at each section marker, which appends the
// replacement lines to the same output vector. editvqinp joins the two parameter files by record
// position, checks them as it goes and writes only after the last check has passed.
bool contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }
bool begins(const std::string& line, const char* text) { return line.rfind(text, 0) == 0; }

// The 14 integers of a USAGE line, read from its sixth character on.
std::optional<std::array<int, 14>> usage_values(const std::string& line) {
  std::array<int, 14> v{};
  try {
    // substr(5) drops the word USAGE without testing it, so callers must have picked the right
    // line. A read error becomes an empty optional, which lets them test instead of catch.
    ff::read_list(line.size() > 5 ? line.substr(5) : std::string(), v);
  } catch (const Error&) {
    return std::nullopt;
  }
  return v;
}

// N numbers of a line; none when one of them is no finite number.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(const std::string& line) {
  std::array<double, N> v{};
  try {
    ff::read_list(line, v);
  } catch (const Error&) {
    return std::nullopt;
  }
  for (double x : v)
    if (!std::isfinite(x)) return std::nullopt;
  return v;
}

// updatemas1: vqnefa's atom table, after its "ATOM     ATOM0" line up to and
// including "END ATOM".
void new_atom_table(const std::optional<std::vector<std::string>>& nm, std::vector<std::string>& out) {
  if (!nm) return;
  std::size_t i = 0;
  while (i < nm->size() && !contains((*nm)[i], "ATOM     ATOM0")) ++i;
  // The first ++i steps past the heading, which editvqmas has already copied from the engine's
  // file. If no heading was found, i is already at the end and nothing is added.
  for (++i; i < nm->size(); ++i) {
    const std::string& l = (*nm)[i];
    if (is_blank(l)) continue;
    out.push_back(l);
    if (contains(l, "END ATOM")) break;
  }
}

// updatemas2: vqnefa's key table, into the master file and unchanged into key.table.
void new_key_table(const std::optional<std::vector<std::string>>& nm, bool pseudo, std::vector<std::string>& out,
                   std::vector<std::string>& table) {
  if (!nm) return;
  std::size_t i = 0;
  while (i < nm->size() && !contains((*nm)[i], "KEY     XYZ")) ++i;
  for (++i; i < nm->size(); ++i) {
    const std::string& l = (*nm)[i];
    if (is_blank(l)) continue;
    // Stored before any template is applied, so key.table keeps vqnefa's own multipole keys while
    // the master file may get the template.
    table.push_back(l);
    if (contains(l, "END KEY")) {
      out.push_back(l);
      break;
    }
    // Lines with these beginnings must bypass merged_key_line, which would overwrite their columns
    // 47 to 76.
    if (begins(l, "KAPPA") || begins(l, "EXTCN") || begins(l, "OVTHP") || begins(l, "SCALE")) {
      out.push_back(l);
    } else {
      out.push_back(merged_key_line(l, pseudo));
    }
  }
}

// updatemas3: the reset lines of reset.inc, which is then deleted.
void reset_include(std::vector<std::string>& out) {
  const std::optional<std::vector<std::string>> records = read_lines("reset.inc", 80);
  if (!records) return;
  for (auto& l : reset_lines(*records)) out.push_back(std::move(l));
  delete_file("reset.inc");
}

// updatemas4: the include line of riding.con when it holds constraints.
void riding_include(bool wrcon, std::vector<std::string>& out) {
  const std::optional<std::vector<std::string>> lines = read_lines("riding.con");
  if (!lines) return;
  int count = 0;
  // A file of blank lines counts as empty. Without an include line the file is deleted, so
  // riding.con stays only when the master file refers to it.
  for (const auto& l : *lines) count += is_blank(l) ? 0 : 1;
  if (wrcon && count > 0) {
    out.emplace_back("include riding.con");
  } else {
    delete_file("riding.con");
  }
}

// updatemas5: vqnefa's KEEP KAPPA lines.
void keep_kappa(const std::optional<std::vector<std::string>>& nm, std::vector<std::string>& out) {
  if (!nm) return;
  for (const auto& l : *nm) {
    // Upper case serves the test only; the line is copied in its own spelling.
    const std::string up = upper_case(l);
    if (contains(up, "KEEP") && contains(up, "KAPPA")) out.push_back(l);
  }
}

}  // namespace

NefaOptions nefa_options(const std::vector<std::string>& args) {
  NefaOptions o;
  // Starts at 1 because args[0] is the compound name. Later arguments override earlier ones, as
  // with two bank names.
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string a = trimmed(args[k].substr(0, 255));
    if (a == "-nocons") o.cons = false;
    if (a == "-noxyzu") o.xyzu = false;
    if (a == "-nomult") o.mult = false;
    if (a == "-nokappa") o.kappa = false;
    if (a == "-nowrcon") o.wrcon = false;
    // "-v2" gives level 2 and "-v0" gives 4; text that does not read as a number leaves the level
    // alone.
    if (begins(a, "-v")) {
      try {
        int v = 0;
        ff::read_list(a.substr(2), v);
        o.verbose = v == 0 ? 4 : v;
      } catch (const Error&) {
        // not a number: the level stays
      }
    }
    // Bank names match in any case, unlike the switches above, which must be in lower case.
    const std::string up = upper_case(a);
    if (up == "CR") o.bank = "CR";
    if (up == "SCM") o.bank = "SCM";
    if (up == "BBB") o.bank = "BBB";
    if (up == "VM" || up == "ZORA") o.bank = "VM";
  }
  return o;
}

std::vector<std::string> nefa_input(const NefaOptions& o) {
  // An option that is off becomes a blank, not nothing, so the text after it keeps its column.
  auto star = [](bool on) { return on ? std::string("*") : std::string(" "); };
  return {
      "FORMAT   *vq ",
      "INPUT   vq.mas vq.inp ",
      "VQBANK  " + padded(o.bank, 3),
      ff::format("('VERBOSE ',i3)", o.verbose),
      "TOLS bond 0.4 ring 0.1 group 0.1",
      "NCELLS  1",
      "DISORD  *extendH ",
      "KEYGEN  " + star(o.xyzu) + "XYZUIJ " + star(o.xyzu) + "all ordered  " + star(o.mult) + "MULT " + star(o.mult) +
          "all ordered  " + star(o.kappa) + "KAPPA",
      "SIMPLE ",
      "CHEMCON  " + star(o.cons) + "hydrogen   " + star(o.cons) + "other",
      "Extend_H",
      "RINGS  3  8  *special",
  };
}

void wrinputfile(const NefaOptions& o) { write_lines("nefa.inp", nefa_input(o)); }

std::string merged_key_line(const std::string& line, bool pseudo) {
  if (pseudo) return line;
  std::string l = padded(line, 76);
  const bool hydrogen = begins(l, "H(") || begins(l, "D(") || begins(l, "T(");
  // Offset 46 with length 30 is columns 47 to 76, and both templates are 30 characters long. The
  // padding to 76 must come first, or replace would fail on a short line. The bracket in "H("
  // keeps labels such as "HO(1)" from being taken for hydrogen.
  l.replace(46, 30, hydrogen ? key_template_hydrogen : key_template_full);
  return l;
}

std::vector<std::string> reset_lines(const std::vector<std::string>& records) {
  constexpr std::size_t width = 1000;
  std::vector<std::string> out;
  std::string line;
  bool pending = false;
  for (const auto& raw : records) {
    const std::string rec = padded(raw, 80);
    if (!pending) {
      line = rec;
      pending = true;
    } else {
      // Skips the first twelve columns of a continuation record; the padding to 80 guarantees that
      // they exist.
      line = trimmed(line) + " " + rec.substr(12);
      if (line.size() > width) line.resize(width);
    }
    // For example, 40 characters joined by a blank to 35 more make 76, which is over 71: the line
    // is written and the next record starts a new one.
    if (lenstr(line) > 71) {
      out.push_back(trimmed(line));
      pending = false;
    }
  }
  // The result always ends with one more line, empty when nothing is pending, so even an empty
  // record list gives one line.
  out.push_back(pending ? trimmed(line) : std::string());
  return out;
}

void editvqmas(bool pseudo, bool wrcon) {
  const std::optional<std::vector<std::string>> mas = read_lines("vq.mas", 255);
  if (!mas) return;

  // The engine's master file without blank lines and without its DUM0 atom.
  std::vector<std::string> kept;
  for (const auto& l : *mas) {
    if (!is_blank(l) && !begins(l, "DUM0")) kept.push_back(l);
  }
  // vq.mas itself is replaced here, before vq_new.mas is read, so the compacted file stays
  // whatever vqnefa delivered.
  write_lines("vq.mas", kept);

  const std::optional<std::vector<std::string>> nm = read_lines("vq_new.mas", 255);
  std::vector<std::string> out, table;
  std::size_t i = 0;
  const std::size_t n = kept.size();
  while (i < n) {
    const std::string& l = kept[i++];
    out.push_back(l);
    if (contains(upper_case(l), "ATOM     ATOM0")) break;
  }
  new_atom_table(nm, out);
  // The increment inside the condition also consumes the engine's "END ATOM" line; the closing
  // line comes with vqnefa's table.
  while (i < n && !contains(upper_case(kept[i++]), "END ATOM")) {
  }
  while (i < n) {
    const std::string& l = kept[i++];
    const std::string up = upper_case(l);
    if (contains(up, "!RESET")) {
      out.push_back(l);
      // A !RESET line that also names KAPPA is copied alone and leaves reset.inc for another
      // !RESET line.
      if (!contains(up, "KAPPA")) reset_include(out);
    } else if (contains(up, "!CON")) {
      out.push_back(l);
      riding_include(wrcon, out);
    } else if (contains(up, "KEY     XYZ")) {
      out.push_back(l);
      new_key_table(nm, pseudo, out, table);
      // Skips the engine's key table with its "END KEY" line. The rest is then copied as it
      // stands, which ends the outer loop, so markers after the key table are not acted on.
      while (i < n && !contains(upper_case(kept[i++]), "END KEY")) {
      }
      while (i < n) out.push_back(kept[i++]);
    } else if (contains(up, "KEEP") && contains(up, "KAPPA")) {
      keep_kappa(nm, out);
    } else {
      out.push_back(l);
    }
  }
  write_lines("key.table", table);
  write_lines("vq_nefa.mas", out);
}

bool editvqinp() {
  const std::optional<std::vector<std::string>> inp = read_lines("vq.inp");
  // Without vq.inp there is nothing to merge; this counts as success, though no vq_nefa.inp is
  // written.
  if (!inp) return true;
  // A damaged file of vqnefa is reported: its results are not taken.
  auto fail = [](const std::string& what) {
    show("");
    show(" * * * " + what + ": the results of VQNEFA are not taken");
    log_line(" * * * " + what + ": the results of VQNEFA are not taken");
    delete_file("vq_new.inp");
    delete_file("vq_nefa.inp");
    return false;
  };
  // Takes an index counted from 0 and names the line counted from 1.
  auto at = [](const char* file, std::size_t line) { return std::string(file) + ", line " + std::to_string(line + 1); };

  std::vector<std::string> out;
  std::size_t i = 0;
  bool limits = false;
  while (i < inp->size() && !limits) {
    const std::string& l = (*inp)[i++];
    if (is_blank(l)) continue;
    out.push_back(l);
    limits = begins(l, "LIMITS");
  }
  // The record right after LIMITS must read as fourteen integers. The values are then dropped,
  // since vqnefa's USAGE line takes its place.
  if (!limits || i >= inp->size() || !usage_values((*inp)[i++])) return fail("vq.inp holds no USAGE line after LIMITS");

  const std::optional<std::vector<std::string>> nw = read_lines("vq_new.inp");
  if (!nw) return fail("vq_new.inp cannot be read");
  // Its records go into the parameter file: they must be records of one.
  for (std::size_t k = 0; k < nw->size(); ++k) {
    if (const int b = control_byte((*nw)[k]); b >= 0) return fail(at("vq_new.inp", k) + ": control byte " + std::to_string(b));
    if (lenstr((*nw)[k]) > 255) return fail(at("vq_new.inp", k) + ": longer than 255 characters");
  }
  std::size_t j = 0;
  while (j < nw->size() && !((*nw)[j].rfind("USAGE", 0) == 0)) ++j;
  if (j >= nw->size()) return fail("vq_new.inp holds no USAGE line");
  const std::optional<std::array<int, 14>> kv = usage_values((*nw)[j]);
  // The fourteenth integer is the number of dummy atoms and drives the loop below, so a negative
  // one is refused.
  if (!kv || (*kv)[13] < 0) return fail(at("vq_new.inp", j) + ": the USAGE line does not read");
  if (j + 2 >= nw->size()) return fail("vq_new.inp ends after its USAGE line");
  // Passes the USAGE line and the two records after it; those two are taken from vq.inp instead.
  j += 3;
  // The records are read as free lists: a count or value that fills its
  // field keeps a blank in front of it.
  const auto apart = [](std::string_view fmt, const auto& values) {
    return ff::format(fmt, ff::ItemList(values), ff::Overflow::apart);
  };
  out.push_back(apart("('USAGE',i7,i4,i3,i4,6i4,i6,2i4,i3)", *kv));

  if (i + 1 >= inp->size()) return fail("vq.inp ends after its USAGE line");
  const auto r8 = numbers<8>((*inp)[i++]);
  const auto r6 = numbers<6>((*inp)[i++]);
  if (!r8 || !r6) return fail(at("vq.inp", i - (r8 ? 1 : 2)) + ": no numbers");
  out.push_back(apart("(7f10.6,e10.3e2)", *r8));
  out.push_back(apart("(7f10.6,e10.3e2)", *r6));

  for (int k = 0; k < (*kv)[13]; ++k) {
    if (j >= nw->size()) return fail("vq_new.inp ends before its " + std::to_string((*kv)[13]) + " dummy atoms");
    const auto r3 = numbers<3>((*nw)[j++]);
    if (!r3) return fail(at("vq_new.inp", j - 1) + ": no coordinates of a dummy atom");
    out.push_back(apart("(3f15.6)", *r3));
  }
  // After the dummy atoms the remaining records are vqnefa's, copied unchanged apart from blank
  // lines.
  for (; j < nw->size(); ++j) {
    if (!is_blank((*nw)[j])) out.push_back((*nw)[j]);
  }
  write_lines("vq_nefa.inp", out);
  return true;
}

}  // namespace vq::front
