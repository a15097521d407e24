// Presets of vqnefa's working data.
#include "setup/nefa/nefa_data.hpp"

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/nefa/elements.hpp"

namespace vq::nefa {

NefaError::NefaError(std::string routine_name, std::string text)
    : Error(" ERROR *** " + routine_name + " *** " + text), routine(std::move(routine_name)), message(std::move(text)) {}

void fail(std::string_view routine, std::string_view message) {
  throw NefaError(std::string(routine), std::string(message));
}

void initialise(Nefa& nf) {
  const int neutrons = nf.neutrons;
  nf = Nefa{};
  nf.neutrons = neutrons;
  eldat(nf);
}

Vec3 rabs(const Nefa& nf, int flag, const Vec3& x) {
  if (flag == 0) return mul(nf.transf, x);
  if (flag == 1) return mul(nf.transf_inv, x);
  fail("rabs", "iflag is wrong...");
}

double single(double x) {
  // Written through a volatile: GCC 12 at -O3 vectorised an inline
  // double(float(x)) over an array into a plain copy.
  volatile float f = static_cast<float>(x);
  return f;
}

void log_and_console(const std::string& text) {
  write_line(lu_log, text);
  write_line(lu_console, text);
}

std::string trim(std::string_view s) { return trimmed(s); }

}  // namespace vq::nefa
