// vqchain: refinement in blocks.
//
// The chain writes four templates of the master file, each with the KEY
// table rewritten to refine one group of parameters, and runs the
// refinement program once per template.  A block starts only when vq.inp
// reads through.  Before it runs, the old result file is moved aside to
// vq.res.previous, so that a block is judged only by what its own run
// wrote: a run that fails, or leaves no readable vq.res, ends the chain,
// and one that wrote no vq.res puts the old one back.  The status tells a
// chain whose four blocks were accepted (0) from one its check stopped
// (chain_stopped_status) and from one that could not go on (1).
#include "companions/chain.hpp"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/interrupt.hpp"
#include "common/parmio.hpp"
#include "common/process.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "companions/stability.hpp"
#include "companions/textfiles.hpp"

namespace vq::companions {

namespace {

// Columns 9 to 76 of an atom key line with every flag 0: positions,
// second-, third- and fourth-order displacements, then the multipole groups
// of orders 0 to 4, separated by blanks.
constexpr std::string_view zero_flags = "000 000000 0000000000 000000000000000 00 000 00000 0000000 000000000";

bool exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

void put_columns(std::string& line, int first, int last) {
  line.replace(std::size_t(first - 1), std::size_t(last - first + 1),
               zero_flags.substr(std::size_t(first - 9), std::size_t(last - first + 1)));
}

// Whether vq.inp reads through with the readers the refinement uses; when
// it does not, their message and the end of the chain.
bool parameters_read() {
  std::string why;
  try {
    int unit = 0, version = 0, ierr = 0;
    opar(0, unit, "", "", "OLD", 0, version, ierr);
    ParHeader h;
    rparh(0, unit, h);
    rpar_through(unit, h, units().name(unit));
    cfile(unit);
    return true;
  } catch (const Error& e) {
    why = e.what();
  } catch (const Stop&) {
    // The reader has said why.
  }
  if (!why.empty()) vqtextio(" " + why);
  vqtextio(" >>> VQ.INP does not read: nothing is refined  Stopping VQCHAIN");
  return false;
}

}  // namespace

std::string template_name(int block) { return "vq_" + std::to_string(block) + ".mas"; }
std::string listing_copy_name(int block) { return "vq_fit-" + std::to_string(block) + ".out"; }

std::string rewrite_key_line(int block, const std::string& line) {
  std::string l = line;
  if (upper_case(l.substr(0, 5)) == "KAPPA") {
    if (l.size() < 14) l.resize(14, ' ');
    l.replace(8, 6, chain_blocks[std::size_t(block - 1)].kappa);
    return trimmed(l);
  }
  if (block == 4) return trimmed(l);
  if (l.size() < 76) l.resize(76, ' ');
  if (block == 1) {
    put_columns(l, 47, 76);
  } else if (block == 2) {
    put_columns(l, 9, 45);
  } else {
    put_columns(l, 9, 76);
  }
  if (block != 2) l.resize(76);
  return trimmed(l);
}

bool wrkappakey(int block, const std::vector<std::string>& mas, std::size_t& next, std::vector<std::string>& out) {
  while (next < mas.size()) {
    const std::string& line = mas[next++];
    if (upper_case(line.substr(0, 5)) == "EXTCN") {
      out.push_back(trimmed(line));
      return true;
    }
    out.push_back(rewrite_key_line(block, line));
  }
  return false;
}

bool createmasfiles(int mode) {
  if (mode == 1) {
    bool all = true;
    for (int i = 1; i <= 4; ++i) all = all && exists(template_name(i));
    if (all) {
      vqtextio(" >>>");
      vqtextio(" >>> USING THE CURRENT VQCHAIN TEMPLATES ...");
      vqtextio(" >>>");
      return true;
    }
  }
  vqtextio(" >>>");
  vqtextio(" >>> CREATING NEW VQCHAIN TEMPLATES, VQ_1.MAS etc ...");
  vqtextio(" >>>");

  const auto mas = read_lines("vq.mas");
  if (!mas) {
    vqtextio(" >>> Cannot read VQ.MAS: no templates written");
    return false;
  }
  // The templates are copied by lines of 999 characters; a master file with
  // longer lines, or with bytes of no text, is damaged.
  bool key = false;
  for (std::size_t n = 0; n < mas->size(); ++n) {
    const std::string& line = (*mas)[n];
    const int b = control_byte(line);
    if (b >= 0 || lenstr(line) > 999) {
      vqtextio(" >>> vq.mas, line " + std::to_string(n + 1) +
               (b >= 0 ? ": control byte " + std::to_string(b) + ", no text file" : std::string(": longer than 999 characters")) +
               ": no templates written");
      return false;
    }
    key = key || line.find(key_header) != std::string::npos;
  }
  if (!key) {
    vqtextio(" >>> VQ.MAS has no KEY table: no templates written");
    return false;
  }
  // The templates rewrite the flags of the atom rows by their columns: a row
  // cut short, or with other characters among its flags, would come out
  // with other parameters refined than the columns say.
  for (std::size_t n = 0; n < mas->size(); ++n) {
    if ((*mas)[n].find(key_header) == std::string::npos) continue;
    for (std::size_t r = n + 1; r < mas->size(); ++r) {
      const std::string& row = (*mas)[r];
      const std::size_t first = row.find_first_not_of(' ');
      if (first == std::string::npos || row[first] == '!') continue;
      const std::string word = upper_case(row.substr(first, 5));
      if (word == "EXTCN" || word.starts_with("END")) break;
      if (word == "KAPPA" || word == "OVTHP" || word == "SCALE") continue;
      std::string flags = row.substr(0, std::min<std::size_t>(row.size(), 76));
      flags.resize(76, ' ');
      const std::string rest = row.size() > 76 ? trimmed(row.substr(76)) : std::string();
      bool laid_out = rest.empty() || rest[0] == '!';
      for (std::size_t c = 8; c < 76 && laid_out; ++c)
        laid_out = zero_flags[c - 8] == ' ' ? flags[c] == ' ' : (flags[c] == '0' || flags[c] == '1');
      if (!laid_out) {
        vqtextio(" >>> vq.mas, line " + std::to_string(r + 1) + ": the KEY row " + trimmed(row.substr(0, 8)) +
                 " does not hold its 60 flags (0 or 1) in columns 9 to 76 as the KEY line above lays them out:" +
                 " no templates written");
        return false;
      }
    }
    break;
  }
  // All four are made before any is written, so that a failure leaves the
  // set of templates as it was.
  std::array<std::vector<std::string>, 4> templates;
  for (int i = 1; i <= 4; ++i) {
    auto& out = templates[std::size_t(i - 1)];
    out.push_back(trimmed(
        ff::format("('! VQCHAIN cycle ',i0,' - refining ',a)", i, chain_blocks[std::size_t(i - 1)].title)));
    std::size_t next = 0;
    while (next < mas->size()) {
      const std::string& line = (*mas)[next++];
      if (lenstr(line) == 0) continue;
      out.push_back(trimmed(line));
      if (line.find(key_header) != std::string::npos && !wrkappakey(i, *mas, next, out)) {
        vqtextio(" >>> The KEY table of VQ.MAS has no EXTCN line: no templates written");
        return false;
      }
    }
  }
  for (int i = 1; i <= 4; ++i) {
    if (std::string why; !write_lines(template_name(i), templates[std::size_t(i - 1)], &why)) {
      vqtextio(" >>> Cannot write " + upper_case(template_name(i)) + ": " + why);
      return false;
    }
  }
  return true;
}

void archivefiles() {
  if (exists("vq.mas.original") || exists("vq.inp.original")) return;
  const auto mas = read_lines("vq.mas");
  const auto inp = read_lines("vq.inp");
  if (!mas || !inp) return;
  auto archived = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(lenstr(l) == 0 ? std::string(" ") : trimmed(l));
    return out;
  };
  if (!write_lines("vq.mas.original", archived(*mas))) return;
  if (!write_lines("vq.inp.original", archived(*inp))) std::filesystem::remove("vq.mas.original");
}

