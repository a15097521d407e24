// map2txt, mapls and txt2map.
#include "utilities/fourtext.hpp"

#include <cmath>
#include <cstring>
#include <optional>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "utilities/povscene.hpp"
#include "utilities/stops.hpp"

namespace vq::util {

namespace {

constexpr int in_unit = 10;
constexpr int out_unit = 11;
// Records shown on the screen: the first and every hundredth after it.
constexpr long show_every = 100;

constexpr const char* item_block[] = {
    "# Data items (according to FOUR instruction in VQFIT) : ",
    "#   hkl indices",
    "#   Fobs",
    "#   Sigma(Fobs)",
    "#   Phase angle for model upon which refinement is based",
    "#   AMOD1, BMOD1 real/imag components of struct. factors for MOD1",
    "#   AMOD2, BMOD2 real/imag components of struct. factors for MOD2",
    "#",
};

// Header lines to the file (unit above 0) and the screen.
void header(int unit, std::initializer_list<const char*> first) {
  for (const char* l : first) {
    if (unit > 0) write_line(unit, l);
    vqtextio(l);
  }
  for (const char* l : item_block) {
    if (unit > 0) write_line(unit, l);
    vqtextio(l);
  }
}

void open_input() {
  OpenOptions o;
  o.status = Status::old;
  o.form = Form::unformatted;
  if (const int rc = units().open(in_unit, "vq.fou", o); rc != 0) vqexit("Cannot open file VQ.FOU" + status_text(rc));
}

void open_output(const char* name, Form form, const std::string& message) {
  OpenOptions o;
  o.form = form;
  o.replace = true;
  if (const int rc = units().open(out_unit, name, o); rc != 0) vqexit(message + status_text(rc));
}

// Reads the records of vq.fou, handing each to `take` with its count.  A
// damaged record ends the reading like the end of the file; its message is
// returned.  An index beyond the range of a reflection (the listing's i4
// fields, the map programs' sort) is damage as well.
template <class F> std::optional<std::string> each_record(F take, long& count) {
  count = 0;
  for (;;) {
    FourierHkl hkl{};
    FourierValues v{};
    int end = 0;
    try {
      rfours(in_unit, hkl, v, end);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    if (end != 0) return std::nullopt;
    for (int x : hkl) {
      if (x < -max_fourier_index || x > max_fourier_index) {
        return "Fourier file " + units().name(in_unit) + ": record " + std::to_string(count + 1) + " holds the index " +
               std::to_string(x) + ", outside [-" + std::to_string(max_fourier_index) + ", " +
               std::to_string(max_fourier_index) + "]";
      }
    }
    ++count;
    take(hkl, v, count);
  }
}

bool shown(long count) { return (count - 1) % show_every == 0; }

// |A + iB| in 4-byte arithmetic, as the file holds the parts; in 8 bytes
// where that would overflow (parts near the largest 4-byte value).
double amplitude(float a, float b) {
  const float m = std::sqrt(a * a + b * b);
  return std::isfinite(m) ? double(m) : std::hypot(double(a), double(b));
}

// The output is complete: it replaces the older one.
void complete(const char* name) {
  if (const int rc = units().close(out_unit); rc != 0)
    vqexit(std::string(" Cannot complete file ") + name + ": " + std::strerror(rc));
}

// A damaged input fails the run before its output is put in place: the
// older output, if any, stays as it was.  So does a Fourier file without a
// reflection (an empty one), whose text would be the comment lines alone.
void stop_if_damaged(const std::optional<std::string>& damage, long count, const char* name) {
  if (damage) {
    vqtextio(" ");
    vqexit(ff::format("(' Reading stopped at a damaged record after ',i0,' reflections: ',a/1x,a,' not written (an older one stays as it was)')",
                      count, *damage, name));
  }
  if (count == 0) {
    vqtextio(" ");
    vqexit(std::string(" The Fourier file vq.fou holds no reflections: ") + name +
           " not written (an older one stays as it was)");
  }
}

}  // namespace

namespace {

// A list-directed item without its leading and trailing blanks.
std::string bare(const std::string& s) { return trimmed(s).substr(std::size_t(ifs(s) - 1)); }

}  // namespace

std::string free_format_record(const FourierHkl& hkl, const FourierValues& v) {
  std::string line;
  for (int x : hkl) line += bare(ff::list(x)) + " ";
  for (double x : v) line += bare(ff::list(float(x))) + " ";
  line.pop_back();
  return line;
}

void writerec(int channel, const FourierHkl& hkl, const FourierValues& v) {
  const std::string line = free_format_record(hkl, v);
  if (channel > 0) {
    write_line(channel, line);
  } else {
    vqtextio(line);
  }
}

bool read_text_record(const std::string& line, FourierHkl& hkl, FourierValues& v, std::string& why) {
  std::array<float, 7> f{};
  try {
    const ff::ListStatus st = ff::ListReader(line).read_some(hkl, f);
    if (st.items < 10 || st.end || st.slash) {
      why = "fewer than ten numbers";
      return false;
    }
  } catch (const Error& e) {
    why = e.what();
    return false;
  }
  for (int x : hkl) {
    if (x < -max_fourier_index || x > max_fourier_index) {
      why = "index " + std::to_string(x) + " outside [-" + std::to_string(max_fourier_index) + ", " +
            std::to_string(max_fourier_index) + "]";
      return false;
    }
  }
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!std::isfinite(f[i])) {
      why = "value " + std::to_string(i + 4) + " has no finite 4-byte value";
      return false;
    }
    v[i] = f[i];
  }
  return true;
}

