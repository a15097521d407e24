// The KEY table, CON cards, GROUPn lines, KEEP cards and RESET BOND requests
// of the VQFIT section: which parameters are refined and how they are tied.
#include <algorithm>
#include <cctype>
#include <string>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

namespace {


// Index of an atom label among the atoms 1..na (8 characters, exactly).
int atom_index(const Model& m, const std::string& label) { return check(m, label.substr(0, 8), m.npar.na); }

// An integer written after the first `skip` characters of a word (GROUP2,
// X/3); nullopt when it does not read as one.
std::optional<int> integer_after(const std::string& word, std::size_t skip) {
  if (word.size() <= skip) return std::nullopt;
  int n = 0;
  try {
    ff::ListReader(word.substr(skip)).read(n);
  } catch (const Error&) {
    return std::nullopt;
  }
  return n;
}

void domain_size_stop(Model& m) {
  write(m.nparame.nout,
        "(3X,'A domain size variable is included, but extinction type',    /3x,'is not the generalised type_3, please "
        "check vq.mas')");
  vqtextio("   A domain size variable is included, but extinction type");
  vqexit("   is not the generalised type_3, please check vq.mas");
}

// The flags of a KEY row, which must number exactly `expected`: a row cut
// short would leave the parameters of its lost flags fixed, and an extra
// flag shifts those after it into other slots.  False, with a message
// naming the row, when they do not.
bool key_flags(Model& m, const std::string& line, const std::string& row, int expected, std::vector<int>& codes) {
  int count = 0;
  rdkey(line, codes, 99, count, 0);
  if (count == expected) return true;
  const std::string text = ff::format(
      "(3x,'* * * KEY row ',a,': ',i0,' flags where the row takes ',i0,a,' * * *')", row, count, expected,
      expected == 60 ? " (XYZ, U2, U3, U4 and the 26 populations)" : "");
  write_line(m.nparame.nout, text);
  vqtextio(text);
  m.log.cod = true;
  return false;
}

[[noreturn]] void key_limit(Model& m, const std::string& what, int n, const std::string& limit, int value) {
  fatal(m, ff::format("(3x,'* * * KEY table: ',a,' ',i0,' exceeds the limit ',a,' = ',i0,' * * *')", what, n, limit,
                      value));
}

}  // namespace

void rdkey(std::string_view line, std::vector<int>& codes, int max, int& count, int fixed) {
  codes.assign(std::size_t(max), 0);
  count = 0;
  const int last = lenstr(line);
  for (int c = 9; c <= last; ++c) {
    const char ch = line[std::size_t(c - 1)];
    if (ch != '0' && ch != '1') continue;
    ++count;
    if (count <= max) codes[std::size_t(count - 1)] = ch - '0';
  }
  if (fixed > 0) count = fixed;
}

int ipar(int n, int l, int nat, int nzz) {
  if (l <= 60) return (l - 1) * nat + n;
  if (l <= 66) return 60 * nat + 6 * (n - 1) + (l - 60);
  if (l <= 74) return 60 * nat + 6 * nzz + (l - 66);
  return 60 * nat + 6 * nzz + 8 + std::max(n, 1);
}

