// The stops of the normal-mode programs.
#include "thermal/modstops.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::thermal {

// Ends a program with its message in the listing, if that is open, and then through vqexit; errors
// leaving a program body are listed too.
void mod_stop(int listing, const std::string& message) {
  if (units().is_open(listing)) write_line(listing, message);
  vqexit(message);
}

void mod_end_of_file(int listing, const std::string& file) {
  mod_stop(listing, ff::format("(3x,'* * * End of file ',a,' during read * * *')", file));
}

int run_with_listing(int listing, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Error& e) {
    if (units().is_open(listing)) write_line(listing, e.what());
    // A bare throw passes on the original exception, with its derived type intact.
    throw;
  }
}

}  // namespace vq::thermal
