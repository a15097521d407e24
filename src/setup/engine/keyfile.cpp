// The keyword step of the set-up engine and its line reader.
#include "setup/engine/keyfile.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/geometry.hpp"
#include "common/getsym.hpp"
#include "common/obank.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "setup/engine/admit.hpp"
#include "setup/engine/loaddata.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/rdcif.hpp"
#include "setup/engine/rdshelx.hpp"
#include "setup/engine/rdvanti.hpp"
#include "setup/engine/rdxtal.hpp"
#include "setup/engine/spgid.hpp"
#include "spacegroup/settings_table.hpp"

namespace vq::setup {

namespace {

constexpr const char* open_error_format = "(' * * *  Open error on ', a, ' file ', a,2x,i0)";
constexpr const char* not_interpreted = " * * *  Line is not interpreted * * *";

std::string trimmed(const std::string& s) { return s.substr(0, std::size_t(lenstr(s))); }

// The open-error text, cut to 80 characters as the message field holds.
void report_open_error(const char* what, const std::string& name, int code) {
  write_line(error_channel, sg::fit(ff::format(open_error_format, what, name, code), 80));
}

bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// The single-precision constants of the radiation names.
constexpr double wave_cu = double(1.54178f);
constexpr double wave_mo = double(0.71073f);
constexpr double wave_ag = double(0.56083f);

// Beside structure files that gave the reflections, the keyword file can
// only add what no structure file holds: the kind of radiation, the
// databank and the order of vq.hkl.  The other cards would change or repeat
// what the reader took (operators, cell, scale factors, atoms).
bool supplement_card(const std::string& key) {
  return key == "END" || key == "NEUTRON" || key == "BANKFILE" || key == "SORT";
}

// The lines of the keyword file that were not taken beside the structure
// files, in WARNING (so in vqset's report) and in the listing.
void report_not_taken(const SetupModel& s, const KeyFile& kf, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::vector<std::string> text = {
      " * * * WARNING: " + kf.name + ": the " + lower_case(trimmed(s.ch3.srctyp)) +
          " files gave the structure and the reflections; beside them the keyword file gives only",
      "       NEUTRON, BANKFILE and SORT, and these " + std::to_string(lines.size()) + " line(s) are not taken:"};
  constexpr std::size_t shown = 10;
  for (std::size_t k = 0; k < lines.size() && k < shown; ++k) text.push_back("       " + lines[k]);
  if (lines.size() > shown) text.push_back("       and " + std::to_string(lines.size() - shown) + " more");
  for (const std::string& l : text) {
    write_line(warning_channel, l);
    write_line(s.inout.lunout, l);
  }
}

// The file among those the engine writes (vq.mas, vq.inp, vq.hkl, its
// listing, side files and messages) that name is, under whatever path or
// link; "" for none.
std::string setup_output(const SetupModel& s, const std::string& name) {
  namespace fs = std::filesystem;
  const std::string& cid = s.ch3.cid;
  for (const std::string& out :
       {vq_default_name(cid, "", "", "mas", 0), vq_default_name(cid, "", "", "inp", 0),
        vq_default_name(cid, "", "", "hkl", 0), vq_default_name(cid, "", "set", "out", 0), std::string("muabs.dat"),
        std::string("disord.dat"), std::string("ERROR"), std::string("WARNING")}) {
    std::error_code ec;
    if (fs::exists(name, ec) && fs::exists(out, ec) && fs::equivalent(name, out, ec)) return out;
    const fs::path a = fs::weakly_canonical(fs::absolute(name, ec), ec);
    if (ec) continue;
    const fs::path b = fs::weakly_canonical(fs::absolute(out, ec), ec);
    if (!ec && a == b) return out;
  }
  return "";
}

// The wavelength of the WAVE card that vq.mas gets from the keyword file is
// the model's: f', f'' and the absorption coefficients are computed for it.
void take_wavelength(SetupModel& s, double lambda) { s.cnst.wave = lambda; }

}  // namespace

std::string typed_word(const std::string& line, int n) {
  std::size_t pos = 0;
  for (int i = 1;; ++i) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return {};
    const std::size_t end = line.find(' ', pos);
    if (i == n) return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos) return {};
    pos = end;
  }
}

