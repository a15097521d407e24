// Instructions of the properties program that act on the model itself:
// MODEL *IAM (neutral spherical atoms), GROUP (the active-atom mask), APPLY
// (symmetry images with their populations), ORIGIN (origin of molecular
// moments), OMIT (atoms left out) and EXPORT (moment files for ORIENT and
// MIN16).  Each reads its line from the parsed-line record common().ff.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/blkdat.hpp"
#include "density/model.hpp"

namespace vq::density {

// MODEL: a starred IAM as word 2 or 3 sets iam = 1 and makes every atom a
// neutral spherical atom.
void do_model(Model& m, int& iam);

// GROUP: jcall GROUP lines handled before; atom words from word ifirst
// (1-based); mode 1 makes them active, 0 inactive.
void do_group(Model& m, int jcall, int ifirst, int mode);

// APPLY: images of the named atoms (or ALL) under operator num(1) with the
// lattice translation num(2..4), appended behind the atoms; the dummy atoms
// move behind the images and every reference to them follows.
void do_apply(Model& m);

// The origin for the current option over the active atoms (isel 0), the
// SELECT list (1) or all atoms (other); report on channel iunit (0: none).
void getorigin(Model& m, int isel, int iunit);

// ORIGIN and the moment instructions: the four option words of options 0-3.
void do_origin(Model& m, const std::array<std::string, 4>& names);

// OMIT: atom numbers, a negative number closing a range from the previous one.
void do_omit(Model& m);

// EXPORT: iflag 1 reports the settings only; else reads the line first.
void do_export(Model& m, int iflag);

// The molecules of the moment files from the numbers of an EXPORT or
// STOCKMOM ORIENT line (`who` names it in the messages): number 2 their
// count (0 or 1: one molecule of all atoms), then the atoms of each, which
// must cover the model's atoms one by one (molecule k holds the atoms after
// those of molecules 1..k-1).  A list that does not throws vq::Error naming
// the count or the molecule; the molecules are set only from a sound list.
void read_molecules(Model& m, const ParsedLine& pl, std::string_view who);

}  // namespace vq::density
