// The master file read sequentially, and its scratch copy.
#include "common/readmf.hpp"

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <filesystem>

namespace vq {

namespace {

constexpr const char* master_name = "vq.mas";

// A physical line cut to the 255 characters of the scratch copy, trimmed;
// a blank line becomes a single blank.
std::string copied(std::string_view rec) {
  std::string s(rec.substr(0, 255));
  s.resize(std::size_t(lenstr(s)));
  return s.empty() ? std::string(" ") : s;
}

// The file named on an INCLUDE line: quotes from column 8 on count as blanks.
std::string include_name(std::string_view rec) {
  std::string rest(rec.size() > 7 ? rec.substr(7) : std::string_view());
  for (char& c : rest) {
    if (c == '\'' || c == '"') c = ' ';
  }
  const std::size_t a = rest.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return rest.substr(a, std::size_t(lenstr(rest)) - a);
}

bool file_exists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// Copies name, opened on unit + 1, to outunit; from and line say where the
// INCLUDE line stood.
void expand(int unit, int outunit, std::string_view name, std::string_view from, long line) {
  const std::string where = " (INCLUDE on line " + std::to_string(line) + " of " + std::string(from) + ")";
  const int depth = unit + 1 - vq_scratch_unit;
  if (depth > vq_max_include_depth) {
    vqexit(" * * * INCLUDE files nested deeper than " + std::to_string(vq_max_include_depth) +
           " levels: " + std::string(name) + where);
  }
  const std::string file(name.substr(0, 255));
  if (!file_exists(file) || vqopen(unit + 1, file, "OLD", "FORMATTED", 0) != 0) {
    vqexit(" Cannot open include file : " + file + where);
  }
  long n = 0;
  while (auto rec = units().read_line(unit + 1)) {
    ++n;
    if (upper_case(std::string_view(*rec).substr(0, 7)) == "INCLUDE") {
      expand(unit + 1, outunit, include_name(*rec), file, n);
    } else {
      write_line(outunit, copied(*rec));
    }
  }
  units().close(unit + 1);
}

// Atomic-units rule of one section key: a line of its first section that
// holds *AU and the word of the rule sets the flag.
struct AuRule {
  const char* key;
  const char* word;
  int state = 0;  // 0 before the section, 1 inside, 2 after its END
  int flag = 0;

  void see(const std::string& up) {
    const bool has_key = up.find(key) != std::string::npos;
    const bool has_end = up.find("END") != std::string::npos;
    if (state == 0 && has_key && up.find("MODULE") != std::string::npos && !has_end) state = 1;
    if (state != 1) return;
    if (has_key && has_end) {
      state = 2;
      return;
    }
    const std::size_t first = up.find_first_not_of(' ');
    const bool comment = first != std::string::npos && up[first] == '!';
    if (!comment && up.find("*AU") != std::string::npos && up.find(word) != std::string::npos) flag = 1;
  }
};

}  // namespace

void editmas() {
  Common& c = common();
  c.au = AtomicUnits{};
  if (!file_exists(master_name) || vqopen(vq_master_unit, master_name, "OLD", "FORMATTED", 0) != 0) return;

  AuRule eval{"VQEVAL", "SELECT"};
  AuRule bas{"VQBAS", "MPAR"};
  bool include = false;
  while (auto rec = units().read_line(vq_master_unit)) {
    const std::string up = upper_case(std::string_view(*rec).substr(0, 256));
    include = include || up.rfind("INCLUDE", 0) == 0;
    eval.see(up);
    bas.see(up);
  }
  c.au.au_eval = eval.flag;
  c.au.au_bas = bas.flag;

  units().rewind(vq_master_unit);
  if (units().is_open(vq_scratch_unit)) units().close(vq_scratch_unit);
  if (int rc = vqopen(vq_scratch_unit, "", "SCRATCH", "FORMATTED", 0); rc != 0) {
    units().close(vq_master_unit);
    vqexit(" * * * Cannot open the scratch copy of the master file (error " + std::to_string(rc) + ")");
  }
  if (include) {
    vqtextio(" ");
    vqtextio(" Processing INCLUDE file(s) found in VQ.MAS ...");
    vqtextio(" ");
  }
  long n = 0;
  while (auto rec = units().read_line(vq_master_unit)) {
    ++n;
    const std::string_view head = std::string_view(*rec).substr(0, 7);
    if (include && (head == "INCLUDE" || head == "include")) {
      expand(vq_scratch_unit, vq_scratch_unit, include_name(*rec), master_name, n);
    } else {
      write_line(vq_scratch_unit, copied(*rec));
    }
  }
  units().close(vq_master_unit);
  units().rewind(vq_scratch_unit);
}

void rdinclude(int unit, int outunit, std::string_view name) { expand(unit, outunit, name, master_name, 0); }

void readmf(int /*lunit*/, int unit, int& eof) {
  ParsedLine& pl = common().ff;
  int e = 0;
  rline(unit, pl.line, e);
  if (e != 0) {
    eof = 1;
    return;
  }
  eof = 0;
  freefm(pl);
  ucstr(pl.line);
}

void srchl(int unit, std::string_view key, int& rewind, std::string& line, int& eof) {
  eof = 0;
  const std::string k = upper_case(key.substr(0, 32));
  if (rewind != 0) {
    units().rewind(unit);
    rewind = 0;
  }
  while (auto rec = units().read_line(unit)) {
    std::string head = upper_case(std::string_view(*rec).substr(0, k.size()));
    head.resize(k.size(), ' ');
    if (head == k) {
      line = rec->substr(0, 255);
      return;
    }
  }
  line.clear();
  eof = 1;
}

}  // namespace vq
