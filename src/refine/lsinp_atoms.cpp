// The ATOM block of the VQFIT section: atom and dummy-atom rows, their
// validation at END ATOM, the label lookup and the reordering of other atom
// lists (the parameter file, the KEY rows) into the order of the atom table.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/words.hpp"
#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

namespace {

// Reads the atom table one row at a time, storing neighbour atoms as labels while rows are still
// arriving. At END ATOM, do_atom hands over to atotest, which turns those labels into indices,
// since a row may name an atom or dummy atom that comes further down. Both atotest and arrange
// rest on check, whose result is a 1-based position with 0 for no match. Plain inconsistencies set
// m.log.cod and let the scan go on, while limits and table references that later indexing depends
// on go to fatal or vqexit.
std::string first_word(const std::string& s) { return s.substr(0, std::size_t(lennbl(s))); }

// The code of an axis word of the ATOM table: 1, 2, 3 for X, Y, Z, negative
// for -X, -Y, -Z, 0 for any other word.
int axis_code(const std::string& w) {
  // Only a two-character word can carry a sign, so "-" alone and "-XY" keep their minus and match
  // no axis. "-Z" gives a = "Z" and k = 3, hence -3; "-Q" gives 0, the same as an unsigned unknown
  // word.
  const bool minus = w.size() == 2 && w[0] == '-';
  const std::string_view a = minus ? std::string_view(w).substr(1) : std::string_view(w);
  const int k = a == "X" ? 1 : a == "Y" ? 2 : a == "Z" ? 3 : 0;
  return minus ? -k : k;
}

}  // namespace

int check(const Model& m, std::string_view label, int n) {
  const std::string key(label.substr(0, 8));
  // The scan stops at n or at the end of the list, whichever comes first, and returns the lowest
  // matching position. Callers choose what may match through n: na admits real atoms only, na +
  // nad admits dummy atoms too, and i - 1 finds an earlier row with the same label.
  for (int i = 1; i <= n && std::size_t(i) <= m.atoms.atom.size(); ++i)
    if (m.atoms.atom[std::size_t(i - 1)] == key) return i;
  return 0;
}

void reparse(std::string_view line, std::string& out12, std::string& out13) {
  int count = 0, status = 0;
  std::vector<int> start, length;
  parse(line, count, start, length, 13);
  out12.clear();
  out13.clear();
  // An ATOM row takes 7 words and 4 numbers, so fields 12 and 13 are the optional ones after them.
  // Either output stays empty when its field is absent.
  if (count >= 12) aformt(line, start[11], length[11], out12, status);
  if (count >= 13) aformt(line, start[12], length[12], out13, status);
}

