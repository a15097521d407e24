// The master file read sequentially, and its scratch copy.
#include "common/readmf.hpp"

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace vq {

namespace {

constexpr const char* master_name = "vq.mas";

using Origin = RecordOrigin;

// A physical line as the scratch copy holds it: trimmed, whole (its length
// is judged when the copy is read back), a blank line as a single blank.
std::string copied(std::string_view rec) {
  std::string s(rec);
  s.resize(std::size_t(lenstr(s)));
  return s.empty() ? std::string(" ") : s;
}

// True when the logical-line reader takes text from the record: not blank
// once its control bytes count as blanks and a '!' comment is cut off.
bool holds_text(std::string_view rec) {
  for (const char ch : rec) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '!') return false;
    if (b > 32 && b <= 176) return true;
  }
  return false;
}

// "vq.mas, line 12", or "vq.mas, lines 12 to 14" for a line continued
// over several.
std::string place(const Origin& first, const Origin& last) {
  if (first.file == last.file && first.line == last.line) return first.file + ", line " + std::to_string(first.line);
  if (first.file == last.file)
    return first.file + ", lines " + std::to_string(first.line) + " to " + std::to_string(last.line);
  return first.file + ", line " + std::to_string(first.line) + " to " + last.file + ", line " + std::to_string(last.line);
}

// Every logical line of the scratch copy as the readers take it: one longer
// than the parsed line holds, or with more items than it keeps, would lose
// its end without a word (a second value of an option, a starred word), so
// it stops the program naming the file and the line.
void check_lines(const std::vector<Origin>& origin) {
  Units& u = units();
  u.rewind(vq_scratch_unit);
  std::vector<std::string> text;  // the records, to find where a line starts
  for (;;) {
    const long before = u.record_number(vq_scratch_unit);
    std::string line;
    int eof = 0;
    const int gathered = rline(vq_scratch_unit, line, eof, std::size_t(-1));
    if (eof != 0) break;
    const long last = u.record_number(vq_scratch_unit);
    std::string fault = card_line_fault(line, gathered);
    if (fault.empty()) continue;
    // The first record of the line: the first after the line before that
    // the reader took text from.
    long first = last;
    u.rewind(vq_scratch_unit);
    for (long r = 1; r <= last; ++r) {
      const std::optional<std::string> rec = u.read_line(vq_scratch_unit);
      if (r > before && rec && holds_text(*rec)) {
        first = r;
        break;
      }
    }
    const auto at = [&origin](long r) {
      return r >= 1 && std::size_t(r) <= origin.size() ? origin[std::size_t(r - 1)] : Origin{master_name, r};
    };
    vqexit(" * * * " + place(at(first), at(last)) + ": " + fault);
  }
  u.rewind(vq_scratch_unit);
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
// INCLUDE line stood.  origin, when given, receives the file and line of
// each record written.
void expand(int unit, int outunit, std::string_view name, std::string_view from, long line,
            std::vector<Origin>* origin) {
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
      expand(unit + 1, outunit, include_name(*rec), file, n, origin);
    } else {
      write_line(outunit, copied(*rec));
      if (origin) origin->push_back({file, n});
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
  c.master_origin.clear();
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
  std::vector<Origin> origin;
  while (auto rec = units().read_line(vq_master_unit)) {
    ++n;
    const std::string_view head = std::string_view(*rec).substr(0, 7);
    if (include && (head == "INCLUDE" || head == "include")) {
      expand(vq_scratch_unit, vq_scratch_unit, include_name(*rec), master_name, n, &origin);
    } else {
      write_line(vq_scratch_unit, copied(*rec));
      origin.push_back({master_name, n});
    }
  }
  units().close(vq_master_unit);
  check_lines(origin);
  common().master_origin = std::move(origin);
}

std::string master_place(long record) {
  const std::vector<RecordOrigin>& origin = common().master_origin;
  if (record >= 1 && std::size_t(record) <= origin.size()) {
    const RecordOrigin& o = origin[std::size_t(record - 1)];
    return o.file + ", line " + std::to_string(o.line);
  }
  return master_name;
}

void rdinclude(int unit, int outunit, std::string_view name) { expand(unit, outunit, name, master_name, 0, nullptr); }

std::string card_line_fault(std::string_view line, int gathered) {
  if (gathered > ParsedLine::line_length)
    return "the line holds " + std::to_string(gathered) + " characters (without its comment), more than the " +
           std::to_string(ParsedLine::line_length) + " a line of the master file takes";
  const int items = int(blank_words(line).size());
  if (items > ParsedLine::max_items)
    return "the line holds " + std::to_string(items) + " words and numbers, more than the " +
           std::to_string(ParsedLine::max_items) + " a line of the master file takes";
  return "";
}

void refuse_card_line(int unit, std::string_view line, int gathered) {
  const std::string fault = card_line_fault(line, gathered);
  if (fault.empty()) return;
  const std::string name = units().name(unit);
  vqexit(" * * * " + (name.empty() ? std::string("the copy of ") + master_name : name) + ", line " +
         std::to_string(units().record_number(unit)) + ": " + fault);
}

void readmf(int /*lunit*/, int unit, int& eof) {
  ParsedLine& pl = common().ff;
  int e = 0;
  const int gathered = rline(unit, pl.line, e, std::size_t(-1));
  if (e != 0) {
    eof = 1;
    return;
  }
  eof = 0;
  refuse_card_line(unit, pl.line, gathered);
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
