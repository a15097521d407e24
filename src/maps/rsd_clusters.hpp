// Interpretation of the working list of the peak search: clusters of
// entries at bonding distance with their bond and cross-link lists, and the
// reading of a cluster as molecule fragments.
#pragma once

#include "maps/rsd_peaks.hpp"

namespace vq::maps::rsd {

// Bond lengths (A) a cluster joins at; contacts up to the contact distance.
inline constexpr double min_join = 0.2;

// Builds the clusters, the bond list and the cross-links of the working
// list, moving joined entries to the images that connect them.  mode 0
// starts afresh; mode 1 regrows the current cluster from the entries that
// shffle marked (-1000) and opens new clusters, numbered on from the last,
// for entries of it left over; other clusters are not touched and the
// current cluster stays the one regrown.
void clstrs(SearchState& st, int mode);

// Merges fragments of the current cluster that touch through its
// cross-links.  Returns the size of the largest merged fragment, 0 when
// nothing was merged.  A cross-link whose entries no operator brings within
// bonding distance is left alone.
int shffle(SearchState& st);

// The fragments of the current cluster grown from a start entry: start 0
// takes the first member not yet used as a start (0 on return when there is
// none).  score: sum of log10(fragment size) times height over fragments of
// at least 4 entries.
void interp(SearchState& st, int& start, double& score);

// Takes an entry out of the bond graph of the current interpretation.
void elim(SearchState& st, int entry);

// Prints the interpretation when its score beats the best of the cluster;
// start is negated when nothing was printed.
void outerp(SearchState& st, int& start, double score);

}  // namespace vq::maps::rsd
