// The CIF syntax checker of the set-up.
#include "setup/front/vcif.hpp"

#include <filesystem>
#include <fstream>

#include "ciftbx/ciftbx.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/front/chainfiles.hpp"

namespace vq::front {

namespace {

constexpr int cif_in = 7, cif_out = 8, cif_scratch = 9, cif_messages = 10;

// The toolbox reads lines of 255 characters and drops the rest without a
// word: the number of the first line outside a text field that holds text
// beyond, or 0.  (A long line of prose in a text field, as publication
// sections have, is read cut but holds no value the set-up takes.)
constexpr std::size_t cif_line_limit = 255;
long first_long_line(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string l;
  bool text_field = false;
  for (long n = 1; std::getline(in, l); ++n) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty() && l[0] == ';') text_field = !text_field;
    if (!text_field && std::size_t(lenstr(l)) > cif_line_limit) return n;
  }
  return 0;
}

}  // namespace

CifCheck check_cif_syntax(const std::string& file) {
  CifCheck c;
  // The toolbox's warnings go to a scratch channel and into the report.
  OpenOptions scratch;
  scratch.status = Status::scratch;
  const bool messages = units().open(cif_messages, "", scratch) == 0;
  cif::ciftbx_init();
  cif::init_(cif_in, cif_out, cif_scratch, messages ? cif_messages : 0);

  if (!cif::ocif_(file)) {
    c.errors = 1;
    c.report.push_back(" " + file + ": the file cannot be opened as a CIF");
  } else {
    // The toolbox stops indexing at its first error: one error per file.
    // What it reads on but a CIF may not hold (a name given twice in a
    // block, two blocks of one name, a control byte) counts as an error
    // each, as the set-up engine refuses such a file.
    std::vector<std::string> forbidden;
    auto add = [&](int line, const std::string& block, const std::string& what) {
      std::string where = " " + file + " line " + std::to_string(line);
      if (!block.empty()) where += ", data_" + block;
      forbidden.push_back(where + ":");
      forbidden.push_back(" " + what);
    };
    if (const int line = cif::ctrlrec_(); line > 0)
      add(line, "", "control byte " + std::to_string(cif::ctrlbyte_()) + " in the line: a CIF holds text only");
    int blocks = 0;
    while (cif::data_("")) {
      ++blocks;
      if (cif::lstop_()) break;
      for (const cif::Repeat& r : cif::repeated_items_())
        add(r.line, trimmed(cif::bloc_()),
            "data item " + r.name + " given a second time (first at line " + std::to_string(r.first) + ")");
    }
    for (const cif::Repeat& r : cif::repeated_blocks_())
      add(r.line, "", "a second data block data_" + r.name + " (the first at line " + std::to_string(r.first) + ")");
    if (cif::lstop_()) {
      c.errors = 1;
      std::string where = " " + file + " line " + std::to_string(cif::errrec_());
      if (!cif::errbloc_().empty()) where += ", data_" + trimmed(cif::errbloc_());
      c.report.push_back(where + ":");
      std::string message(" ");
      message.append(trimmed(cif::errmess_()));
      c.report.push_back(message);
    } else if (blocks == 0) {
      c.errors = 1;
      c.report.push_back(" " + file + ": no data block");
    } else if (const long n = first_long_line(file); n > 0) {
      c.errors = 1;
      c.report.push_back(" " + file + " line " + std::to_string(n) + ": longer than " + std::to_string(cif_line_limit) +
                         " characters; the set-up would read it cut");
    }
    c.errors += int(forbidden.size() / 2);
    c.report.insert(c.report.end(), forbidden.begin(), forbidden.end());
  }
  cif::purge_();
  units().close(cif_in);

  if (messages) {
    units().rewind(cif_messages);
    std::vector<std::string> warnings;
    while (std::optional<std::string> l = units().read_line(cif_messages)) {
      if (!is_blank(*l)) warnings.push_back(*l);
    }
    units().close(cif_messages, false);
    c.report.insert(c.report.begin(), warnings.begin(), warnings.end());
  }
  // A message may quote the file's text: control bytes are shown as '?'
  // (vqset puts the report on the screen).
  for (std::string& l : c.report) l = printable(l);
  return c;
}

int vqvcif(const std::vector<std::string>& args) {
  CifCheck c;
  if (args.empty() || is_blank(args[0])) {
    c.errors = 1;
    c.report.emplace_back(" USAGE : vqvcif <cif file>");
  } else {
    c = check_cif_syntax(args[0]);
  }
  std::vector<std::string> out = c.report;
  out.push_back(ff::format("(' VCIF found ',i0,' syntax errors')", c.errors));
  // The report is the answer: one that cannot be written is said on the
  // screen (it ended with status 1 and nothing to read).
  try {
    write_lines("vcif.out", out);
  } catch (const Error& e) {
    // The reason, after the file the message names.
    const std::string what = e.what();
    throw Error(" * * * vqvcif: the report vcif.out cannot be written: " + what.substr(what.rfind(": ") + 2));
  }
  return c.errors == 0 ? 0 : 1;
}

}  // namespace vq::front
