// Program names of the set-up chain and their start.
#include "setup/front/commands.hpp"

#include <algorithm>

#include "common/interrupt.hpp"
#include "common/process.hpp"
#include "common/strtools.hpp"

namespace vq::front {

// Derives the paths of the chain's programs from PATH and the front end's own command name, and
// runs one of them on a text of arguments. run_command cuts that text into words, resolves the
// path and keeps two failures apart: {1, 0} for a program that did not start, {0, status} for one
// that ran. check_interrupt stands before and after the run and turns a pending signal into an
// Interrupted exception.
ProgramNames program_names(std::string_view path_env, std::string_view argv0) {
  ProgramNames n;
  auto backslashes = [](std::string_view s) { return std::count(s.begin(), s.end(), '\\'); };
  const std::string path = trimmed(path_env);
  long count = backslashes(path);
  // A single backslash in PATH already keeps argv0 out of the count, and 1 still means Unix names.
  if (count == 0) count = backslashes(trimmed(argv0));
  n.unix = count < 2;
  n.delim = n.unix ? '/' : '\\';

  const std::string own = trimmed(argv0);
  const bool is64 = own.find("64.exe") != std::string::npos;
  std::string prefix;
  if (const std::size_t cut = own.rfind(n.delim); cut != std::string::npos) prefix = own.substr(0, cut + 1);
  const std::array<const char*, 6> names = {"vqseteng", "vqnefa", "vqsite", "vqano", "vqvcif", "vqsta"};
  const char* suffix = n.unix ? "" : is64 ? "64.exe" : ".exe";
  for (std::size_t i = 0; i < names.size(); ++i) {
    n.path[i] = prefix + names[i] + suffix;
    if (n.path[i].size() > 1000) n.path[i].resize(1000);
  }
  return n;
}

std::vector<std::string> command_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::string resolve_program(const std::string& path) { return find_program(path).value_or(std::string()); }

void check_interrupt() {
  if (const int sig = interrupt_signal(); sig != 0) throw Interrupted{sig};
}

CommandStatus run_command(const std::string& path, std::string_view arguments, std::vector<std::string>* shown) {
  check_interrupt();
  // The command line as one text of at most 1000 characters; the program's
  // own path stays whole even where it holds blanks.
  std::string rest(arguments);
  // The extra 1 is the blank after the path: a path of 20 characters leaves 979 for the arguments.
  // The test comes first because the unsigned subtraction would wrap.
  const std::size_t room = path.size() + 1 >= 1000 ? 0 : 1000 - path.size() - 1;
  if (rest.size() > room) rest.resize(room);

  const std::string file = resolve_program(path);
  if (file.empty()) return {1, 0};
  const ProcessStatus s =
      shown != nullptr ? run_process_shown(file, command_words(rest), *shown) : run_process(file, command_words(rest));
  // Checked before the status, so a signal wins over whatever the program returned.
  check_interrupt();
  if (!s.started()) return {1, 0};
  return {0, s.status};
}

}  // namespace vq::front
