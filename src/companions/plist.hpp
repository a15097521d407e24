// vqplist: the parameter file vq.res (else vq.inp) listed in readable form
// into vq_plist.out, then shown on the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/parmio.hpp"

namespace vq::companions {

inline constexpr int plist_listing_unit = 8;
inline constexpr int plist_parameter_unit = 5;

// Names of the displacement-tensor orders (TP 1 to 4) and multipole orders
// (LMX -2 to 4).
std::string tp_name(int tp);
std::string lmx_name(int lmx);

// Header block of the listing; cid is the compound id of the command line.
void pparh(int unit, std::string_view cid, const ParHeader& h);

// Block of one atom; labels holds the atoms and then the dummy atoms
// (labels[0] is atom 1).
void ppara(int unit, const std::vector<std::string>& labels, const ParAtom& a);

// Copies the listing onto the screen and closes it.
void wroutput(int unit);

// The program; returns the exit status.
int vqplist();

}  // namespace vq::companions