void rdskey(Model& m, Section& sec) {
  const ParsedLine& pl = common().ff;
  const std::string& line = pl.line;
  std::vector<int> codes;
  int count = 0;
  Parame& p = m.parame;
  if (word_is(pl, 1, "KAPPA")) {
    const int s = ++sec.key_s;
    if (s > m.nparame.newnzz) key_limit(m, "KAPPA row", s, "NZZ", m.nparame.newnzz);
    if (!key_flags(m, line, "KAPPA", 6, codes)) return;
    for (int c = 0; c <= 5; ++c) p.kz(c, s) = codes[std::size_t(c)];
  } else if (word_is(pl, 1, "SCALE")) {
    rdkey(line, codes, 99, count, 0);
    if (count > nsc) key_limit(m, "SCALE row with digits", count, "of scale factors", nsc);
    sec.key_m = count;
    for (int q = 1; q <= count; ++q) p.ksc[std::size_t(q - 1)] = codes[std::size_t(q - 1)];
  } else if (word_is(pl, 1, "EXTCN")) {
    if (!key_flags(m, line, "EXTCN", 7, codes)) return;
    for (int e = 0; e < 7; ++e) p.kec[std::size_t(e)] = codes[std::size_t(e)];
    const int iext = m.npar.iext;
    const int domain = iext == 1 ? p.kec[1] : iext >= 2 ? p.kec[6] : 0;
    if (domain == 1 && m.npar.itypex != 3) domain_size_stop(m);
  } else if (word_is(pl, 1, "OVTHP")) {
    if (!key_flags(m, line, "OVTHP", 1, codes)) return;
    p.kto = codes[0];
  } else {
    const int r = ++sec.key_r;
    if (r > m.nparame.newnat) key_limit(m, "atom row", r, "NAT", m.nparame.newnat);
    m.ato123.atoc[std::size_t(r - 1)] = pl.nword >= 1 ? pl.word[0].substr(0, 8) : std::string();
    if (atom_index(m, m.ato123.atoc[std::size_t(r - 1)]) == 0) {
      m.log.cod = true;
      return;
    }
    if (!key_flags(m, line, trimmed(m.ato123.atoc[std::size_t(r - 1)]), 60, codes)) return;
    int c = 0;
    for (int k = 1; k <= 3; ++k) p.kxyz(r, k) = codes[std::size_t(c++)];
    for (int k = 1; k <= 6; ++k) p.kb2(r, k) = codes[std::size_t(c++)];
    for (int k = 1; k <= 10; ++k) p.kb3(r, k) = codes[std::size_t(c++)];
    for (int k = 1; k <= 15; ++k) p.kb4(r, k) = codes[std::size_t(c++)];
    for (int k = 1; k <= 26; ++k) p.kpa(r, k) = codes[std::size_t(c++)];
  }
}

void do_key(Model& m, Section& sec) {
  sec.key_r = sec.key_s = sec.key_m = 0;
  for (;;) {
    if (!sec.next_line(m)) {
      m.log.cod = true;
      return;
    }
    const ParsedLine& pl = common().ff;
    if (word_is(pl, 1, "END") && word_is(pl, 2, "KEY")) break;
    rdskey(m, sec);
    if (m.log.cod) return;
  }
  if (sec.key_r != m.npar.na || sec.key_s != m.npar.nz) fatal(m, "   * * * Inconsistency in KEY integers * * *");
  int status = 0;
  arrange(m, m.ato123.atoc, m.npar.na, 1, status);
  if (status != 0) m.log.cod = true;
}

namespace {

// Whether slot s of template atom n belongs to the atom's model: a
// population up to its multipole level LMX (the template tests look at
// hexadecapoles only), any other slot always.
bool in_the_model(const Keytemp& kt, int s, int n) {
  if (s < 35 || s > 60) return true;
  // Slots 35-36 monopoles, 37-39 dipoles, 40-44 quadrupoles, 45-51
  // octupoles, 52-60 hexadecapoles.
  const int level = s <= 36 ? 0 : s <= 39 ? 1 : s <= 44 ? 2 : s <= 51 ? 3 : 4;
  return level <= std::min(kt.globallmax, kt.tempkey4(n, 4));
}

}  // namespace

namespace {

// The right side of a CON line that holds an equals sign in word eq: the
// text after '=' in that word (=0.5) or else the one token after the word,
// which must read as a number, with nothing after it.  A word there would
// leave the last coefficient to stand for it.  "" with the value, else what
// is wrong.
std::string right_side(const ParsedLine& pl, const Section& sec, int eq, double& z) {
  const std::string& word = pl.word[std::size_t(eq - 1)];
  const std::string after = word.substr(word.find('=') + 1);
  int t = 0;  // the token of the '=' word
  for (int w = 0; t < pl.ntok; ++t)
    if (token_is_word(pl, t, w) && w == eq) break;
  if (!after.empty()) {
    if (!isnum(after, z)) return "the right side " + number_word_text(sec.typed_word(eq).substr(word.find('=') + 1));
    if (t + 1 < pl.ntok) {
      int i = 0;
      return token_is_word(pl, t + 1, i) ? "after the right side, the word " + number_word_text(sec.typed_word(i))
                                         : "a number after the right side";
    }
    return "";
  }
  if (t + 1 >= pl.ntok) return "the right side after '=' is missing";
  int i = 0;
  if (token_is_word(pl, t + 1, i)) return "the right side " + number_word_text(sec.typed_word(i));
  z = pl.num[std::size_t(i - 1)];
  if (t + 2 < pl.ntok) {
    int j = 0;
    return token_is_word(pl, t + 2, j) ? "after the right side, the word " + number_word_text(sec.typed_word(j))
                                       : "a second number after '='";
  }
  return "";
}

}  // namespace

