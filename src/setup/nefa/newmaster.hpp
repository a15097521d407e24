// The new master file vq_new.mas: the ATOM table with the local axes, the
// dummy atoms, the KEY table and the KAPPA lines; with FORMAT a copy of the
// old master file around them.
#pragma once

#include <string>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

inline constexpr const char* atom_table_head =
    " ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON";
inline constexpr const char* key_table_head =
    "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----";

// The old master file copied around the new tables (full form).
class OldMaster {
public:
  // Opens the old master file (it must exist).
  explicit OldMaster(std::string name);
  // Copies the lines before the first one starting "ATOM" (that one is not copied).
  void copy_head();
  // Passes over the old atom table up to and including its END line.
  void skip_atom_table();
  // Copies the lines up to the KEY table, the KEEP kappa line replaced by
  // the lines for nkappa kappa sets.
  void copy_to_key(int nkappa);
  // Passes over the old key rows and KAPPA lines and copies the rest from
  // the EXTCN line on (that one in upper case); closes the file.  A file
  // that ends inside a section (a MODULE line without its END line) is cut
  // short: the run stops naming the file, the section and the last line.
  void copy_tail();

private:
  std::string next(const char* wanted);
  // Follows the MODULE and END lines of the sections.
  void track(const std::string& line);
  std::string name_;
  std::string section_;  // the section open at the line last read ("" between sections)
  std::string last_;     // the line last read
};

// The dummy records and END ATOM.
void write_dummies(const Nefa& nf, int unit);

}  // namespace vq::nefa
