// mapjoin: the instruction file, the combination of the grids at each point,
// and the program.
#include "utilities/gridjoin.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "utilities/stops.hpp"

namespace vq::util {

int apply_operations(std::vector<JoinFile>& files) {
  for (std::size_t i = 0; i + 1 < files.size(); ++i) {
    JoinFile& f = files[i];
    switch (f.op) {
      case '+':
        break;
      case '-':
        f.coef = -f.coef;
        break;
      case '*':
        f.mult = true;
        break;
      case '/':
        f.mult = true;
        f.expo = -f.expo;
        break;
      default:
        return int(i);
    }
  }
  return -1;
}

namespace {

// g to the power e, with the rules of the instructions: an exponent within
// the tolerance of an integer is that integer (any base); otherwise a base
// up to -0.01 is refused and a smaller negative one taken as 0.  A zero base
// under a negative exponent has no finite power.
double power(double& g, double e, JoinFault& fault) {
  const double k = std::nearbyint(e);
  if (std::abs(k - e) <= join_integer_tolerance) {
    if (g == 0.0 && k < 0.0) {
      fault = JoinFault::zero_negative_power;
      return 0.0;
    }
    return std::pow(g, k);
  }
  if (g <= -0.01) {
    fault = JoinFault::negative_base;
    return 0.0;
  }
  if (g < 0.0) g = 0.0;
  if (g == 0.0) {
    if (e < 0.0) fault = JoinFault::zero_negative_power;
    return 0.0;
  }
  return std::pow(g, e);
}

}  // namespace

JoinPointResult join_point(std::span<const JoinFile> files, std::span<double> g) {
  JoinPointResult r;
  double acc = 0.0;
  for (std::size_t i = files.size(); i-- > 0;) {
    const JoinFile& f = files[i];
    JoinFault fault = JoinFault::none;
    const double t = f.coef * power(g[i], f.expo, fault);
    if (fault != JoinFault::none) {
      r.fault = fault;
      r.file = int(i);
      return r;
    }
    acc = f.mult ? t * acc : t + acc;
  }
  r.value = acc;
  if (!std::isfinite(acc)) r.fault = JoinFault::not_finite;
  return r;
}

namespace {

constexpr int instruction_unit = 10;
constexpr int log_unit = 20;
constexpr const char* finishes_in_error = " MAPJOIN finishes in error";

// A line to the log and the same line on the screen.
void both(const std::string& text) {
  write_line(log_unit, text);
  vqtextio(text);
}

// No instruction file: a template to fill in.
[[noreturn]] void usage() {
  vqtextio(" MAPJOIN requires an input file \"mapjoin.inp\"");
  OpenOptions fresh;
  fresh.status = Status::new_file;
  if (units().open(instruction_unit, "mapjoin.inp", fresh) == 0) {
    vqtextio(" A standard template version has been written");
    vqtextio(" Please edit this to suit your purposes");
    for (const char* l : {"#", "# number of grid files to be read", " nfiles", "#",
                          "# for each grid file, the following 4 entries needed",
                          "# operation must be one of the following \"+\" \"-\" \"*\" or \"/\"", " grid filename",
                          " coefficient", " exponent", " operation"}) {
      write_line(instruction_unit, l);
    }
    units().close(instruction_unit);
  }
  vqexit(" MAPJOIN finishes");
}

// The end after a faulty instruction entry or grid operation: the status
// (-1 the end of the file, 1 a value that does not read, 0 a grid
// operation) and what was at fault, in the log and on the screen.
[[noreturn]] void stop_with_code(int code, const std::string& detail) {
  const std::string line = ff::format("(a,i0)", " Program ends with error code : ", code);
  write_line(log_unit, line);
  if (!detail.empty()) write_line(log_unit, detail);
  vqtextio(" ");
  vqtextio(line);
  if (!detail.empty()) vqtextio(detail);
  units().close(instruction_unit);
  units().close(log_unit);
  vqexit(finishes_in_error);
}

// The end after an entry that reads but cannot be used: what is wrong, in
// the log and on the screen.
[[noreturn]] void refuse_entry(std::initializer_list<std::string> lines) {
  vqtextio(" ");
  for (const std::string& l : lines) {
    write_line(log_unit, l);
    vqtextio(l);
  }
  units().close(instruction_unit);
  units().close(log_unit);
  vqexit(finishes_in_error);
}

// The entry lines of the instruction file: '#' lines are comments.
class Instructions {
public:
  explicit Instructions(std::string name) : name_(std::move(name)) {}

