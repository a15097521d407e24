// The scratch tapes of vqmaps: the external sort-merge against std::sort,
// the octant folding against the sum over the sign variants it replaces, the
// coefficient tape of a small expansion tape, and the printed sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/unformatted.hpp"
#include "maps/fmexpand.hpp"
#include "maps/fmprint.hpp"
#include "maps/fmsection.hpp"
#include "maps/fmsort.hpp"
#include "maps/smergn.hpp"
#include "maps/vqmaps.hpp"
#include "maps_fixture.hpp"

using namespace vq::vqmaps;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Records of nw words, one after another.
struct Recs {
  // Words per record. size() divides by it, so it must be at least 1 and w must hold whole
  // records.
  int nw = 1;
  std::vector<std::int32_t> w;
  std::size_t size() const { return w.size() / std::size_t(nw); }
  std::int32_t* operator[](std::size_t i) { return w.data() + i * std::size_t(nw); }
  const std::int32_t* operator[](std::size_t i) const { return w.data() + i * std::size_t(nw); }
  // The last word carries a record's position in the input, which lets a sorted record be traced
  // back to the one it came from.
  std::int32_t last(std::size_t i) const { return (*this)[i][nw - 1]; }
};

constexpr int lin = 41, lout = 42, lscr = 43;

// Fixture for smergn: write_records fills lin, merge sorts from lin to lout with lscr as work
// unit, and read_records brings lout back into memory.
class Tapes : public vqtest::MapsDir {
protected:
  void write_records(const Recs& recs) {
    // Closing first lets one test call merge more than once: each call starts from a fresh lin
    // instead of adding to the records of the call before.
    vq::units().close(lin);
    open_scratch(lin);
    for (std::size_t i = 0; i < recs.size(); ++i) {
      vq::RecordWriter w;
      w.put(std::span<const std::int32_t>(recs[i], std::size_t(recs.nw)));
      vq::write_record(lin, w);
    }
  }
  Recs read_records(int nw) {
    Recs out{nw, {}};
    // The loop ends when read_record gives no record, so an empty output yields a Recs of size 0
    // and not an error.
    while (auto r = vq::read_record(lout)) {
      EXPECT_EQ(r->size(), std::size_t(4 * nw));
      for (int i = 0; i < nw; ++i) out.w.push_back(r->get<std::int32_t>());
    }
    return out;
  }
  // Sorts with smergn; the last word of each record is its input position.
  Recs merge(const Recs& recs, std::vector<int> kpos, std::vector<int> kord, std::vector<int> ktyp, int nbuf) {
    write_records(recs);
    vq::units().close(lout);
    open_scratch(lout);
    std::vector<std::int32_t> buf(static_cast<std::size_t>(nbuf));
    smergn(lin, lout, lscr, recs.nw, int(kpos.size()), kpos, kord, ktyp, nbuf, buf);
    // The scratch unit belongs to smergn, which has to close it before returning; a unit left open
    // would also disturb the next merge of the same test.
    EXPECT_FALSE(vq::units().is_open(lscr));
    return read_records(recs.nw);
  }
};

// Records of nw words: a key with many ties in word 2, random words, the
// input position last.
Recs random_records(std::size_t n, int nw, int nkeys, unsigned seed) {
  std::mt19937 gen(seed);
  // The default range of any is 0 to the largest 32-bit value, whereas key takes 2 * nkeys + 1
  // values around zero; with nkeys 1000, 300000 records share 2001 keys, about 150 each.
  std::uniform_int_distribution<std::int32_t> key(-nkeys, nkeys), any;
  Recs recs{nw, std::vector<std::int32_t>(n * std::size_t(nw))};
  for (std::size_t i = 0; i < n; ++i) {
    for (int j = 0; j < nw; ++j) recs[i][j] = any(gen);
    // Key and position overwrite two of the random words just drawn, so nw must be at least 3:
    // with 2 words the position would replace the key.
    recs[i][1] = key(gen);
    recs[i][nw - 1] = std::int32_t(i);
  }
  return recs;
}

