// Finding and starting the programs of the set-up chain.  Each is looked for
// beside the front end's own executable (the directory of its command name),
// else by its bare name along PATH, and started from an argument vector:
// the command line is split on blanks and nothing in it has a shell meaning.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vq::front {

// The programs the front end knows, in this order.
enum Program { prog_seteng = 0, prog_nefa, prog_site, prog_ano, prog_vcif, prog_sta };

struct ProgramNames {
  bool unix = true;   // Unix names; else Windows names ending in .exe
  char delim = '/';   // path delimiter: '/' with Unix names, else '\'
  std::array<std::string, 6> path;  // prefix + name, cut to 1000 characters
};

// Unix names when PATH holds fewer than two backslashes (when it holds none,
// those of the own command name count); the prefix is the own command name
// up to its last delimiter; Windows names end in "64.exe" when the own name
// holds "64.exe".
ProgramNames program_names(std::string_view path_env, std::string_view argv0);

// What became of a command: the command status (1 when the program could
// not be started, else 0) and its exit status (128 + the signal number when
// a signal ended it; 0 when it was not started).
struct CommandStatus {
  int command = 0;
  int exit = 0;
};

// The words of a command line: split on blanks, empty words dropped.
std::vector<std::string> command_words(std::string_view line);

// The executable file path stands for (as given when it holds a '/', else
// found along PATH); "" when there is no such executable regular file.
std::string resolve_program(const std::string& path);

// The front end was asked to end (SIGINT, SIGTERM, SIGHUP) while the chain
// ran: thrown once the program that was running has ended, so that the
// front end puts the earlier files back before it ends.
struct Interrupted {
  int signal = 0;
};

// Throws Interrupted when a signal has come (vq::pass_interrupts_on).
void check_interrupt();

// Runs the program `path` with the arguments of the command-line text
// `arguments` and waits for it; throws Interrupted when a signal came
// before it started or while it ran (it is passed on to the program).  With shown, the program's screen lines
// pass through the front end and are kept there (see run_process_shown),
// so that a message it has shown is not shown again.
CommandStatus run_command(const std::string& path, std::string_view arguments,
                          std::vector<std::string>* shown = nullptr);

}  // namespace vq::front