void do_con(Model& m, Section& sec, bool& section_ended) {
  ParsedLine& pl = common().ff;
  const int nout = m.nparame.nout;
  write(nout, "(1X,A)", trimmed(pl.line));
  Con0& c0 = m.con0;
  m.log.con = true;
  ConCard card;
  card.text = sec.place() + ": " + sec.shown_line();
  int fixed_terms = 0;  // terms on parameters that the KEY table keeps fixed
  int first = 2;        // the terms of the CON line start at word 2
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  auto symbol_error = [&](const std::string& word) {
    write(nout, "(3x,'* * * Error in symbol: ',a8,' * * *')", padded(word, 8));
    m.log.cod = true;
  };
  bool ignored = false;  // a term beyond its atom's model: the constraint is dropped
  for (;;) {
    // The words of the line: its terms, up to the one that holds '='.
    int eq = 0;
    std::vector<std::pair<int, int>> line_terms;  // (label index, n) of each term of this line
    for (int w = first; w <= pl.nword; ++w) {
      const std::string& word = pl.word[std::size_t(w - 1)];
      const std::size_t slash = word.find('/');
      std::string name = word.substr(0, std::min<std::size_t>(slash == std::string::npos ? 5 : slash, 5));
      int n = 0;
      if (slash != std::string::npos) {
        const auto v = integer_after(word, slash + 1);
        if (!v) return symbol_error(word);
        n = *v;
      }
      const int l = m.lab.find(name);
      if (l == 0) {
        if (word.find('=') != std::string::npos) {
          eq = w;
          break;
        }
        return symbol_error(word);
      }
      // An atom, kappa set or scale factor the term names must exist.
      if (l <= 60 && (n < 1 || n > m.npar.na)) return symbol_error(word);
      if (l > 60 && l <= 66 && (n < 1 || n > nzz)) return symbol_error(word);
      if (l == 75 && (n < 0 || n > nsc)) return symbol_error(word);
      line_terms.emplace_back(l, n);
    }
    // The j-th term of a line takes the j-th number of the line: the line
    // must hold as many before its '=' as it names terms, or the numbers
    // would go to other terms (and the right side to the last of them).
    int coefficients = pl.nnum;
    if (eq != 0) {
      coefficients = 0;
      for (int t = 0, i = 0; t < pl.ntok; ++t) {
        if (token_is_word(pl, t, i)) {
          if (i == eq) break;
        } else {
          ++coefficients;
        }
      }
    }
    if (coefficients != int(line_terms.size()))
      sec.refuse_line(m, ff::format("(i0,' coefficient(s) for the ',i0,' term(s) of the line')", coefficients,
                                    int(line_terms.size())));
    double z = 0.0;
    if (eq != 0)
      if (const std::string fault = right_side(pl, sec, eq, z); !fault.empty()) sec.refuse_line(m, fault);
    for (std::size_t j = 0; j < line_terms.size() && !ignored; ++j) {
      const auto [l, n] = line_terms[j];
      const std::string& word = pl.word[std::size_t(first - 1 + int(j))];
      const double coef = pl.num[j];
      bool fixed = false;
      if (l <= 60 && n <= m.keytemp.natmpkey && contest(m.keytemp, l, n)) {
        const auto& why = m.keytemp.lcontst;
        if (why[0] && std::none_of(why.begin() + 1, why.end(), [](bool b) { return b; }) &&
            in_the_model(m.keytemp, l, n)) {
          // The parameter is part of the atom's model and its KEY digit
          // keeps it fixed: its shift is 0 and it stays in the equation
          // with its value, so the constraint binds the other terms (a
          // hydrogen riding on an atom whose coordinate fixes the origin
          // keeps that coordinate too).
          m.keytemp.keyfixed.push_back(trimmed(word));
          ++fixed_terms;
          std::string rec = " >> Fixed " + trimmed(word) + " keeps its value in constraint : " + padded(pl.line, 33);
          write(nout, "(a)", padded(rec, 80));
          fixed = true;
        } else {
          ignored = true;
          ++m.keytemp.nkeyignore;
          std::string rec = " >> Ignored constraint on unrefined variable : " + padded(pl.line, 33);
          write(nout, "(a)", padded(rec, 80));
          break;
        }
      }
      card.terms.push_back({ipar(n, l, nat, nzz), coef, fixed});
    }
    if (eq != 0) {
      card.z = z;
      // Every term named a fixed parameter: nothing is left to constrain.
      if (!ignored && fixed_terms > 0 && fixed_terms == int(card.terms.size())) {
        ignored = true;
        ++m.keytemp.nkeyignore;
        write(nout, "(a)", padded(" >> Ignored constraint on unrefined variable : " + padded(pl.line, 33), 80));
      }
      break;
    }
    if (ignored) break;
    // No equals sign on this line: the constraint goes on on the next.
    if (!sec.next_line(m)) {
      section_ended = true;
      break;
    }
    first = 1;
  }
  if (ignored || section_ended) return;
  c0.cards.push_back(std::move(card));
  c0.nco = int(c0.cards.size());
}

