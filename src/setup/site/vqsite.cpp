// The site-symmetry program's driver: protocol files, input, space group,
// special positions and the end of the run.
#include "setup/site/vqsite.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/words.hpp"
#include "setup/engine/vqseteng.hpp"
#include "setup/site/masfile.hpp"
#include "setup/site/parfile.hpp"
#include "setup/site/spacegroup.hpp"
#include "setup/site/special.hpp"

namespace vq::site {

int open_append(int unit, const std::string& file) {
  OpenOptions opt;
  opt.status = Status::unknown;
  const int rc = units().open(unit, file, opt);
  if (rc != 0) return rc;
  while (units().read_line(unit)) {
  }
  return 0;
}

void header(const Model& m) {
  const std::string rule = " " + std::string(71, '=');
  for (int unit : {m.out, m.out1}) {
    write_line(unit, "");
    write_line(unit, rule);
    write_line(unit, "   MODULE  VQSITE  -  AUTOMATIC SETUP OF THE SITE SYMMETRY CONSTRAINTS");
    write_line(unit, rule);
    write_line(unit, " Module determines the constraints on the refined parameters for each");
    write_line(unit, std::string(23, ' ') + "atom on a special position");
    write_line(unit, rule);
    write_line(unit, " Site-symmetry constraints of the VQ2024 suite");
    write_line(unit, std::string(43, ' ') + "Last modified on Oct 30, 2024");
    write_line(unit, rule);
    write_line(unit, "");
    write_line(unit, " Read VQ parameter file : " + trimmed(m.vqparfile));
    write_line(unit, " Read VQ master file    : " + trimmed(m.vqmasfile));
    write_line(unit, "");
  }
}

void consoleoutput(const Model& m) {
  units().rewind(m.out1);
  const int lun = setup::getfu();
  const bool log = lun != 0 && open_append(lun, "vqset.out") == 0;
  while (std::optional<std::string> l = units().read_line(m.out1)) {
    std::string text = trimmed(l->substr(0, std::min<std::size_t>(l->size(), 255)));
    if (text.empty()) text.assign(1, ' ');
    vqtextio(text);
    if (log) write_line(lun, text);
  }
  units().close(m.out1, false);
  if (log) units().close(lun);
}

namespace {

// The LATT and SYMM cards of the general part, in their order.  A card that
// does not read, or an operator that does not fit the cell, stops the run
// naming the card: the group found without it, or with it, is another one.
void read_cards(Site& r) {
  const std::string file = r.m.vqmasfile.empty() ? std::string("vq.mas") : trimmed(r.m.vqmasfile);
  auto refuse = [&](const std::string& text) {
    write_line(r.m.out, text);
    fatal(text);
  };
  std::vector<std::string> cards;  // the card of each operator
  for (const std::string& typed : r.m.masheaders) {
    // Words in any case, as every program of the suite reads its cards: a
    // lower-case latt card passed over would leave the lattice without its
    // translations, and symm cards the group without their operators.
    const std::size_t first = typed.find_first_not_of(" \t");
    if (first == std::string::npos || typed[first] == '!') continue;
    const std::string line = typed.substr(first);
    const std::string key = upper_case(line.substr(0, 4));
    if (key == "LATT") {
      int n = 0;
      std::vector<int> start, length;
      parse(line, n, start, length, 20);
      auto last_char = [&](int w) {
        if (w >= n || length[std::size_t(w)] == 0) return std::string();
        return std::string(1, line[std::size_t(start[std::size_t(w)] + length[std::size_t(w)] - 2)]);
      };
      const std::string centricity = last_char(1), lattice = last_char(2);
      if (const std::string fault = latt_card_fault(centricity, lattice); !fault.empty()) {
        const std::string c = upper_case(centricity);
        write_line(r.m.out, c != "A" && c != "C" ? ff::format("(' * * * Invalid centricity: ',a)", centricity)
                                                 : ff::format("(' * * * Invalid lattice type: ',a)", lattice));
        refuse(unread_card_text(file, line, fault));
      }
      r.s.rdlatt(centricity[0], lattice[0]);
    } else if (key == "SYMM") {
      if (std::string fault; r.s.rdsym(line, fault) != 0) refuse(unread_card_text(file, line, fault));
      cards.resize(r.s.rs.size(), line);
    }
  }
  if (r.s.nsym == 0) r.s.rdsym("SYMM   +X, +Y, +Z");
  // The cell of the CELL card (without one the model's default cell has
  // nothing to say about the operators).
  const bool cell_card = std::any_of(r.m.masheaders.begin(), r.m.masheaders.end(), [](const std::string& l) {
    const std::string up = upper_case(l);
    const std::size_t a = up.find_first_not_of(" \t");
    return a != std::string::npos && up.compare(a, 4, "CELL") == 0 && up.compare(a, 6, "CELLSD") != 0;
  });
  if (cell_card) {
    if (const std::string text = symmetry_cell_refusal(r.s.rs, cards, r.m.cell, file); !text.empty()) refuse(text);
  }
}

}  // namespace

int vqsite(const std::vector<std::string>& args) {
  auto run = std::make_unique<Site>();
  Model& m = run->m;
  Symm& s = run->s;

  // 1-3. Option, clock, old results.
  std::string unknown_word;
  for (const std::string& w : args) {
    if (w == "-pseudo" || w == "-PSEUDO")
      m.lpseudo = true;
    else if (unknown_word.empty())
      unknown_word = w;
  }
  common().verbose = 1;
  double t = 0.0;
  setup::timer(0, t);

  // 4. Protocol files, listing and console log.  An ERROR left by an
  // earlier run must not be taken for this run's.
  {
    std::error_code ec;
    std::filesystem::remove("ERROR", ec);
    OpenOptions opt;
    opt.status = Status::unknown;
    units().open(error_channel, "ERROR", opt);
    open_append(warning_channel, "WARNING");
    std::filesystem::remove("site_console.out", ec);
    units().open(m.out, "vq_site.out", listing_file());
    units().open(m.out1, "site_console.out", opt);
  }
  // A word the program does not know (a misspelt -pseudo) would otherwise
  // run without what it asked for.
  if (!unknown_word.empty()) {
    const std::string text = " * * * FATAL: vqsite: the command-line word \"" + excerpt(unknown_word) +
                             "\" is no option of the program.  USAGE : vqsite [-pseudo]";
    write_line(m.out, text);
    fatal(text);
  }
  if (const std::string fault = setup::chain_log_fault(); !fault.empty()) {
    const std::string text = " * * * FATAL: vqsite: cannot write the set-up's log vqset.out: " + fault;
    write_line(m.out, text);
    fatal(text);
  }

  // 5-8. Parameter file, master file, absorption table, program sections.
  bool failed = rdvqpar(m) != 0;
  std::string failed_file = m.vqparfile.empty() ? "vq.inp" : m.vqparfile;
  if (!failed) {
    rdvqmas_model(m);
    failed = m.error != 0;
    failed_file = m.vqmasfile.empty() ? "vq.mas" : m.vqmasfile;
  }
  if (!failed) {
    rdabscoef(m);
    rdvqmas_commands(m);
    failed = m.error != 0;
  }

  if (!failed) {
    try {
      // 9-11. Symmetry cards.
      s.symminit();
      header(m);
      read_cards(*run);

      // 12-14. Space group and operators.
      getspacegroup(m, s, run->g);
      write(m.out, "(/' Total no. symmetry operators = ',i0)", s.nrx());
      const int unique = s.nsym;  // before the centrosymmetric partners
      s.expandtocentrosymmetry();
      write(m.out, "(' Number of unique positions   = ',i0/)", unique);
      for (int g = 1; g <= s.nsym; ++g) s.symout(m.out, g);

      // 15. Special positions.
      checkforspecialpos(*run);
      if (m.numsp > 0) dospecialpos(*run);
    } catch (const Error& e) {
      // A result file that cannot be completed: named in the message.
      failed = true;
      m.errmess = e.what();
      failed_file.clear();
    } catch (const Stop&) {
      // A stop of the work (its message is on the screen and in ERROR
      // already): the run still ends with its timing, its console copy for
      // vqset's log and its protocol files closed.
      setup::timer(1, t);
      setup::wrtimer(t, m.out);
      setup::wrtimer(t, m.out1);
      consoleoutput(m);
      units().close(m.out);
      units().close(error_channel, true);
      units().close(warning_channel);
      throw;
    }
  }

  // 16. End of run.  The result files (vq_site.inp, vq_site.mas, a
  // rewritten vq.inp, anharmonic.con) take their places together, and only
  // now: a run that stops leaves the earlier ones as they were.  A run that
  // found no atom on a special position leaves no vq_site.inp and
  // vq_site.mas of an earlier run looking like its own.
  if (!failed) {
    if (m.numsp == 0) {
      for (const char* old : {"vq_site.inp", "vq_site.mas"}) {
        std::error_code ec;
        std::filesystem::remove(old, ec);
      }
    }
    for (const std::string& message : units().commit_parked()) {
      m.errmess = message.substr(message.find_first_not_of(" *"));
      failed_file.clear();
      failed = true;
    }
    // The absorption table of this set-up has been used: it goes with the
    // results in place (a run that stops leaves it for the next).
    if (!failed) {
      std::error_code ec;
      std::filesystem::remove("muabs.dat", ec);
    }
  }
  if (failed) {
    const std::string fatal =
        " * * * FATAL: " + trimmed(m.errmess) + (failed_file.empty() ? "" : " (" + failed_file + ")");
    write_line(m.out, padded(m.errmess, std::max<std::size_t>(80, m.errmess.size())));
    write_line(m.out1, fatal);
    write_line(error_channel, fatal);
  }
  setup::timer(1, t);
  setup::wrtimer(t, m.out);
  setup::wrtimer(t, m.out1);
  consoleoutput(m);
  units().close(m.out);
  units().close(error_channel, failed);
  units().close(warning_channel);
  return failed ? 1 : 0;
}

}  // namespace vq::site
