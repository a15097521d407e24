// The key template (a raw pre-read of the KEY digits, the TP TBL KAP LMX
// columns of the atom table and the starred SELECT MODEL numbers, used to
// drop constraints on parameters that will not be refined) and the RESET
// KAPPA request applied before the first cycle.
#include <algorithm>
#include <optional>
#include <string>

#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

namespace {

// Next record of unit, 255 characters upper-cased; nothing at the end of
// the file or at a blank line (either ends a search or a table).
std::optional<std::string> next_record(int unit) {
  // Text beyond column 255 is dropped. The upper-casing lets the searches below compare with
  // capital keywords whatever the case of the input.
  auto rec = units().read_line(unit);
  if (!rec) return std::nullopt;
  std::string line = rec->substr(0, 255);
  ucstr(line);
  if (line.find_first_not_of(' ') == std::string::npos) return std::nullopt;
  return line;
}

bool has(const std::string& line, std::string_view a, std::string_view b) {
  return line.find(a) != std::string::npos && line.find(b) != std::string::npos;
}

// The nine groups hold 3 + 6 + 10 + 15 + 2 + 3 + 5 + 7 + 9 = 60 digits, one per slot. contest
// relies on this order: the third group is slots 10-19, the fourth 20-34 and the last 52-60.
constexpr std::string_view key_row_format =
    "(3i1,1x,6i1,1x,10i1,1x,15i1,1x,2i1,1x,3i1,1x,5i1,1x,         7i1,1x,9i1)";

}  // namespace

void rdtempkey1(Keytemp& kt, std::string_view line) {
  const std::size_t at = line.find("MODEL");
  if (at == std::string_view::npos) return;
  int l = 0, t = 0;
  try {
    // The numbers are read into locals, so a line that cannot be read leaves the limits in kt as
    // they were.
    const auto st = ff::ListReader(std::string(line.substr(at + 5))).read_some(l, t);
    if (st.items < 2 || st.end) return;
  } catch (const Error&) {
    return;
  }
  // Only a star in front of the word MODEL selects the line. If several lines are starred, the
  // last one read wins.
  if (line.substr(0, at).find('*') == std::string_view::npos) return;
  kt.globallmax = l;
  kt.globaltmax = t;
}

