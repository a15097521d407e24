// The one-line run options of the VQFIT section: SELECT, MODEL, SET, EXTCN,
// EXPORT, SAVE, SOLVE, DMSDA, SWAT, WEIGHT, RESET PARAMETERS, RESET KAPPA,
// SKIP, PRINT and FOUR.
#include <string>

#include "common/blkdat.hpp"
#include "common/freefm.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

namespace {

constexpr std::string_view unrecognized_format = "(3x,'* * * Unrecognized keyword - ',a8,' * * *')";

const std::string& word(const ParsedLine& pl, int i) { return pl.word[std::size_t(i - 1)]; }
bool starred(const ParsedLine& pl, int i) { return pl.star[std::size_t(i - 1)] == 1; }
// The first 8 characters of a word, blank-padded as the word's field is.
std::string first8(const std::string& w) {
  std::string s = w.substr(0, 8);
  s.resize(8, ' ');
  return s;
}

void set_mode(Model& m, const ParsedLine& pl, int first_mode, int p, std::string_view what) {
  for (int i = 0; i < 4; ++i)
    m.npar.mode[std::size_t(first_mode - 1 + i)] = integer_number(m, pl, p + i, what);
}

// An input error found by a handler: the message into the listing, and the
// section parser reports the line.
void input_fault(Model& m, const std::string& text) {
  write_line(m.nparame.nout, text);
  m.log.cod = true;
}

// The numbers of an instruction line must be those its words take: a line
// cut short would give the words without theirs the value 0, and a number
// no word takes is one the line has lost its word for.  False, with the
// message and the input error, when they are not.
bool numbers_taken(Model& m, const ParsedLine& pl, int taken) {
  if (pl.nnum == taken) return true;
  const std::string text = ff::format(
      "(3x,'* * * ',a,': the words of the line take ',i0,' number(s), it holds ',i0,' * * *')", trimmed(word(pl, 1)),
      taken, pl.nnum);
  vqtextio(text);
  input_fault(m, text);
  return false;
}

}  // namespace

void do_select(Model& m, const ParsedLine& pl) {
  m.log.neu = false;
  int p = 1;
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = word(pl, i);
    if (w == "F" || w == "F^2") {
    } else if (w == "MODEL") {
      if (starred(pl, i)) {
        set_mode(m, pl, 1, p, "SELECT model");
        m.npar.mode[2] += 10;
      }
      p += 4;
    } else if (w == "CYCLE") {
      m.npar.nc = integer_number(m, pl, p++, "SELECT cycle");
    } else if (w == "CMIN") {
      m.cnst.cmin = num(pl, p++);
    } else if (w == "CMAX") {
      m.cnst.cmax = num(pl, p++);
    } else if (w.find("DAMPK") != std::string::npos) {
      m.cnst.dampkappa = num(pl, p++);
    } else if (w.find("DAMPLSQ") != std::string::npos) {
      m.cnst.damplsq = num(pl, p++);
    } else if (w == "EIGCUT") {
      m.cnst.ecut = num(pl, p++);
    } else if (w == "CONVCRIT") {
      m.cnst.convergence = num(pl, p++);
    } else if (w == "VERBOSE") {
      common().verbose = integer_number(m, pl, p++, "SELECT verbose");
    } else if (w == "TEST") {
      if (starred(pl, i)) m.log.test = true;
    } else if (w == "BASED_ON") {
      if (word_is(pl, i + 1, "F^2")) m.log.f2 = true;
    } else {
      fatal(m, ff::format(unrecognized_format, first8(w)));
    }
  }
  numbers_taken(m, pl, p - 1);
}

void do_model(Model& m, const ParsedLine& pl) {
  write(m.nparame.nout,
        "('*** The MODEL instruction is obsolete.'/                       "
        "'    Please use the SELECT instruction instead.')");
  m.log.neu = false;
  if (starred(pl, 1)) {
    set_mode(m, pl, 1, 1, "MODEL");
    m.npar.mode[2] += 10;
  }
  for (int i = 2; i <= pl.nword; ++i) {
    if (word(pl, i) == "TEST" && starred(pl, i)) m.log.test = true;
    if (word(pl, i) == "BASED_ON" && word_is(pl, i + 1, "F^2")) m.log.f2 = true;
  }
}

void do_set(Model& m, const ParsedLine& pl) {
  write(m.nparame.nout,
        "('*** The SET instruction is obsolete.'/                         "
        "'    Please use the SELECT instruction instead.')");
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = word(pl, i);
    const double v = num(pl, i - 1);
    if (w == "CYCLE") m.npar.nc = integer_number(m, pl, i - 1, "SET cycle");
    else if (w == "CMIN") m.cnst.cmin = v;
    else if (w == "CMAX") m.cnst.cmax = v;
    else if (w == "DAMP") m.cnst.dampkappa = v;
    else if (w == "EIGCUT") m.cnst.ecut = v;
  }
}