void do_group(Model& m, Section& sec) {
  const ParsedLine& pl = common().ff;
  const int nout = m.nparame.nout;
  const auto n = integer_after(pl.word[0], 5);
  if (!n) {
    write(nout, "(3x,a8,' is not recognized * * *')", padded(pl.word[0], 8));
    m.log.cod = true;
    return;
  }
  Con1& c1 = m.con1;
  const int ngp = c1.ngr.size(1);
  if (*n < 1 || *n > ngp)
    fatal(m, ff::format("(3x,'* * * ',a,': group ',i0,' exceeds the group limit NGP = ',i0,' (SIZE NGP) * * *')",
                        trimmed(pl.word[0]), *n, ngp));
  // Consecutive lines of one group add to its members.
  int count = *n == sec.group_last ? sec.group_count : 0;
  bool missing = false;
  for (int w = 2; w <= pl.nword; ++w) {
    const std::string& label = pl.word[std::size_t(w - 1)];
    const int i = atom_index(m, label);
    if (i == 0) {
      write(nout, "(3x,a8,' is not in the atom list but included in GROUP',i3)", padded(label, 8), *n);
      missing = true;
    }
    c1.setmember(*n, ++count, i);
  }
  c1.ngrm = std::max(c1.ngrm, *n);
  c1.ngr(*n, 0) = count;
  sec.group_count = count;
  sec.group_last = *n;
  if (missing) m.log.cod = true;
}

