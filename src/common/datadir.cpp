// The data directory named by VQ_DATADIR.
#include "common/datadir.hpp"

#include <cstdlib>

namespace vq {

std::string data_directory() {
  const char* v = std::getenv("VQ_DATADIR");
  if (v == nullptr) return {};
  std::string dir(v);
  if (dir.find_first_not_of(' ') == std::string::npos) return {};
  return dir;
}

std::string data_file(std::string_view name) {
  std::string dir = data_directory();
  if (dir.empty()) return {};
  // back() needs a non-empty string, which the return above ensures. "/data" and "/data/" both
  // give "/data/bank" for the name "bank".
  if (dir.back() != '/') dir += '/';
  return dir + std::string(name);
}

}  // namespace vq
