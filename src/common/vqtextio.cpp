// Screen output, the fatal stop, the verbosity level and the start-up banner.
#include "common/vqtextio.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vq {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  std::string s = v ? std::string(v) : std::string();
  if (s.size() > 255) s.resize(255);
  return s;
}

// A box line of the banners: the record in a 255-character field, with
// columns 65 to 67 overwritten by the border.
void box_line(const std::string& record) {
  std::string field = record;
  field.resize(255, ' ');
  field.replace(64, 3, ">>>");
  vqtextio(field);
}

}  // namespace

void vqtextio(std::string_view text) {
  std::size_t n = size_t(lenstr(text));
  // The last line said, for the listing of a run that stops without a
  // reason of its own; lines of the threads of a parallel loop are held and
  // said later, in order, so none of them is taken (nor written here by
  // several threads at once).
  if (n > 0 && !output_held()) common().screen_text = std::string(text.substr(0, n));
  if (common().verbose < 0) return;
  write(screen_unit, "(a)", n == 0 ? std::string_view(" ") : text.substr(0, n));
}

const std::string& vqexit_text() { return common().stop_text; }

const std::string& vqtextio_last() { return common().screen_text; }

void vqexit(std::string_view text) {
  {
    // The threads of a parallel loop may stop at once; one text is kept.
    static std::mutex guard;
    const std::lock_guard<std::mutex> lock(guard);
    common().stop_text = std::string(text.substr(0, std::size_t(lenstr(text))));
  }
  if (common().verbose >= 0) {
    std::size_t n = size_t(lenstr(text));
    write(screen_unit, "(/a/)", n == 0 ? std::string_view(" ") : text.substr(0, n));
    std::fflush(stdout);
    vqterminal(text);
  }
  throw Stop{1};
}

void vqterminal(std::string_view text) {
  if (common().verbose < 0 || units().name(screen_unit).empty()) return;
  const std::string line = "\n" + std::string(text.substr(0, std::size_t(lenstr(text)))) + "\n\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void vqverbosity(int& level) {
  level = 1;
  std::string v = env("VQ_VERBOSE_LEVEL");
  std::size_t a = v.find_first_not_of(' ');
  if (a == std::string::npos) return;
  std::size_t b = v.find_last_not_of(' ');
  std::string t = v.substr(a, b - a + 1);
  // Free-form integer: optional sign and digits, nothing else.
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size() || t.find_first_not_of("0123456789", i) != std::string::npos) return;
  try {
    level = std::stoi(t);
  } catch (const std::exception&) {
    level = 1;  // out of range for a 4-byte integer: not an integer
  }
}

bool vq_develop() { return lenstr(env("VQ_DEVELOP")) > 0; }

std::string getvqversion() { return std::string(vq_version_text); }

std::string vq_module_name(std::string_view command) {
  std::string f(command.substr(0, 255));
  ucstr(f);
  if (auto p = f.find(".EXE"); p != std::string::npos) f.resize(p);
  auto slash = f.rfind('/');
  std::string m = slash == std::string::npos ? f.substr(0, 10) : f.substr(slash + 1, 10);
  m.resize(size_t(lenstr(m)));
  // The set-up engine presents itself under the name of the set-up front end.
  if (m == "VQSETENG") m = "VQSET";
  if (m == "VQSETENG64") m = "VQSET64";
  return m;
}

void vqstartup() {
  std::string version = getvqversion();
  version.resize(size_t(lenstr(version)));

  std::string line1 = " " + std::string(66, '>');
  std::string line2 = ff::format("(8x,' V Q 2 0 2 4 ',a)", version);
  line2.resize(75, ' ');
  line2.replace(1, 3, ">>>");
  line2.replace(64, 3, ">>>");

  if (lenstr(env("VQ_DATADIR")) == 0) {
    vqtextio(" Environment variable VQ_DATADIR not defined !");
    throw Stop{1};
  }
  vqtextio(line1);
  vqtextio(line2);
  vqreferencebanner();
}

void vqreferencebanner() {
  std::string module = vq_module_name(getarg(0));
  module.resize(10, ' ');
  const char* box = "(1x,'>>> ',1x,a)";
  box_line(ff::format("(1x,'>>> ',4x,'Module -> ',a)", module));
  box_line(ff::format(box, " "));
  box_line(ff::format(box, "When publishing work using VQ2024, please quote reference :"));
  box_line(ff::format(box, " "));
  for (const char* t : {"VQ2024  -  A computer program for multipole refinement,",
                        "topological analysis of charge densities and evaluation",
                        "of intermolecular interaction energies from experimental",
                        "or theoretical structure factors.  Authors:",
                        "the VQ2024 development team,",
                        "VQ2024 program documentation (2024)."}) {
    box_line(ff::format(box, t));
  }
  box_line(ff::format(box, " "));
  vqtextio(ff::format("(1x,66('>'))"));
}

}  // namespace vq
