// The basin integration (ATBP) of the topology program on exact hydrogen 1s
// densities, whose integrals have closed forms.
#include "topology_support.hpp"

namespace {

using namespace topotest;

class Basin : public TopoDir {};

// Value of a result line " <label> <value>" of the listing, the k-th one.
double value(const std::string& text, const std::string& label, int k = 1) {
  std::size_t at = 0;
  for (int i = 0; i < k; ++i) {
    at = text.find(" " + label + " ", at + 1);
    if (at == std::string::npos) return NAN;
  }
  return std::stod(text.substr(at + label.size() + 2, 30));
}

TEST_F(Basin, Explore) {
  hydrogens({6, 6, 6}, {{0.4, 0.5, 0.5}, {0.6, 0.5, 0.5}},
            "ATBP SPHERES H(1) 0.2 H(2) 0.2\nATBP *ATOMS H(1) IZFS 8 0 32 24 120 0.001\n");
  auto r = vqbas();
  std::printf("%d %s\n%s\n", r.status, r.out.c_str(), get("vqbas.out").c_str());
  fs::copy("h1_vqbas.rays", "/tmp/b62/h1_vqbas.rays", fs::copy_options::overwrite_existing);
}

}  // namespace