void do_extcn(Model& m, const ParsedLine& pl) {
  Npar& n = m.npar;
  n.iext = 1;
  for (int i = 2; i <= pl.nword; ++i) {
    if (!starred(pl, i)) continue;
    const std::string w = word(pl, i).substr(0, 8);  // compared on 8 characters
    if (w == "ISO") n.iext = 1;
    else if (w == "ANISO") n.iext = 2;
    else if (w == "TYPE_1") n.itypex = 1;
    else if (w == "TYPE_2") n.itypex = 2;
    else if (w == "TYPE_3" || w == "TYPE_G") n.itypex = 3;
    else if (w == "DISTR_G") n.idistr = 1;
    else if (w == "DISTR_L") n.idistr = 2;
    else if (w == "MSC_0" || w == "MSC_I") n.imosaic = 0;
    else if (w == "MSC_1" || w == "MSC_II") n.imosaic = 1;
  }
  if (n.imosaic == 1) {
    if (n.iext != 2 || n.itypex == 2)
      fatal(m, ff::format("(4x,                                                        "
                          "'** msc_1 is consistent only with anis and type_1 or type_3')"));
    n.next = 200 + n.itypex + 10 * (n.idistr - 1);
  } else {
    n.next = 100 * (n.iext - 1) * (n.imosaic + 1) + n.itypex + 10 * (n.idistr - 1);
  }
}

namespace {

template <std::size_t N>
void matrix_options(const ParsedLine& pl, std::array<bool, N>& flags) {
  for (int i = 2; i <= pl.nword; ++i) {
    if (!starred(pl, i)) continue;
    const std::string& w = word(pl, i);
    if (w == "LSQMAT") flags[0] = true;
    else if (w == "CORMAT") flags[1] = true;
    else if (w == "DERIV") flags[2] = true;
  }
}

}  // namespace

void do_export(Model& m, const ParsedLine& pl) { matrix_options(pl, m.log.lexp); }
void do_save(Model& m, const ParsedLine& pl) { matrix_options(pl, m.log.lsav); }

void do_solve(Model& m, const ParsedLine& pl) {
  for (int i = 2; i <= std::min(6, pl.nword); ++i) {
    if (!starred(pl, i)) continue;
    const std::string& w = word(pl, i);
    if (w == "INV") m.npar.isolv = 1;
    else if (w == "DIAG") m.npar.isolv = 2;
    else if (w == "COND") m.npar.isolv = -m.npar.isolv;
  }
}

void do_dmsda(Model& m, const ParsedLine& pl) {
  m.log.msd = true;
  // The limits come as a pair or not at all.
  if (pl.nnum != 0 && !numbers_taken(m, pl, 2)) return;
  if (pl.nnum == 2) {
    m.cnst.rmdmin = num(pl, 1);
    m.cnst.rmdmax = num(pl, 2);
  }
}

void do_swat(Model& m, const ParsedLine& pl) {
  if (!numbers_taken(m, pl, 2)) return;
  // SWAT g U, or each number after its word (SWAT g 0.5 U 50, in either
  // order, as the template writes it): a number belongs to the word before
  // it.  In any other order the numbers would go to the other constant.
  double g = num(pl, 1), u = num(pl, 2);
  if (pl.nword > 1) {
    bool paired = pl.nword == 3 && pl.ntok == 5;
    bool seen_g = false, seen_u = false;
    for (int t = 1; paired && t < pl.ntok; t += 2) {
      int w = 0, v = 0;
      paired = token_is_word(pl, t, w) && !token_is_word(pl, t + 1, v);
      if (!paired) break;
      const std::string& name = word(pl, w);
      bool& seen = name == "G" ? seen_g : seen_u;
      paired = (name == "G" || name == "U") && !seen;
      seen = true;
      (name == "G" ? g : u) = num(pl, v);
    }
    if (!paired)
      fatal(m, "   * * * SWAT: the line takes g and U as two numbers (SWAT 0.5 2.0) or each number after its word "
               "(SWAT g 0.5 U 2.0) * * *");
  }
  m.swat.lswat = true;
  m.swat.gswat = g;
  m.swat.uswat = u;
}

void do_weight(Model& m, const ParsedLine& pl) {
  const int n = int(m.misc.wght.size());
  if (pl.nnum > n) {
    input_fault(m, ff::format("(3x,'* * * WEIGHT takes at most ',i0,' constants (a b c d e f), ',i0,' given * * *')",
                              n, pl.nnum));
    return;
  }
  for (int i = 1; i <= pl.nnum; ++i) m.misc.wght[std::size_t(i - 1)] = num(pl, i);
}

void do_resetparameters(Model& m, const ParsedLine&) { m.resetkappa.lresetparameters = true; }

