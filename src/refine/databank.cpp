// Reader of one element's entry of a scattering-factor databank.
#include "refine/databank.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/databank.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/obank.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

namespace {

// The open databank: its lines, counted, and closed on every way out.
class BankFile {
public:
  BankFile(Model& m, const std::string& bank) : m_(m), unit_(m.nparame.iwbn), name_(bank) {
    int ierr = 0;
    obank(unit_, name_, ierr);
    if (ierr != 0) {
      const std::string text =
          ff::format("( ' * * * Open error on databank file (', A, '):', I6)", name_.substr(0, std::size_t(lennbl(name_))), ierr);
      if (units().is_open(m.nparame.nout)) write_line(m.nparame.nout, text);
      vqexit(text);
    }
  }
  ~BankFile() { cfile(unit_); }
  BankFile(const BankFile&) = delete;
  BankFile& operator=(const BankFile&) = delete;

  int unit() const { return unit_; }

  // A damaged entry: the reason into the listing, then the stop naming the
  // file and the line.
  [[noreturn]] void damaged(const std::string& listing, long line, const std::string& why) {
    if (!listing.empty()) write_line(m_.nparame.nout, listing);
    const std::string text = ff::format("(' * * * Databank ',a,', line ',i0,': ',a)", name_, int(line), why);
    write_line(m_.nparame.nout, text);
    vqexit(text);
  }

private:
  Model& m_;
  int unit_;
  std::string name_;
};

}  // namespace

std::string bank_symbol(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  std::string s = line.substr(colon >= 4 ? colon - 4 : 0, std::min<std::size_t>(colon, 4));
  return s.substr(0, std::size_t(lenstr(s)));
}

void rdwbn(Model& m, const std::string& bank, const std::string& element, int t, std::array<double, norb>& sz,
           int& z) {
  BankFile f(m, bank);
  std::string symbol = element.substr(0, 4);
  symbol.resize(4, ' ');
  symbol[0] = char(std::toupper(static_cast<unsigned char>(symbol[0])));
  symbol[1] = char(std::tolower(static_cast<unsigned char>(symbol[1])));

  m.log.cod = true;
  std::optional<BankEntry> entry;
  try {
    entry = read_bank_entry(f.unit(), symbol);
  } catch (const BankError& e) {
    m.log.cod = false;
    if (e.cut) write(m.nparame.nout, "(' Atom ',a4,' is not found in vq.bnk file')", symbol);
    f.damaged(e.cut ? "" : " Error in reading vq.bnk file", e.line, e.why);
  }
  if (!entry) return;  // no entry: the caller reports the end of the databank
  m.log.cod = false;
  const BankEntry& b = *entry;
  z = b.z;
  m.wavefunction.zel(t) = b.z;
  m.factor.delfp(t) = m.log.cu ? b.fp_cu : b.fp;
  m.factor.delfpp(t) = m.log.cu ? b.fpp_cu : b.fpp;
  // In fm, as the set-up writes it on the SCAT row: a table taken from the
  // databank and one from the row scatter on the same scale.
  m.factor.sctl(t) = b.bn;
  m.wavefunction.rcv(t) = b.rbond / 100.0;
  m.log.ansc[std::size_t(t - 1)] = !(m.factor.delfp(t) == 0.0 && m.factor.delfpp(t) == 0.0);
  if (b.sph_given)
    for (int i = 1; i <= 13; ++i) m.factor.sph(i, t) = b.sph[std::size_t(i - 1)];
  for (int k = 0; k < b.nsz; ++k) sz[std::size_t(k)] = b.sz[std::size_t(k)];

  const int nfunc = m.nparame.newnfunc;
  const std::string sym_trim = symbol.substr(0, std::size_t(lenstr(symbol)));
  for (int k = 1; k <= norb; ++k) {
    const int nf = b.nfun[std::size_t(k - 1)];
    m.wavefunction.ioc(k, t) = b.occ[std::size_t(k - 1)];
    m.wavefunction.nbf(k, t) = nf;
    if (nf > nfunc) {
      write(m.nparame.nout, "(' Element ',a,', orbital ',a,': ',i0,' functions, the limit NFUNC is ',i0)", sym_trim,
            m.ch0.orbt[std::size_t(k - 1)], nf, nfunc);
      vqexit("Please increase parameter nfunc");
    }
    for (int j = 1; j <= nf; ++j) {
      const BankFunction& fn = b.functions[std::size_t(k - 1)][std::size_t(j - 1)];
      m.wavefunction.bc(k, j, t) = fn.c;
      m.wavefunction.bx(k, j, t) = fn.zeta;
      m.wavefunction.nr(k, j, t) = fn.n;
    }
  }
  m.wavefunction.nval(t) = b.valence();
}

}  // namespace vq::refine
