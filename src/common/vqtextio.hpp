// Screen output, the fatal stop, the verbosity level and the start-up banner.
//
// Every program prints to the screen through vqtextio and stops after a fatal
// error through vqexit; both respect the verbosity level (common().verbose):
// below 0 the screen stays silent.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// The version text of the suite (33 characters).
inline constexpr std::string_view vq_version_text = "$Revision: 2024.1a (Dec 23 2024)$";

// Writes text up to its last non-blank character as one screen line (an
// all-blank text gives a line holding one blank); nothing below level 0.
void vqtextio(std::string_view text);

// The fatal stop: a blank line, the text and a blank line on the screen
// (unless the level is below 0), then throws vq::Stop{1}.  When the program
// has sent its screen to a listing file (vqbas with a listing name), the
// text goes to the terminal as well (vqterminal).
[[noreturn]] void vqexit(std::string_view text);

// The text of a fatal stop on the terminal (standard error) when the screen
// channel writes to a file: a stop is never seen in the listing alone.
// Nothing when the screen is the terminal, or below level 0.
void vqterminal(std::string_view text);
// The text of the last fatal stop through vqexit ("" when there was none):
// the reason that run_main writes at the end of the listing of a failed run.
const std::string& vqexit_text();
// The last text vqtextio was given that was not blank (whatever the level).
const std::string& vqtextio_last();

// Level 1, or the integer in VQ_VERBOSE_LEVEL when it reads as one.
void vqverbosity(int& level);

// True when VQ_DEVELOP is set to a non-blank value.
bool vq_develop();

std::string getvqversion();

// Start-up: stops (status 1) when VQ_DATADIR is blank or unset, before any
// file is touched; otherwise prints the two banner lines and the reference box.
void vqstartup();
void vqreferencebanner();

// The module name shown in the reference box, from a command name.
std::string vq_module_name(std::string_view command);

}  // namespace vq