void do_keep(Model& m, Section& sec, bool& section_ended) {
  const ParsedLine keep = common().ff;  // continuation lines parse over the shared record
  const int nout = m.nparame.nout;
  Con1& c1 = m.con1;
  const std::string kind = keep.nword >= 2 ? keep.word[1] : std::string();
  if (kind == "DIST" || kind == "ANGLE" || kind == "TORS") {
    const std::size_t size = kind == "DIST" ? 2 : kind == "ANGLE" ? 3 : 4;
    std::vector<int> tuple;
    for (int w = 3; w <= keep.nword; ++w) {
      const int i = atom_index(m, keep.word[std::size_t(w - 1)]);
      if (i == 0 || std::find(tuple.begin(), tuple.end(), i) != tuple.end()) {
        m.log.cod = true;
        return;
      }
      tuple.push_back(i);
      if (tuple.size() == size) tuple.clear();
    }
    if (!tuple.empty()) m.log.cod = true;  // an incomplete last tuple
    return;
  }
  if (kind == "KAPPA") {
    sec.refuse_stray_word(m, 3, [](const std::string&, int) { return false; });
    const int nk = std::min(keep.nnum, m.nparame.newnzz);
    for (int v = 1; v <= nk; ++v) c1.keepkappa(integer_number(m, keep, v, "KEEP KAPPA set", true));
    if (keep.nnum > 0) m.log.kap = true;
    return;
  }
  if (kind == "INTRA")
    sec.refuse_stray_word(m, 3, [](const std::string& w, int) { return w.starts_with("GROUP"); });
  // INTRA values: the numbers of the KEEP line in order, then of the lines
  // that follow it, shared out to the groups in the order they are named.
  ParsedLine values = keep;
  int next_value = 1;
  auto value = [&](double& v) {
    while (next_value > values.nnum) {
      if (!sec.next_line(m)) return false;
      // A line of values holds numbers alone.
      sec.refuse_stray_word(m, 1, [](const std::string&, int) { return false; });
      values = common().ff;
      next_value = 1;
    }
    v = values.num[std::size_t(next_value++ - 1)];
    return true;
  };
  for (int w = 3; w <= keep.nword; ++w) {
    const std::string& word = keep.word[std::size_t(w - 1)];
    if (!word.starts_with("GROUP")) {
      m.log.cod = true;
      return;
    }
    const auto g = integer_after(word, 5);
    if (!g) {
      write(nout, "(3x,'* * * Free format error in reading numeric',            ' field * * *')");
      m.log.cod = true;
      return;
    }
    if (*g > c1.ngrm || *g < 1) {
      m.log.cod = true;
      return;
    }
    if (kind == "CHARGE") {
      c1.addgroup(c1.ncgrp, c1.ncgm, *g);
      m.log.charge = true;
    } else if (kind == "RIGID") {
      c1.addgroup(c1.nrgrp, c1.nrgm, *g);
      m.log.rigid = true;
    } else if (kind == "INTRA") {
      c1.addgroup(c1.nrgrp, c1.nrgm, *g);
      m.log.intra = true;
      const long cm = c1.ngr(*g, 0);
      const long npairs = cm * (cm - 1) / 2;
      auto& links = m.con0.links;
      links.resize(std::size_t(c1.nrgm));
      auto& targets = links[std::size_t(c1.nrgm - 1)];
      targets.clear();
      for (long p = 1; p <= npairs; ++p) {
        double v = 0.0;
        if (!value(v)) {
          section_ended = true;
          return;
        }
        targets.push_back(v * 0.0001);
      }
    } else if (kind == "SHAPE") {
      c1.addgroup(c1.nsgrp, c1.nsgm, *g);
      m.log.shape = true;
    }
  }
}

void do_resetbond(Model& m, Section&) {
  const ParsedLine& pl = common().ff;
  const int nout = m.nparame.nout;
  if (pl.nword % 2 != 0 || pl.nnum != pl.nword / 2 - 1) {
    m.log.cod = true;
    return;
  }
  Resetb& rb = m.resetb;
  for (int p = 1; p <= pl.nword / 2 - 1; ++p) {
    int idx[2] = {0, 0};
    for (int e = 0; e < 2; ++e) {
      const std::string& label = pl.word[std::size_t(2 * p + e)];
      idx[e] = atom_index(m, label);
      if (idx[e] == 0) {
        write(nout, "(3x,a8,' is not in the atom list but included in',           ' RESET BOND')", padded(label, 8));
        m.log.cod = true;
        return;
      }
    }
    const int limit = rb.irat1.allocated() ? rb.irat1.size(1) : 0;
    if (rb.iresb + 1 > limit)
      fatal(m, ff::format("(3x,'* * * RESET BOND: pair ',i0,' exceeds the limit NRESETBOND = ',i0,' * * *')",
                          rb.iresb + 1, limit));
    ++rb.iresb;
    rb.irat1(rb.iresb) = idx[0];
    rb.irat2(rb.iresb) = idx[1];
    rb.resb(rb.iresb) = num(pl, p);
  }
}

}  // namespace vq::refine
