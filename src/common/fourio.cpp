// The Fourier file vq.fou: opening, reading and writing its records.
#include "common/fourio.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"

namespace vq {

namespace {

RecordWriter record_of(const FourierHkl& hkl, const FourierValues& v) {
  RecordWriter w;
  for (int x : hkl) w.put(std::int32_t(x));
  for (double x : v) w.put(float(x));
  return w;
}

FourierHkl hkl_of(RecordReader& r) {
  FourierHkl hkl{};
  for (int& x : hkl) x = r.get<std::int32_t>();
  return hkl;
}

// A value without a finite value is no coefficient: a map summed over it
// would be nothing but NaN.
void values_of(RecordReader& r, FourierHkl& hkl, FourierValues& v, const std::string& file, long record) {
  hkl = hkl_of(r);
  for (double& x : v) x = double(r.get<float>());
  for (double x : v)
    if (!std::isfinite(x))
      throw Error("Fourier file " + file + ": record " + std::to_string(record) + " holds a value without a finite value");
}

void open_fou(int nout, int& unit, std::string_view cid, std::string_view mid, std::string_view status,
              std::string_view options, std::string_view message) {
  std::string name;
  std::string opt = std::string(status) + "," + std::string(options);
  if (status == "ANYWAY") opt += ",REPLACE";
  const int ierr = ofile(unit, cid, mid, "", "fou", 0, name, opt);
  if (ierr == 0) return;
  write(nout, message, name, ierr);
  throw Stop{1};
}

// The refinement ends every Fourier file with the record 0 0 0 of F(000)
// (txt2map too), and the file has no other end mark: a file cut at a record
// boundary would read as a whole one but for that record.  Files of older
// runs may hold the 0 0 0 of the data among the others, so the whole file
// is looked through when its last record is another one.  Called at the
// end of the file, which it leaves there.
bool holds_f000(int unit) {
  constexpr FourierHkl f000{0, 0, 0};
  units().backspace(unit);
  if (auto last = read_record(unit); last && hkl_of(*last) == f000) return true;
  units().rewind(unit);
  bool found = false;
  while (auto r = read_record(unit)) found = hkl_of(*r) == f000 || found;
  return found;
}

}  // namespace

void ofours(int nout, int& unit, std::string_view cid, std::string_view mid, std::string_view status) {
  open_fou(nout, unit, cid, mid, status, "UNFORMATTED",
           "( ' *** Open error on fourier file (', A, '):', I6)");
}

void ofour(int nout, int& unit, std::string_view cid, std::string_view mid, std::string_view status) {
  open_fou(nout, unit, cid, mid, status, "UNFORMATTED,DIRECT=" + std::to_string(fourier_record_length),
           "( ' * * * Open error on fourier file (', A, '):', I6)");
}

int wfours(int unit, const FourierHkl& hkl, const FourierValues& v) {
  try {
    write_record(unit, record_of(hkl, v));
  } catch (const Error&) {
    return 1;
  }
  return 0;
}

int rfours(int unit, FourierHkl& hkl, FourierValues& v, int& end) {
  auto r = read_record(unit);
  if (!r) {
    // An empty file is left to the callers, which name it as one.
    if (const long n = units().record_number(unit); n > 0 && !holds_f000(unit))
      throw Error("Fourier file " + units().name(unit) + ": the file ends after record " + std::to_string(n) +
                  " without the record 0 0 0 (F(000)) that closes a Fourier file: it is cut short");
    end = 1;
    return 0;
  }
  end = 0;
  if (r->size() != std::size_t(fourier_record_length))
    throw Error("Fourier file " + units().name(unit) + ": record " + std::to_string(r->record_number()) + " holds " +
                std::to_string(r->size()) + " bytes, not " + std::to_string(fourier_record_length));
  values_of(*r, hkl, v, units().name(unit), r->record_number());
  return 0;
}

int wfourk(int unit, long n, const FourierHkl& hkl, const FourierValues& v) {
  const RecordWriter rec = record_of(hkl, v);
  const auto& b = rec.bytes();
  units().write_direct(unit, n, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return 0;
}

int rfourk(int unit, long n, FourierHkl& hkl, FourierValues& v) {
  const std::string s = units().read_direct(unit, n);
  std::vector<std::byte> b(s.size());
  std::memcpy(b.data(), s.data(), s.size());
  RecordReader r(std::move(b), "Fourier file " + units().name(unit), n);
  values_of(r, hkl, v, units().name(unit), n);
  return 0;
}

void cfour(int /*nout*/, int unit) { cfile_result(unit); }

}  // namespace vq
