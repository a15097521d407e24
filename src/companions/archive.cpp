// vqrpt: the archive writer's start, the choice of the source CIFs, their
// scratch copy, the archive header and the end of a run.
//
// The archive is written under a temporary name and takes the place of an
// older one only when it is complete: a run that fails or is quit leaves the
// older archive as it was.
#include "companions/archive.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ciftbx/ciftbx.hpp"
#include "common/datadir.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "companions/fields.hpp"
#include "companions/textfiles.hpp"

namespace vq::companions {

namespace {

namespace fs = std::filesystem;

// Longest line the CIF toolbox reads whole.
constexpr std::size_t cif_line_limit = 255;

// The data block of an archive whose compound id is unknown: CIF gives a
// data block a name.
constexpr std::string_view unnamed_block = "unknown";

bool exists(const std::string& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// Removes a file of the run (the scratch CIF); a directory of that name is
// the user's and stays.
void remove_file(const std::string& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) return;
  fs::remove(file, ec);
}

// A Yes/No question: false only for an answer starting with n or N.
bool yes(Terminal& term, const std::string& question) {
  const auto answer = term.ask({question});
  return !(answer && !answer->empty() && (answer->front() == 'n' || answer->front() == 'N'));
}

// The compound id: the argument, else the start of the first line of vq.hkl.
std::string compound_id(const std::string& arg) {
  if (lenstr(arg) != 0) return trimmed(arg.substr(0, 8));
  std::ifstream in("vq.hkl");
  std::string first;
  if (in && std::getline(in, first)) return trimmed(first.substr(0, 8));
  return {};
}

// Choice of the source CIFs and their scratch copy; false when the run ends.
bool sub1(Archive& a) {
  for (std::string_view name : rpt_sources) {
    const std::string file(name);
    if (!exists(file)) continue;
    if (yes(a.term, "Use " + padded(name, 12) + " ? [Yes/No] Yes :")) {
      a.chosen.push_back({file, file.substr(3, file.size() - 7)});
    }
  }
  if (a.chosen.empty()) {
    prstr("   No CIF's found !");
    return false;
  }
  std::vector<std::string> out;
  for (const SourceCif& s : a.chosen) {
    const auto lines = read_lines(s.name);
    if (!lines) {
      prstr("Error opening CIF : " + s.name);
      return false;
    }
    bool block = false;
    int number = 0;
    for (const std::string& line : *lines) {
      ++number;
      if (lenstr(line) == 0 || line[0] == '#') continue;
      // CIF reserved words are case-insensitive: DATA_ opens a block as well.
      const std::string where = s.name + ", line " + std::to_string(number);
      if (lower_case(line.substr(0, 5)) == "data_") {
        out.push_back("data_" + s.tag);
        a.origin.push_back(where);
        block = true;
        continue;
      }
      if (line.size() > cif_line_limit) {
        prstr(ff::format("(a,i0,a,a,a,i0,a)", "Line ", number, " of ", s.name, " is longer than ",
                         int(cif_line_limit), " characters"));
        return false;
      }
      out.push_back(trimmed(line));
      a.origin.push_back(where);
    }
    if (!block) {
      prstr("Initial data_ statement missing in : " + s.name);
      return false;
    }
  }
  if (std::string why; !write_lines(a.scratch, out, &why)) {
    prstr("Error writing " + a.scratch + ": " + why);
    return false;
  }
  // Removed by the run, and by a signal that ends it first.
  units().add_work_file(a.scratch);
  return true;
}

// The end of a failed or quit run: the archive begun is dropped.
void cleanup(Archive& a) {
  cif::ciftbx_init();  // closes the toolbox's input and drops its unfinished output
  remove_file(a.scratch);
  prstr(" ");
  prstr(" No output file written");
  prstr(" ");
}

void header(const Archive& a, const std::string& request_path) {
  const std::string date = padded(getdate(), 10);
  const std::string time = padded(gettime(), 8);
  cif::pcmnt_("\\#CIF_1.1");
  cif::pcmnt_(" ");
  cif::pcmnt_("  Archive CIF produced by VQ routine VQRPT");
  cif::pcmnt_("  Created on " + date + " at " + time);
  cif::pcmnt_("  Using " + padded(cif::tbxver_(), 32));
  cif::pcmnt_(" ");
  cif::pcmnt_("  Dictionary name : " + padded("cif_core.dic", 20));
  cif::pcmnt_("  Dictionary vers : 2.3");
  cif::pcmnt_("  Request file    : " + trimmed(request_path));
  // Ten block names to a line.
  for (std::size_t first = 0; first < a.blocks.size(); first += 10) {
    std::string line = first == 0 ? "  CIF files read  : " : "                    ";
    for (std::size_t i = first; i < std::min(first + 10, a.blocks.size()); ++i) line += trimmed(a.blocks[i]) + " ";
    cif::pcmnt_(line);
  }
  cif::pcmnt_(" ");
  cif::pcmnt_(" ");
  cif::pdata_(a.cid.empty() ? unnamed_block : a.cid);
  cif::pcmnt_(" ");
  cif::pchar_("_audit_creation_date", audit_date());
  cif::pchar_("_audit_creation_method", "VQ routine VQRPT");
  cif::pchar_("_audit_conform_dict_name", "cif_core.dic");
  cif::pchar_("_audit_conform_dict_version", "2.3");
  cif::pchar_("_audit_conform_dict_location", "ftp://ftp.iucr.org/pub/cif_core.dic");
}

// The merge; returns the exit status.
int sub2(Archive& a) {
  cif::ciftbx_init();
  cif::set_plzero_(true);
  cif::set_list_(0);
  cif::set_nblank_(true);
  cif::set_line_(80);
  cif::init_(rpt_cif_in_unit, rpt_cif_out_unit, rpt_scratch_unit, screen_unit);

  std::string request_path = filepath(a.datadir, "request.dat");
  if (const std::string own = filepath(a.datadir, "vqrpt.dat"); exists(own)) request_path = own;
  auto request = read_lines(request_path);
  if (!request) {
    prstr(" No request list found");
    remove_file(a.scratch);
    return 1;
  }
  a.request = std::move(*request);
  // The list is read by 80 columns: a longer line, or one with bytes of no
  // text, is a damaged list rather than a request.
  for (std::size_t i = 0; i < a.request.size(); ++i) {
    const std::string& l = a.request[i];
    const int b = control_byte(l);
    if (b >= 0 || lenstr(l) > 80) {
      prstr(ff::format("(a,a,a,i0,a)", " Fatal error in request file ", trimmed(request_path), ", line ", long(i + 1),
                       b >= 0 ? ": control byte " + std::to_string(b) + ", no text file"
                              : std::string(": longer than 80 characters")));
      remove_file(a.scratch);
      return 1;
    }
  }

  try {
    cif::pfile_(a.archive);
  } catch (const Error& e) {
    // The reason (a directory of the archive's name, no permission) with it.
    prstr(std::string(" Unable to open output CIF: ") + e.what());
    cleanup(a);
    return 1;
  }
  if (!cif::ocif_(a.scratch)) {
    prstr(" Unable to open input CIF");
    cleanup(a);
    return 1;
  }
  prstr(ff::format("(' Checking the syntax and contents of input CIF :')"));
  while (cif::data_("")) {
    if (a.blocks.size() == 20) {
      prstr(" Too many CIFs to merge: maximum 20");
      cleanup(a);
      return 1;
    }
    a.blocks.push_back(trimmed(cif::bloc_()));
  }
  // The toolbox stops at the first syntax error: the sources after it would be missed.
  if (cif::lstop_()) {
    // A loop cut short shows only where the next source begins: the fault is
    // named by the block being read.
    const std::size_t rec = std::size_t(std::max(cif::errrec_(), 1));
    const std::string source = "vq_" + trimmed(cif::errbloc_()) + ".cif";
    std::string where = rec <= a.origin.size() ? a.origin[rec - 1] : a.scratch;
    where = !cif::errbloc_().empty() && !where.starts_with(source + ",") ? "at the end of " + source : "in " + where;
    prstr(" Syntax error " + where + ": " + trimmed(cif::errmess_()));
    cleanup(a);
    return 1;
  }
  if (a.blocks.empty()) {
    prstr(" No data_ statements found");
    cleanup(a);
    return 1;
  }
  for (const auto& r : ff::records("(/1x,i3,' CIFs loaded'/)", int(a.blocks.size()))) prstr(r);
  cif::dict_("", "reset");
  cif::data_(a.blocks[0]);

  header(a, request_path);
  switch (merge_requests(a)) {
    case MergeEnd::quit:
      cleanup(a);
      return 0;
    case MergeEnd::failed:
      cleanup(a);
      return 1;
    case MergeEnd::complete:
      break;
  }

  if (a.missing.empty()) {
    prstr(" ");
    prstr(" All items from request list present.");
  } else {
    prstr(" ");
    prstr(" The following requested data items are still missing and may be required.");
    for (const std::string& m : a.missing) prstr(padded(m, 48));
  }
  cif::close_();
  prstr(" ");
  prstr(" Writing the CIF file:  " + a.archive);
  cif::purge_();
  remove_file(a.scratch);
  return a.incomplete ? 1 : 0;
}

}  // namespace

std::optional<std::string> Terminal::ask(const std::vector<std::string>& question) {
  for (std::size_t i = 0; i < question.size(); ++i) {
    std::fputs(question[i].c_str(), stdout);
    if (i + 1 < question.size()) std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  std::optional<std::string> answer;
  if (!ended_) answer = units().read_line(keyboard_unit);
  if (!answer) {
    ended_ = true;
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return answer;
}

int vqrpt(const std::string& arg) {
  vqstartup();
  Archive a;
  a.cid = compound_id(arg);
  a.datadir = data_file("");  // ends in '/'
  if (a.datadir.empty()) a.datadir = "/";
  remove_file(a.scratch);
  if (exists(a.archive) && !yes(a.term, "VQ_ARCHIVE.CIF already exists. Overwrite? [Yes/No] Yes :")) return 0;
  if (!sub1(a)) {
    remove_file(a.scratch);
    return 1;
  }
  return sub2(a);
}

}  // namespace vq::companions
