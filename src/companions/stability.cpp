// The stability check of the refinement chain.
#include "companions/stability.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "companions/textfiles.hpp"

namespace vq::companions {

namespace {

// The lines of a file handed out one at a time and counted, for the record
// readers below and their report of where reading stopped.
class LineSource {
public:
  explicit LineSource(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::optional<std::string> next() {
    if (pos_ >= lines_.size()) return std::nullopt;
    // The line is kept as last_ in the same step that advances the count, so the two agree in the
    // error report. At the end of the file neither changes, and the report shows the final line.
    last_ = lines_[pos_++];
    return last_;
  }
  std::size_t count() const { return pos_; }
  const std::string& last() const { return last_; }
  // A free-form list that starts on the next line and may go on over more.
  ff::ListReader list() {
    // The reader pulls lines through this object, so it must not outlive it, and each continuation
    // line it takes is counted too.
    return ff::ListReader([this] { return next(); });
  }

private:
  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
  std::string last_;
};

// A failed record: the message of the table and where it happened.
struct RecordError {
  // Thrown by read_records and its helper next_or, and caught in rdvqpar. The from_ functions
  // return false instead, which leaves the choice of message to the caller.
  std::string message;
};

// The list reader takes NaN, Inf and 1e999 as values: a file holding them
// does not read.
bool finite(int) { return true; }
bool finite(double v) { return std::isfinite(v); }
template <class T>
bool finite(const T& values) {
  // Arrays and vectors are checked element by element through the overloads above; an empty one
  // passes.
  for (const auto& v : values)
    if (!finite(v)) return false;
  return true;
}

// Reads all of targets from one line; false when they do not read.
template <class... A>
bool from_line(const std::string& line, A&... a) {
  // On failure the targets may already hold some of the values, so a caller must not use them
  // after false.
  try {
    ff::ListReader(line).read(a...);
  } catch (const Error&) {
    return false;
  }
  return (finite(a) && ...);
}

// Reads target as a free-form list from the file; false when it does not.
template <class T>
bool from_file(LineSource& src, T& target) {
  try {
    // The reader lives only for this one list, so the next record starts on a fresh line.
    ff::ListReader in = src.list();
    in.read_targets(ff::TargetList(target));
  } catch (const Error&) {
    return false;
  }
  return finite(target);
}

std::string next_or(LineSource& src, const std::string& message) {
  auto l = src.next();
  if (!l) throw RecordError{message};
  return *l;
}

std::string numbered(std::string_view message, long n) { return std::string(message) + std::to_string(n); }

// Walks the file in its fixed record order and throws at the first record that does not read. Most
// values are read only to prove that they can be; the model order, the usage counts and each
// atom's TP are kept because they decide how much follows.
void read_records(LineSource& src) {
  // Banner and version line.
  int count = 0;
  // The loop ends at the version line, by which time the banner must have been counted exactly
  // once: 1 + 1 = 2. A missing banner gives 1 and a repeated one 3, and both are refused. Both
  // texts on one line also count as 2.
  for (;;) {
    auto l = src.next();
    if (!l) throw RecordError{" Problem in file format"};
    if (lenstr(*l) == 0) continue;
    std::string line = upper_case(*l);
    if (line.find("PARAMETER FILE") != std::string::npos) ++count;
    if (line.find("VQPARFILE VERSION") != std::string::npos) {
      ++count;
      break;
    }
  }
  if (count != 2) throw RecordError{" Problem in file format"};

  const std::string model = next_or(src, " No MODEL line in file");
  const std::size_t at = model.find("MODEL");
  if (at == std::string::npos) throw RecordError{" No MODEL line in file"};
  std::array<int, 4> mvalues{};
  // Skips the five letters of MODEL and one separator. A line that ends right after the word puts
  // this at size + 1, where substr would throw std::out_of_range, which rdvqpar does not catch;
  // hence the size test below.
  const std::size_t from = at + 6;
  if (!from_line(from < model.size() ? model.substr(from) : std::string(), mvalues)) {
    throw RecordError{" Problem reading MODEL line"};
  }

  std::array<int, 14> usage{};
  {
    auto limits = src.next();
    auto use = limits ? src.next() : std::nullopt;
    if (!limits || !use || rdvqpar1(*limits, *use, usage) != 0) throw RecordError{" Problem reading USAGE line"};
  }
  // The counts size what is read below.
  for (const auto& [count, limit] : {std::pair{usage[0], par_max_atoms}, {usage[3], par_max_kappa_sets},
                                     {usage[5], par_max_scales}, {usage[13], par_max_atoms}}) {
    if (count < 0 || count > limit) throw RecordError{" Problem reading USAGE line: a count outside 0 to " + std::to_string(limit)};
  }

  std::array<double, 8> r8{};
  if (!from_line(next_or(src, " Unexpected END OF FILE 1"), r8)) throw RecordError{" Problem reading RDUM8 line"};
  std::array<double, 6> r6{};
  if (!from_line(next_or(src, " Unexpected END OF FILE 2"), r6)) throw RecordError{" Problem reading RDUM6 line"};
  for (int i = 0; i < usage[13]; ++i) {
    std::array<double, 3> r3{};
    if (!from_line(next_or(src, " Unexpected END OF FILE 3"), r3)) throw RecordError{" Problem reading RDUM3 line"};
  }

  const int m = mvalues[0];
  if (m < -2 || m > par_max_lmax) throw RecordError{" Problem reading MODEL line"};
  // Equals (m + 1) squared plus 1, the Plm terms and Pv: m = 4 gives 6 * 4 + 2 = 26 and m = 0
  // gives 2. Within the range checked above the result is at least 1.
  const int npop = (m + 2) * m + 2;
  for (int n = 1; n <= usage[0]; ++n) {
    const std::string rec = next_or(src, numbered(" Unexpected END OF FILE 4.1 atom ", n));
    std::array<int, 11> codes{};
    std::array<double, 4> r4{};
    // The first 8 columns are the atom label and are skipped, as a label is not a number and would
    // fail the list.
    if (!from_line(rec.size() > 8 ? rec.substr(8) : std::string(), codes, r4)) {
      // A negative value may touch its neighbour in the writers' columns.
      ParAtom a;
      if (!atom_line_by_columns(rec, a)) throw RecordError{numbered(" Problem reading IDUM,RDUM4 line ", n)};
      codes = a.ints;
    }
    const std::string disp = next_or(src, numbered(" Unexpected END OF FILE 4.2 atom ", n));
    std::array<double, 50> r50{};
    double r1 = 0.0;
    if (!from_line(disp, r50) && !from_line(disp, r1)) throw RecordError{numbered(" Problem reading RDUM1 line ", n)};
    const int tp = codes[5];
    // The tensor terms past second order are separate lists, 10 values for the third order and 15
    // more for the fourth. Skipping one that is present would shift each later record.
    if (tp > 2) {
      std::array<double, 10> cijk{};
      if (!from_file(src, cijk)) throw RecordError{numbered(" Problem reading CIJK line ", n)};
      if (tp != 3) {
        std::array<double, 15> dijkl{};
        if (!from_file(src, dijkl)) throw RecordError{numbered(" Problem reading DIJKL line ", n)};
      }
    }
    std::vector<double> pops(std::size_t(std::max(npop, 0)));
    // Read from the file rather than from one line, since as many as 26 populations may go on over
    // several lines.
    if (!from_file(src, pops)) throw RecordError{numbered(" Problem reading multipoles atom ", n)};
  }

  for (int k = 1; k <= usage[3]; ++k) {
    int set = 0;
    std::array<double, 6> kappa{};
    auto line = src.next();
    // A kappa set has to fit on a single line: its number and then six values.
    if (!line || !from_line(*line, set, kappa)) throw RecordError{numbered(" Problem reading KAPPA line ", k)};
  }
  std::array<double, 7> ext{};
  if (!from_file(src, ext)) throw RecordError{" Problem reading EXTINCTION parameters"};
  double otf = 0.0;
  if (!from_file(src, otf)) throw RecordError{" Error reading OTF"};
  std::vector<double> scale(std::size_t(std::max(usage[5], 0)));
  if (!from_file(src, scale)) throw RecordError{" Problem reading SCALE FACTORS"};
}

}  // namespace

int rdvqpar1(const std::string& limits, const std::string& usage_line, std::array<int, 14>& usage) {
  const std::string up = upper_case(limits);
  // Each keyword is looked up on its own, so their order on the line does not matter. The number
  // after its three letters must read, but the value itself is dropped.
  for (const char* key : {"NAT", "NTX", "LMX", "NZZ", "NTO", "NSC", "NTB", "NOV"}) {
    const std::size_t at = up.find(key);
    if (at == std::string::npos) return 1;
    int value = 0;
    if (!from_line(up.substr(at + 3), value)) return 1;
  }
  // Skips the word USAGE and the column after it; the 14 counts must all stand on this line.
  if (!from_line(usage_line.size() > 6 ? usage_line.substr(6) : std::string(), usage)) return 1;
  return 0;
}

bool rdvqpar() {
  namespace fs = std::filesystem;
  std::string message;
  LineSource src({});
  if (!fs::exists("vq.res")) {
    message = " VQ.RES does not exist !";
  } else if (auto lines = read_lines("vq.res"); !lines) {
    message = " Problem opening VQ.RES !";
  } else {
    src = LineSource(std::move(*lines));
    try {
      read_records(src);
      return true;
    } catch (const RecordError& e) {
      message = e.message;
    }
  }
  vqtextio(" ");
  // The number of lines taken so far is also the 1-based number of the last one, which is printed
  // next.
  vqtextio(ff::format("(' Error reading VQ.RES at line ',i0)", long(src.count())));
  vqtextio(src.count() > 0 ? src.last() : std::string(" "));
  vqtextio(message);
  return false;
}

std::optional<RValues> read_rvalues(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line starting with USAGE in capitals decides: the R values are expected on the
    // line after it, and no later USAGE line is tried if they do not read.
    if (lenstr(lines[i]) == 0 || !lines[i].starts_with("USAGE")) continue;
    if (i + 1 >= lines.size()) return std::nullopt;
    RValues r{};
    if (!from_line(lines[i + 1], r)) return std::nullopt;
    return r;
  }
  return std::nullopt;
}

RVerdict judge(const RValues& oldr, const RValues& newr) {
  RVerdict v;
  double sum = 0.0;
  v.converged = true;
  for (std::size_t i = 0; i < 7; ++i) {
    // A negative difference means that the value improved.
    v.delta[i] = newr[i] - oldr[i];
    sum += oldr[i];
  }
  for (std::size_t i = 0; i < 6; ++i) {
    // A rise of up to 0.001 still earns the point: 0.0450 to 0.0455 scores, 0.0450 to 0.0470 does
    // not.
    if (v.delta[i] <= 0.001) ++v.score;
    // Written as a negation so that a NaN difference also counts as not converged.
    if (!(std::abs(v.delta[i]) < 1e-6)) v.converged = false;
  }
  // The goodness of fit has a wider tolerance, 0.1, and takes no part in the convergence test.
  if (v.delta[6] <= 0.1) ++v.score;
  // Of the seven possible points five are enough, so two values may get worse. Old values summing
  // to zero or less offer nothing to compare with, and the new ones are accepted whatever the
  // score.
  v.accepted = sum <= 0.0 || v.score >= 5;
  return v;
}

int updateinp() {
  namespace fs = std::filesystem;
  // With no result file there is nothing to compare or copy: the input stays as it is and the call
  // reports success without a message.
  if (!fs::exists("vq.res")) return update_accepted;
  static constexpr std::array<std::string_view, 6> messages = {
      " Refinement stable - VQ.RES copied to VQ.INP",
      " Cannot open VQ.RES",
      " Cannot open VQ.INP",
      " Cannot read R values from VQ.INP",
      " Cannot read R values from VQ.RES",
      " Cannot rename VQ.RES - most R values are increasing!",
  };
  int status = update_accepted;
  std::string message;
  const auto res = read_lines("vq.res");
  // The second file is read only if the first one was, and the R values below follow the same
  // pattern, so the status names the first step that failed.
  const auto inp = res ? read_lines("vq.inp") : std::nullopt;
  if (!res) {
    status = update_no_res;
  } else if (!inp) {
    status = update_no_inp;
  } else {
    const auto oldr = read_rvalues(*inp);
    const auto newr = oldr ? read_rvalues(*res) : std::nullopt;
    if (!oldr) {
      status = update_no_r_inp;
    } else if (!newr) {
      status = update_no_r_res;
    } else {
      const RVerdict v = judge(*oldr, *newr);
      vqtextio(" ");
      vqtextio(" Checking status of refinement... the R values/delta-R values");
      vqtextio(ff::format("(5x,'R1obs',5x,'R2obs',8x,'R1',8x,'R2',7x,'R1w',7x,'R2w',7x,'GOF')"));
      vqtextio(ff::format("(7f10.6)", *newr));
      vqtextio(ff::format("(7f10.6)", v.delta));
      if (!v.accepted) {
        status = update_rejected;
      } else {
        if (!copy_text_file("vq.res", "vq.inp")) {
          // Shares the status of an input that cannot be opened, but sets its own text so that the
          // table's message is not used.
          status = update_no_inp;
          // Convergence changes only the message, the status stays accepted. Six differences below
          // 1e-6 already score six points, so a converged result is never rejected.
          message = " Cannot write VQ.INP: it keeps the parameters the block started from";
        } else if (v.converged) {
          message = " Refinement converged - VQ.RES copied to VQ.INP";
        }
      }
    }
  }
  // The status is the index into messages, so the order of the table must follow the values of the
  // update_ constants.
  if (message.empty()) message = messages[std::size_t(status)];
  vqtextio(" ");
  vqtextio(message);
  vqtextio(" ");
  return status;
}

}  // namespace vq::companions