void rdlin(std::string& line, const std::string& fname, int& lineno, int lunin, int lunout, int& ieof, int iecho) {
  ParsedLine& pl = common().ff;
  for (;;) {
    std::optional<std::string> rec = units().read_line(lunin);
    if (!rec) {
      ieof = 1;
      return;
    }
    ++lineno;
    // Control bytes other than tab and carriage return: no text file.
    if (const int byte = control_byte(*rec); byte >= 0)
      throw Error(fname + " line " + std::to_string(lineno) + ": control byte " + std::to_string(byte) +
                  " in the line: this is no text file");
    // A '!' starts a comment to the end of the line, as in vq.mas: the
    // card is read up to it (a line holding one was passed over whole, and
    // with an XTAL ATOM card its atom, whose UIJ card then went to the atom
    // before).
    std::string r = rec->substr(0, rec->find('!'));
    // What a cut at the parser's line length keeps may read as other numbers
    // or words than those written.
    if (r.size() > std::size_t(ParsedLine::line_length) &&
        r.find_last_not_of(" \t\r") >= std::size_t(ParsedLine::line_length))
      throw Error(fname + " line " + std::to_string(lineno) + ": the line is longer than " +
                  std::to_string(ParsedLine::line_length) + " characters");
    r.resize(std::min(r.size(), std::size_t(ParsedLine::line_length)));
    for (char& c : r) {
      if (c == '\t') c = ' ';
    }
    if (lenstr(r) == 0) continue;
    line = r;
    pl.line = upper_case(r);
    if (iecho != 0) write(lunout, "(1x,a)", trimmed(pl.line));
    const std::string keep = pl.line;
    int ierr = 0;
    freefm(lunout, ierr);
    pl.line = keep;
    if (ierr != 0) {
      write(error_channel,
            "(' * * * FILE ',a,'  * * *'/                                     ' * * *  Input error in record - ',i4,'  "
            "* * *')",
            fname, lineno);
      ieof = ierr;
      return;
    }
    if (pl.nnum == 0 && pl.nword == 0) continue;
    ieof = 0;
    return;
  }
}

void complete_scale_factors(SetupModel& s, const std::string& scales, const std::string& data) {
  CountRecord& np = s.npar;
  if (np.nscale == 0) {
    np.nscale = 1;
    s.param.scale[1] = 1.0;
    if (np.nat > 0 || s.reff.nref > 0) {
      const std::string text =
          " * * * WARNING: " + scales + " gives no scale factor (no SCALE line): the model gets one, 1.0";
      write_line(warning_channel, text);
      write_line(s.inout.lunout, text);
    }
  }
  int maxbatch = 1;
  for (int i = 1; i <= s.reff.nref; ++i) maxbatch = std::max(maxbatch, s.reff.isc[std::size_t(i)]);
  if (maxbatch <= np.nscale) return;
  const std::string text = ff::format("(' * * * WARNING: ',a,' hold batches up to ',i0,', ',a,' gives ',i0,"
                                      "' scale factor(s): the missing ones start at 1')",
                                      data, maxbatch, scales, np.nscale);
  write_line(warning_channel, text);
  write_line(s.inout.lunout, text);
  for (int i = np.nscale + 1; i <= maxbatch; ++i) s.param.scale[std::size_t(i)] = 1.0;
  np.nscale = maxbatch;
}

void run_reader(SetupModel& s, const std::string& type, KeyFile& kf, int& icifmod, const std::string& argtext,
                int& ierr) {
  if (type == "SHELX") {
    rdshelx(s, kf.level, ierr);
  } else if (type == "CIF") {
    rdcif(s, kf.level, icifmod, argtext, ierr);
  } else if (type == "XTAL") {
    rdxtal(s, kf.level, ierr);
  } else if (type == "VANTI") {
    rdvanti(s, kf.level, ierr);
    // The model is complete: the atom definitions leave it as it is.
    if (ierr == 0 && s.npar.nat > 0) s.npar.vflag = 99.0;
  } else {
    write(error_channel, "(' * * *  No reader for ',a,' files')", type);
    ierr = 1;
  }
}

