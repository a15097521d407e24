// The CIF syntax checker of the set-up.
#include "setup/front/vcif.hpp"

#include <filesystem>

#include "ciftbx/ciftbx.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/textlines.hpp"
#include "common/units.hpp"
#include "setup/front/chainfiles.hpp"

namespace vq::front {

namespace {

constexpr int cif_in = 7, cif_out = 8, cif_scratch = 9, cif_messages = 10;

// CIF 1.1 holds lines of at most 2048 characters, data names of at most 75
// and the printable ASCII characters with tab and the line ends; the
// toolbox reads lines of 255 characters and drops the rest.  A long line of
// prose in a text field, as publication sections have, is read cut but
// holds no value the set-up takes.
constexpr std::size_t cif_line_most = 2048, cif_name_most = 75, toolbox_line = 255;
// The places of one kind that the report lists; the others are counted.
constexpr int listed_most = 10;

// A fault of the file that the toolbox reads on: its line and what it is.
struct Fault {
  long line;
  std::string what;
};

// The data names of a line outside a text field: every bare word starting
// with '_' (quoted strings and comments passed over).
std::vector<std::string> data_names(const std::string& l) {
  std::vector<std::string> names;
  std::size_t i = 0;
  const auto blank = [&](std::size_t k) { return k >= l.size() || l[k] == ' ' || l[k] == '\t'; };
  while (i < l.size()) {
    if (blank(i)) {
      ++i;
      continue;
    }
    if (l[i] == '#') break;
    if (l[i] == '\'' || l[i] == '"') {
      const char q = l[i];
      std::size_t k = i + 1;
      while (k < l.size() && !(l[k] == q && blank(k + 1))) ++k;
      i = k + 1;
      continue;
    }
    std::size_t k = i;
    while (!blank(k)) ++k;
    if (l[i] == '_') names.push_back(l.substr(i, k - i));
    i = k;
  }
  return names;
}

// What CIF 1.1 and the set-up's reading of the file do not allow, line by
// line, each kind in the order of the lines.
std::vector<std::vector<Fault>> line_faults(const std::vector<std::string>& lines) {
  std::vector<std::vector<Fault>> kinds(3);
  bool text_field = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    const long at = long(n + 1);
    if (!l.empty() && l[0] == ';') text_field = !text_field;
    const std::size_t length = std::size_t(lenstr(l));
    if (length > cif_line_most) {
      kinds[0].push_back({at, "a line of " + std::to_string(length) + " characters: CIF 1.1 allows " +
                                  std::to_string(cif_line_most)});
    } else if (!text_field && length > toolbox_line) {
      kinds[0].push_back({at, "longer than " + std::to_string(toolbox_line) + " characters; the set-up would read it cut"});
    }
    for (std::size_t c = 0; c < l.size(); ++c) {
      const auto b = static_cast<unsigned char>(l[c]);
      if (b < 127) continue;
      kinds[1].push_back({at, "byte " + std::to_string(int(b)) + " in column " + std::to_string(c + 1) +
                                  ": CIF 1.1 holds ASCII characters only (accented letters are written with its "
                                  "codes, such as \\\"u for u umlaut)"});
      break;
    }
    if (text_field || (!l.empty() && l[0] == ';')) continue;
    for (const std::string& name : data_names(l)) {
      if (name.size() <= cif_name_most) continue;
      kinds[2].push_back({at, "a data name of " + std::to_string(name.size()) + " characters (" + name.substr(0, 20) +
                                  "...): CIF 1.1 allows " + std::to_string(cif_name_most)});
    }
  }
  return kinds;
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
    }
    if (const int line = cif::headerless_(); line > 0)
      add(line, "", "a data item before the first data_ line: a CIF holds its items in data blocks");
    if (const int line = cif::quoterec_(); line > 0)
      add(line, "", "a quoted string not closed on its line: a CIF value in quotes ends at the same quote on its line");
    // What the toolbox reads on: CIF 1.1's limits and lines read cut.
    if (const std::optional<std::vector<std::string>> lines = read_text_lines(file)) {
      for (const std::vector<Fault>& kind : line_faults(*lines)) {
        for (std::size_t k = 0; k < kind.size(); ++k) {
          if (int(k) == listed_most) {
            forbidden.push_back(" " + file + ":");
            forbidden.push_back(" " + std::to_string(kind.size() - k) + " more lines of the kind above");
            break;
          }
          add(int(kind[k].line), "", kind[k].what);
        }
        // Each line of a kind counts, listed or not.
        if (kind.size() > std::size_t(listed_most)) c.errors += int(kind.size()) - listed_most - 1;
      }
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