// The merge against std::sort: the same keys in the same order, every
// record once, and among equal keys the records of an earlier run first.
template <class Less>
void check_sorted(const Recs& in, const Recs& out, long run_length, Less less) {
  // Equal sizes come first because the loop indexes want by output position; together with the
  // check for repeats below, they also prove that no record was lost.
  ASSERT_EQ(out.size(), in.size());
  std::vector<std::size_t> want(in.size());
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
  // std::sort is not stable, so the indices in want are arbitrary among ties. They serve only to
  // tell which key belongs at each place, not which record.
  std::sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) { return less(in[a], in[b]); });
  std::vector<bool> seen(in.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Neither record being less than the other means that their keys are equal, the most that can
    // be asked here where ties may fall differently.
    ASSERT_FALSE(less(out[i], in[want[i]]) || less(in[want[i]], out[i])) << "record " << i;
    const std::size_t pos = std::size_t(out.last(i));
    // This guards the two lookups that follow. A damaged, negative position becomes a huge
    // unsigned number and fails here too.
    ASSERT_LT(pos, in.size());
    ASSERT_FALSE(seen[pos]);
    seen[pos] = true;
    ASSERT_TRUE(std::equal(out[i], out[i] + out.nw, in[pos]));
    // Dividing the position by run_length gives the run a record was sorted in: with 142842,
    // position 142841 lies in run 0 and 142842 in run 1. Inside one run ties may come in any
    // order, so only the run numbers are compared.
    if (i > 0 && !less(out[i - 1], out[i])) { EXPECT_LE(out.last(i - 1) / run_length, out.last(i) / run_length); }
  }
}

TEST_F(Tapes, SortMergeOfMoreRecordsThanOneRunHoldsMatchesStdSort) {
  // Records of 6 words and the buffer of 1000000 words of the program: runs of
  // 142842 records, so that three runs merge.
  const Recs in = random_records(300000, 6, 1000, 7);
  // Positions in kpos count from 1, so item 2 is a[1] in the comparison below. The 300000 records
  // make two full runs and a third of 14316. The run length agrees with seven words per record,
  // six of data and one more: 142842 * 7 = 999894, and another 42 records would pass 1000000.
  const Recs out = merge(in, {2}, {1}, {1}, 1000000);
  check_sorted(in, out, 142842, [](const std::int32_t* a, const std::int32_t* b) { return a[1] < b[1]; });
}

TEST_F(Tapes, SortMergeOfManyRunsByItemsOfEveryTypeAndOrder) {
  // Word 1 a float, words 2-3 a double, word 4 four characters, word 5 an
  // integer with ties: sorted by the integer (descending), then the text,
  // the double (descending) and the float.  A buffer of 4000 words gives
  // runs of 546 records (13 blocks of 42), 15 of them.
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> small(0, 3), letter('a', 'd');
  Recs in{6, std::vector<std::int32_t>(8000 * 6)};
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The floats are -1.5, -0.5, 0.5 and 1.5, all exact in binary. Having both signs matters: the
    // bit patterns of negative floats, compared as integers, would come out in reverse order.
    in[i][0] = std::bit_cast<std::int32_t>(float(small(gen)) - 1.5f);
    const double d = double(small(gen)) * 0.25;
    // The double starts at the second 32-bit word and need not be aligned to 8 bytes, so it is
    // copied bytewise here and when it is read back.
    std::memcpy(&in[i][1], &d, 8);
    const char t[4] = {char(letter(gen)), char(letter(gen)), ' ', ' '};
    std::memcpy(&in[i][3], t, 4);
    // Only 4 integers, 16 texts, 4 doubles and 4 floats occur, 1024 combinations for 8000 records,
    // so every item gets to decide some comparisons and full ties remain.
    in[i][4] = small(gen) - 2;
    in[i][5] = std::int32_t(i);
  }
  // The items are listed from the least to the most significant: the last one, word 5, decides
  // first. Order 1 is ascending and -1 descending; types 1 to 4 are integer, float, double and
  // characters. The last of the 15 runs is short, 8000 - 14 * 546 = 356 records.
  const Recs out = merge(in, {1, 2, 4, 5}, {1, -1, 1, -1}, {2, 3, 4, 1}, 4000);
  auto dbl = [](const std::int32_t* r) {
    double d;
    std::memcpy(&d, r + 1, 8);
    return d;
  };
  auto txt = [](const std::int32_t* r) { return std::string(reinterpret_cast<const char*>(r + 3), 4); };
  // This must mirror the item list above read backwards, with each descending item compared by >
  // instead of <. Changing one without the other makes the check fail.
  check_sorted(in, out, 546, [&](const std::int32_t* a, const std::int32_t* b) {
    if (a[4] != b[4]) return a[4] > b[4];
    if (txt(a) != txt(b)) return txt(a) < txt(b);
    if (dbl(a) != dbl(b)) return dbl(a) > dbl(b);
    return std::bit_cast<float>(a[0]) < std::bit_cast<float>(b[0]);
  });
}