void rdtempkey(Model& m, int unit) {
  Keytemp& kt = m.keytemp;
  // The count is cleared first: on each early return it is 0, and contest then answers false for
  // every atom.
  kt.natmpkey = 0;
  kt.nkeyignore = 0;
  kt.keyfixed.clear();
  // 4 is the highest level contest tests for, so without a starred MODEL line these limits rule
  // nothing out.
  kt.globallmax = 4;
  kt.globaltmax = 4;
  kt.tempkey.deallocate();
  kt.tempkey4.deallocate();

  // 1-2: the MODEL numbers before the KEY header; the KEY rows counted.
  units().rewind(unit);
  for (auto line = next_record(unit); line; line = next_record(unit)) {
    if (has(*line, "SELECT", "MODEL")) rdtempkey1(kt, *line);
    if (has(*line, "KEY", "XYZ")) break;
  }
  int count = 0;
  // Counting goes on from the KEY header and ends at the KAPPA line, a blank line or the end of
  // the file.
  for (auto line = next_record(unit); line && line->find("KAPPA") == std::string::npos; line = next_record(unit))
    ++count;
  if (count == 0) return;

  // 3: the template arrays; without memory there is no template.
  try {
    kt.tempkey.allocate(ext(count), ext(60));
    kt.tempkey4.allocate(ext(count), ext(4));
  } catch (const std::exception&) {
    kt.tempkey.deallocate();
    kt.tempkey4.deallocate();
    return;
  }
  // Set only once both arrays exist, since contest uses this count as the bound for indexing them.
  kt.natmpkey = count;

  // 4: TP, TBL, KAP, LMX of the atom records, from column 46 on.
  units().rewind(unit);
  // The second word contains the first, so ATOM0 alone decides here.
  for (auto line = next_record(unit); line; line = next_record(unit))
    if (has(*line, "ATOM", "ATOM0")) break;
  int row = 0;
  for (auto line = next_record(unit); line; line = next_record(unit)) {
    // Dummy atoms are passed over without counting a row. Row n must mean the same atom in
    // tempkey4 and tempkey, because contest reads both with one index.
    if (line->starts_with("DUM")) continue;
    if (has(*line, "ATOM", "END")) break;
    std::array<int, 4> v{};
    try {
      ff::ListReader(line->size() > 45 ? line->substr(45) : std::string()).read(v);
    } catch (const Error&) {
      // One unreadable atom record discards the whole template, as the levels of the atoms after
      // it would be unknown.
      kt.natmpkey = 0;
      return;
    }
    // Records beyond the number of KEY rows are still read and counted, but not stored.
    if (++row <= kt.natmpkey)
      for (int c = 1; c <= 4; ++c) kt.tempkey4(row, c) = v[std::size_t(c - 1)];
  }

  // 5: the KEY rows, from column 9 on.
  for (auto line = next_record(unit); line; line = next_record(unit))
    if (has(*line, "KEY", "XYZ")) break;
  row = 0;
  for (auto line = next_record(unit); line && line->find("KAPPA") == std::string::npos; line = next_record(unit)) {
    std::array<int, 60> digits{};
    try {
      ff::read(key_row_format, line->size() > 8 ? line->substr(8) : std::string(), digits);
    } catch (const Error&) {
      // Here the rows already read stay usable: if the fourth row fails, row is 3 and the template
      // covers atoms 1 to 3.
      kt.natmpkey = std::min(kt.natmpkey, row);
      return;
    }
    if (++row <= kt.natmpkey)
      for (int s = 1; s <= 60; ++s) kt.tempkey(row, s) = digits[std::size_t(s - 1)];
  }
}

bool contest(Keytemp& kt, int s, int n) {
  // Cleared before the range test, so a false answer never leaves the reasons of an earlier call
  // behind.
  kt.lcontst.fill(false);
  if (n < 1 || n > kt.natmpkey || s < 1 || s > 60) return false;
  // The lower of the global limit and the atom's own TP counts, and likewise for LMX below. With a
  // global limit of 2 and TP = 4, t is 2: slot 12 is then ruled out by t < 3 even if its KEY digit
  // is 1.
  const int t = std::min(kt.globaltmax, kt.tempkey4(n, 1));
  const int l = std::min(kt.globallmax, kt.tempkey4(n, 4));
  kt.lcontst[0] = kt.tempkey(n, s) == 0;
  kt.lcontst[1] = s == 4 && t < 1;
  kt.lcontst[2] = s >= 5 && s <= 9 && t < 2;
  kt.lcontst[3] = s >= 10 && s <= 19 && t < 3;
  kt.lcontst[4] = s >= 20 && s <= 34 && t < 4;
  kt.lcontst[5] = s >= 52 && s <= 60 && l < 4;
  for (bool b : kt.lcontst)
    if (b) return true;
  return false;
}

void deallocatetempkey(Keytemp& kt) {
  if (kt.nkeyignore > 0)
    vqtextio(ff::format("(' >> Ignored ',i0,' constraint(s) on unrefined variables')", kt.nkeyignore));
  if (!kt.keyfixed.empty()) {
    vqtextio(ff::format("(' >> ',i0,' constraint term(s) on parameters the KEY table keeps fixed: their shifts are"
                        " zero')",
                        int(kt.keyfixed.size())));
    // Which parameters, each once in the order the constraints name them,
    // on lines of at most 80 columns.
    std::vector<std::string> names;
    for (const std::string& p : kt.keyfixed)
      if (std::find(names.begin(), names.end(), p) == names.end()) names.push_back(p);
    std::string line = "   ";
    for (const std::string& p : names) {
      // A size of 3 is the bare indent, so a name too long for any line is still printed and no
      // empty line comes before it. A line of 74 characters and a name of 6 would make 81, so the
      // name starts a new line.
      if (line.size() > 3 && line.size() + 1 + p.size() > 80) {
        vqtextio(line);
        line = "   ";
      }
      line += " " + p;
    }
    // names is not empty here, so the last line still holds at least one name to print.
    vqtextio(line);
  }
  kt.tempkey.deallocate();
  kt.tempkey4.deallocate();
}

