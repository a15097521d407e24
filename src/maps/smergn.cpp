// External sort-merge of files of fixed-length records.
#include "maps/smergn.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::vqmaps {

namespace {

// Sorts more fixed-length records than fit in memory from one sequential channel onto another.
// smergn counts the input in a first pass, then reads it again in runs that fit the work buffer,
// orders each run through an index vector and packs the sorted records into blocks of a
// direct-access run file. It then reuses the same buffer to merge the runs, with one block of each
// run in memory. komsmn decides the order in both phases, so a change to it affects sorting and
// merging alike.
template <class T>
int compare(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A 64-bit item may start at any word, so its bytes are copied out; reading through a double
// pointer could be misaligned.
double as_double(const std::int32_t* w) {
  double d = 0.0;
  std::memcpy(&d, w, sizeof d);
  return d;
}

// memcmp works on unsigned bytes in memory order, so the result does not depend on how the machine
// orders the bytes of an integer.
int compare_text(std::int32_t a, std::int32_t b) {
  unsigned char x[4], y[4];
  std::memcpy(x, &a, 4);
  std::memcpy(y, &b, 4);
  const int c = std::memcmp(x, y, 4);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The caller has counted the records beforehand, so a missing one is an error here, not a normal
// end of data.
void read_words(int unit, std::int32_t* out, int nw) {
  auto r = read_record(unit);
  if (!r) throw Error("sort: the input ends before the records counted");
  if (r->size() != std::size_t(4 * nw))
    throw Error("sort: record " + std::to_string(r->record_number()) + " of channel " + std::to_string(unit) +
                " holds " + std::to_string(r->size()) + " bytes, not " + std::to_string(4 * nw));
  for (int i = 0; i < nw; ++i) out[i] = r->get<std::int32_t>();
}

void write_words(int unit, const std::int32_t* w, int nw) {
  RecordWriter rec;
  for (int i = 0; i < nw; ++i) rec.put(w[i]);
  write_record(unit, rec);
}

std::string_view bytes_of(const std::int32_t* w, int nwords) {
  return {reinterpret_cast<const char*>(w), std::size_t(4 * nwords)};
}

}  // namespace

int komsmn(const SortItems& s, const std::int32_t* buf, int ia, int ib) {
  for (int i = s.nkey - 1; i >= 0; --i) {
    const std::size_t k = std::size_t(i);
    // kpos counts from 1: an item at position 3 of the record at buf[ia] is buf[ia + 2].
    const std::int32_t* a = buf + ia + s.kpos[k] - 1;
    const std::int32_t* b = buf + ib + s.kpos[k] - 1;
    int c = 0;
    switch (s.ktyp[k]) {
      case 1: c = compare(*a, *b); break;
      case 2: c = compare(std::bit_cast<float>(*a), std::bit_cast<float>(*b)); break;
      case 3: c = compare(as_double(a), as_double(b)); break;
      default: c = compare_text(*a, *b); break;
    }
    if (c != 0) return s.kord[k] < 0 ? -c : c;
  }
  return 0;
}

void smergn(int lin, int lout, int lscr, int nw, int nk, std::span<const int> kpos, std::span<const int> kord,
            std::span<const int> ktyp, int nbuf, std::span<std::int32_t> buf) {
  if (nw < 1 || nw > smergn_block_words) vqexit("SMERGN:  RECORD SIZE <1 OR >256");
  if (nk < 1 || nk > 10) vqexit("SMERGN:  TOO MANY SORT ITEMS (>10)");
  if (kpos.size() < std::size_t(nk) || kord.size() < std::size_t(nk) || ktyp.size() < std::size_t(nk))
    throw Error("smergn: " + std::to_string(nk) + " sort items, fewer positions, orders or types given");
  for (std::size_t i = 0; i < std::size_t(nk); ++i) {
    if (ktyp[i] < 1 || ktyp[i] > 4) vqexit("SMERGN:  ILLEGAL DATA TYPE INDICATOR");
    // A 64-bit item takes two words, so with nw = 6 its last legal position is 5.
    const int last = ktyp[i] == 3 ? kpos[i] + 1 : kpos[i];
    if (kpos[i] < 1 || last > nw) vqexit("SMERGN:  SORT POINTER OUTSIDE RECORD BOUNDARY");
  }
  if (nbuf < 0 || buf.size() < std::size_t(nbuf))
    throw Error("smergn: the work buffer holds " + std::to_string(buf.size()) + " words, not " + std::to_string(nbuf));
  SortItems s;
  s.nbuf = nbuf;
  s.nkey = nk;
  for (std::size_t i = 0; i < std::size_t(nk); ++i) {
    s.kpos[i] = kpos[i];
    s.kord[i] = kord[i];
    s.ktyp[i] = ktyp[i];
  }

  Units& u = units();
  u.rewind(lin);
  long n = 0;
  while (u.read_record(lin)) ++n;

  // Blocks of upb records (blk words); runs of t blocks, c records.
  const int upb = smergn_block_words / nw;
  // With nw = 6, upb is 42 and blk 252; records do not straddle blocks.
  const int blk = nw * upb;
  // Each block of a run costs upb index words and blk record words; the 4 words held back cover
  // rounding the index area up below. With nw = 6 and nbuf = 3000, t = 2996 / 294 = 10 and c =
  // 420.
  const long t = (long(nbuf) - 4) / (upb + blk);
  const long c = t * upb;
  if (c <= 0) vqexit("SMERGN:  SORT BUFFER TOO SMALL");
  // Rounded up: 1000 records with c = 420 and upb = 42 give 3 runs and 24 blocks, the last holding
  // 34 records. An empty input gives no runs, and the merge ends at once.
  const long m = (n + c - 1) / c;
  const long nblocks = (n + upb - 1) / upb;
  const long last_count = n % upb == 0 ? upb : n % upb;
  // The merge needs a slot of blk words for each run, a limit separate from the one on the run
  // length.
  if (m > smergn_max_runs || nbuf / blk < m) vqexit("SMERGN:  SORT BUFFER TOO SMALL");

  OpenOptions opt;
  opt.status = Status::scratch;
  opt.form = Form::unformatted;
  opt.recl = 4 * blk;
  if (const int rc = u.open(lscr, "", opt); rc != 0)
    throw Error("sort: cannot open the run file on channel " + std::to_string(lscr) + " (error " +
                std::to_string(rc) + ")");
  u.rewind(lin);

  std::int32_t* b = buf.data();
  // Runs: an index area of w words, then the records of the run.
  const long w = (c + 3) / 4 * 4;
  std::vector<std::int32_t> block(static_cast<std::size_t>(smergn_block_words));
  // The index shares the work buffer with the records, which start at word w behind it.
  const std::span<int> idx(b, std::size_t(c));
  long next_block = 1;
  int in_block = 0;
  // Blocks are filled across calls. A full run is exactly t blocks, so each new run starts on a
  // block boundary, which the merge relies on.
  auto put = [&](const std::int32_t* rec) {
    std::memcpy(block.data() + std::size_t(in_block) * std::size_t(nw), rec, 4 * std::size_t(nw));
    if (++in_block == upb) {
      u.write_direct(lscr, next_block++, bytes_of(block.data(), blk));
      in_block = 0;
    }
  };
  for (long done = 0; done < n;) {
    const long nr = std::min(c, n - done);
    for (long i = 0; i < nr; ++i) {
      const long off = w + i * nw;
      read_words(lin, b + off, nw);
      // The index holds word offsets, not record numbers, because komsmn takes offsets.
      idx[std::size_t(i)] = int(off);
    }
    quiks(int(nr), idx.first(std::size_t(nr)), [&](int ia, int ib) { return komsmn(s, b, ia, ib); });
    for (long i = 0; i < nr; ++i) put(b + idx[std::size_t(i)]);
    done += nr;
  }
  if (in_block > 0) u.write_direct(lscr, next_block++, bytes_of(block.data(), in_block * nw));

  // Merge: run r reads its blocks into the slot at r blk.
  u.rewind(lout);
  struct Run {
    long block = 0;  // block now in the slot
    long last = 0;   // last block of the run
    int pos = 0;     // record within the block
    int count = 0;   // records in the block
    bool open = false;
  };
  std::vector<Run> runs(static_cast<std::size_t>(m));
  auto load = [&](long r, long blockno) {
    Run& run = runs[std::size_t(r)];
    const std::string data = u.read_direct(lscr, blockno);
    std::memcpy(b + r * blk, data.data(), 4 * std::size_t(blk));
    run.block = blockno;
    run.pos = 0;
    // Only the last block of the file can be partly filled.
    run.count = blockno == nblocks ? int(last_count) : upb;
  };
  for (long r = 0; r < m; ++r) {
    Run& run = runs[std::size_t(r)];
    // With t = 10, run 1 covers blocks 11 to 20; the last run ends where the file does.
    run.last = r == m - 1 ? nblocks : (r + 1) * t;
    run.open = true;
    load(r, r * t + 1);
  }
  auto current = [&](long r) { return int(r * blk + runs[std::size_t(r)].pos * nw); };
  for (;;) {
    long cand = -1;
    for (long r = 0; r < m; ++r) {
      if (!runs[std::size_t(r)].open) continue;
      if (cand < 0 || komsmn(s, b, current(r), current(cand)) < 0) cand = r;
    }
    if (cand < 0) break;
    // The record must be written before the position advances, since load may overwrite its slot.
    write_words(lout, b + current(cand), nw);
    Run& run = runs[std::size_t(cand)];
    if (++run.pos == run.count) {
      if (run.block < run.last) {
        load(cand, run.block + 1);
      } else {
        run.open = false;
      }
    }
  }
  u.close(lscr, false);
  u.rewind(lin);
  u.rewind(lout);
}

}  // namespace vq::vqmaps