TEST_F(Tapes, SortMergeOfNoRecordAndOfRecordsOfOneWord) {
  EXPECT_EQ(merge(Recs{3, {}}, {1}, {1}, {1}, 1000).size(), 0u);
  Recs in{1, {}};
  // 7919 and 1000 have no common factor, so the products modulo 1000 run through 0 to 999 once
  // each in scrambled order, and sorted record i must hold i.
  for (int i = 0; i < 1000; ++i) in.w.push_back((i * 7919) % 1000);
  // With one word per record the key is the whole record and no position word fits, so
  // check_sorted cannot be used here and the values are compared directly.
  const Recs out = merge(in, {1}, {1}, {1}, 2000);
  ASSERT_EQ(out.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(out.w[std::size_t(i)], i);
}

TEST_F(Tapes, SortMergeRefusesBadArguments) {
  struct Case {
    int nw, nk;
    std::vector<int> kpos, ktyp;
    int nbuf;
    std::string message;
  };
  // Each row breaks one rule and keeps the other arguments valid. An item at word 6 of 6 is
  // refused as a double because it needs words 6 and 7, though an integer would fit there.
  const std::vector<Case> cases = {
      {257, 1, {1}, {1}, 1000000, "SMERGN:  RECORD SIZE <1 OR >256"},
      {0, 1, {1}, {1}, 1000000, "SMERGN:  RECORD SIZE <1 OR >256"},
      {6, 11, std::vector<int>(11, 1), std::vector<int>(11, 1), 1000000, "SMERGN:  TOO MANY SORT ITEMS (>10)"},
      {6, 1, {1}, {5}, 1000000, "SMERGN:  ILLEGAL DATA TYPE INDICATOR"},
      {6, 1, {7}, {1}, 1000000, "SMERGN:  SORT POINTER OUTSIDE RECORD BOUNDARY"},
      {6, 1, {6}, {3}, 1000000, "SMERGN:  SORT POINTER OUTSIDE RECORD BOUNDARY"},
      {6, 1, {1}, {1}, 200, "SMERGN:  SORT BUFFER TOO SMALL"},
      {6, 1, {1}, {1}, 300, "SMERGN:  SORT BUFFER TOO SMALL"},  // one run of 42: 24 runs, 1 slot
  };
  // The 1000 records matter for the last case: 1000 / 42 rounds up to the 24 runs that its single
  // slot cannot merge. Their content is irrelevant, so zeros do.
  write_records(Recs{6, std::vector<std::int32_t>(6000)});
  open_scratch(lout);
  for (const Case& k : cases) {
    std::vector<std::int32_t> buf(static_cast<std::size_t>(k.nbuf));
    const std::vector<int> kord(k.kpos.size(), 1);
    // The capture has to be ended by GetCapturedStdout in the same pass, since gtest allows only
    // one capture of stdout at a time. The throw is caught by EXPECT_THROW, so that line is
    // reached.
    CaptureStdout();
    EXPECT_THROW(smergn(lin, lout, lscr, k.nw, k.nk, k.kpos, kord, k.ktyp, k.nbuf, buf), vq::Stop) << k.message;
    EXPECT_NE(GetCapturedStdout().find(k.message), std::string::npos) << k.message;
    // A refusal may come after smergn has opened its scratch unit, so it is closed here to give
    // the next case the same start; lin and lout stay open for all cases.
    vq::units().close(lscr);
  }
}

TEST(Quiks, SortsTheIndexVectorWhateverTheOrderAndTies) {
  std::mt19937 gen(3);
  // Lengths 0 and 1 have nothing to exchange, and 2 and 3 are the smallest partitions.
  for (int n : {0, 1, 2, 3, 17, 1000}) {
    for (int pattern = 0; pattern < 5; ++pattern) {
      std::vector<int> key(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        const std::size_t j = std::size_t(i);
        // The patterns are random keys, many ties, all keys equal, already ascending and
        // descending; the last three are the classic hard inputs for a quicksort.
        switch (pattern) {
          case 0: key[j] = int(gen() % 1000); break;
          case 1: key[j] = int(gen() % 3); break;
          case 2: key[j] = 5; break;
          case 3: key[j] = i; break;
          default: key[j] = n - i; break;
        }
      }
      std::vector<int> idx(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) idx[std::size_t(i)] = i;
      // The comparison returns -1, 0 or 1: the second > yields a bool that becomes 0 or 1. It
      // receives entries of idx, not places in it, and key itself stays in its first order.
      quiks(n, idx, [&](int a, int b) { return key[std::size_t(a)] < key[std::size_t(b)] ? -1 : key[std::size_t(a)] > key[std::size_t(b)]; });
      std::vector<int> got;
      for (int i : idx) got.push_back(key[std::size_t(i)]);
      std::vector<int> want = key;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << n << " " << pattern;
      // Sorting the indices must give back 0 to n - 1. Without this, an idx with one entry doubled
      // and another of equal key lost would pass the comparison above.
      std::sort(idx.begin(), idx.end());
      for (int i = 0; i < n; ++i) EXPECT_EQ(idx[std::size_t(i)], i);
    }
  }
}

// ------------------------------------------------------------- folding --

// The sum over the terms that a folded record stands for, at (x, y, z).
double direct(const std::vector<SortTerm>& terms, double x, double y, double z) {
  // Class means, as the folding takes them.
  std::map<std::array<int, 3>, std::pair<std::array<double, 2>, int>> mean;
  // Repeated measurements of the same signed indices are collected with their count, while sign
  // variants stay separate entries: 1 2 3 and -1 2 3 are two classes that add, not one that
  // averages.
  for (const SortTerm& t : terms) {
    auto& m = mean[{t.h, t.k, t.l}];
    m.first[0] += t.a;
    m.first[1] += t.b;
    ++m.second;
  }
  double s = 0;
  for (const auto& [hkl, m] : mean) {
    // Coordinates are fractions of the cell, so the phase is 2 pi (hx + ky + lz). Dividing by the
    // count in the next line gives each class the weight of one term.
    const double phi = 2 * M_PI * (hkl[0] * x + hkl[1] * y + hkl[2] * z);
    s += (m.first[0] * std::cos(phi) + m.first[1] * std::sin(phi)) / m.second;
  }
  return s;
}

// Evaluates a folded record from products of one-dimensional cosines and sines. The first four
// coefficients go with products even under inversion, which come from the A parts, the last four
// with odd ones from the B parts. A single term with A = 1 and positive indices gives 1, -1, -1,
// -1 and four zeros, by the expansion of cos(X + Y + Z).
double folded(const OctantRecord& r, double x, double y, double z) {
  const double X = 2 * M_PI * r.hkl[0] * x, Y = 2 * M_PI * r.hkl[1] * y, Z = 2 * M_PI * r.hkl[2] * z;
  const double cX = std::cos(X), sX = std::sin(X), cY = std::cos(Y), sY = std::sin(Y), cZ = std::cos(Z),
               sZ = std::sin(Z);
  const auto& c = r.c;
  return c[0] * cX * cY * cZ + c[1] * cX * sY * sZ + c[2] * sX * cY * sZ + c[3] * sX * sY * cZ + c[4] * cX * cY * sZ +
         c[5] * cX * sY * cZ + c[6] * sX * cY * cZ + c[7] * sX * sY * sZ;
}

TEST(Fold, OctantRecordSumsToTheTermsItReplaces) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  // Besides a general reflection, the list has each index zero in turn and each axis alone, where
  // some of the eight products vanish.
  for (const std::array<int, 3> hkl :
       {std::array<int, 3>{2, 3, 1}, {0, 3, 1}, {2, 0, 1}, {2, 3, 0}, {0, 0, 4}, {0, 2, 0}, {3, 0, 0}}) {
    std::vector<SortTerm> terms;
    for (int sh : {1, -1}) {
      for (int sk : {1, -1}) {
        // An index of zero has no negative variant; without the skip the same indices would come
        // up again as further repeats.
        if ((hkl[0] == 0 && sh < 0) || (hkl[1] == 0 && sk < 0)) continue;
        // The bound is drawn again at each test of the loop: rep 0 passes, rep 1 passes half the
        // time and rep 2 fails, so each variant gets one or two terms.
        for (int rep = 0; rep < 1 + int(gen() % 2); ++rep)
          terms.push_back({sh * hkl[0], sk * hkl[1], hkl[2], u(gen), u(gen)});
      }
    }
    const OctantRecord r = fold(terms);
    EXPECT_EQ(r.hkl, hkl);
    for (int p = 0; p < 20; ++p) {
      const double x = u(gen), y = u(gen), z = u(gen);
      // The coefficients are stored as floats while the direct sum is in double precision, hence a
      // tolerance of 1e-5 and not one near double rounding.
      EXPECT_NEAR(folded(r, x, y, z), direct(terms, x, y, z), 1e-5) << hkl[0] << hkl[1] << hkl[2];
    }
  }
}

