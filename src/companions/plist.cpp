// vqplist: listing of a parameter file.
#include "companions/plist.hpp"

#include <array>
#include <cstdlib>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::companions {

namespace {

// Indexed by TP - 1. The longest names have 12 characters, the width tp_name pads to, so a longer
// entry would need a wider field there.
constexpr std::array<std::string_view, 4> tpsymbol = {"isotropic", "anisotropic", "anharmonic-3", "anharmonic-4"};
// Indexed by LMX + 2, so -2 and -1 both read spherical, 0 is the monopole and 4 the hexadecapole.
constexpr std::array<std::string_view, 7> musymbol = {"spherical", "spherical",  "monopole",    "dipole",
                                                      "quadrupole", "octupole", "hexadecapole"};

// The label of atom number n (1-based) of the listing's table.  0 names no
// atom; a number past the atoms and dummy atoms read stops the program.
std::string label_of(const std::vector<std::string>& labels, int n, std::string_view atom, std::string_view code) {
  if (n == 0) return {};
  if (n < 0 || n > int(labels.size())) {
    vqexit(ff::format("(a,a,a,a,a,i0,a,i0,a)", " * * * atom ", trimmed(atom), ": ", code, " = ", n,
                      " points past the ", int(labels.size()), " atoms and dummy atoms of the parameter file"));
  }
  // Atom numbers run on from the atoms into the dummy atoms: with 10 atoms read, n = 11 takes
  // labels[10], the first dummy atom.
  return trimmed(labels[std::size_t(n - 1)]);
}

std::string axis_letter(int ax) {
  static constexpr std::string_view axsymbol = "?xyz";
  // A code outside 1 to 3 prints as a question mark and does not stop the listing.
  return std::string(1, ax >= 1 && ax <= 3 ? axsymbol[std::size_t(ax)] : axsymbol[0]);
}

// vqexit's blank message, ending the program normally.
int blank_stop() {
  if (common().verbose >= 0) write(screen_unit, "(/a/)", " ");
  return 0;
}

}  // namespace

std::string tp_name(int tp) {
  // An order outside the table gives an empty name rather than an index past its end; ppara stops
  // the program on such a value before it asks for the name.
  if (tp < 1 || tp > 4) return {};
  return padded(tpsymbol[std::size_t(tp - 1)], 12);
}

std::string lmx_name(int lmx) {
  if (lmx < -2 || lmx > 4) return {};
  return padded(musymbol[std::size_t(lmx + 2)], 12);
}

void pparh(int unit, std::string_view cid, const ParHeader& h) {
  // The last header record read (the weights) is in the parsed line; its
  // first word is blank in a well-formed file.
  const ParsedLine& pl = common().ff;
  const std::string word = padded(pl.word[0], 120);
  // A blank word does not contain a non-blank cid, so the line is written for a well-formed file.
  // With a blank cid the eight blanks are found in the blank word and the line is left out.
  if (word.find(padded(cid, 8)) == std::string::npos) {
    write(unit, "( ' CID: ', A, '  Title: ', A)", padded(cid, 8), trimmed(word));
  }
  const auto& u = h.usage;
  const auto& l = h.limits;
  // Usage and limits stop running in parallel after the scale factors: u[8] pairs with l[6] and
  // u[10] with l[7]. The usage entries that have no limit follow in the next table.
  write(unit,
        "(/'                      Usage Limits'/"
        "' Atoms                ', I5, I7/"
        "' Displacement Tensor  ', I5, I7/"
        "' Multipole Order      ', I5, I7/"
        "' Kappa Tables         ', I5, I7/"
        "' Overall Temp. Fact.  ', I5, I7/"
        "' Scale Factors        ', I5, I7/"
        "' Scattering Tables    ', I5, I7/"
        "' Variables            ', I5, I7)",
        u[0], l[0], u[1], l[1], u[2], l[2], u[3], l[3], u[4], l[4], u[5], l[5], u[8], l[6], u[10], l[7]);
  write(unit,
        "(' Extinction Model     ', I5/"
        "' Constraints          ', I5/"
        "' Symmetry Cards       ', I5/"
        "' NQQ                  ', I5/"
        "' Cycles               ', I5/"
        "' Dummy Atoms          ', I5)",
        u[6], u[7], u[9], u[11], u[12], u[13]);
  write(unit,
        "(/' R-Values'/"
        "' r10:', F20.6, ' r20:', F20.6/"
        "' r1: ', F20.6, ' r2: ', F20.6/"
        "' r1w:', F20.6, ' r2w:', F20.6/"
        "' gof:', F20.6, ' sig:', F20.6)",
        h.rvalues);
  write(unit, "(/' Weights (SHELX Type)'/ 6F12.4)", h.weights);
}

