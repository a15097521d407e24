// Interim handlers of the SCAT, KEY, CON, GROUPn, KEEP and RESET BOND
// instructions and of the databank element list.
//
// This build reads these blocks and cards only as far as the rest of the
// input needs them: the SCAT block numbers its tables and records their
// elements and function kinds (the databank entries are not read), the KEY
// table, CON cards and their continuation lines are taken over and echoed,
// and GROUPn, KEEP and RESET BOND lines are accepted.  The full handlers
// (databank entries, refinement codes, constraints, groups and restraints)
// replace these.
#include <string>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "refine/lsinp.hpp"

namespace vq::refine {

std::vector<std::string> bank(Model&, const std::string&) { return {}; }

void do_scat(Model& m, Section& sec) {
  m.npar.ntbl = 0;
  for (;;) {
    if (!sec.next_line(m)) input_error(m, sec.line_number());
    const ParsedLine& pl = common().ff;
    if (word_is(pl, 1, "END") && word_is(pl, 2, "SCAT")) return;
    // Per-level lines and table values belong to the row before.
    if (pl.nword == 0) continue;
    if (word_is(pl, 1, "CSZD") || word_is(pl, 1, "RDSD") || word_is(pl, 1, "RDTB") || word_is(pl, 1, "CHFW")) continue;
    const int t = m.npar.ntbl + 1;
    if (t > m.nparame.newntb)
      fatal(m, ff::format("(3x,'* * * SCAT table ',i0,' exceeds the table limit NTB = ',i0,' * * *')", t,
                          m.nparame.newntb));
    m.npar.ntbl = t;
    std::string el = pl.word[0].substr(0, 8);
    if (el.size() >= 2 && el[1] != '(') el[1] = char(std::tolower(static_cast<unsigned char>(el[1])));
    const auto i = std::size_t(t - 1);
    m.ch0.elem[i] = el;
    m.ch0.typc[i] = pl.nword >= 2 ? pl.word[1].substr(0, 4) : "CHFW";
    m.ch0.typv[i] = pl.nword >= 3 ? pl.word[2].substr(0, 4) : "CHFW";
    m.ch0.typd[i] = pl.nword == 4 ? pl.word[3].substr(0, 4) : "CSZD";
  }
}

void do_key(Model& m, Section& sec) {
  sec.key_r = sec.key_s = sec.key_m = 0;
  for (;;) {
    if (!sec.next_line(m)) input_error(m, sec.line_number());
    const ParsedLine& pl = common().ff;
    if (word_is(pl, 1, "END") && word_is(pl, 2, "KEY")) return;
  }
}

void do_con(Model& m, Section& sec, bool& section_ended) {
  ParsedLine& pl = common().ff;
  write(m.nparame.nout, "(1X,A)", pl.line.substr(0, std::size_t(lenstr(pl.line))));
  while (pl.line.find('=') == std::string::npos) {
    if (!sec.next_line(m)) {
      section_ended = true;
      return;
    }
  }
}

void do_group(Model&, Section&) {}
void do_keep(Model&, Section&, bool&) {}
void do_resetbond(Model&, Section&) {}

}  // namespace vq::refine