TEST(Fold, SignVariantsAddAndRepeatsAverage) {
  // Each of the four variants adds 1 to the product of three cosines, while the products holding
  // sines change sign between variants and cancel, leaving exactly 4 and seven zeros.
  const OctantRecord four = fold({{1, 2, 3, 1, 0}, {-1, 2, 3, 1, 0}, {1, -2, 3, 1, 0}, {-1, -2, 3, 1, 0}});
  EXPECT_EQ(four.c, (std::array<float, 8>{4, 0, 0, 0, 0, 0, 0, 0}));
  const OctantRecord twice = fold({{1, 2, 3, 2, 1}, {1, 2, 3, 4, 3}});
  // The repeats average instead of adding: A is (2 + 4) / 2 = 3 and B is (1 + 3) / 2 = 2.
  EXPECT_FLOAT_EQ(twice.c[0], 3.0f);
  EXPECT_FLOAT_EQ(twice.c[4], 2.0f);
  // H = 0: A3, A4, B3, B4 vanish; L = 0: A2, A3, B1, B4.
  const OctantRecord h0 = fold({{0, 2, 3, 1, 1}, {0, -2, 3, 2, 3}});
  // These four coefficients multiply sin X, which is 0 for h = 0. The point-by-point comparison
  // cannot notice a stray value in them, so they are checked here for an exact zero.
  for (int i : {2, 3, 6, 7}) EXPECT_EQ(h0.c[std::size_t(i)], 0.0f) << i;
  const OctantRecord l0 = fold({{1, 2, 0, 1, 1}, {-1, 2, 0, 2, 3}, {1, -2, 0, 5, 7}});
  for (int i : {1, 2, 4, 7}) EXPECT_EQ(l0.c[std::size_t(i)], 0.0f) << i;
}

