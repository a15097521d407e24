// Sort of the expanded terms and their folding into octant records.
#include "maps/fmsort.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "maps/fmexpand.hpp"
#include "maps/smergn.hpp"

namespace vq::vqmaps {

namespace {

constexpr int octant_end_h = 999;
constexpr int title_length = 80;
constexpr int sort_buffer_words = 1000000;
constexpr int listed = 20;  // records listed at either end of the table

// Key-tape record: |H|, |K|, L (the sort key, |H| most significant), then
// the signed H and K and the coefficient.
constexpr int key_words = 7;

// The magnitudes are stored next to the signed indices so that the merge can sort on plain words
// while fold still sees the signs. The coefficients go out as float32, which makes the record
// seven 4-byte words, as key_words states.
void write_key(int unit, const SortTerm& t) {
  RecordWriter w;
  w.put(std::int32_t(std::abs(t.h))).put(std::int32_t(std::abs(t.k))).put(std::int32_t(t.l));
  w.put(std::int32_t(t.h)).put(std::int32_t(t.k));
  w.put(float(t.a)).put(float(t.b));
  write_record(unit, w);
}

bool read_key(int unit, SortTerm& t) {
  auto r = read_record(unit);
  if (!r) return false;
  r->get<std::int32_t>();
  r->get<std::int32_t>();
  t.l = r->get<std::int32_t>();
  t.h = r->get<std::int32_t>();
  t.k = r->get<std::int32_t>();
  t.a = double(r->get<float>());
  t.b = double(r->get<float>());
  return true;
}

}  // namespace

void write_octant(int unit, const OctantRecord& r) {
  RecordWriter w;
  for (int x : r.hkl) w.put(std::int32_t(x));
  for (float x : r.c) w.put(x);
  write_record(unit, w);
}

void write_octant_end(int unit) {
  OctantRecord r;
  r.hkl = {octant_end_h, -1, -1};
  write_octant(unit, r);
}

bool read_octant(int unit, OctantRecord& r) {
  auto rec = read_record(unit);
  if (!rec) throw Error("the coefficient tape ends without its end record");
  for (int& x : r.hkl) x = rec->get<std::int32_t>();
  for (float& x : r.c) x = rec->get<float>();
  // Both tests are needed: a true reflection may have H = 999, but its K is a magnitude and so not
  // negative. On false, r holds the values of the end record.
  return !(r.hkl[0] == octant_end_h && r.hkl[1] < 0);
}

void write_tape_title(int unit, const std::string& title) {
  RecordWriter w;
  w.put_text(title, title_length);
  write_record(unit, w);
}

std::string read_tape_title(int unit) {
  auto rec = read_record(unit);
  if (!rec) throw Error("the coefficient tape is empty");
  return rec->get_text(title_length);
}

OctantRecord fold(const std::vector<SortTerm>& group) {
  OctantRecord r;
  if (group.empty()) return r;
  std::array<double, 4> a{}, b{};
  std::array<int, 4> n{};
  for (const SortTerm& t : group) {
    // The sign class as two bits: H < 0 adds 1, K < 0 adds 2. Zero counts as not negative, so a
    // zero index leaves the classes of its negative side empty.
    const std::size_t c = (t.h < 0 ? 1 : 0) + (t.k < 0 ? 2 : 0);
    a[c] += t.a;
    b[c] += t.b;
    ++n[c];
  }
  // Averaging keeps repeated terms from adding up: terms of 10 and 12 in class 0 with one of 5 in
  // class 1 give means 11 and 5, so A1 = 16 and, with H and L not 0, A3 = -11 + 5 = -6.
  for (std::size_t c = 0; c < 4; ++c) {
    if (n[c] > 0) {
      a[c] /= n[c];
      b[c] /= n[c];
    }
  }
  const int h = std::abs(group.front().h), k = std::abs(group.front().k), l = group.front().l;
  r.hkl = {h, k, l};
  auto& x = r.c;
  x[0] = float(a[0] + a[1] + a[2] + a[3]);
  // A coefficient whose product holds the sine of a zero index is set to 0, since that sine
  // vanishes at every point.
  x[1] = k != 0 && l != 0 ? float(-a[0] - a[1] + a[2] + a[3]) : 0.0f;
  x[2] = h != 0 && l != 0 ? float(-a[0] + a[1] - a[2] + a[3]) : 0.0f;
  x[3] = h != 0 && k != 0 ? float(-a[0] + a[1] + a[2] - a[3]) : 0.0f;
  x[4] = l != 0 ? float(b[0] + b[1] + b[2] + b[3]) : 0.0f;
  x[5] = k != 0 ? float(b[0] + b[1] - b[2] - b[3]) : 0.0f;
  x[6] = h != 0 ? float(b[0] - b[1] + b[2] - b[3]) : 0.0f;
  x[7] = h != 0 && k != 0 && l != 0 ? float(-b[0] + b[1] + b[2] - b[3]) : 0.0f;
  return r;
}

void sort(MapsRun& run) {
  Comunic& cm = run.comunic;
  const int iout = cm.iout;
  Units& u = units();
  write(iout, "('*****  SORT'//1x,a)", cm.title);
  std::string letters(3, ' ');
  for (std::size_t i = 0; i < 3; ++i) letters[i] = "hkl"[cm.iperm[i] - 1];

  u.rewind(cm.ltape1);
  u.rewind(cm.ltape2);
  long nsorted = 0;
  TermBlock blk;
  bool ended = false;
  while (!ended && read_block(cm.ltape1, blk)) {
    for (std::size_t i = 0; i < blk.h.size(); ++i) {
      // The mark ends the whole tape, not just the block: entries after it are not taken as terms.
      if (blk.is_end_mark(i)) {
        ended = true;
        break;
      }
      write_key(cm.ltape2, {blk.h[i], blk.k[i], blk.l[i], double(blk.a[i]), double(blk.b[i])});
      ++nsorted;
    }
  }
  if (!ended) throw Error("the expansion tape ends without its end mark");

  u.rewind(cm.ltape2);
  u.rewind(cm.lmerge);
  {
    std::vector<std::int32_t> buf(static_cast<std::size_t>(sort_buffer_words));
    // The grouping below needs equal |H|, |K|, L side by side, and the coefficient tape needs |H|
    // to change slowest and L fastest. Terms with equal keys may come in any order, as fold takes
    // means.
    constexpr std::array<int, 3> kpos = {3, 2, 1}, kord = {1, 1, 1}, ktyp = {1, 1, 1};
    smergn(cm.ltape2, cm.lmerge, cm.lscr, key_words, 3, kpos, kord, ktyp, sort_buffer_words, buf);
  }

  // ltape1 is overwritten from here on, expansion terms giving way to coefficient records; this
  // can be done only because the terms have all been copied to the key tape.
  u.rewind(cm.ltape1);
  write_tape_title(cm.ltape1, cm.title);
  long noctant = 0;
  std::vector<SortTerm> group;
  SortTerm t;
  auto close_group = [&] {
    if (group.empty()) return;
    write_octant(cm.ltape1, fold(group));
    ++noctant;
    group.clear();
  };
  while (read_key(cm.lmerge, t)) {
    if (!group.empty()) {
      const SortTerm& g = group.front();
      // g refers into group, so it must not be used after close_group, which empties the vector.
      if (std::abs(g.h) != std::abs(t.h) || std::abs(g.k) != std::abs(t.k) || g.l != t.l) close_group();
    }
    group.push_back(t);
  }
  // The last group has no following term to close it; with no terms at all this writes nothing.
  close_group();
  write_octant_end(cm.ltape1);
  write(iout,
        "(1x,'Number of reflections sorted ',i10/1x,                        'Number of reflections measured in one "
        "octant ',i10)",
        nsorted, noctant);

  u.rewind(cm.ltape1);
  read_tape_title(cm.ltape1);
  write(iout,
        "(/1x,'The first and last 20 reflections are :'//3x,3(a1,2x)        ,9x,'A1',6x,'A2',6x,'A3',6x,'A4',6x,'B1',"
        "6x,'B2',6x,'B3',         6x,'B4'/1x,78('-'))",
        std::string(1, letters[0]), std::string(1, letters[1]), std::string(1, letters[2]));
  OctantRecord r;
  for (long i = 1; read_octant(cm.ltape1, r); ++i) {
    // With 50 records this lists 1 to 20 and 31 to 50; with 40 or fewer the two ranges meet and
    // all are listed.
    if (i <= listed || i >= noctant - (listed - 1)) write(iout, "(1x,3I3,5x,8F8.2)", r.hkl, r.c);
    if (i == listed) write(iout, "(A/)", "  . . . .");
  }
  u.rewind(cm.ltape1);
  write(iout, "(1x,78('-'))");
  u.close(cm.ltape2, false);
  u.close(cm.lmerge, false);
}

}  // namespace vq::vqmaps
