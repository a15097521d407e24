// Top-level handler of a program's stop and error exits.
#include "common/error.hpp"

#include <cstdio>
#include <exception>

namespace vq {

int run_main(const std::function<int()>& body) {
  try {
    return body();
  } catch (const Stop& s) {
    return s.status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::printf("\n%s\n\n", e.what());
    std::fflush(stdout);
    return 1;
  }
}

}  // namespace vq
