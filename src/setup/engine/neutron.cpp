// Look-ups in the neutron table.
#include "setup/engine/neutron.hpp"

#include <algorithm>

namespace vq::setup {

namespace {

// The wavelength of 2200 m/s neutrons, at which absorption cross-sections are
// tabulated.
constexpr double lambda_thermal = 1.798;

}  // namespace

const NeutronData* find_neutron(std::string_view symbol) {
  const std::size_t end = symbol.find_last_not_of(' ');
  symbol = end == std::string_view::npos ? std::string_view() : symbol.substr(0, end + 1);
  const auto it = std::find_if(neutron_table.begin(), neutron_table.end(),
                               [&](const NeutronData& d) { return d.symbol == symbol; });
  return it == neutron_table.end() ? nullptr : &*it;
}

double neutron_absorption(const NeutronData& d, double lambda) { return d.sigma_a * lambda / lambda_thermal; }

}  // namespace vq::setup
