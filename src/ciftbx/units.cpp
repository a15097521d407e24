// Default routing of the units the toolbox does not open itself.
#include "ciftbx/units.hpp"

#include <iostream>

namespace vq::cif {
namespace {

// Each record goes through one shared pair of callbacks: an installed one takes the call whatever
// the unit, and an empty one leaves the standard streams.
struct Routes {
  RecordSink sink;
  RecordSource source;
};

Routes& routes() {
  static Routes r;
  return r;
}

}  // namespace

void set_record_sink(RecordSink sink) { routes().sink = std::move(sink); }
void set_record_source(RecordSource source) { routes().source = std::move(source); }

void write_record(int unit, std::string_view record) {
  if (routes().sink) {
    routes().sink(unit, record);
    return;
  }
  std::ostream& os = unit == 6 ? std::cout : std::cerr;
  os << record << '\n';
}

std::optional<std::string> read_record(int unit) {
  // The source's own nullopt is passed on as it is; without a source, nullopt means either the end
  // of standard input or a unit other than 5.
  if (routes().source) return routes().source(unit);
  std::string line;
  if (unit == 5 && std::getline(std::cin, line)) return line;
  return std::nullopt;
}

}  // namespace vq::cif
