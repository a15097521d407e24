// Starting another program of the suite (or an outside program) and waiting
// for it.
//
// Programs are started from an argument vector, never through a shell, so
// that nothing in a file name or an argument can change what is run.  A
// program name holding a '/' is started as given; a bare name is looked up
// in PATH.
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
  // Not started, or ended with 127: the status a child gives when its program
  // cannot be executed after the fork.
  bool cannot_start() const { return status < 0 || status == 127; }
};

// Optional redirections of the child's standard streams (empty: inherited).
struct ProcessFiles {
  std::string input;   // read as standard input
  std::string output;  // standard output and standard error, replaced
};

// Runs program with the arguments args (argv[0] is program itself, args follow) in the
// current working directory and waits for it to end.  Standard output is
// flushed first so that the screen keeps its order.
ProcessStatus run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessFiles& files = {});

// As run_process, with the child's standard output taken through a pipe:
// what the child writes there is passed on to this process's standard
// output as it comes, and its lines (without their line ends, a last one
// without an end included) are appended to shown, so that the caller can
// tell what the child has put on the screen.  Standard error and input are
// inherited.
ProcessStatus run_process_shown(const std::string& program, const std::vector<std::string>& args,
                                std::vector<std::string>& shown);

// Starts program with the arguments args in the background and returns at
// once: status 0 when it started (its end is not waited for; the system
// takes the child over when the caller ends), else -1 with the error.  The
// child reads no terminal (standard input is /dev/null) and runs in a
// session of its own, so that it outlives the caller.
ProcessStatus start_detached(const std::string& program, const std::vector<std::string>& args);

// True when path names an existing regular file this process may execute.
bool is_executable_file(const std::string& path);

// The file a program name stands for: a name holding a '/' as given, a bare
// name through the directories of PATH (an empty entry is the working
// directory); only executable regular files count.  Nothing when none is found.
std::optional<std::string> find_program(const std::string& name);

// A short text for a status: "exit status 3", "signal 9 (Killed)", "cannot
// start: No such file or directory".
std::string describe(const ProcessStatus& s);

}  // namespace vq