void doresetkappa(Model& m) {
  const Resetkappa& r = m.resetkappa;
  if (!r.lresetkappa) return;
  vqtextio(" ");
  vqtextio(" >> RESET KAPPA request being actioned ...");
  const int nzz = m.nparame.newnzz;
  // Both limits are accepted. A NaN fails the comparisons and is refused.
  auto acceptable = [](double v) { return v >= 0.5 && v <= 2.0; };
  auto refused = [](double v, int k) {
    vqtextio(ff::format("(4x,'Requested kappa value of ',f5.2,' for set # ',i0,       ' is unrealistic - ignored!')",
                        v, k));
  };
  auto any_refined = [&](int k) {
    for (int c = 0; c <= 5; ++c)
      if (m.parame.kz(c, k) != 0) return true;
    return false;
  };
  auto reset = [&](int k, double v) {
    // Index 0 is KS and 1 to 5 are K0 to K4; a request for the deformation kappas alone leaves
    // index 0 as it is.
    for (int c = r.lresetkappaprime ? 1 : 0; c <= 5; ++c) m.parame.z(c, k) = v;
  };

  if (r.lresetkappaall) {
    const double v = r.reset_kappa_value[0];
    for (int k = 1; k <= nzz; ++k) {
      if (!acceptable(v)) {
        refused(v, k);
        continue;
      }
      // The heading texts are printed once, with the first set. A refused value never gets here,
      // because the same value is tested for each set.
      if (k == 1) {
        if (any_refined(1))
          vqtextio("    All kappa sets are reset and (at least some) will then be refined");
        else
          vqtextio(ff::format("(4x,'All kappa sets are reset and will then be kept fixed')"));
        if (r.lresetkappaprime)
          vqtextio(ff::format("(4x,'Only defv kappas (K0-K4) reset to ',f5.2)", v));
        else
          vqtextio(ff::format("(4x,'All kappas (KS-K4) reset to ',f5.2)", v));
      }
      reset(k, v);
    }
    // A request for all sets ends here; the list of single sets is not looked at.
    return;
  }
  if (r.nresetk < 1) {
    vqtextio("    No KAPPA sets specified!");
    return;
  }
  // The request count may exceed what the arrays hold, so it is capped. If a set is named twice,
  // the later accepted value stays.
  for (int i = 1; i <= std::min(r.nresetk, max_reset_kappa); ++i) {
    const int k = r.reset_kappa_setno[std::size_t(i - 1)];
    const double v = r.reset_kappa_value[std::size_t(i - 1)];
    // The set number is checked before anything else, because kz and z are indexed with it below.
    if (k > nzz || k < 1) {
      vqtextio(ff::format("(4x,'Cannot modify kappa set # ',i0,                        ' as it does not exist!')", k));
    } else if (!acceptable(v)) {
      refused(v, k);
    } else {
      if (i == 1) {
        if (any_refined(k))
          vqtextio("    Kappa's are reset and (at least some) will then be refined");
        else
          vqtextio(ff::format("(4x,'Kappa''s are reset and will then be kept fixed')"));
      }
      reset(k, v);
      if (r.lresetkappaprime)
        vqtextio(ff::format("(4x,'Defv kappas (K0-K4) in set # ',i0,' reset to ',f5.2)", k, v));
      else
        vqtextio(ff::format("(4x,'All kappas (KS-K4) in set # ',i0,' reset to ',f5.2)", k, v));
    }
  }
}

}  // namespace vq::refine
