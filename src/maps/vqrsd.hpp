// vqrsd: the residual-density (or other Fourier) map of the whole cell from
// vq.fou by FFT, with its grid file, statistics and CIF items, and the peaks
// and holes of the map with their interpretation.
#pragma once

namespace vq::maps::rsd {

// The whole run in the working directory; the compound and model id are
// the first two command-line arguments.  Returns the exit status: 0, or 1
// when the map could not be made.
int run_vqrsd();

}  // namespace vq::maps::rsd