void ppara(int unit, const std::vector<std::string>& labels, const ParAtom& a) {
  const auto& k = a.ints;  // AX1 AX2 ATOM0 ATOM1 ATOM2 TP TBL KAP LMX SITESYM CHEMCON
  const int tp = k[5], lmx = k[8], sitesym = k[9], chemcon = k[10];
  // Both range checks come before any output for the atom, because TP picks how many tensor
  // elements are printed and LMX how far the loop below walks into a.plm.
  if (tp < 1 || tp > 4) {
    vqexit(ff::format("(a,a,a,i0,a)", " * * * atom ", trimmed(a.label),
                      ": order of the displacement tensor (TP) ", tp, " is outside 1 to 4"));
  }
  if (lmx < -2 || lmx > 4) {
    vqexit(ff::format("(a,a,a,i0,a)", " * * * atom ", trimmed(a.label), ": multipole order (LMX) ", lmx,
                      " is outside -2 to 4"));
  }

  std::string symbol = "?";
  std::string text;
  if (sitesym <= 0) {
    text = "(user-specified site symmetry)";
  } else {
    // The call gets its own copy of the code, so the value printed below is still the one read
    // from the file.
    int code = sitesym;
    getsitesymmcode(symbol, code);
    // Leading blanks are dropped so that the symbol starts at its column; a symbol of blanks alone
    // becomes empty, as substr with npos would throw.
    const std::size_t first = symbol.find_first_not_of(' ');
    symbol = first == std::string::npos ? std::string() : symbol.substr(first);
    text = sitesym <= 77 ? "(crystallographic site symmetry)" : "(local pseudo-symmetry)";
  }
  write(unit,
        "(/'Atom ', a, 3f12.6, 5x, f10.4 /"
        "6x, 'Scattering Factor Table #', i4 /"
        "6x, 'Kapppa Table #           ', i4 /"
        "6x, 'Site Symmetry (code = ',i2,')',3x,a,1x,a)",
        padded(a.label, 8), a.xyz, a.occ, k[6], k[7], sitesym, padded(symbol, 6), padded(text, 32));

  if (chemcon < 1) {
    write(unit, "(6x, 'Not Chemically Constrained')");
  } else {
    write(unit, "(6x, 'Chemical Constraint to ', a)", label_of(labels, chemcon, a.label, "CHEMCON"));
  }

  write(unit, "(/ 6x, 'Order of Displacement Tensor : ', a)", tp_name(tp));
  // TP 1 has a single value and TP 2 six. The third order adds 10 terms (6 + 10 = 16) and the
  // fourth 15 more (16 + 15 = 31).
  std::size_t nu = 1;
  if (tp >= 2) nu = tp == 2 ? 6 : tp == 3 ? 16 : 31;
  write(unit, "(6x, 6f12.6)", std::span<const double>(a.u.data(), nu));

  // The sign of ATOM0 carries the handedness of the axes and its magnitude the atom number: -3
  // means a left-handed system pointing at atom 3. Hence the std::abs in the lookup below.
  write(unit, "(/ 6x, 'Local Coordinate System [', a, ']')", k[2] >= 0 ? "R" : "L");
  write(unit, "(6x, 2(3x, a1, ': ', a, ' --> ', a))", axis_letter(k[0]), trimmed(a.label),
        label_of(labels, std::abs(k[2]), a.label, "ATOM0"), axis_letter(k[1]),
        label_of(labels, k[3], a.label, "ATOM1"), label_of(labels, k[4], a.label, "ATOM2"));

  write(unit, "(/ 6x, 'Order of Multipole Expansion : ', a)", lmx_name(lmx));
  write(unit, "(6x, 9f8.4)", a.pv, a.plm[0]);
  // plm[0] is already printed beside Pv, so the higher orders start at index 1. Order l takes 2l +
  // 1 values: l = 1 uses 1 to 3, l = 2 uses 4 to 8, and l = 4 ends at 24 with nine values, just
  // filling one 9f8.4 line. For LMX of 0 or less the loop does not run.
  std::size_t first = 1;
  for (int l = 1; l <= lmx; ++l) {
    const std::size_t n = std::size_t(2 * l + 1);
    write(unit, "(6x, 9f8.4)", std::span<const double>(a.plm.data() + first, n));
    first += n;
  }
}