  // The next entry line; blank lines are passed over unless a blank line
  // means something (a file name).
  std::optional<std::string> next(bool skip_blank) {
    while (auto l = units().read_line(instruction_unit)) {
      ++line_;
      if (!l->empty() && (*l)[0] == '#') continue;
      if (skip_blank && blank_words(*l).empty()) continue;
      return l;
    }
    return std::nullopt;
  }

  // An accepted entry: as it stands in the log, trimmed on the screen.
  void accept(const std::string& l) const {
    write_line(log_unit, l);
    vqtextio(trimmed(l));
  }

  std::string where() const { return " " + name_ + ", line " + std::to_string(line_) + ": "; }

  // A number of an entry, read free-form.
  template <class T> T number(const std::string& l, const std::string& what) const {
    T v{};
    try {
      ff::ListReader(l).read(v);
    } catch (const Error& e) {
      stop_with_code(1, where() + what + " does not read: " + printable(e.what()));
    }
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v)) stop_with_code(1, where() + what + " is not a finite number: " + excerpt(l));
    }
    return v;
  }

  template <class T> T entry(const std::string& what) {
    auto l = next(true);
    if (!l) stop_with_code(-1, where() + "the file ends before " + what);
    T v = number<T>(*l, what);
    accept(*l);
    return v;
  }


private:
  std::string name_;
  long line_ = 0;
};

std::vector<JoinFile> read_instructions(const std::string& file) {
  Instructions in(file);
  int n = 0;
  while (n <= 0) {
    auto l = in.next(true);
    if (!l) break;
    const int v = in.number<int>(*l, "the number of grid files");
    if (v > 0) {
      n = v;
      in.accept(*l);
    }
  }
  if (n < 2) {
    both(" Only one file grid file given? ");
    both(n == 1 ? in.where() + "the number of grid files is 1; mapjoin combines 2 to " + std::to_string(max_join_files)
                : " " + file + " ends before a number of grid files above 0");
    vqexit(finishes_in_error);
  }
  const bool too_many = n > max_join_files;
  if (too_many) {
    both(ff::format("(a,i0,a)", " >>> Too many gridfiles, only first ", max_join_files, " processed"));
    n = max_join_files;
  }

  std::vector<JoinFile> files(std::size_t(n), JoinFile{});
  for (int i = 0; i < n; ++i) {
    JoinFile& f = files[std::size_t(i)];
    const std::string of = " of grid file " + std::to_string(i + 1);
    auto name = in.next(false);
    if (!name) stop_with_code(-1, in.where() + "the file ends before the name" + of);
    in.accept(*name);
    f.name = *name;
    f.coef = in.entry<double>("the coefficient" + of);
    const std::string coef_at = in.where();
    f.expo = in.entry<double>("the exponent" + of);
    if (i + 1 < n) {
      auto op = in.next(true);
      if (!op) stop_with_code(-1, in.where() + "the file ends before the operation" + of);
      in.accept(*op);
      // The symbol alone, blanks or tabs around it: a line that only begins
      // with one (a coefficient -1, a path /data/b.grd where the operation
      // was left out) is no operation, and taken for one would shift every
      // later entry.
      const auto words = blank_words(*op);
      const std::string symbol(words.front().data(), words.back().data() + words.back().size());
      f.op = symbol[0];
      if (symbol.size() != 1 || std::string_view("+-*/").find(f.op) == std::string_view::npos) {
        refuse_entry({" Invalid operation symbol " + symbol,
                      in.where() + "the operation" + of + " must be +, -, * or /, alone on its line"});
      }
      // A divisor's coefficient multiplies the result (c(i) g(i)^-e(i)):
      // with 0 the result would be 0 everywhere.
      if (f.op == '/' && f.coef == 0.0) {
        refuse_entry({coef_at + "the coefficient" + of + " is 0, and grid file " + std::to_string(i + 1) +
                      " divides (/): a divisor's coefficient multiplies the result, which would be 0 everywhere"});
      }
    }
  }
  // Entries after those of the count's files: a count left lower than the
  // files given would leave the last ones out without a word.
  if (!too_many) {
    if (auto rest = in.next(true)) {
      refuse_entry({in.where() + "the file goes on after the entries of the " + std::to_string(n) +
                    " grid files its count gives (raise the count, or put # before the line): " + excerpt(*rest)});
    }
  }
  write(log_unit, "(/a/)", " --------------------------------------");
  units().close(instruction_unit);
  return files;
}

