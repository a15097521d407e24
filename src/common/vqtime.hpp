// CPU clock, the elapsed-time line, and date and time of day for headers.
#pragma once

#include <ctime>
#include <string>

namespace vq {

// mode 0 starts the clock (returns 0); mode 1 gives CPU seconds since the
// start; any other mode CPU seconds since the previous call.  Every call
// records the current CPU time as the previous call's.
double vqtime(int mode);

// Prints the elapsed-time line (after a blank line) through vqtextio and,
// when unit is above 0, writes it to that unit whatever the verbosity.
void wrvqtime(double seconds, int unit);

// The elapsed-time line for a number of CPU seconds.
std::string vq_elapsed_line(double seconds);

// dd-Mon-yy and hh:mm:ss of the given local time, or of now.
std::string getdate(const std::tm& t);
std::string getdate();
std::string gettime(const std::tm& t);
std::string gettime();

// The value of _audit_creation_date of every CIF the suite writes: the
// date of the given local time, or of now, as yyyy-mm-dd (the form the core
// dictionary defines for the item).
std::string audit_date(const std::tm& t);
std::string audit_date();

}  // namespace vq