void inp(SetupModel& s, int& icifmod, const std::string& argtext, int& ierr) {
  ParsedLine& pl = common().ff;
  Channels& io = s.inout;
  KeyFile kf;
  ierr = 1;

  // 1. The listing.
  s.reff.fsq = 0;
  std::string outname;
  int rc = ofile(io.lunout, s.ch3.cid, "", "set", "out", 0, outname, "UNKNOWN,LISTING");
  if (rc != 0) {
    report_open_error("output", outname, rc);
    return;
  }
  s.ch3.fform.clear();

  // 2. Banner.
  write(io.lunout,
        "(1x,72('=')/3x,'MODULE   VQSET  -  INITIATION OF VQ',       ' SYSTEM FILES'/1x,72('=')/1x,'Module reads "
        "third party',         ' crystallographic files in various formats'/16x,                 'and creates VQ.INP  "
        "VQ.MAS & VQ.HKL'/1x,72('=')/)");

  // 3. The mode.
  const std::string& src = s.ch3.srctyp;
  if (!(src.empty() || src == "VANTI" || src == "SHELX" || src == "XTAL" || src == "CIF")) {
    write(error_channel, "(' * * *  Unrecognized source type: [', A, ']')", trimmed(src));
    return;
  }
  kf.name.clear();
  rc = ofile(io.lunin, s.ch3.cid, "", "set", "inp", 0, kf.name, "OLD");
  if (src.empty()) {
    if (rc != 0) {
      report_open_error("input", kf.name, rc);
      return;
    }
    kf.mode = 1;
  } else {
    kf.mode = rc == 0 ? 3 : 2;
  }

  // 4. The compound id.
  if (lenstr(s.ch3.cid) == 0) s.ch3.cid = "TEST";

  // 5. The master file.  An existing vq.mas is the user's and is never
  // overwritten; the new one is written under a temporary name and takes its
  // place only when the run succeeds.
  std::string masname = vq_default_name(s.ch3.cid, "", "", "mas", 0);
  if (std::filesystem::exists(masname)) {
    report_open_error("master", masname, EEXIST);
    return;
  }
  rc = ofile(io.lunmas, s.ch3.cid, "", "", "mas", 0, masname, "NEW,REPLACE");
  if (rc != 0) {
    report_open_error("master", masname, rc);
    return;
  }
  write(io.lunmas, "(79('!')/'!',' <<< V Q MASTER FILE >>>',a41,                     3x,a9,'!'/79('!'))",
        sg::fit(getvqversion(), 40), sg::fit(s.ch3.date, 9));

  // 6. The structure reader.
  const bool keywords = kf.mode != 2;
  if (kf.mode != 1) {
    write_line(io.lunmas, "TITLE " + sg::fit(s.ch3.cid, 8));
    int rerr = 0;
    run_reader(s, src, kf, icifmod, argtext, rerr);
    if (rerr != 0) return;
  }
  // The reader gave the reflections: the keyword file supplements it.
  const bool supplement = kf.mode == 3 && kf.level >= 3;

  // 7. The keyword file.
  if (keywords) {
    // SCALE lines replace the scale factors of a structure file read before;
    // beside a reader that gave the reflections none are read.
    const int reader_scales = s.npar.nscale;
    if (!supplement) s.npar.nscale = 0;
    std::vector<std::string> not_taken;  // lines of the file beside the reader's
    std::string line;
    int cell_line = 0;        // the line whose CELL card vq.mas got
    bool wave_card = false;   // vq.mas got a WAVE card
    std::string inline_data;  // the LOADPAR/LOADREF line whose data the last lines were
    // The operators a structure file gives are identified by its reader;
    // LATT and SYMM lines of this file give a list of representatives.
    bool cards_given = false;
    bool symm_lines = false;
    bool title_card = kf.mode != 1;  // vq.mas has its TITLE card
    bool reader_ran = kf.mode == 3;  // a structure file, which gives its own lattice
    for (;;) {
      int ieof = 0;
      rdlin(line, kf.name, kf.lineno, io.lunin, io.lunout, ieof, 1);
      if (ieof != 0) break;
      const std::string& w1 = pl.word[0];
      const std::string key = w1.substr(0, 8);
      const bool mode1 = kf.mode == 1;
      const std::string up = pl.line;
      const std::string at = kf.name + " line " + std::to_string(kf.lineno);
      const std::string data_of = inline_data;
      inline_data.clear();

      if (supplement && !supplement_card(key)) {
        not_taken.push_back("line " + std::to_string(kf.lineno) + ": " + trimmed(line.substr(line.find_first_not_of(' '))));
        write_line(io.lunout, not_interpreted);
        continue;
      }
      if (key == "END") {
        break;
      } else if (key == "CID" || starts_with(key, "TITL")) {
        s.ch3.cid = pl.word[1].substr(0, 8);
        if (mode1) {
          // The rest of the line after the id, as typed.
          std::size_t pos = line.find_first_not_of(' ');
          pos = line.find(' ', pos);
          pos = pos == std::string::npos ? pos : line.find_first_not_of(' ', pos);
          std::size_t end = pos == std::string::npos ? pos : line.find(' ', pos);
          const std::string rest = end == std::string::npos ? std::string() : trimmed(line.substr(end));
          write(io.lunmas, "(5(a:))", "TITLE ", sg::fit(s.ch3.cid, 8), rest);
          title_card = true;
        } else {
          write_line(io.lunout, not_interpreted);
        }
      } else if (key == "BANKFILE") {
        // A databank key (CR, SC, ...) in either case; a file name as typed,
        // which names the file on a file system that tells the cases apart.
        const std::string typed = typed_word(line, 2);
        const std::string key_form = upper_case(typed);
        s.ch3.bnkname = !typed.empty() && bank_file(key_form) != key_form ? key_form : typed;
      } else if (mode1 && (key == "VANTI" || key == "SHELX" || key == "XTAL" || key == "CIF")) {
        int rerr = 0;
        run_reader(s, key, kf, icifmod, argtext, rerr);
        if (rerr != 0) return;
        reader_ran = true;
        // Reflections read with the structure keep their kind (F or F squared).
        if (key == "CIF" && kf.level < 3) s.reff.fsq = 1;
      } else if (mode1 && key == "CELL") {
        // A number without a finite value (1e999, NaN) is parsed as a word.
        if (pl.nword != 1 || pl.nnum < 6)
          throw Error(kf.name + " line " + std::to_string(kf.lineno) +
                      ": CELL needs six cell parameters (after an optional wavelength) as finite numbers");
        int first = 0;
        double lambda = 0.0;
        if (pl.nnum == 7 && pl.num[0] < 2.0) {
          lambda = pl.num[0];
          first = 1;
        }
        // One cell: a CELL line after a structure file's cell (or another
        // CELL line) would leave vq.mas with the first cell and the set-up
        // working in the second.
        if (const std::string twice = note_cell(s, kf.name + " line " + std::to_string(kf.lineno), trimmed(line));
            !twice.empty())
          throw Error(twice);
        for (int i = 0; i < 6 && first + i < pl.nnum; ++i) s.metric.cell[std::size_t(i)] = pl.num[std::size_t(first + i)];
        const std::string at = kf.name + " line " + std::to_string(kf.lineno) + ": CELL: ";
        if (const std::string why = cell_fault(s.metric.cell); !why.empty()) throw Error(at + why);
        if (first == 1) {
          if (const std::string why = wavelength_fault(lambda); !why.empty()) throw Error(at + why);
        }
        celm(s, 0);
        if (kf.level == 0) {
          write_apart(io.lunmas, "(a,6f10.4)", "CELL  ", s.metric.cell);
          cell_line = kf.lineno;
          if (first == 1) {
            write_apart(io.lunmas, "(a,f10.5)", "WAVE", lambda);
            wave_card = true;
            take_wavelength(s, lambda);
          }
        }
      } else if (mode1 && key == "CELLSD") {
        if (pl.nnum >= 6 && kf.level == 0) {
          for (int i = 0; i < 6; ++i) {
            if (!par_value_fits("f10.4", pl.num[std::size_t(i)]))
              throw Error(kf.name + " line " + std::to_string(kf.lineno) + ": CELLSD: the s.u. " +
                          number_text(pl.num[std::size_t(i)]) + " is beyond the F10.4 field of the card");
          }
          if (const std::string twice = note_cell_su(s, kf.name + " line " + std::to_string(kf.lineno), trimmed(line));
              !twice.empty())
            throw Error(twice);
          write_apart(io.lunmas, "(a,6f10.4)", "CELLSD", std::vector<double>(pl.num.begin(), pl.num.begin() + 6));
        }
      } else if (mode1 && key == "WAVE") {
        double lambda = pl.num[0];
        bool named = false;
        if (up.find("CU") != std::string::npos) lambda = wave_cu, named = true;
        if (up.find("MO") != std::string::npos) lambda = wave_mo, named = true;
        if (up.find("AG") != std::string::npos) lambda = wave_ag, named = true;
        // Without a number or a radiation name there is no wavelength:
        // going on would leave vq.mas without its WAVE card.
        if (pl.nnum == 0 && !named)
          throw Error(at + ": \"" + trimmed(line) +
                      "\" gives no wavelength: WAVE takes the wavelength in A (a finite number) or CU, MO, AG");
        if (const std::string why = wavelength_fault(lambda); !why.empty()) throw Error(at + ": WAVE: " + why);
        if (kf.level == 0) {
          write_apart(io.lunmas, "(a,f10.5)", "WAVE  ", lambda);
          wave_card = true;
          take_wavelength(s, lambda);
        }
      } else if (key == "LATT") {
        // A lattice word of more than one letter is refused, not cut.
        Lattice lat;
        try {
          lat = rdlatt(io.lunout, pl.word[1], pl.word[2], line, kf.name + " line " + std::to_string(kf.lineno));
        } catch (const Error& e) {
          write_line(error_channel, e.what());  // and in the listing already
          return;
        }
        if (const std::string twice = note_lattice(s, at, trimmed(line)); !twice.empty()) throw Error(twice);
        s.symm.icent = lat.centric;
        s.npar.ilatt = lat.code;
        symmetry_card(s, trimmed(up));
        lattinp(s, s.npar.ilatt);
        cards_given = true;
      } else if (starts_with(key, "SYM")) {
        pl.line = line;
        int serr = 0;
        std::string fault;
        rdsym(s, serr, &fault, at + ": the card \"" + trimmed(line) + "\"");
        if (serr == 1) {
          write_line(error_channel, " Error reading SYMM card");
          write_line(error_channel, unread_card_text(kf.name + " line " + std::to_string(kf.lineno), line, fault));
          return;
        }
        if (serr == 2) {
          write(error_channel, "(' * * * FATAL: more than ',i0,' symmetry operators in ',a,' line ',i0)", max_symops,
                kf.name, kf.lineno);
          return;
        }
        symmetry_card(s, trimmed(line));
        cards_given = true;
        symm_lines = true;
      } else if (key == "NEUTRON") {
        // TOF or nothing: another word (TOFF) would pass for monochromatic data.
        if (pl.nnum > 0 || pl.nword > 2 || (pl.nword == 2 && pl.word[1] != "TOF"))
          throw Error(at + ": \"" + trimmed(line) + "\" does not read: NEUTRON takes TOF or nothing");
        s.reff.radtype = "neutron";
        s.reff.lneutron = 1;
        if (pl.word[1] == "TOF") s.reff.ltof = 1;
      } else if (key == "DPTYP" || key == "DTYP") {
        // B, BETA or U (as without the line): another word would leave B or
        // beta values taken for U.
        if (pl.nnum > 0 || pl.nword != 2 || !(pl.word[1] == "B" || pl.word[1] == "BETA" || pl.word[1] == "U"))
          throw Error(at + ": \"" + trimmed(line) + "\" does not read: " + key + " takes B, BETA or U");
        if (pl.word[1] == "B") s.npar.idptyp = 1;
        if (pl.word[1] == "BETA") s.npar.idptyp = 2;
      } else if (key == "SCALE") {
        if (s.npar.nscale + pl.nnum > max_scales) {
          write(error_channel, "(' * * * FATAL: more than ',i0,' scale factors in ',a,' line ',i0)", max_scales,
                kf.name, kf.lineno);
          return;
        }
        if (pl.nword > 1)
          throw Error(kf.name + " line " + std::to_string(kf.lineno) + ": SCALE holds a word where a finite number belongs");
        for (int i = 0; i < pl.nnum; ++i) {
          if (const std::string why = scale_fault(pl.num[std::size_t(i)]); !why.empty())
            throw Error(kf.name + " line " + std::to_string(kf.lineno) + ": SCALE: " + why);
          s.param.scale[std::size_t(++s.npar.nscale)] = pl.num[std::size_t(i)];
        }
      } else if (key == "FILE") {
        s.ch3.fname = typed_word(line, 2).substr(0, 70);
        if (const std::string out = setup_output(s, s.ch3.fname); !out.empty())
          throw Error(" * * * FATAL: " + at + ": FILE " + s.ch3.fname + " names " + out +
                      ", a file the set-up writes itself: the data would be read from the file the set-up "
                      "replaces; give them a file of another name");
        kf.lfile = true;
      } else if (up.find("FORMAT") != std::string::npos) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos) {
          write_line(io.lunout, not_interpreted);
        } else {
          s.ch3.fform = trimmed(line.substr(paren)).substr(0, 70);
        }
      } else if (key == "LOADPAR") {
        if (kf.level <= 1) {
          int lerr = 0;
          const bool inline_atoms = !kf.lfile;
          const std::string keyline = trimmed(up) + " (" + at + ")";
          loadpar(s, kf, lerr);
          if (lerr != 0) return;
          if (inline_atoms) inline_data = keyline;
        } else {
          write_line(io.lunout, not_interpreted);
        }
      } else if (key == "LOADREF") {
        if (kf.level <= 2) {
          int lerr = 0;
          const bool inline_refs = !kf.lfile;
          const std::string keyline = trimmed(up) + " (" + at + ")";
          loadref(s, kf, lerr);
          if (lerr != 0) return;
          if (inline_refs) inline_data = keyline;
        } else {
          write_line(io.lunout, not_interpreted);
        }
      } else if (key == "SORT") {
        // SINTHL, or two different indices: any other word would leave the
        // order of vq.hkl other than the line asks.
        const auto axis = [](const std::string& w) { return w == "H" ? 1 : w == "K" ? 2 : w == "L" ? 3 : 0; };
        const int first = axis(pl.word[1]), second = axis(pl.word[2]);
        if (pl.word[1] == "SINTHL" && pl.nword == 2 && pl.nnum == 0) {
          s.npar.isort = 1;
        } else if (first != 0 && second != 0 && first != second && pl.nword == 3 && pl.nnum == 0) {
          s.npar.isort = 2;
          s.reff.indexr[0] = first;
          s.reff.indexr[2] = second;
          s.reff.indexr[1] = 6 - first - second;
        } else {
          throw Error(at + ": \"" + trimmed(line) +
                      "\" does not read: SORT takes SINTHL, or two different ones of H, K, L");
        }
      } else {
        // A record where a keyword belongs, right after LOADPAR or LOADREF
        // data in this file (a line of numbers, or a label and x y z): the
        // count is smaller than the data given.
        // SHELX's closing record 0 0 0 after reflections is no reflection.
        const bool closing = starts_with(data_of, "LOADREF") && pl.nword == 0 && pl.nnum >= 3 && pl.num[0] == 0.0 &&
                             pl.num[1] == 0.0 && pl.num[2] == 0.0;
        if (!data_of.empty() && !closing &&
            (line.find_first_of("0123456789+-.") == line.find_first_not_of(' ') || pl.nnum >= 3))
          throw Error(at + ": " + data_of + " asks for fewer records than follow it: " +
                      trimmed(line.substr(line.find_first_not_of(' '))) +
                      " is one more (the count must match the lines given)");
        write_line(io.lunout, not_interpreted);
      }
    }

    // Every program of the suite needs the TITLE card: without a TITLE
    // line it holds the compound id of the command line, else TEST.
    if (!title_card) write_line(io.lunmas, "TITLE " + sg::fit(s.ch3.cid, 8));

    // A cell of this file and no wavelength: vq.mas lacks its WAVE card,
    // which the map programs need.  The start files of the wavefunction
    // programs are written so (their structure factors need none): said,
    // not refused.
    if (cell_line > 0 && !wave_card && kf.level == 0) {
      const std::string text = " * * * WARNING: " + kf.name + ": the CELL line (line " + std::to_string(cell_line) +
                               ") gives no wavelength, and no WAVE line does: vq.mas gets no WAVE card (give WAVE "
                               "with the wavelength in A, or CU, MO, AG)";
      write_line(warning_channel, text);
      write_line(io.lunout, text);
    }

    if (!supplement) {
      // The scale factors: of SCALE lines, else of the structure file.
      if (s.npar.nscale == 0 && kf.mode == 3) s.npar.nscale = reader_scales;
      complete_scale_factors(s, kf.name, "the reflections read");
    }

    // 8. The space group of the cards read, which must close into one (a
    // CIF's list stays as its reader identified it: taken as cards it would
    // be none; the reader's stands beside a supplement, which reads none).
    cfile(io.lunin);
    if (supplement) {
      report_not_taken(s, kf, not_taken);
    } else {
      // Without a LATT line vq.mas has no LATT card, which its readers take
      // for LATT C P: so does the identification (it took the operators for
      // an acentric group the refinement would not have), and a structure
      // given here is told so.
      std::string no_lattice;
      if (!reader_ran && s.sym.lattice_at.empty()) {
        s.symm.icent = 1;
        if (symm_lines || s.npar.nat > 0) {
          no_lattice = "       " + kf.name + " has no LATT line: the structure is taken as centrosymmetric and "
                       "primitive (LATT C P)";
          write_line(warning_channel, " * * * WARNING:" + no_lattice.substr(6));
          write_line(io.lunout, " * * * WARNING:" + no_lattice.substr(6));
        }
      }
      // A structure file's operators were identified by its reader, which
      // also found the origin its group is set up in: identified again, as
      // representatives of a LATT card they are not (an inversion off the
      // origin taken for LATT C), they would make another group or none.
      if (!reader_ran || cards_given) {
        if (const std::string why = identify_representatives(s, io.lunout); !why.empty())
          throw Error(why + (no_lattice.empty() ? std::string() : "\n" + no_lattice));
      }
    }
  }

  // The structure in the origin of its space group's row, and the LATT and
  // SYMM cards of the operators as they now are.
  move_origin(s);
  write_symmetry_cards(s);

  // 9. The databank card.
  if (lenstr(s.ch3.bnkname) == 0) s.ch3.bnkname = "CR";
  // A key in its three columns; a file name whole: cut to three characters
  // it would send the refinement to another file (or another bank's key).
  if (const std::string b = trimmed(s.ch3.bnkname); bank_file(b) != b) {
    write(io.lunmas, "(a,1x,a3)", "BANK", sg::fit(s.ch3.bnkname, 3));
  } else {
    write_line(io.lunmas, "BANK " + b);
  }
  write(io.lunmas, "(79('!'))");

  // 10. Counts.
  write(io.lunout, "(' * * *  Number of atoms:       ',i7,'  * * *')", s.npar.nat);
  write(io.lunout, "(' * * *  Number of reflections: ',i7,'  * * *')", s.reff.nref);
  ierr = 0;
}

}  // namespace vq::setup
