// Atom definitions: unique labels in the form element(rest), scattering
// tables from the databank, atoms grouped by table, kappa sets, default local
// axes from the two nearest neighbours, displacement types, valence
// populations, and the side files disord.dat and muabs.dat.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// Completes the raw atom list into the model the writers take.  icifmod 1:
// the multipole model came from a CIF.  ierr 1 when the databank cannot be
// read or a capacity is exceeded (message in ERROR), else 0.
void def(SetupModel& s, int icifmod, int& ierr);

// Rewrites label into element(rest) and returns in n the length of its
// element part (C1 -> C(1), FE12 -> Fe(12), O2-1 -> O2-(1)).
void convnam(std::string& label, int& n);

// The element a label starts with, as the CIF readers of the field take a
// label without its type symbol: its first two letters where they name an
// element, else its first letter where that does (OW1 and O-H1: O, Fe3+M1:
// Fe, CA1: Ca); the hydrogen isotopes D and T scatter as H.  head: those
// letters as the label is to begin (O, Fe, D); table: the element whose
// scattering table the atom takes; both empty where the letters name no
// element.
struct LeadingElement {
  std::string head, table;
};
LeadingElement leading_element(const std::string& label);
// The label of an atom whose table is the element its label starts with:
// head, then the rest of the label in parentheses (O-H1: O(-H1), Fe3+M1:
// Fe(3+M1)); an element alone is its atom 1.
std::string leading_element_label(const std::string& label, const std::string& head);
// Into ERROR: the databank holds no table for these elements (each with
// the labels of its atoms); the set-up stops.
void missing_elements(const SetupModel& s, const std::vector<std::pair<std::string, std::vector<std::string>>>& missing);

// An atom whose label was changed: its number and its label before.
struct Renamed {
  int atom = 0;
  std::string old;
};

// Gives every atom whose label an earlier atom has (labels[1..]) the label
// "X(k)" with the lowest k that no atom has, where "X(" is the label up to
// its "(" (or an element label alone and "("), and returns the atoms so
// renamed.  vq::Error when no such label fits the 8 characters of a label.
std::vector<Renamed> fixduplicates(std::vector<std::string>& labels);
// Positions (1-based) of the smallest and second smallest d[1..n] in (0, 10);
// 0 where there is none.  d[i1] is overwritten with 100.
void select(std::vector<double>& d, int n, int& i1, int& i2);

// B (idptyp 1) or BETA (idptyp 2) values of all atoms into U.
void convert(SetupModel& s);

}  // namespace vq::setup