void do_atom(Model& m, Section& sec) {
  const int nout = m.nparame.nout;
  const int nat = m.nparame.newnat;
  for (;;) {
    if (!sec.next_line(m)) {
      m.log.cod = true;  // no END ATOM before the end of the section
      return;
    }
    const ParsedLine& pl = common().ff;
    if (word_is(pl, 1, "END") && word_is(pl, 2, "ATOM")) {
      atotest(m);
      return;
    }
    Npar& n = m.npar;
    // A row cut short would read the numbers it lost as 0 (no multipoles for
    // a lost LMX, a dummy atom at the origin): it is an input error.
    const bool dummy = word_begins(pl, 1, "DUM");
    if (pl.nword < (dummy ? 1 : 7) || pl.nnum < (dummy ? 3 : 4)) {
      const std::string text = ff::format(
          "(3x,'* * * ATOM row ',a,': ',i0,' word(s) and ',i0,' number(s), the row takes ',i0,' and ',i0,a,' * * *')",
          pl.nword >= 1 ? trimmed(pl.word[0]) : std::string(), pl.nword, pl.nnum, dummy ? 1 : 7, dummy ? 3 : 4,
          dummy ? " (x y z)" : " (TP TBL KAP LMX)");
      write_line(nout, text);
      vqtextio(text);
      m.log.cod = true;
      return;
    }
    if (dummy) {
      if (n.nad + 1 > m.nparame.newndum)
        fatal(m, ff::format("(3x,'* * * Too many dummy atoms: ',a,' is dummy atom ',i0,', the limit NDUM is ',i0)",
                            trimmed(pl.word[0]), n.nad + 1, m.nparame.newndum));
      ++n.nad;
      // Dummy labels share the label list with the atoms, placed after the atoms counted so far,
      // whereas their coordinates are numbered from 1. With na = 10 the second dummy atom has
      // label slot 12 and coordinate row 2.
      m.atoms.label(n.na + n.nad) = pl.word[0].substr(0, 8);
      for (int c = 1; c <= 3; ++c) m.atoms.xyzd(n.nad, c) = num(pl, c);
      continue;
    }
    // Tested before the count is raised, so no per-atom array is written past its nat entries.
    if (n.na + 1 > nat) {
      write(nout,
            "('*** Too many atoms' /                                          '    Module VQFIT was compiled for a "
            "maximum number of',          i0, ' atoms.' /                                                   '    "
            "Please resize parameter nat.')",
            nat);
      vqtextio(" * * * FATAL: Too many atoms");
      vqtextio(ff::format("(                                                                '    Module VQFIT was "
                          "compiled for a maximum number of',          i0, ' atoms.' )",
                          nat));
      vqexit("       Please resize parameter nat");
    }
    const int i = ++n.na;
    auto w = [&](int k) { return pl.word[std::size_t(k - 1)].substr(0, 8); };
    m.atoms.label(i) = w(1);
    sec.spelled.resize(std::size_t(i));
    sec.spelled[std::size_t(i - 1)] = sec.typed_label();
    // Words 2, 4 and 5 are kept as text here; atotest looks them up once every label is known.
    m.ato123.ato0[std::size_t(i - 1)] = w(2);
    m.ato123.ato1[std::size_t(i - 1)] = w(4);
    m.ato123.ato2[std::size_t(i - 1)] = w(5);
    // The axes: AX1 is X, Y or Z, reversed with a minus sign; AX2 is another
    // of X, Y and Z (its direction is that from ATOM1 to ATOM2).  Any other
    // word, or AX2 on the axis of AX1, would give the atom another frame than
    // the one meant: the run stops at the row.
    const int code = axis_code(pl.word[2]);
    if (code == 0)
      sec.refuse_line(m, "the first axis (AX1) \"" + sec.typed_word(3) + "\" is none of X Y Z -X -Y -Z");
    // A signed AX2 comes back negative, so one test catches both it and an unknown word; the sign
    // only selects the longer message.
    const int c2 = axis_code(pl.word[5]);
    if (c2 <= 0)
      sec.refuse_line(m, "the second axis (AX2) \"" + sec.typed_word(6) + "\" is none of X Y Z" +
                             (c2 < 0 ? " (it takes no sign: ATOM1 and ATOM2 written the other way round reverse it)"
                                     : ""));
    // The sign of AX1 is dropped for the comparison: -X (code -1) with X (code 1) is still one
    // axis.
    if (c2 == std::abs(code))
      sec.refuse_line(m, "AX1 " + sec.typed_word(3) + " and AX2 " + sec.typed_word(6) + " name one axis");
    m.atoms.icor1(i) = code;
    // The L flag travels as a minus sign on icor2 until atotest moves it to nax. Y with L is
    // stored as -2.
    m.atoms.icor2(i) = pl.word[6] == "L" ? -c2 : c2;
    const std::string row = "ATOM row " + trimmed(pl.word[0]) + ": ";
    m.atoms.jtf(i) = integer_number(m, pl, 1, row + "TP");
    m.atoms.itbl(i) = integer_number(m, pl, 2, row + "TBL");
    m.atoms.isfz(i) = integer_number(m, pl, 3, row + "KAP");
    m.atoms.npol(i) = integer_number(m, pl, 4, row + "LMX");
    // The model ends at hexadecapoles: a higher level would be taken as 4.
    if (m.atoms.npol(i) > 4)
      sec.refuse_line(m, "the multipole level LMX " + number_text(num(pl, 4)) + " is beyond 4 (hexadecapoles)");
    std::string t12, t13;
    reparse(pl.line, t12, t13);
    m.ato123.atoc[std::size_t(i - 1)] = t13.substr(0, 8);
    if (std::size_t(i) <= m.printout.stsym.size()) m.printout.stsym[std::size_t(i - 1)] = t12.substr(0, 8);
  }
}

