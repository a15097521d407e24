// Unit numbers the toolbox does not open itself: the message unit, the output
// unit after pfile_ with a blank name, and the input unit after ocif_ with a
// blank name.  A program routes them to its own channels by installing a sink
// and a source; by default unit 5 is standard input, unit 6 standard output and
// every other unit standard error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vq::cif {

using RecordSink = std::function<void(int unit, std::string_view record)>;
using RecordSource = std::function<std::optional<std::string>(int unit)>;

void set_record_sink(RecordSink sink);      // an empty function restores the default
void set_record_source(RecordSource source);

void write_record(int unit, std::string_view record);
std::optional<std::string> read_record(int unit);

}  // namespace vq::cif