std::string fourier_value_fault(const FourierValues& v) {
  // The map programs take no structure factor beyond this, nor a negative
  // sigma: a file holding one would be refused when it is used.
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::fabs(v[i]) > max_fourier_value)
      return "value " + std::to_string(i + 4) + " is beyond " + number_text(max_fourier_value) +
             " (no structure factor is that large)";
  }
  if (v[1] < 0.0) return "sigma(Fobs) " + number_text(v[1]) + " is below 0";
  return "";
}

int map2txt() {
  open_input();
  open_output("map2txt.out", Form::formatted, "Cannot open file MAP2TXT.OUT");
  header(out_unit, {"# MAP2TXT - free format ASCII output of VQ.FOU", "#"});
  long count = 0;
  const auto damage = each_record(
      [](const FourierHkl& hkl, const FourierValues& v, long n) {
        writerec(out_unit, hkl, v);
        if (shown(n)) writerec(0, hkl, v);
      },
      count);
  units().close(in_unit);
  stop_if_damaged(damage, count, "MAP2TXT.OUT");
  complete("MAP2TXT.OUT");
  vqtextio(" ");
  vqtextio(ff::format("('  A total of ',i0,' reflections were read.')", count));
  vqtextio("  Full output in ASCII file MAP2TXT.OUT");
  finish(" ");
}

int mapls() {
  open_input();
  open_output("mapls.out", Form::formatted, "Cannot open file MAPLS.OUT");
  header(out_unit, {"# MAPLS - formatted ASCII output of VQ.FOU Fourier file", "#         (3i4,7e14.6)", "#"});
  const char* fmt = "(3i4,7e14.6)";
  // F(000) from the record 0 0 0, in 4-byte arithmetic as the file holds it.
  float obs = 0.0f;
  double mod1 = 0.0, mod2 = 0.0;
  long count = 0;
  const auto damage = each_record(
      [&](const FourierHkl& hkl, const FourierValues& v, long n) {
        write(out_unit, fmt, hkl, v);
        if (shown(n)) vqtextio(ff::format(fmt, hkl, v));
        if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) {
          const float a1 = float(v[3]), b1 = float(v[4]), a2 = float(v[5]), b2 = float(v[6]);
          obs = float(v[0]);
          mod1 = amplitude(a1, b1);
          mod2 = amplitude(a2, b2);
        }
      },
      count);
  units().close(in_unit);
  stop_if_damaged(damage, count, "MAPLS.OUT");
  complete("MAPLS.OUT");
  if (obs > 0.0f) {
    vqtextio(" ");
    vqtextio(ff::format("('                obs        mod1       mod2')"));
    vqtextio(" F(000) = " + fixed(obs, 11, 3) + fixed(mod1, 11, 3) + fixed(mod2, 11, 3));
  }
  vqtextio(" ");
  vqtextio("  Full output in file MAPLS.OUT");
  finish(" ");
}