void atotest(Model& m) {
  const int nout = m.nparame.nout;
  Npar& n = m.npar;
  Atoms& at = m.atoms;
  const int na = n.na, nall = n.na + n.nad;
  auto inconsistent = [&](const std::string& name) {
    write(nout, "(3x,'* * * Inconsistent input line for atom: ',a,' * * *')", first_word(name));
    m.log.cod = true;
  };

  // The kappa set count is rebuilt from the rows below, starting at zero.
  n.nz = 0;
  // Group 1 starts as all the real atoms. Slot 0 holds the member count and the members follow
  // from slot 1, the layout do_group also uses.
  m.con1.ngr(1, 0) = na;
  for (int i = 1; i <= na; ++i) m.con1.ngr(1, i) = i;

  for (int i = 1; i <= na; ++i) {
    const std::string label = at.label(i);
    // Only earlier rows are searched, so an atom does not match itself and a repeated label is
    // reported at its later occurrence.
    if (check(m, label, i - 1) != 0) inconsistent(label);

    const std::string& a0 = m.ato123.ato0[std::size_t(i - 1)];
    const int i0 = check(m, a0, nall);
    if (i0 == 0 || i0 == i) inconsistent(a0);
    at.nax(i) = i0;
    // icor2 becomes a plain axis number again and the handedness goes to the sign of nax: icor2 =
    // -2 with neighbour 7 becomes icor2 = 2 and nax = -7. Code that uses nax as an index must take
    // its absolute value.
    if (at.icor2(i) < 0) {
      at.icor2(i) = -at.icor2(i);
      at.nax(i) = -i0;
    }
    const std::string& a1 = m.ato123.ato1[std::size_t(i - 1)];
    const int i1 = check(m, a1, nall);
    if (i1 == 0) inconsistent(a1);
    at.nay1(i) = i1;
    const std::string& a2 = m.ato123.ato2[std::size_t(i - 1)];
    const int i2 = check(m, a2, nall);
    // ATOM1 and ATOM2 must differ because the second axis is the direction between them.
    if (i2 == 0 || i2 == i1) inconsistent(a2);
    at.nay2(i) = i2;

    const std::string& ac = m.ato123.atoc[std::size_t(i - 1)];
    if (!ac.empty() && ac.find_first_not_of(' ') != std::string::npos) {
      // Searching up to na keeps dummy atoms out of this link. The lookup has to happen now,
      // because rdskey later overwrites atoc with the labels of the KEY rows.
      const int ic = check(m, ac, na);
      if (ic == 0 || ic == i) {
        inconsistent(ac);
      } else {
        at.ichcon(i) = ic;
        m.log.chem = true;
      }
    }

    if (at.icor1(i) < -3 || at.icor1(i) > 3) at.icor1(i) = at.icor1(i) < 0 ? -2 : 2;
    if (at.icor2(i) < 1 || at.icor2(i) > 3 || at.icor2(i) == at.icor1(i)) at.icor2(i) = (at.icor1(i) + 1) % 3 + 1;
    if (at.npol(i) > 4) at.npol(i) = 4;
    if (at.npol(i) < 1) at.npol(i) = 0;

    const std::string name = first_word(label);
    // The table number is used below as an index into the element and type lists, so it must lie
    // in 1..ntbl before the scan ends.
    if (at.itbl(i) > n.ntbl || at.itbl(i) < 1) {
      // A table number below 1 names no table either.
      fatal(m, ff::format("(3x,'* * * Atom ',a,' refers to an undefined SCAT table ',   i2)", name, at.itbl(i)));
    }
    const int nzz = m.nparame.newnzz;
    if (at.isfz(i) > nzz) {
      write(nout,
            "(3x,'* * * Atom ',a,' refers to kappa set ',                 i2,' > NZZ=',i2,/,'   Parameter NZZ should "
            "be increased * * *')",
            name, at.isfz(i), nzz);
      vqtextio(ff::format("(3x,'* * * Atom ',a,' refers to kappa set ',                 i2,' > NZZ = ',i2)", name,
                          at.isfz(i), nzz));
      vqexit("   Parameter NZZ should be increased * * *");
    }
    if (at.isfz(i) < 1)
      fatal(m, ff::format("(3x,'* * * Atom ',a,' refers to kappa set ',i0,' (kappa sets are numbered from 1)')",
                          name, at.isfz(i)));
    // nz is the highest set number, not the number of sets in use: atoms using sets 1 and 3 give
    // nz = 3. do_key then expects exactly nz KAPPA rows.
    n.nz = std::max(n.nz, at.isfz(i));
    if (at.jtf(i) > 31) at.jtf(i) = 31;
  }

  // One kappa set can belong to one scattering table only. The loop after this one relies on that
  // when it takes the table from the first atom of each set.
  for (int i = 1; i <= na; ++i)
    for (int k = i + 1; k <= na; ++k)
      if (at.isfz(i) == at.isfz(k) && at.itbl(i) != at.itbl(k)) {
        const std::string a = first_word(at.label(i)), b = first_word(at.label(k));
        write(nout,
              "(3x,'* * * Atoms ',a,' and ',a,' share the same kappa set ', i2,/'   applied to different scattering "
              "factors * * *')",
              a, b, at.isfz(i));
        vqtextio(ff::format("(3x,'* * * Atoms ',a,' and ',a,' share the same kappa set ', i2)", a, b, at.isfz(i)));
        vqexit("   applied to different scattering factors * * *");
      }

  for (int s = 1; s <= n.nz; ++s) {
    int t = 0;
    for (int i = 1; i <= na && t == 0; ++i)
      if (at.isfz(i) == s) t = at.itbl(i);
    at.ifz(s) = t;
    // A set number that no atom uses, such as 2 when only 1 and 3 occur, gets table 0 and factors
    // of 1.0. This test also keeps t - 1 from indexing below the start of the lists. Sets in use
    // that are not covered by the hydrogen case keep the factors they already had.
    if (t == 0) {
      for (int c = 0; c <= 5; ++c) m.parame.z(c, s) = 1.0;
    } else if (m.ch0.elem[std::size_t(t - 1)] == "H" && m.ch0.typv[std::size_t(t - 1)] != "RHFT") {
      for (int c = 0; c <= 5; ++c) m.parame.z(c, s) = 1.2;
    }
  }
}

