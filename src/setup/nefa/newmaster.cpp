// vq_new.mas, the master file written by vqnefa.
#include "setup/nefa/newmaster.hpp"

#include <optional>
#include <sstream>
#include <vector>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/keys.hpp"

namespace vq::nefa {

namespace {

constexpr std::size_t old_line_length = 200;

void put(const std::string& line) { write_line(lu_newmas, trimmed(line)); }

}  // namespace

// The channel lu_oldmas stays open from here to the end of copy_tail. The methods share its one
// read position, so they must run in file order: copy_head, skip_atom_table, copy_to_key,
// copy_tail.
OldMaster::OldMaster(std::string name) : name_(std::move(name)) {
  OpenOptions o;
  o.status = Status::old;
  if (units().open(lu_oldmas, name_, o) != 0) {
    fail("LocalDef", "cannot open the master file " + name_ + " to copy it into vq_new.mas");
  }
}

// Reads that still expect a marker line go through here, so a file ending too early stops the run
// and the message names the marker wanted.
std::string OldMaster::next(const char* wanted) {
  std::optional<std::string> r = units().read_line(lu_oldmas);
  if (!r) {
    fail("LocalDef", "the master file " + name_ + " ends after line " +
                         std::to_string(units().record_number(lu_oldmas)) + " without " + wanted);
  }
  if (r->size() > old_line_length) r->resize(old_line_length);
  track(*r);
  return *r;
}

// Holds one open section, without leading asterisks: "module *abc" sets ABC and "END ABC" clears
// it. An END with another name, such as END ATOM, leaves the section open.
void OldMaster::track(const std::string& line) {
  last_ = line;
  std::vector<std::string> w;
  std::istringstream in(upper_case(line));
  for (std::string x; in >> x && w.size() < 2;) w.push_back(x);
  if (w.empty()) return;
  auto name = [](std::string x) { return x.erase(0, x.find_first_not_of('*')); };
  if (w[0] == "MODULE" && w.size() > 1) {
    section_ = name(w[1]);
  } else if (w[0] == "END" && w.size() > 1 && name(w[1]) == section_) {
    section_.clear();
  }
}

void OldMaster::copy_head() {
  for (;;) {
    const std::string line = next("a line starting ATOM (the atom table)");
    if (line.rfind("ATOM", 0) == 0) return;
    put(line);
  }
}

void OldMaster::skip_atom_table() {
  for (;;) {
    const std::string line = next("the END line of its atom table");
    // The blank after END is part of the match; a longer word starting with END does not close the
    // table.
    if (upper_case(line.substr(0, 4)) == "END ") return;
  }
}

void OldMaster::copy_to_key(int nkappa) {
  for (;;) {
    const std::string line = next("a line starting KEY (the key table)");
    if (line.rfind("KEY ", 0) == 0) return;
    if (line.rfind("KEEP", 0) == 0 && line.find("kappa") != std::string::npos) {
      wrkeepk(lu_newmas, nkappa);
    } else {
      put(line);
    }
  }
}

void OldMaster::copy_tail() {
  for (;;) {
    const std::string line = next("a line starting EXTCN");
    if (upper_case(line.substr(0, 6)) == "EXTCN ") {
      put(upper_case(line));
      break;
    }
  }
  // After EXTCN the end of the file is a normal end, so this reads directly instead of through
  // next, which would fail there. Cutting and tracking are therefore repeated here.
  while (std::optional<std::string> r = units().read_line(lu_oldmas)) {
    if (r->size() > old_line_length) r->resize(old_line_length);
    track(*r);
    put(*r);
  }
  if (!section_.empty()) {
    fail("LocalDef", "the master file " + name_ + " ends inside its section " + section_ + " (no END " + section_ +
                         " line): the file is cut short after line " +
                         std::to_string(units().record_number(lu_oldmas)) + ", '" + excerpt(trimmed(last_)) + "'");
  }
  units().close(lu_oldmas);
}

// END ATOM is written even with no dummy atoms, since skip_atom_table drops the old one.
void write_dummies(const Nefa& nf, int unit) {
  for (int d = 1; d <= nf.ndummy(); ++d) {
    write_apart(unit, "(a6,2x,3f12.6)", nf.dummyc[std::size_t(d)], nf.dummy[std::size_t(d)]);
  }
  write_line(unit, "END ATOM");
}

}  // namespace vq::nefa