// The whole sort step on a hand-made expansion tape.
class Sort : public vqtest::MapsDir {
protected:
  void run_sort(const std::vector<Term>& terms) {
    run.comunic.title = vq::padded("TITL sort test", 80);
    // The permutation shows up in the listing as the column heading k l h. The indices themselves
    // are given to the tape already in that order: the record 1 2 3 is listed as 1 2 3.
    run.comunic.iperm = {2, 3, 1};
    open_scratch(run.comunic.ltape1);
    TermBlock blk;
    std::size_t n = 0;
    for (const Term& t : terms) {
      blk.h[n] = t.pqr[0];
      blk.k[n] = t.pqr[1];
      blk.l[n] = t.pqr[2];
      blk.a[n] = float(t.a);
      blk.b[n] = float(t.b);
      // A full block goes out at once and the counter restarts, so n is at most 199 after the loop
      // and there is room for the end mark. Exactly 200 terms give a second block that holds
      // nothing but the mark.
      if (++n == 200) {
        write_block(run.comunic.ltape1, blk);
        blk = {};
        n = 0;
      }
    }
    // The end mark is a first index of 999 together with a third of -1. Both are needed, because
    // 999 alone can be a real index, as in the 999 0 0 term used below.
    blk.h[n] = 999;
    blk.l[n] = -1;
    write_block(run.comunic.ltape1, blk);
    open_scratch(run.comunic.ltape2);
    open_scratch(run.comunic.lmerge);
    sort(run);
  }
  // Reads back ltape1, the unit that held the expansion terms before the sort and holds the title
  // and the octant records after it. The title must be taken before the first record.
  std::vector<OctantRecord> coefficient_tape() {
    std::vector<OctantRecord> out;
    EXPECT_EQ(vq::trimmed(read_tape_title(run.comunic.ltape1)), "TITL sort test");
    OctantRecord r;
    while (read_octant(run.comunic.ltape1, r)) out.push_back(r);
    return out;
  }
};

