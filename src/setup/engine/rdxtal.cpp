// The XTAL structure and reflection reader.
#include "setup/engine/rdxtal.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/admit.hpp"
#include "common/geometry.hpp"
#include "setup/engine/cifsym.hpp"
#include "setup/engine/keyfile.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/readfail.hpp"
#include "setup/engine/spgid.hpp"

namespace vq::setup {

namespace {

// Loads an XTAL structure into the shared SetupModel in three passes: control file, atom file,
// reflection file. rdxtal runs them in that order, because the HKLIN line of the control file
// fills the Columns that decide how each reflection record is split. The two card files are parsed
// through the shared ParsedLine, so its words and numbers hold only until the next line is read. A
// fault in the input goes to reader_fatal and surfaces in rdxtal as a ReaderFailure, which becomes
// ierr 1; a missing atom or reflection file only leaves level lower.
constexpr const char* open_error_format = "(/' * * * Fatal: Open error on ', A, ' file ', A, I6/)";

// The columns of the reflection file named by HKLIN (0: not given).
struct Columns {
  // Column numbers count from 1, so 0 can mean absent. The batch and tbar columns may stay 0, but
  // the others are demanded for each record once HKLIN has been given.
  int h = 0, k = 0, l = 0, batch = 0, f = 0, sigma = 0, tbar = 0;
  // Total of columns HKLIN described; above 0 it switches reflection_file from the default layout
  // to these columns.
  int counted = 0;
};

// Opens an XTAL file as an old file; false (after the open-error lines in
// the listing) when it cannot be.
bool open_old(SetupModel& s, const std::string& name, const char* what, int& lun) {
  // The caller gets the unit back through lun and must close it. lunstr holds the same unit while
  // the file is open and goes back to 0 on closing.
  lun = 0;
  std::string file = name;
  const int rc = ofile(lun, "", "", "", "", 0, file, "OLD");
  if (rc == 0) {
    s.inout.lunstr = lun;
    write(s.inout.lunout, "(5(a))", "  ----- Reading file ", name);
    return true;
  }
  write(s.inout.lunout, open_error_format, what, name, rc);
  return false;
}

// For files read to their end without a fatal fault, since it also reports success. atom_file
// closes its file itself, because its atom count is still to be checked at that point.
void close_file(SetupModel& s, int lun, const std::string& name) {
  cfile(lun);
  s.inout.lunstr = 0;
  write(s.inout.lunout, "(5(a))", "  ----- Reading file ", name, " was successful");
}

// A number without a finite value (1e999, NaN) is parsed as a word: beyond
// the words a line may hold, a word stands where a number belongs and would
// shift the numbers after it.
void numbers_only(const ParsedLine& pl, int words, const std::string& at, const char* what, const std::string& line) {
  // The allowance includes the keyword, so word[words] is the first one too many. With an
  // allowance of 1, "CELL 10 1e999 12" has the words CELL and 1e999 and is stopped; otherwise 12
  // would slide into the place of the second length.
  if (pl.nword > words)
    reader_fatal(" * * * FATAL: " + at + ": " + what + " holds a word where a finite number belongs (read: " +
                 pl.word[std::size_t(words)].substr(0, 20) + "): " + trimmed(line));
}

// 1. The control file.
void control_file(SetupModel& s, Columns& col) {
  ParsedLine& pl = common().ff;
  const std::string name = "xtal.inp";
  const int lunout = s.inout.lunout;
  const int lunmas = s.inout.lunmas;
  int lun = 0;
  if (!open_old(s, name, "xtal input", lun)) {
    write_line(screen_unit, " * * * FATAL - No XTAL input file XTAL.INP");
    reader_fatal(" * * * FATAL - No XTAL input file XTAL.INP");
  }
  // Without a LATICE line (or a LATT line of the keyword file before) the
  // master file has no LATT card, which is read as a centrosymmetric
  // primitive lattice.
  if (s.sym.lattice_at.empty()) {
    // Set before any card is read, so that a LATICE line further down replaces it.
    s.symm.icent = 1;
    lattinp(s, 1);
  }
  std::string line;
  int lineno = 0;
  for (;;) {
    int ieof = 0;
    rdlin(line, name, lineno, lun, lunout, ieof, 1);
    if (ieof != 0) break;
    const std::string& w1 = pl.word[0];
    const std::string at = name + " line " + std::to_string(lineno);
    if (w1.rfind("TITL", 0) == 0) {
      // Only the first 8 characters of the title word take part, without regard to case, and a
      // mismatch warns but does not stop the reading.
      if (upper_case(pl.word[1]).substr(0, 8) != upper_case(trimmed(s.ch3.cid))) {
        write(lunout, "(/' * * * Warning: Title <',a,'> does not match with CID <',a,'>'/)", pl.word[1].substr(0, 8),
              trimmed(s.ch3.cid));
      }
    } else if (w1 == "CELL") {
      numbers_only(pl, 1, at, "CELL", line);
      // A non-empty text from note_cell is the message for a cell given a second time, so the stop
      // comes before the stored cell is overwritten.
      if (const std::string twice = note_cell(s, at, trimmed(line)); !twice.empty()) reader_fatal(twice);
      // Numbers after the sixth are ignored, and a shorter card leaves the remaining entries as
      // they were; cell_fault then judges the whole cell before celm and the CELL card use it.
      for (int i = 0; i < std::min(pl.nnum, 6); ++i) s.metric.cell[std::size_t(i)] = pl.num[std::size_t(i)];
      if (const std::string why = cell_fault(s.metric.cell); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": " + why + ": " + trimmed(line));
      celm(s, 0);
      write_apart(lunmas, "(a4,6f10.4)", "CELL", s.metric.cell);
    } else if (w1 == "LATICE") {
      if (const std::string twice = note_lattice(s, at, trimmed(line)); !twice.empty()) reader_fatal(twice);
      std::string centric = pl.word[1].substr(0, 1);
      // The file's N is written as A, so "LATICE N P" becomes the card "LATT  A P", and rdlatt is
      // given the same letter.
      if (centric == "N") centric = "A";
      const std::string letter = pl.word[2].substr(0, 1);
      symmetry_card(s, ff::format("(a4,2x,3(a:,1x))", "LATT", centric, letter));
      // rdlatt reports a bad letter with a plain Error, which rdxtal does not catch. It is turned
      // into a reader failure here so that it ends as ierr 1.
      try {
        const Lattice lat = rdlatt(lunout, centric, letter, line, at);
        s.symm.icent = lat.centric;
        s.npar.ilatt = lat.code;
        lattinp(s, lat.code);
      } catch (const Error& e) {
        reader_fatal(e.what());  // named in the listing already
      }
    } else if (w1 == "SYMTRY") {
      // The keyword SYMTRY is six characters long, so "SYMTRY x,y,-z" leaves "x,y,-z". A bare
      // keyword gives an empty text, which is still passed on to rdsym.
      const std::string text = line.size() > 6 ? trimmed(line.substr(6)) : std::string();
      // rdsym is not handed the text as an argument; it has to be placed in the shared line, in
      // upper case, before the call.
      pl.line = upper_case(text);
      int serr = 0;
      std::string fault;
      rdsym(s, serr, &fault, at + ": the card \"" + trimmed(line) + "\"");
      if (serr != 0) {
        reader_fatal(serr == 1 ? " Error reading SYMM card\n" + unread_card_text(at, line, fault)
                               : " * * * FATAL: " + at + ": more than " + std::to_string(max_symops) +
                                     " symmetry operators");
      }
      // Written only once rdsym has accepted the operator, and in the case the user typed, not the
      // upper-case copy.
      symmetry_card(s, ff::format("(a4,2x,3(a:,1x))", "SYMM", text));
    } else if (w1 == "SMATRX") {
      // The rotation by rows, then the translation, on the lines that follow.
      std::array<double, 12> v{};
      try {
        // Read up to a '!' comment, as the cards are.
        ff::ListReader in([&]() -> std::optional<std::string> {
          std::optional<std::string> r = units().read_line(lun);
          if (r) {
            ++lineno;
            r->resize(std::min(r->size(), r->find('!')));
          }
          return r;
        }, name, std::size_t(lineno));
        in.read(v);
      } catch (const Error& e) {
        reader_fatal(std::string(" * * * FATAL: the matrix of SMATRX cannot be read: ") + e.what());
      }
      SymOp op;
      for (std::size_t i = 0; i < 3; ++i) {
        // The first nine values are the rotation and the last three the translation: rot[1][2] is
        // v[5] and trans[0] is v[9].
        for (std::size_t j = 0; j < 3; ++j) op.rot[i][j] = v[3 * i + j];
        op.trans[i] = v[9 + i];
      }
      // The identity is put in place before the test below, so an identity given explicitly is
      // passed over without taking a second slot or writing a card.
      ensure_identity(s);
      if (op.is_identity()) continue;
      if (s.npar.nops == max_symops) {
        reader_fatal(" * * * FATAL: " + name + " line " + std::to_string(lineno) + ": more than " +
                     std::to_string(max_symops) + " symmetry operators");
      }
      // Operators are counted from 1, so the list is one longer than nops. With nops 1 it is cut
      // or filled to two entries, the new operator lands at index 2, and nops becomes 2.
      s.sym.ops.resize(std::size_t(s.npar.nops) + 1);
      s.sym.ops.push_back(op);
      ++s.npar.nops;
      note_source(s, s.npar.nops, at + ": the card \"SMATRX\"");
      symmetry_card(s, numeric_card(op));
    } else if (w1 == "SGNAME") {
      write(lunout, "(/' * * * Error: Space group symbols are not recognized'/7x,'SYM & LATT cards should be input'/)");
      write(warning_channel, "(' * * * WARNING: ',a,': space group symbols are not recognized; SYMTRY or SMATRX and "
                             "LATICE lines should be given')",
            at);
      // The symbol yields no operators; only a bare SYMM card goes out, and reading continues with
      // the symmetry given by other lines.
      symmetry_card(s, "SYMM");
    } else if (w1 == "EXPER") {
      numbers_only(pl, 1, at, "EXPER", line);
      if (const std::string why = wavelength_fault(pl.num[1]); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": EXPER: " + why + ": " + trimmed(line));
      // The wavelength is the second number of the card: "EXPER 1 0.71073" gives 0.71073, and the
      // first number is not used.
      write_apart(lunmas, "(a,f10.5)", "WAVE  ", pl.num[1]);
      s.cnst.wave = pl.num[1];
    } else if (w1 == "REDUCE") {
      if (pl.word[1].find("F2") != std::string::npos) s.reff.fsq = 1;
    } else if (w1 == "HKLIN") {
      // next is the column the coming word describes. "HKLIN RCOD HKL FREL SIGF" gives h, k, l in
      // 2 to 4, f in 5, sigma in 6 and counted 6. HKL takes three columns, and RCOD is skipped but
      // still counted. A new code must advance next too, even if its value is unused, or the
      // columns after it are numbered too low.
      int next = 1;
      for (int w = 1; w < pl.nword; ++w) {
        const std::string& c = pl.word[std::size_t(w)];
        if (c == "RCOD") {
          ++next;
        } else if (c == "HKL") {
          col.h = next++;
          col.k = next++;
          col.l = next++;
        } else if (c == "FREL" || c == "F2RL") {
          col.f = next++;
        } else if (c == "SIGF" || c == "SGF2") {
          col.sigma = next++;
        } else if (c == "SCGP") {
          col.batch = next++;
        } else if (c == "TBAR") {
          col.tbar = next++;
        }
      }
      col.counted = next - 1;
    } else if (w1 == "FINISH") {
      break;
    }
  }
  close_file(s, lun, name);
}

// 2. The atom file; false when it cannot be opened.
bool atom_file(SetupModel& s) {
  ParsedLine& pl = common().ff;
  const std::string name = "xtal.atm";
  AtomRecord& a = s.atom;
  ParamRecord& p = s.param;
  CountRecord& np = s.npar;
  int lun = 0;
  if (!open_old(s, name, "xtal atom", lun)) {
    write_line(screen_unit, " * * * No XTAL input file - XTAL.ATM");
    return false;
  }
  s.atom_file = name;
  std::string line;
  int lineno = 0;
  int nat = 0;
  for (;;) {
    int ieof = 0;
    rdlin(line, name, lineno, lun, s.inout.lunout, ieof, 1);
    if (ieof != 0) break;
    const std::string& w1 = pl.word[0];
    const std::string at = name + " line " + std::to_string(lineno);
    // Tests how many numbers the card has, not where they stand, which is why numbers_only is
    // called as well.
    auto need = [&](int n, const char* what) {
      if (pl.nnum < n) {
        reader_fatal(" * * * FATAL: " + at + ": " + what + " needs " + std::to_string(n) + " numbers: " + trimmed(line));
      }
    };
    if (w1 == "SCALE") {
      need(1, "SCALE");
      numbers_only(pl, 1, at, "SCALE", line);
      // Tested before the increment because scale factors are stored from index 1 up to
      // max_scales.
      if (np.nscale == max_scales) {
        reader_fatal(" * * * FATAL: " + at + ": more than " + std::to_string(max_scales) +
                     " scale factors; VQSET is compiled for a maximum of " + std::to_string(max_scales));
      }
      ++np.nscale;
      // The file's scale is inverted: 2 is stored as 0.5, and 0 becomes 1 to avoid a division by
      // zero. scale_fault sees the inverse, since a tiny number can overflow when inverted.
      p.scale[std::size_t(np.nscale)] = pl.num[0] == 0.0 ? 1.0 : 1.0 / pl.num[0];
      if (const std::string why = scale_fault(p.scale[std::size_t(np.nscale)]); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": SCALE " + number_text(pl.num[0]) + " (its inverse is the scale factor): " + why);
    } else if (w1 == "UOV") {
      need(1, "UOV");
      numbers_only(pl, 1, at, "UOV", line);
      p.ovthp = pl.num[0];
      if (const std::string why = e_field_fault(p.ovthp); !why.empty()) reader_fatal(" * * * FATAL: " + at + ": UOV: " + why);
    } else if (w1 == "EXTINC") {
      need(1, "EXTINC");
      numbers_only(pl, 1, at, "EXTINC", line);
      p.ext[0] = pl.num[0];
      if (const std::string why = e_field_fault(p.ext[0]); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": EXTINC: " + why);
    } else if (w1 == "ATOM") {
      ++nat;
      // Surplus atoms are counted but not stored, so that the message after the loop can give the
      // full number of atoms.
      if (nat > max_atoms) continue;
      need(3, "ATOM");
      // The label counts as a word beside the keyword, and a "$" after it makes a third.
      numbers_only(pl, pl.word[2] == "$" ? 3 : 2, at, "ATOM", line);
      const std::size_t i = std::size_t(nat);
      a.lab[i] = pl.word[1].substr(0, 8);
      p.xyz[i] = {pl.num[0], pl.num[1], pl.num[2]};
      p.uij[i] = {pl.num[3], 0.0, 0.0, 0.0, 0.0, 0.0};
      // In "ATOM C1 0.1 0.2 0.3 0.05 1.0" the fourth number is the displacement and the fifth the
      // occupation. With "$" after the label the occupation is the fourth number.
      a.sof[i] = pl.word[2] == "$" ? pl.num[3] : pl.num[4];
      a.itp[i] = 1;
      if (const std::string why = atom_fault(p.xyz[i], a.sof[i], p.uij[i]); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": atom " + trimmed(pl.word[1]) + ": " + why);
    } else if (w1 == "UIJ") {
      need(6, "UIJ");
      numbers_only(pl, 1, at, "UIJ", line);
      // The card belongs to the latest ATOM line. Before the first atom, or after a surplus one,
      // its values are dropped.
      if (nat >= 1 && nat <= max_atoms) {
        a.itp[std::size_t(nat)] = 2;
        for (std::size_t k = 0; k < 6; ++k) p.uij[std::size_t(nat)][k] = pl.num[k];
        // The position and occupation were checked on the ATOM line, so neutral values stand in
        // for them and only the displacements are judged.
        if (const std::string why = atom_fault({}, 1.0, p.uij[std::size_t(nat)]); !why.empty())
          reader_fatal(" * * * FATAL: " + at + ": UIJ: " + why);
        warn_indefinite(at + ": UIJ", p.uij[std::size_t(nat)]);
      }
    } else if (w1 == "U") {
      need(1, "U");
      numbers_only(pl, 1, at, "U", line);
      if (nat >= 1 && nat <= max_atoms) {
        // Type 1 uses only the first of the six values, type 2 all six; whichever of U and UIJ
        // comes last for an atom decides.
        a.itp[std::size_t(nat)] = 1;
        p.uij[std::size_t(nat)] = {pl.num[0], 0.0, 0.0, 0.0, 0.0, 0.0};
        if (const std::string why = atom_fault({}, 1.0, p.uij[std::size_t(nat)]); !why.empty())
          reader_fatal(" * * * FATAL: " + at + ": U: " + why);
      }
    }
  }
  // Closed before the count is checked, so the unit is not left open when too many atoms stop the
  // reading. The success line and np.nat follow only after that check.
  cfile(lun);
  s.inout.lunstr = 0;
  if (nat > max_atoms) {
    reader_fatal(ff::format("(' * * * Fatal: XTAL input had',i6,' atoms'/7x,'VQSET is compiled for a maximum of',i6,"
                            "' atoms.')",
                            nat, max_atoms),
                 s.inout.lunout);
  }
  write(s.inout.lunout, "(5(a))", "  ----- Reading file ", name, " was successful");
  np.nat = nat;
  return true;
}

// 3. The reflections, by the columns of HKLIN or in the default layout
// (record code, h, k, l, F, sigma and an optional mean path length).
void reflection_file(SetupModel& s, const Columns& col, int& level) {
  const std::string name = "xtal.hkl";
  Reff& r = s.reff;
  int lun = 0;
  if (!open_old(s, name, "xtal reflection", lun)) {
    write_line(screen_unit, " * * * No XTAL input file - XTAL.HKL");
    write_list(s.inout.lunout, "  ----- Trying vq_set.inp");
    write_line(screen_unit, "  ----- Trying vq_set.inp");
    return;
  }
  // Leaves the file rewound, so the loop below starts again at the first record.
  const int count = getgenrefcount(lun);
  if (count == 0) {
    write_line(screen_unit, " * * * FATAL: No reflections in file");
    write_line(error_channel, " * * * " + name + " holds no reflections");
    cfile(lun);
    s.inout.lunstr = 0;
    // This return does not go through reader_fatal: level and ierr stay as they were and rdxtal
    // goes on to the scale factors.
    r.nref = 0;
    return;
  }
  r.allocatereff(count);
  int lineno = 0;
  while (std::optional<std::string> rec = units().read_line(lun)) {
    ++lineno;
    if (lenstr(*rec) == 0) continue;
    std::istringstream in(*rec);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    if (upper_case(tokens[0]).find("REMARK") != std::string::npos) continue;
    const std::string at = name + " line " + std::to_string(lineno);
    // Room was made from the count taken beforehand; when it is used up, the reflections read so
    // far are kept and the rest are dropped with a message.
    if (r.nref == r.nrefs) {
      write(s.inout.lunout, "(/' * * * Error: Too many reflections; input truncated.'/7x,'VQSET is compiled for a "
                            "maximum of',i8,' reflections'/)",
            r.nrefs);
      break;
    }
    auto column = [&](int c) {
      double v = 0.0;
      // The order matters: the range of c is tested before tokens is indexed. A column that HKLIN
      // did not name is 0 and fails the first test, so the fatal message then speaks of column 0.
      if (c < 1 || std::size_t(c) > tokens.size() || !isnum(tokens[std::size_t(c - 1)], v) || !std::isfinite(v)) {
        reader_fatal(" * * * FATAL: " + at + ": column " + std::to_string(c) + " holds no number: " + trimmed(*rec));
      }
      return v;
    };
    std::size_t n = 0;
    if (col.counted > 0) {
      const double h = column(col.h), k = column(col.k), l = column(col.l), f = column(col.f);
      const double sigma = column(col.sigma);
      // Judged while still floating point, before the indices are cut to int for add.
      if (const std::string why = reflection_fault(h, k, l, f, sigma); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": " + why + ": " + trimmed(*rec));
      n = r.add(int(h), int(k), int(l), f, sigma);
      if (col.batch > 0) {
        // The range is checked before the conversion: a huge batch must not wrap.
        const double b = column(col.batch);
        // The limits match lround: 0.5 rounds up to 1, 2.4 gives 2, and max_scales + 0.5 is
        // excluded because it would round to max_scales + 1.
        if (!(b >= 0.5 && b < max_scales + 0.5))
          reader_fatal(" * * * FATAL: batch number " + trimmed(tokens[std::size_t(col.batch - 1)]) + " in " + at +
                       " outside 1 to " + std::to_string(max_scales));
        r.isc[n] = int(std::lround(b));
      }
      if (col.tbar > 0) {
        r.tbar[n] = column(col.tbar);
        r.krfi = 7;
      }
    } else {
      // A local ParsedLine is used here, so the shared one is left alone. Text beyond line_length
      // is cut off before parsing.
      ParsedLine pl;
      pl.line = rec->substr(0, std::size_t(ParsedLine::line_length));
      freefm(pl);
      // No word at all is allowed, which also rejects a non-finite number. num[0] is the record
      // code and is not used, so "1 2 0 4 153.2 1.1" is reflection 2 0 4 with F 153.2 and sigma
      // 1.1.
      if (pl.nnum < 6 || pl.nword > 0) {
        reader_fatal(" * * * FATAL: " + at + ": a reflection needs the record code, h, k, l, F and sigma as numbers: " +
                     trimmed(*rec));
      }
      if (const std::string why = reflection_fault(pl.num[1], pl.num[2], pl.num[3], pl.num[4], pl.num[5]); !why.empty())
        reader_fatal(" * * * FATAL: " + at + ": " + why + ": " + trimmed(*rec));
      n = r.add(int(pl.num[1]), int(pl.num[2]), int(pl.num[3]), pl.num[4], pl.num[5]);
      if (pl.nnum > 6) {
        r.tbar[n] = pl.num[6];
        r.krfi = 7;
      }
    }
    // Covers the records without a batch column too, whose number is whatever the reflection holds
    // after add.
    const int b = r.isc[n];
    if (b < 1 || b > max_scales) {
      reader_fatal(" * * * FATAL: batch number " + std::to_string(b) + " in " + at + " outside 1 to " +
                   std::to_string(max_scales));
    }
  }
  close_file(s, lun, name);
  if (r.nref > 0) level = 3;
}

}  // namespace

int getgenrefcount(int lun) {
  int count = 0;
  while (std::optional<std::string> rec = units().read_line(lun)) {
    // REMARK lines are counted as well, so the result is an upper limit for the reflections, good
    // enough for reserving space.
    if (lenstr(*rec) != 0) ++count;
  }
  units().rewind(lun);
  return count;
}

void rdxtal(SetupModel& s, int& level, int& ierr) {
  ierr = 0;
  // Each SCALE card adds one to this count, so it must start from 0 here or factors of an earlier
  // read would remain counted.
  s.npar.nscale = 0;
  Columns col;
  try {
    control_file(s, col);
    // max keeps a higher level the caller may already have passed in.
    level = std::max(level, 1);
    // Without a LATICE line the structure is centrosymmetric and primitive,
    // which an acentric structure is not: said, and with the stop when the
    // operators do not close with it.
    std::string no_lattice;
    if (s.sym.lattice_at.empty()) {
      no_lattice = "       xtal.inp has no LATICE line: the structure is taken as centrosymmetric and primitive "
                   "(LATICE C P)";
      // The text starts with seven blanks to indent it under a fatal message; dropping six leaves
      // the single blank wanted after "WARNING:".
      write_line(warning_channel, " * * * WARNING:" + no_lattice.substr(6));
      write_line(s.inout.lunout, " * * * WARNING:" + no_lattice.substr(6));
    }
    // The space group of the operators read, which must close into one.
    if (const std::string why = identify_representatives(s, s.inout.lunout); !why.empty())
      reader_fatal(why + (no_lattice.empty() ? std::string() : "\n" + no_lattice));

    // Without an atom file the count is not looked at, and the reflections are still read.
    if (atom_file(s) && s.npar.nat >= 1) level = std::max(level, 2);
    reflection_file(s, col, level);
    // One scale factor at least, and one for every batch.
    complete_scale_factors(s, "xtal.atm", "the reflections of xtal.hkl");
  } catch (const ReaderFailure&) {
    ierr = 1;
  }
}

}  // namespace vq::setup
