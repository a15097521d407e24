// How the structure readers stop: the reason goes to ERROR (and the
// listing), then ReaderFailure unwinds to the reader's entry, which returns
// ierr = 1.
#pragma once

#include <string>

namespace vq::setup {

struct ReaderFailure {};

// Every line of text (lines separated by '\n') into ERROR, and into the
// listing on channel lun when lun is not 0; then throws ReaderFailure.
[[noreturn]] void reader_fatal(const std::string& text, int lun = 0);

}  // namespace vq::setup