void arrange(Model& m, const std::vector<std::string>& names, int n, int mode, int& status) {
  const int nout = m.nparame.nout;
  status = 0;
  std::vector<int> index(std::size_t(std::max(n, 0)), 0);
  for (int i = 1; i <= n; ++i) {
    const std::string& name = names[std::size_t(i - 1)];
    // The index holds, for the i-th name of the list, its position in the atom table. The search
    // covers the first n atoms only.
    index[std::size_t(i - 1)] = check(m, name, n);
    if (index[std::size_t(i - 1)] == 0) {
      const std::string text = ff::format(
          "(' * * * Atom ',a,' doesn''t match any of the atom in',      ' the master file * * *')", trimmed(name));
      write_line(nout, text);
      vqtextio(text);
      status = 1;
    }
  }
  // The stop waits until the loop has finished, so all unmatched names are reported in one run.
  if (status != 0) throw Stop{1};
  // With no zero and no repeat, n indices in 1..n form a permutation, so the moves below fill each
  // row exactly once.
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j)
      if (index[std::size_t(i - 1)] == index[std::size_t(j - 1)]) {
        const std::string text = ff::format(
            "(' * * * Atoms ',i0,' and ',i0,' have the ',                 'same name: ',a,' * * *')", i, j,
            trimmed(names[std::size_t(i - 1)]));
        write_line(nout, text);
        vqtextio(text);
        status = 1;
      }
  if (status != 0) throw Stop{1};

  bool in_order = true;
  for (int i = 1; i <= n; ++i) in_order = in_order && index[std::size_t(i - 1)] == i;
  if (in_order) return;
  // Status 1 now means that the order differs, even if the rows are then moved. With a nonzero
  // mode nothing is moved: do_key passes 1 and treats the status as an input error.
  status = 1;
  if (mode != 0) return;

  // Position index(i) of the atom table takes what the file gave for atom i.
  Parame& p = m.parame;
  auto permute = [&](auto& arr, int ncomp) {
    // The source must be a copy. With index 2, 3, 1, row 1 is written to row 2 before old row 2
    // has gone to row 3.
    auto copy = arr;
    for (int i = 1; i <= n; ++i)
      for (int c = 1; c <= ncomp; ++c) arr(index[std::size_t(i - 1)], c) = copy(i, c);
  };
  // The component counts 3, 6, 10, 15 and 26 add up to 60, the number of flags in an atom's KEY
  // row.
  permute(p.xyz, 3);
  permute(p.b2, 6);
  permute(p.b3, 10);
  permute(p.b4, 15);
  permute(p.pa, 26);
  auto permute1 = [&](auto& arr) {
    auto copy = arr;
    for (int i = 1; i <= n; ++i) arr(index[std::size_t(i - 1)]) = copy(i);
  };
  // These hold one value per atom and must move with the parameters, or they would stay attached
  // to the wrong atoms.
  permute1(m.atoms.amu);
  permute1(m.atoms.isym);
}

}  // namespace vq::refine
