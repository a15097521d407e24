// Starting another program of the suite (or an outside program) and waiting
// for it.
//
// Programs are started from an argument vector, never through a shell, so
// that nothing in a file name or an argument can change what is run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vq {

// What became of a started program.
struct ProcessStatus {
  // The exit status (0 to 255), 128 + the signal number when a signal ended
  // it, or -1 when it could not be started.
  int status = -1;
  // errno of a failed start (0 when it started).
  int error = 0;
  // The signal that ended it (0 when it exited).
  int signal = 0;

  bool started() const { return status >= 0; }
};

// True when path names an existing regular file this process may execute.
bool is_executable_file(const std::string& path);

// The file a program name stands for: a name holding a '/' as given, a bare
// name through the directories of PATH (an empty entry is the working
// directory); only executable regular files count.  Nothing when none is found.
std::optional<std::string> find_program(const std::string& name);

// Runs the executable file `path` with the argument vector args (args[0] is
// the name the program sees as its own) in the current working directory and
// waits for it to end.  Standard output is flushed first so that the screen
// keeps its order.
ProcessStatus run_process(const std::string& path, const std::vector<std::string>& args);

}  // namespace vq
