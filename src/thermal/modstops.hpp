// The stops of the two normal-mode programs: every message goes to the
// listing (when it is open) as well as to the screen.
#pragma once

#include <functional>
#include <string>

namespace vq::thermal {

// A fatal stop with the message.
[[noreturn]] void mod_stop(int listing, const std::string& message);

// The end of a file that had more to give.
[[noreturn]] void mod_end_of_file(int listing, const std::string& file);

// Runs a program body; an error that ends it is written to the listing
// before it goes on to the program's main.
int run_with_listing(int listing, const std::function<int()>& body);

}  // namespace vq::thermal