std::string getmessage(const std::string& template_file, std::string_view title) {
  const auto lines = read_lines(template_file);
  if (!lines || lines->empty()) return std::string(title);
  std::string first = (*lines)[0].substr(0, 80);
  if (first.find("VQCHAIN") == std::string::npos) return std::string(title);
  first[0] = ' ';
  const std::size_t start = first.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : trimmed(first.substr(start));
}

namespace {

// A file the chain can run (a regular file with execute permission).
bool runnable(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::string vqfit_command(const std::string& own, bool is64) {
  if (const auto at = own.rfind('\\'); at != std::string::npos) {
    return own.substr(0, at + 1) + (is64 ? "vqfit64.exe" : "vqfit.exe");
  }
  if (const auto at = own.rfind('/'); at != std::string::npos) return own.substr(0, at + 1) + "vqfit";
  return "vqfit";
}

int runvqfit(const std::string& own, bool is64) {
  // The refinement program beside the chain, else the one PATH finds.
  std::string command = vqfit_command(own, is64);
  if (command.find_first_of("/\\") != std::string::npos && !runnable(command)) command = "vqfit";
  // A signal does not end the chain at once, between the moves of vq.res:
  // it is passed on to the refinement under way, which ends as a signal
  // ends it, and the chain stops after it with vq.res in its place.
  pass_interrupts_on();
  auto interrupted = [] {
    const int sig = interrupt_signal();
    if (sig != 0) vqtextio(std::string(" >>> Interrupted (") + signal_name(sig) + "): VQCHAIN stops");
    return sig;
  };
  for (int i = 1; i <= 4; ++i) {
    if (const int sig = interrupted(); sig != 0) return interrupted_status + sig;
    // The parameters the block starts from must read before anything is
    // changed for it: the refinement would stop on them after the result
    // of the block before had been moved aside.
    if (!parameters_read()) return 1;
    const std::string name = template_name(i);
    if (!copy_text_file(name, "vq.mas")) {
      vqtextio(" >>> Cannot copy " + upper_case(name) + " to VQ.MAS  Stopping VQCHAIN");
      return 1;
    }
    vqtextio(" ");
    vqtextio(" >>>");
    vqtextio(ff::format("(' >>> ',a)", getmessage(name, chain_blocks[std::size_t(i - 1)].screen)));
    vqtextio(" >>>");
    vqtextio(" ");

    std::error_code ec;
    const bool moved = exists("vq.res");
    if (moved) std::filesystem::rename("vq.res", "vq.res.previous", ec);
    if (ec) {
      vqtextio(" >>> Cannot move VQ.RES aside: " + ec.message() + "  Stopping VQCHAIN");
      return 1;
    }
    // A run that wrote no result leaves the one before in its place.
    auto restore = [moved] {
      if (!moved || exists("vq.res")) return;
      std::error_code e;
      std::filesystem::rename("vq.res.previous", "vq.res", e);
      vqtextio(e ? " >>> The block wrote no VQ.RES; the one before stays in VQ.RES.PREVIOUS: " + e.message()
                 : std::string(" >>> The block wrote no VQ.RES: the one before is back in its place"));
    };
    const ProcessStatus st = run_process(command, {});
    if (const int sig = interrupted(); sig != 0) {
      restore();
      return interrupted_status + sig;
    }
    if (st.cannot_start()) {
      vqtextio(" >>> Cannot start " + command + ": " +
               (st.started() ? std::string("not found or not executable (exit status 127)")
                             : std::string(std::strerror(st.error))));
      restore();
      return 1;
    }
    if (st.status != 0) {
      vqtextio(" ");
      vqtextio(" >>> " + command + " ended with " + describe(st) + "  Stopping VQCHAIN");
      restore();
      return 1;
    }
    if (!rdvqpar()) {
      vqtextio(" ");
      vqtextio(" >>> Refinement was unstable!!!  Stopping VQCHAIN");
      restore();
      return chain_stopped_status;
    }
    const int status = updateinp();
    copy_text_file("vq_fit.out", listing_copy_name(i));
    if (status != update_accepted) return status == update_rejected ? chain_stopped_status : 1;
  }
  return 0;
}

int vqchain(const std::vector<std::string>& args) {
  const std::string own = args.empty() ? std::string() : args[0];
  const bool is64 = own.find("64.exe") != std::string::npos;
  if (args.size() > 1) {
    // The word in any case.  Any other word, or a second one, is a slip:
    // the chain would replace vq.mas and vq.inp for a request it does not
    // know.
    std::string word = args[1].substr(0, 80);
    ucstr(word);
    const bool create = word.find("CREA") != std::string::npos || word.find("MAKE") != std::string::npos;
    if (!create || args.size() > 2) {
      vqtextio(" USAGE : vqchain [create | make]");
      vqtextio("   (no word: the four refinement blocks; create or make: the templates vq_1.mas ... vq_4.mas only)");
      vqtextio(create ? " " + std::to_string(args.size() - 1) + " words given: one at most"
                      : " Unknown word '" + printable(args[1]) + "': nothing is run");
      return 1;
    }
    // Templates that cannot be made stop the run: the chain is not what was asked for.
    return createmasfiles(0) ? 0 : 1;
  }
  // The templates are made from vq.mas, and vq.mas and vq.inp are archived
  // before the first block replaces them: without vq.mas the chain would
  // refine from templates of another master file and lose the starting
  // model, which no archive would hold.
  if (!exists("vq.mas")) {
    vqtextio(" >>> No VQ.MAS in the working directory: nothing is refined  Stopping VQCHAIN");
    return 1;
  }
  archivefiles();
  if (!createmasfiles(1)) return 1;
  return runvqfit(own, is64);
}

}  // namespace vq::companions
