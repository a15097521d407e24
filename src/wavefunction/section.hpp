// The VQWAV section of the master file, shared by the two wavefunction
// programs: what to compute (reflection list, cell, wavefunction file, Uiso),
// how (the quadrature of vqwnum) and which files to keep.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/fortran_read.hpp"

namespace vq::wave {

// The two programs read the section alike but for defaults, INT3D (vqwnum
// only) and the end of the section (vqwana stops at its END line).
enum class WavProgram { num, ana };

// A file name of the section.  A name typed without quotes ends at a blank,
// a comma or a slash; `cut` then keeps the whole word as typed, so that the
// opening can refuse the cut name instead of reading another file.
struct SectionFile {
  std::string name;
  std::string cut;  // the unquoted word that a '/' cut, or ""
};

struct WavSection {
  std::string title;  // as typed, padded to the program's title length
  int method = -1;    // 0 *RESOL, 1 *HKLIM, 2 *HKLIS, -1 none
  int nprin = 0;      // progress interval (vqwana)
  double uiso = 0.0;  // square angstrom
  SectionFile wfnfile;
  bool sto = false;  // *STO: a Slater-type wavefunction in Molden form
  double stlmin = 0.0, stlmax = 0.0;
  int hmin = 0, hmax = 0, kmin = 0, kmax = 0, lmin = 0, lmax = 0;
  SectionFile reflnfile;
  int maxref = 0;  // the most reflections of a list file; all below 1
  std::array<double, 6> cell{30.0, 30.0, 30.0, 90.0, 90.0, 90.0};  // angstrom, degrees
  int iqt = 1, nr = 70, nom = 590, ipart3d = 1;                     // vqwnum's quadrature
  bool lvq = false, lshelx = false, lcry = false;
  int nbatch = 0;
};

// The first list-directed item of text from position pos on, or nothing
// when it cannot be read (also when the text ends first).  A '/' before any
// item gives `unchanged`.
template <class T>
std::optional<T> list_value(const std::string& text, std::size_t pos, T unchanged = T{}) {
  T x = unchanged;
  try {
    ff::ListReader(text.substr(std::min(pos, text.size()))).read(x);
  } catch (const Error&) {
    return std::nullopt;
  }
  return x;
}


inline constexpr std::size_t title_length(WavProgram p) { return p == WavProgram::num ? 100 : 255; }

// The settings before the first line of the section.
WavSection section_defaults(WavProgram p);

// Reads the VQWAV section from the master file open on unit (rewound
// first).  A missing section stops (vqwana: "No VQWAV section in VQ.MAS !";
// vqwnum: " >>> no line with MODULE VQWAV in vq.mas"); a
// number that cannot be read after a sub-keyword that needs one stops with
// the line as typed.
WavSection rdinpfile(int unit, WavProgram p);

// The name of a section file, to be opened.  An unquoted path that a '/' cut
// stops the run naming the path: the cut name would be another file; so does
// a blank name.
std::string checked_name(const SectionFile& f, const std::string& what);

// One line of the section applied to the settings (the line as typed; where
// names its file and line for the messages).  A number that cannot be read
// after a sub-keyword that needs one, and a value that is no setting (a cell
// edge or angle not above 0, an angle of 180 degrees or more, a Uiso below 0
// or above 10 A**2, a real without a finite value), stop with the line; an unreadable
// value that the setting can do without is passed over with a warning.
void apply_section_line(WavSection& s, const std::string& typed, WavProgram p, const std::string& where = "");

}  // namespace vq::wave