void wroutput(int unit) {
  // The listing is read back from the unit it was just written to, so it must still be open here;
  // the unit is closed only after the last line is shown.
  units().rewind(unit);
  while (auto line = units().read_line(unit)) vqtextio(*line);
  cfile(unit);
}

int vqplist() {
  common().verbose = 1;
  vqstartup();
  vqtextio(" ");
  std::string cid, mid;
  getcmid(cid, mid);

  int lu = plist_listing_unit;
  std::string listname = " ";
  if (const int st = ofile(lu, cid, mid, "plist", "out", 0, listname, "UNKNOWN,LISTING"); st != 0) {
    vqtextio(ff::format("( ' * * * open error on ', A, ' file (', A, '):', I6)", "output", trimmed(listname), st));
    cfile(lu);
    vqexit(" ");
  }

  int pu = plist_parameter_unit;
  int version = 0, ierr = 0;
  opar(lu, pu, cid, mid, "OLD", 1, version, ierr);
  write(lu, "('VQ Parameterfile Version ', I2)", version);

  ParHeader h;
  rparh(lu, pu, h);
  // The counts size the tables below: a damaged USAGE record stops here.
  check_usage_counts(h, units().name(pu));
  // Both counts are converted to std::size_t for the tables below, where a negative one would turn
  // into a huge size.
  for (const auto& [field, what] : {std::pair{0, "atoms"}, std::pair{13, "dummy atoms"}}) {
    if (h.usage[std::size_t(field)] < 0) {
      vqexit(ff::format("(a,a,a,i0,a,a)", " * * * ", units().name(pu), ": the USAGE record gives ",
                        h.usage[std::size_t(field)], " ", what));
    }
  }
  // This has to run before the next record is read, since pparh looks at the parsed line that
  // rparh left behind.
  pparh(lu, cid, h);

  const int nat = h.natoms();
  const int ndum = h.ndummy();
  // One table serves both kinds: atoms at 0 to nat - 1, dummy atoms from nat on. The file gives
  // the dummy atoms first, so the tail is filled before the head.
  std::vector<std::string> labels(static_cast<std::size_t>(nat + ndum));
  if (ndum > 0) {
    write(lu, "(/' Dummy Atoms')");
    for (int i = 1; i <= ndum; ++i) {
      std::array<double, 3> xyz{};
      rpard(lu, pu, xyz);
      write(lu, "(I5, 3F10.6)", i, xyz);
      // Gives DUM01, DUM02 and so on; from 100 the number needs three digits, which i2.2 would
      // print as asterisks.
      labels[std::size_t(nat + i - 1)] = ff::format(i < 100 ? "(a,i2.2)" : "(a,i3.3)", "DUM", i);
    }
  }

  std::vector<ParAtom> atoms(static_cast<std::size_t>(nat));
  for (int i = 0; i < nat; ++i) {
    rpara(lu, pu, h.lmax(), atoms[std::size_t(i)]);
    labels[std::size_t(i)] = atoms[std::size_t(i)].label;
  }
  // Listing waits until the last atom is read, because an atom may name a later one in its axes or
  // chemical constraint and that label must already be in the table.
  for (const ParAtom& a : atoms) ppara(lu, labels, a);
  cfile(pu);

  wroutput(lu);
  return blank_stop();
}

}  // namespace vq::companions
