// The printed map: every section of the section file as a table of numbers
// in the listing, scaled by a power of ten so that its largest magnitude has
// one digit before the decimal point.
#pragma once

#include <string>

#include "maps/fmrun.hpp"

namespace vq::vqmaps {

// Prints the isst(3) sections (one read attempt when it is 0) of the section
// file (ltape2, open) in blocks of 25 columns; rhomax becomes the largest
// magnitude of the last section printed.
void fprint(MapsRun& run);

// The power of ten that brings the largest magnitude m into [1, 10); 1 for
// a section of zeros.
double print_factor(double m);

// The page heading of columns start + 1 .. start + ncol of section isec.
void heading(const std::string& title80, int start, int ncol, int iout, double factor, const std::string& title60,
             int isec);

}  // namespace vq::vqmaps