// Grid file i, read whole.  Unopenable or unreadable files stop the program.
GridFile read_grid(const JoinFile& f) {
  int unit = 0;
  std::string name = f.name;
  if (const int rc = ofile(unit, "", "", "", "grd", 0, name, "OLD"); rc != 0) {
    both(ff::format("(a,a)", "Error opening file : ", trimmed(name) + status_text(rc)));
    vqexit(finishes_in_error);
  }
  try {
    GridFile g = rgrid(unit);
    cfile(unit);
    if (g.is_path()) throw Error("Grid file " + trimmed(name) + " is a path file, not a grid");
    return g;
  } catch (const Error& e) {
    cfile(unit);
    both(std::string(" ") + e.what());
    vqexit(finishes_in_error);
  }
}

// The position of a point (storage order, 1-based) as grid indices.
std::string point_text(std::size_t p, const GridFile& g) {
  const std::size_t nx = std::size_t(g.nx), ny = std::size_t(std::max(g.ny, 1));
  return std::to_string(p + 1) + " (i, j, k = " + std::to_string(p % nx + 1) + ", " +
         std::to_string(p / nx % ny + 1) + ", " + std::to_string(p / nx / ny + 1) + ")";
}

// The point and the grid at fault, in the log and on the screen; the
// program then ends with the error code 0 of a grid operation.
[[noreturn]] void fault_stop(const JoinPointResult& r, const std::vector<JoinFile>& files, double value,
                             std::size_t p, const GridFile& first) {
  std::vector<std::string> report;
  if (r.fault == JoinFault::not_finite) {
    report = ff::records("(/' >>>  AN ERROR OCCURRED WHILE COMBINING THE GRIDS'/' The result at grid point ',a,' has no finite value')",
                         ff::ItemList(point_text(p, first)));
  } else {
    const JoinFile& f = files[std::size_t(r.file)];
    if (r.fault == JoinFault::negative_base) {
      report = ff::records("(/' >>>  AN ERROR OCCURRED WHILE OPERATING ON GRID nr.',i0,/' Cannot apply a non-integer exponent (',e12.6,') to a negative number (',e12.6,/' At grid point ',a/' Please check grid file: ',a)",
                           ff::ItemList(r.file + 1, f.expo, value, point_text(p, first), trimmed(f.name)));
    } else {
      report = ff::records("(/' >>>  AN ERROR OCCURRED WHILE OPERATING ON GRID nr.',i0,/' Cannot raise a zero value to a negative power (',e12.6,') at grid point ',a/' Please check grid file: ',a)",
                           ff::ItemList(r.file + 1, f.expo, point_text(p, first), trimmed(f.name)));
    }
  }
  for (const std::string& l : report) write_line(log_unit, l);
  vqtextio(" Error with grid operation");
  for (const std::string& l : report) vqtextio(l);
  stop_with_code(0, "");
}

}  // namespace