TEST_F(Sort, CoefficientTapeHoldsOneRecordPerReflectionInKeyOrder) {
  // Sign variants of 1 2 3, a repeat of 0 0 1 with a large index in between.
  run_sort({{{1, 2, 3}, 1, 0}, {{0, 0, 1}, 2, 0}, {{700, -600, 900}, 1, 1}, {{-1, 2, 3}, 1, 0},
            {{1, -2, 3}, 1, 0}, {{0, 0, 1}, 4, 0}, {{-1, -2, 3}, 1, 0}, {{999, 0, 0}, 5, 0}});
  const auto recs = coefficient_tape();
  // Eight terms reduce to four records: four variants of 1 2 3 become one, the two measurements of
  // 0 0 1 another, and the remaining two stand alone.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].hkl, (std::array<int, 3>{0, 0, 1}));
  EXPECT_FLOAT_EQ(recs[0].c[0], 3.0f);
  EXPECT_EQ(recs[1].hkl, (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(recs[1].c, (std::array<float, 8>{4, 0, 0, 0, 0, 0, 0, 0}));
  // The stored indices are the absolute values, so -600 appears as 600. This record precedes 999 0
  // 0 because the first index decides before the others.
  EXPECT_EQ(recs[2].hkl, (std::array<int, 3>{700, 600, 900}));
  EXPECT_EQ(recs[3].hkl, (std::array<int, 3>{999, 0, 0}));
  EXPECT_FALSE(vq::units().is_open(run.comunic.ltape2));
  EXPECT_FALSE(vq::units().is_open(run.comunic.lmerge));
  const std::string out = listed();
  EXPECT_NE(out.find("*****  SORT\n\n TITL sort test"), std::string::npos) << out;
  EXPECT_NE(out.find(" Number of reflections sorted          8\n Number of reflections measured in one octant          4"),
            std::string::npos);
  EXPECT_NE(out.find("\n   k  l  h           A1      A2"), std::string::npos);
  EXPECT_NE(out.find("\n   1  2  3         4.00    0.00"), std::string::npos);
}

// Octant records 1..n of the listed table (their first index).
std::vector<int> listed_rows(const std::string& out, bool& dots_after_20) {
  // The table starts at the first rule of 78 dashes and ends at the next dashed line. If the rule
  // is missing, find gives npos and substr throws, which fails the test.
  std::istringstream in(out.substr(out.find(std::string(78, '-'))));
  std::vector<int> rows;
  std::string line;
  std::getline(in, line);
  dots_after_20 = false;
  while (std::getline(in, line) && line.find("----") == std::string::npos) {
    if (line == "  . . . .") {
      // True only if exactly 20 rows came before the dots, so dots in the wrong place count as
      // missing.
      dots_after_20 = rows.size() == 20;
      continue;
    }
    // The first index occupies the three columns after the leading blank; stoi skips the padding
    // in front of it.
    if (!line.empty()) rows.push_back(std::stoi(line.substr(1, 3)));
  }
  return rows;
}

TEST_F(Sort, TableListsTheFirstAndLastTwentyRecords) {
  for (int n : {25, 100}) {
    std::vector<Term> terms;
    for (int h = 1; h <= n; ++h) terms.push_back({{h, 0, 0}, 1, 0});
    // A fresh MapsRun clears what the previous length left behind, and closing ltape1 lets
    // run_sort open it again for new terms.
    run = vq::vqmaps::MapsRun{};
    vq::units().close(run.comunic.ltape1);
    // The listing keeps growing through the test, so its length is noted and only the part added
    // by this sort is examined.
    const std::size_t before = listed().size();
    run_sort(terms);
    bool dots = false;
    const std::vector<int> rows = listed_rows(listed().substr(before), dots);
    // For 100 records rows 1 to 20 and 81 to 100 are expected. For 25 the two ranges overlap from
    // 6 to 20, and each row is still expected just once, with the dots after row 20.
    std::vector<int> want;
    for (int h = 1; h <= n; ++h)
      if (h <= 20 || h >= n - 19) want.push_back(h);
    EXPECT_EQ(rows, want) << n;
    EXPECT_TRUE(dots) << n;
  }
}

// ------------------------------------------------------------ printing --

class Print : public vqtest::MapsDir {
protected:
  // Sections of nx x ny points with values v(ix, iy).
  void sections(int count, int nx, int ny, const std::function<double(int, int)>& v) {
    open_scratch(run.comunic.ltape2);
    for (int s = 0; s < count; ++s) {
      // ix runs fastest, so point (ix, iy) lies at (iy - 1) * nx + ix - 1.
      std::vector<double> values;
      for (int iy = 1; iy <= ny; ++iy)
        for (int ix = 1; ix <= nx; ++ix) values.push_back(v(ix, iy));
      const std::vector<std::string> labels = {"C(1)", "N(12)"};
      wrgrid("section", 4.0, 3.0, labels, std::vector<double>{0.1, 0.2}, std::vector<double>{0.3, 0.4}, nx, ny, values,
             run.comunic.ltape2);
    }
    run.comunic.isst[2] = count;
    run.comunic.title = vq::padded("TITL print test", 80);
  }
};

// The factor is the power of ten that brings the largest magnitude into the range from 1 up to 10:
// 0.0374 * 100 = 3.74 and 12.5 * 0.1 = 1.25. Zero has no such power and gets 1.
TEST(PrintFactor, LargestMagnitudeGetsOneDigitBeforeThePoint) {
  EXPECT_DOUBLE_EQ(print_factor(0.0374), 100.0);
  EXPECT_DOUBLE_EQ(print_factor(12.5), 0.1);
  EXPECT_DOUBLE_EQ(print_factor(1.0), 1.0);
  EXPECT_DOUBLE_EQ(print_factor(9.99), 1.0);
  EXPECT_DOUBLE_EQ(print_factor(0.0), 1.0);
}

TEST_F(Print, SectionFileBlocksReadBackByNumber) {
  sections(3, 4, 2, [](int ix, int iy) { return ix + 10.0 * iy; });
  SectionBlock b;
  ASSERT_EQ(rdgrid(b, run.comunic.ltape2, 2), 0);
  EXPECT_EQ(vq::trimmed(b.title), "section");
  // Labels come back cut to four characters, so N(12) loses its closing bracket.
  EXPECT_EQ(b.labels, (std::vector<std::string>{"C(1)", "N(12"}));
  EXPECT_EQ(b.ypl, (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(b.nx, 4);
  EXPECT_EQ(b.ny, 2);
  // With nx = 4, element 5 is ix = 2, iy = 2, hence 2 + 10 * 2 = 22; swapped axes would give
  // another value.
  EXPECT_EQ(b.values[5], 22.0);
  CaptureStdout();
  // Only three blocks were written, so the search for number 5 meets the end of the file. That is
  // reported by the return value 1 and two warnings on stdout, not by an exception.
  EXPECT_EQ(rdgrid(b, run.comunic.ltape2, 5), 1);
  const std::string screen = GetCapturedStdout();
  EXPECT_NE(screen.find(" T P O S N    Warning :\n END-OF-FILE encountered on FILE22\n when searching for grid block No. 5"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Warning : RDGRID\nSegment no.5 not found on file no. 22"), std::string::npos);
}

TEST_F(Print, ThirtyColumnsInTwoBlocksAndRowsLabelledAroundTheCentre) {
  // The largest value is at ix = 30, iy = 1: 0.030 - 0.0001 = 0.0299, which makes the print factor
  // 100. The corner ix = 1, iy = 41 is 0.001 - 0.0041 = -0.0031 and prints as -0.31.
  sections(1, 30, 41, [](int ix, int iy) { return 0.001 * ix - 0.0001 * iy; });
  fprint(run);
  const std::string out = listed();
  EXPECT_DOUBLE_EQ(run.comunic.rhomax, 0.0299);
  EXPECT_NE(out.find("***** FPRINT\n\n       TITL print test"), std::string::npos);
  EXPECT_NE(out.find(" **********  Section no. 1 **********\n"), std::string::npos);
  EXPECT_NE(out.find("             Printed density is equal to 1.E+02 times density calculated in \"fsum\""),
            std::string::npos);
  const std::string first =
      "          1    2    3    4    5    6    7    8    9   10   11   12   13   14   15   16   17   18   19   20   "
      "21   22   23   24   25\n";
  EXPECT_NE(out.find(first), std::string::npos);
  EXPECT_NE(out.find("\n         26   27   28   29   30\n"), std::string::npos);
  // First row printed: iy = 41, label 20; last: iy = 1, label -20.
  EXPECT_NE(out.find("\n  20 I-0.31-0.21-0.11"), std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find("\n -20 I 0.09 0.19"), std::string::npos);
  // Two column blocks, each of 41 rows with a page break after 25 rows.
  std::size_t dashes = 0;
  for (std::size_t p = out.find("\n     " + std::string(126, '-') + "\n"); p != std::string::npos;
       p = out.find("\n     " + std::string(126, '-') + "\n", p + 1))
    ++dashes;
  EXPECT_EQ(dashes, 2u * 2u + 2u);  // two headings and one break per block
}

TEST_F(Print, RowLabelsAndPageBreaks) {
  struct Case {
    int ny;
    int first, last;
    std::size_t headings;
  };
  // Row iy is labelled iy - (ny / 2 + 1), with integer division: 40 rows run from 40 - 21 = 19
  // down to -20, and 25 rows from 12 to -12. Exactly 25 rows already give two headings, as 40 do.
  for (const Case& k : std::vector<Case>{{40, 19, -20, 2}, {25, 12, -12, 2}, {3, 1, -1, 1}}) {
    run = vq::vqmaps::MapsRun{};
    const std::size_t before = listed().size();
    sections(1, 2, k.ny, [](int, int) { return 1.0; });
    fprint(run);
    // The unit is closed so that the next case can open it again with a section of another height.
    vq::units().close(run.comunic.ltape2);
    const std::string out = listed().substr(before);
    EXPECT_NE(out.find(vq::ff::format("(1x,i3,' I',25F5.2)", k.first, std::vector<double>{1, 1})), std::string::npos);
    EXPECT_NE(out.find(vq::ff::format("(1x,i3,' I',25F5.2)", k.last, std::vector<double>{1, 1}) + "\n     I\n"),
              std::string::npos);
    std::size_t h = 0;
    for (std::size_t p = out.find("***** FPRINT"); p != std::string::npos; p = out.find("***** FPRINT", p + 1)) ++h;
    EXPECT_EQ(h, k.headings) << k.ny;
  }
}

TEST_F(Print, SectionOfZerosAndNoSection) {
  sections(1, 3, 3, [](int, int) { return 0.0; });
  fprint(run);
  const std::string out = listed();
  // A section of zeros has no largest magnitude to scale by, so the factor stays 1 and the zeros
  // print as 0.00.
  EXPECT_NE(out.find("Printed density is equal to 1.E+00"), std::string::npos);
  EXPECT_NE(out.find("\n   1 I 0.00 0.00 0.00\n"), std::string::npos);

  run = vq::vqmaps::MapsRun{};
  vq::units().close(run.comunic.ltape2);
  // An empty unit replaces the section printed above. fprint must then return normally with a
  // warning on stdout, since no exception is expected here.
  open_scratch(run.comunic.ltape2);
  CaptureStdout();
  fprint(run);
  EXPECT_NE(GetCapturedStdout().find("Warning : RDGRID\nSegment no.0 not found on file no. 22"), std::string::npos);
}

}  // namespace