void do_resetkappa(Model& m, const ParsedLine& pl) {
  Resetkappa& r = m.resetkappa;
  r.lresetkappa = true;
  r.lresetkappaall = false;
  r.lresetkappaprime = false;
  r.reset_kappa_value.fill(1.0);
  r.reset_kappa_setno.fill(0);
  for (int i = 2; i <= pl.nword; ++i) {
    if (!starred(pl, i)) continue;
    if (word(pl, i) == "ALL") r.lresetkappaall = true;
    if (word(pl, i) == "ONLYKP") r.lresetkappaprime = true;
  }
  const int pairs = (pl.nnum + 1) / 2;
  if (pairs > max_reset_kappa) {
    r.nresetk = 0;
    input_fault(m, ff::format("(3x,'* * * RESET KAPPA takes at most ',i0,' pairs of set and value, ',i0,' given * * *')",
                              max_reset_kappa, pairs));
    return;
  }
  int mm = 0;
  for (int n = 1; n <= pl.nnum; ++n) {
    if (n % 2 == 1) {
      ++mm;
      r.reset_kappa_setno[std::size_t(mm - 1)] = integer_number(m, pl, n, "RESET KAPPA set");
    } else {
      r.reset_kappa_value[std::size_t(mm - 1)] = num(pl, n);
    }
  }
  r.nresetk = mm;
}

namespace {

// A rejection limit set by the position of its word; a place beyond the
// twenty limits is an input error naming the limit.
bool set_skip(Model& m, int word_place, int index, double value, const std::string& w) {
  const int n = int(m.misc.skip.size());
  if (index < 1 || index > n) {
    input_fault(m, ff::format("(3x,'* * * SKIP: ',a,' in word place ',i0,' gives limit ',i0,"
                              "', outside the ',i0,' rejection limits * * *')",
                              w, word_place, index, n));
    return false;
  }
  m.misc.skip[std::size_t(index - 1)] = value;
  return true;
}

}  // namespace

void do_skip(Model& m, const ParsedLine& pl) {
  bool newform = false;
  for (int i = 2; i <= pl.nword; ++i) newform = newform || word(pl, i) == "OBSMIN";

  // Starred limits by position: the word in place i owns number i - 1.
  for (int i = 2; i <= pl.nword; ++i) {
    if (!starred(pl, i)) continue;
    const std::string& w = word(pl, i);
    const bool low = (newform && w == "OBSMIN") || w == "SIGCUT" || w == "SNLMIN";
    if (low && !set_skip(m, i, i - 1, num(pl, i - 1), w)) return;
    if (w == "SNLMAX" && !set_skip(m, i, i + 8, num(pl, i - 1), w)) return;
  }
  if (newform) {
    numbers_taken(m, pl, pl.nword - 1);
    return;
  }

  // Old form: OBS, SIGOBS, SINTHL each own the next two numbers.
  int p = 1;
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = word(pl, i);
    int c = 0;
    for (int k = 1; k <= 3; ++k)
      if (w == m.ch2.chskip[std::size_t(k - 1)]) c = k;
    if (c == 0) {
      write(m.nparame.nout, unrecognized_format, first8(w));
      m.log.cod = true;
      continue;
    }
    if (starred(pl, i)) {
      m.misc.skip[std::size_t(c - 1)] = num(pl, p);
      m.misc.skip[std::size_t(c + 9)] = num(pl, p + 1);
    }
    p += 2;
  }
  if (!m.log.cod) numbers_taken(m, pl, p - 1);
}

void do_print(Model& m, const ParsedLine& pl) {
  Xprnt& x = m.xprnt;
  for (int i = 2; i <= pl.nword; ++i) {
    if (!starred(pl, i)) continue;
    const std::string& w = word(pl, i);
    if (w == "ABSSC") x.labssc = true;
    for (int k = 1; k <= 5; ++k) {
      if (w != x.chprint[std::size_t(k - 1)]) continue;
      ++x.nprt;
      x.lprint[std::size_t(k - 1)] = true;
      x.prt[std::size_t(k - 1)] = num(pl, 2 * k - 1);
      x.prt[std::size_t(k + 4)] = num(pl, 2 * k);
    }
  }
}

void do_four(Model& m, const ParsedLine& pl) {
  m.log.lfour = true;
  int p = 1;
  for (int i = 2; i <= pl.nword; ++i) {
    const std::string& w = word(pl, i);
    if (w.starts_with("BIN")) {
      m.log.lfour = starred(pl, i);
    } else if (w == "TEXT") {
      if (starred(pl, i)) m.log.lexp[3] = true;
    } else if (w == "FMOD1" || w == "FMOD2") {
      set_mode(m, pl, w == "FMOD1" ? 5 : 9, p, w == "FMOD1" ? "FOUR fmod1" : "FOUR fmod2");
      p += 4;
    }
  }
  numbers_taken(m, pl, p - 1);
}

}  // namespace vq::refine