int mapjoin() {
  vqstartup();
  vqtextio(" ");
  // A log that cannot be opened is left as it is (an older one, or a
  // directory of its name): a failed run removes nothing.
  if (const int rc = units().open(log_unit, "vq_join.out", listing_file()); rc != 0) {
    vqtextio(" ");
    vqtextio(" Open error on output file vq_join.out" + status_text(rc));
    vqexit(finishes_in_error);
  }

  OpenOptions old;
  old.status = Status::old;
  std::string input = "mapjoin.inp";
  if (units().open(instruction_unit, input, old) != 0) {
    input = "mapjoin.input";
    if (units().open(instruction_unit, input, old) != 0) usage();
  }
  write_line(log_unit, " Input instructions for MAPJOIN");
  vqtextio(" Input instructions for MAPJOIN");
  write_line(log_unit, " ");

  std::vector<JoinFile> files = read_instructions(input);
  const std::size_t n = files.size();
  if (const int bad = apply_operations(files); bad >= 0) {
    vqtextio(std::string(" Invalid operation symbol ") + files[std::size_t(bad)].op);
    vqexit(finishes_in_error);
  }

  GridFile first, last;
  std::size_t npoints = 0;
  std::vector<std::vector<double>> store;
  std::vector<double> result;
  try {
    first = read_grid(files[0]);
    npoints = first.values.size();
    store.reserve(n);
    store.push_back(std::move(first.values));
    result.resize(npoints);
    for (std::size_t i = 1; i < n; ++i) {
      GridFile g = read_grid(files[i]);
      if (g.nx != first.nx || g.ny != first.ny || g.nz != first.nz) {
        const char* fmt = "(a,2x,i0,2x,i0,2x,i0)";
        const std::string l1 = ff::format(fmt, "Incompatible grids: ", first.nx, first.ny, first.nz);
        const std::string l2 = ff::format(fmt, "               vs.: ", g.nx, g.ny, g.nz);
        const std::string names = " (nx ny nz of grid file 1, " + trimmed(files[0].name) + ", and of grid file " +
                                  std::to_string(i + 1) + ", " + trimmed(files[i].name) + ")";
        write_line(log_unit, l1);
        write_line(log_unit, l2);
        write_line(log_unit, names);
        vqtextio("Incompatible grids ! ");
        vqtextio(l1);
        vqtextio(l2);
        vqtextio(names);
        vqexit(finishes_in_error);
      }
      store.push_back(std::move(g.values));
      g.values = {};
      last = std::move(g);
    }
  } catch (const std::bad_alloc&) {
    both(" Not enough memory!!");
    if (npoints == 0) {
      both(" (reading grid file " + trimmed(files[0].name) + ")");
    } else {
      const long long mb = (static_cast<long long>(n) + 1) * static_cast<long long>(npoints) * 8 / 1048576 + 1;
      both(ff::format("(1x,i0,' grids of ',i0,' points and their sum need ',i0,' MB')", static_cast<long long>(n),
                      static_cast<long long>(npoints), mb));
    }
    vqexit(finishes_in_error);
  }

  std::vector<double> g(n);
  for (std::size_t p = 0; p < npoints; ++p) {
    for (std::size_t i = 0; i < n; ++i) g[i] = store[i][p];
    const JoinPointResult r = join_point(files, g);
    if (r.fault != JoinFault::none) fault_stop(r, files, r.file >= 0 ? g[std::size_t(r.file)] : r.value, p, first);
    result[p] = r.value;
  }
  store.clear();

  int unit = 0, ierr = 0;
  const std::string out = vq_default_name(last.cid, "", "join", "grd", 0);
  wgrid(unit, last.cid, "", last.title, "join", result, 0, first.nx, first.ny, first.nz, last.origin, first.dims,
        last.objects, last.connections, ierr);
  if (ierr != 0) {
    both(" Cannot write the result gridfile " + out + status_text(ierr));
    vqexit(finishes_in_error);
  }

  const std::string l1 = ff::format("(' Number of grid points read = ',i0)", static_cast<long long>(npoints));
  const std::string l2 = ff::format("(' Results written to gridfile : ',a)", out);
  write_line(log_unit, l1);
  write_line(log_unit, l2);
  units().close(log_unit);
  vqtextio(" ");
  vqtextio(l1);
  vqtextio(l2);
  finish(" MAPJOIN finishes OK");
}

}  // namespace vq::util