int txt2map() {
  OpenOptions o;
  o.status = Status::old;
  if (const int rc = units().open(in_unit, "map2txt.out", o); rc != 0) vqexit("Cannot open MAP2TXT.OUT" + status_text(rc));
  open_output("vq.fou.out", Form::unformatted, "Cannot open VQ.FOU.OUT");
  header(0, {"# TXT2MAP - binary output of ASCII file MAP2TXT.OUT", "#"});
  long line_no = 0, count = 0, write_errors = 0;
  bool f000 = false;
  while (auto line = units().read_line(in_unit)) {
    ++line_no;
    if (lenstr(*line) == 0 || (*line)[0] == '#') continue;
    FourierHkl hkl{};
    FourierValues v{};
    std::string why;
    // A line that gives no reflection would drop it from the maps
    // without a word: the run stops there, the older vq.fou.out stays.
    if (!read_text_record(*line, hkl, v, why) || !(why = fourier_value_fault(v)).empty()) {
      vqtextio(" ");
      vqexit(" MAP2TXT.OUT, line " + std::to_string(line_no) + ": no reflection (" + printable(why) +
             "): " + excerpt(*line) + "\n VQ.FOU.OUT not written (an older one stays as it was)");
    }
    ++count;
    if (shown(count)) vqtextio(ff::format("(3i4,7f9.3)", hkl, v));
    if (wfours(out_unit, hkl, v) != 0) ++write_errors;
    f000 = f000 || hkl == FourierHkl{0, 0, 0};
  }
  units().close(in_unit);
  // A Fourier file without a reflection maps nothing: the older
  // vq.fou.out, if any, is kept.
  if (count == 0) {
    vqtextio(" ");
    vqexit(ff::format("(' No reflection in MAP2TXT.OUT (',i0,' lines read): VQ.FOU.OUT not written (an older one stays as it was)')",
                      line_no));
  }
  // The record 0 0 0 closes a Fourier file (its readers take one without
  // it for a file cut short).  One of zeros gives no F(000): the maps are
  // on a relative scale, as they would be without the record.
  if (!f000) {
    if (wfours(out_unit, {0, 0, 0}, {}) != 0) ++write_errors;
    vqtextio(" No line 0 0 0 (F(000)) in MAP2TXT.OUT: a record 0 0 0 of zeros closes VQ.FOU.OUT, and its maps are "
             "on a relative scale");
  }
  // A failed write leaves the new file unfinished; it is not put in place.
  std::string why = units().write_failure(out_unit);
  if (write_errors == 0) {
    if (const int rc = units().close(out_unit); rc != 0) {
      ++write_errors;
      why = completion_failure("vq.fou.out", out_unit, rc);
    }
  }
  vqtextio(" ");
  vqtextio(ff::format("(' A total of ',i0,' reflections were read, with ',i0,       ' write errors')", count,
                      write_errors));
  if (write_errors != 0)
    vqexit(" Binary file VQ.FOU.OUT is incomplete: not written (an older one stays as it was)\n " + why);
  vqtextio(" Binary file VQ.FOU.OUT written. To use it in VQ, rename to VQ.FOU");
  finish(" ");
}

}  // namespace vq::util
