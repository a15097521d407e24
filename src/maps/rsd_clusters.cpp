// Clusters, bonds and fragment interpretation of the peak list.
#include "maps/rsd_clusters.hpp"

#include "common/fortran_format.hpp"
#include "common/units.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vq::maps::rsd {

namespace {

// Stored in st.cl, where 0 is an unassigned entry, c a member still to be examined and -c one
// already examined.
constexpr int rejoin = -1000;  // entries of the merged fragment, to be regrown
// A bond packs into one int as partner * 8192 + length in thousandths of an angstrom, so lengths
// must stay below 8.192 A. Partner 12 at 1.540 A gives 12 * 8192 + 1540 = 99844; the remainder and
// the quotient recover 1540 and 12. Entries count from 1, which leaves code 0 free for a deleted
// bond.
constexpr int code_base = 8192;

std::size_t at(int i) { return std::size_t(i); }

// Both directions are stored, so that after sorting each entry finds all its neighbours under its
// own number. An entry bonded to its own symmetry image adds nothing.
void add_bond(SearchState& st, int i, int j, int d) {
  if (i == j) return;
  st.bonds.push_back({i, j, d});
  st.bonds.push_back({j, i, d});
}

// Grows cluster c from seed s; returns its member count, or -1 when the
// clustering has to start again with the larger list.
int grow(SearchState& st, int s, int c, bool fresh) {
  const int n = st.n_use;
  st.cl[at(s)] = c;
  int count = 1;
  // Here i is the member being examined. The loop ends when no entry holds a positive c any more.
  for (int i = s; i != 0;) {
    // In a fresh run the entries below the seed are already settled by earlier seeds. A regrown
    // cluster can pick up leftovers with lower numbers than its seed, so it scans from 1.
    for (int j = fresh ? s : 1; j <= n; ++j) {
      // Negative entries are examined members or belong to other clusters; their bonds were
      // recorded when they were examined themselves.
      if (st.cl[at(j)] < 0 && st.cl[at(j)] != rejoin) continue;
      bool moved = false;
      Vec3 to{};
      int move_op = 0;
      for (int k = 1; k <= st.neq; ++k) {
        if (k == 1 && j == i) continue;
        const SymImage im = jsymm(st, i, j, k);
        if (!im.inside) continue;
        const double d2 = quad(im.d, im.d, st.g);
        // The contact mark is set before the bonding test, so it also covers entries too far away
        // to join.
        if (d2 <= st.contact2) st.contact[at(j)] = 1;
        if (d2 < min_join * min_join || d2 > st.bmax2) continue;
        const int dist = int(std::lround(1000.0 * std::sqrt(d2)));
        // A marked entry already lies where shffle put it, so it joins without being moved, and
        // the tests below decide between bond and cross-link.
        if (st.cl[at(j)] == rejoin) {
          st.cl[at(j)] = c;
          ++count;
        } else if (std::abs(st.cl[at(j)]) != c) {
          // The first image within range claims j. Further images of the same j fall through to
          // the cross-link test.
          st.cl[at(j)] = c;
          ++count;
          moved = true;
          to = im.image;
          move_op = k;
          add_bond(st, i, j, dist);
          continue;
        }
        // A contact through any other image cannot be drawn as a bond between the stored
        // positions. It is kept, lower entry first, for shffle to try a merge.
        if (!im.plain(k)) {
          st.cross.push_back({c, std::min(i, j), std::max(i, j)});
          continue;
        }
        add_bond(st, i, j, dist);
      }
      // The move waits until all operators have been tried, because jsymm must see the same
      // position of j throughout.
      if (moved) {
        st.work[at(j)].x = to;
        // The rest of j's fragment goes with it.
        if (!fresh && st.frag[at(j)] != 0) {
          // Only entries without a cluster follow; members that already joined keep the positions
          // their bonds were measured at.
          for (int m = 1; m <= n; ++m) {
            if (m != j && st.cl[at(m)] == 0 && st.frag[at(m)] == st.frag[at(j)])
              st.work[at(m)].x = oper(st, move_op, st.work[at(m)].x);
          }
        }
      }
    }
    st.cl[at(i)] = -st.cl[at(i)];
    i = 0;
    for (int m = 1; m <= n; ++m) {
      if (st.cl[at(m)] == c) {
        i = m;
        break;
      }
    }
  }
  // A first cluster that touched an earlier one while more peaks were asked
  // for than used: the interpretation takes all of them.
  if (fresh && st.n_search != st.n_use && count > 4) {
    bool touched = false;
    for (int m = 1; m <= n; ++m) touched = touched || (std::abs(st.cl[at(m)]) == c && st.earlier[at(m)] != 0);
    // clstrs answers -1 by raising n_use to n_search. The condition above then fails, so the
    // restart happens at most once.
    if (touched) return -1;
    for (int m = 1; m <= n; ++m) {
      if (std::abs(st.cl[at(m)]) != c && st.earlier[at(m)] == 0) st.earlier[at(m)] = st.contact[at(m)];
    }
  }
  std::fill(st.contact.begin(), st.contact.end(), 0);
  return count;
}

void set_size(SearchState& st, int c, int count) {
  if (int(st.cluster_size.size()) <= c) st.cluster_size.resize(at(c) + 1, 0);
  st.cluster_size[at(c)] = count;
}

// Opens a cluster at every unassigned seed.
bool grow_new(SearchState& st, bool fresh) {
  const int n = st.n_use;
  // The last entry needs no turn as a seed: a cluster takes two members, and any lower seed would
  // have reached it.
  for (int s = 1; s < n; ++s) {
    if (st.cl[at(s)] != 0) continue;
    const int c = ++st.ncluster;
    if (fresh) st.current = c;
    const int count = grow(st, s, c, fresh);
    if (count < 0) return false;
    // A lone entry gives its number back and becomes unassigned again, so cluster numbers run
    // without gaps.
    if (count == 1) {
      --st.ncluster;
      st.cl[at(s)] = 0;
    } else {
      set_size(st, c, count);
    }
  }
  return true;
}

double bond_length(int code) { return double(code % code_base) / 1000.0; }
int partner(int code) { return code / code_base; }

// The angle at p between its bonds to j1 and j2 lies within the limits.
bool angle_ok(const SearchState& st, int p, int code1, int code2) {
  const Vec3& xp = st.work[at(p)].x;
  const Vec3& x1 = st.work[at(partner(code1))].x;
  const Vec3& x2 = st.work[at(partner(code2))].x;
  const Vec3 u1{x1[0] - xp[0], x1[1] - xp[1], x1[2] - xp[2]};
  const Vec3 u2{x2[0] - xp[0], x2[1] - xp[1], x2[2] - xp[2]};
  // The scalar product in the cell metric over the two stored lengths: 1.125 with two bonds of 1.5
  // A gives 0.5, or 60 degrees. The cosine falls as the angle grows, so the largest angle sets the
  // lower limit.
  const double c = quad(u1, u2, st.g) / (bond_length(code1) * bond_length(code2));
  return st.cos_max_angle <= c && c <= st.cos_min_angle;
}

// Grows fragment f from its member p (step by step as the listing shows).
void expand(SearchState& st, int p, int f) {
  const int first = st.adj_start[at(p)], last = st.adj_start[at(p) + 1] - 1;
  // Members waiting to be expanded carry f and those done carry -f; both count.
  auto member = [&](int j) { return std::abs(st.frag[at(j)]) == f; };
  // Neighbours too close to be bonded.
  for (int s = first; s <= last; ++s) {
    const int code = st.adj[at(s)];
    if (code != 0 && code % code_base < int(std::lround(1000.0 * std::sqrt(st.bmin2)))) elim(st, partner(code));
  }
  // Angles to the members of the fragment.
  for (int s1 = first; s1 <= last; ++s1) {
    if (st.adj[at(s1)] == 0 || !member(partner(st.adj[at(s1)]))) continue;
    for (int s2 = first; s2 <= last; ++s2) {
      // The codes are read afresh on each pass because elim may have zeroed either slot meanwhile.
      const int c1 = st.adj[at(s1)], c2 = st.adj[at(s2)];
      if (s2 == s1 || c1 == 0 || c2 == 0 || angle_ok(st, p, c1, c2)) continue;
      const int j2 = partner(c2);
      if (member(j2)) {
        // One entry is lost in either case: j2 when it is still waiting, or p itself when j2 has
        // already been expanded. The early return keeps p from being marked as done after its
        // removal.
        --st.frag_size[at(f)];
        if (st.frag[at(j2)] < 0) {
          elim(st, p);
          return;
        }
      }
      elim(st, j2);
    }
  }
  // New members, and neighbours at a bad angle to them.
  for (int s1 = first; s1 < last; ++s1) {
    // The earlier neighbour in the list wins: it joins first, and later ones at a bad angle to it
    // are removed.
    const int c1 = st.adj[at(s1)];
    if (c1 == 0 || member(partner(c1))) continue;
    st.frag[at(partner(c1))] = f;
    ++st.frag_size[at(f)];
    for (int s2 = s1 + 1; s2 <= last; ++s2) {
      const int c2 = st.adj[at(s2)];
      if (c2 == 0 || member(partner(c2)) || st.adj[at(s1)] == 0) continue;
      if (!angle_ok(st, p, c1, c2)) elim(st, partner(c2));
    }
  }
  // The loop above stops one short of the end, so the last neighbour joins here if it survived the
  // angle tests.
  if (last >= first && st.adj[at(last)] != 0) {
    const int j = partner(st.adj[at(last)]);
    if (st.deg[at(j)] > 0 && st.frag[at(j)] == 0) {
      st.frag[at(j)] = f;
      ++st.frag_size[at(f)];
    }
  }
  st.frag[at(p)] = -f;
}

}  // namespace

void clstrs(SearchState& st, int mode) {
  const bool fresh = mode == 0;
  for (;;) {
    const int n = st.n_use;
    if (fresh) {
      st.bonds.clear();
      st.cross.clear();
      // Room for the larger list is made at once, since a restart may raise n_use to n_search.
      st.size_entries(std::max(st.n_use, st.n_search));
      st.ncluster = st.current = 0;
      st.cluster_size.assign(1, 0);
    } else {
      // Regrowing finds the links of this cluster again; those of other clusters must stay.
      std::erase_if(st.cross, [&](const CrossLink& x) { return x.c == st.current; });
    }
    if (n < 2) return;
    bool done = true;
    if (fresh) {
      done = grow_new(st, true);
    } else {
      for (int s = 1; s < n; ++s) {
        if (st.cl[at(s)] != rejoin) continue;
        // grow returns -1 only in a fresh run, so the count is valid here and the result of
        // grow_new below can be ignored.
        set_size(st, st.current, grow(st, s, st.current, false));
        break;
      }
      grow_new(st, false);
    }
    if (!done) {
      st.n_use = st.n_search;
      continue;
    }
    // Drops the signs left by grow on examined members and by shffle on the other clusters.
    for (int i = 1; i <= n; ++i) st.cl[at(i)] = std::abs(st.cl[at(i)]);
    // interp walks this list once and relies on the bonds of an entry standing together in
    // ascending order of entries.
    std::sort(st.bonds.begin(), st.bonds.end());
    return;
  }
}

int shffle(SearchState& st) {
  int result = 0;
  for (const CrossLink& link : std::vector<CrossLink>(st.cross)) {
    if (link.c != st.current) continue;
    const int p = link.p, q = link.q;
    const int fp = st.frag[at(p)], fq = st.frag[at(q)];
    if (fp == fq) continue;
    // Entry m moves and a stays, joining fragment ft. The larger fragment stays put: with sizes 5
    // for p and 3 for q, q moves; on a tie q moves too.
    int m = p, a = q, ft = fq;
    if (fp != 0 && (fq == 0 || st.frag_size[at(fq)] <= st.frag_size[at(fp)])) {
      m = q;
      a = p;
      ft = fp;
    }
    const int fm = st.frag[at(m)];
    int op = 0;
    SymImage im;
    // The loop stops at the first operator that fits, which leaves its image in im for the move
    // below.
    for (int k = 1; k <= st.neq && op == 0; ++k) {
      im = jsymm(st, a, m, k);
      if (im.inside && quad(im.d, im.d, st.g) <= st.bmax2) op = k;
    }
    if (op == 0) continue;
    st.work[at(m)].x = im.image;
    // Relabelling m at once keeps it out of the loop below, which would otherwise move it a second
    // time.
    st.frag[at(m)] = ft;
    if (fm != 0) {
      // The shifts are stored with 5 added, so 5 means no shift and 6 one cell further along the
      // axis.
      const Vec3 cells{double(im.shifts[0] - 5), double(im.shifts[1] - 5), double(im.shifts[2] - 5)};
      for (std::size_t e = 1; e < st.frag.size(); ++e) {
        if (st.frag[e] != fm) continue;
        const Vec3 y = oper(st, op, st.work[e].x);
        st.work[e].x = {y[0] + cells[0], y[1] + cells[1], y[2] + cells[2]};
        st.frag[e] = ft;
      }
      st.frag_size[at(ft)] += st.frag_size[at(fm)];
      result = std::max(result, st.frag_size[at(ft)]);
      st.frag_size.erase(st.frag_size.begin() + fm);
      --st.nfrag;
      // Closes the gap left by the erased size. If fragment 2 merges into 4, the merged one
      // becomes 3 in both lists. This is why result holds a size and not a fragment number.
      for (int& f : st.frag) {
        if (f >= fm) --f;
      }
    } else {
      ++st.frag_size[at(ft)];
      result = std::max(result, st.frag_size[at(ft)]);
    }
  }
  if (result != 0) {
    int big = 1;
    while (big <= st.nfrag && st.frag_size[at(big)] != result) ++big;
    for (std::size_t e = 1; e < st.cl.size(); ++e) {
      if (st.cl[e] == st.current) {
        // Current members outside the merged fragment become unassigned, so clstrs can attach them
        // again or open new clusters. Negating the others makes grow pass over them.
        st.cl[e] = st.frag[e] == big ? rejoin : 0;
      } else {
        st.cl[e] = -st.cl[e];
      }
    }
  }
  return result;
}

void elim(SearchState& st, int entry) {
  st.frag[at(entry)] = 0;
  st.deg[at(entry)] = 0;
  for (int s = st.adj_start[at(entry)]; s < st.adj_start[at(entry) + 1]; ++s) {
    const int code = st.adj[at(s)];
    if (code == 0) continue;
    // Slots are zeroed, not erased, so adj_start and the loops of expand that are under way stay
    // valid.
    st.adj[at(s)] = 0;
    const int j = partner(code);
    --st.deg[at(j)];
    for (int b = st.adj_start[at(j)]; b < st.adj_start[at(j) + 1]; ++b) {
      if (st.adj[at(b)] != 0 && partner(st.adj[at(b)]) == entry) st.adj[at(b)] = 0;
    }
  }
}

void interp(SearchState& st, int& start, double& score) {
  const int n = st.n_use;
  score = 0.0;
  st.adj.clear();
  // The bonds of entry i fill the slots from adj_start[i] up to, but not including, adj_start[i +
  // 1]; the extra element closes the range of entry n.
  st.adj_start.assign(at(n) + 2, 0);
  std::size_t b = 0;
  for (int i = 1; i <= n; ++i) {
    st.deg[at(i)] = 0;
    st.frag[at(i)] = 0;
    st.adj_start[at(i)] = int(st.adj.size());
    while (b < st.bonds.size() && st.bonds[b].i < i) ++b;
    for (std::size_t k = b; k < st.bonds.size() && st.bonds[k].i == i; ++k) {
      // Entries of other clusters get an empty range and degree 0.
      if (st.cl[at(i)] != st.current) break;
      st.adj.push_back(st.bonds[k].j * code_base + st.bonds[k].d);
      ++st.deg[at(i)];
    }
  }
  st.adj_start[at(n) + 1] = int(st.adj.size());
  if (start == 0) {
    for (int i = 1; i <= n && start == 0; ++i) {
      if (st.cl[at(i)] == st.current && st.start_flag[at(i)] == 0) start = i;
    }
  }
  if (start == 0) return;

  st.nfrag = 0;
  st.frag_size.assign(1, 0);
  // A seed whose fragment came to nothing can still have bonds. Without this mark it would be
  // chosen again and the loop would not end.
  std::vector<bool> seeded(at(n) + 1, false);
  for (int s = start, from = 1; s != 0;) {
    seeded[at(s)] = true;
    const int f = ++st.nfrag;
    st.frag_size.push_back(1);
    st.frag[at(s)] = f;
    for (int p = s; p != 0;) {
      expand(st, p, f);
      p = 0;
      // expand leaves p at -f or 0, so each pass uses up one waiting member.
      for (int m = 1; m <= n && p == 0; ++m) {
        if (st.frag[at(m)] == f) p = m;
      }
    }
    if (st.frag_size[at(f)] < 2) {
      st.frag[at(s)] = 0;
      --st.nfrag;
      st.frag_size.pop_back();
    }
    // The start entry may lie anywhere, so the first search for another seed begins at 1; later
    // ones go on upwards from the last seed.
    const int next_from = s == start ? from : s + 1;
    s = 0;
    for (int m = next_from; m <= n && s == 0; ++m) {
      if (st.frag[at(m)] == 0 && st.deg[at(m)] > 0 && !seeded[at(m)]) s = m;
    }
  }

  bool unused = false;
  for (int p = 1; p <= n; ++p) {
    if (st.frag[at(p)] == 0) continue;
    st.frag[at(p)] = std::abs(st.frag[at(p)]);
    const int size = st.frag_size[at(st.frag[at(p)])];
    if (size < 4) continue;
    // Each member adds its height times the logarithm: 0.602 in a fragment of 4, 1.0 in one of 10.
    score += std::log10(double(size)) * st.work[at(p)].h;
    unused = unused || st.start_flag[at(p)] == 0;
  }
  // An interpretation whose larger fragments hold only entries already flagged brings nothing new
  // and scores 0. The start is flagged after this test, so that it can count as new itself.
  if (!unused) score = 0.0;
  st.start_flag[at(start)] = 1;
}

void outerp(SearchState& st, int& start, double score) {
  if (score <= st.best_score) {
    start = -start;
    return;
  }
  st.best_score = score;
  const int n = st.n_use;
  // Members of the printed fragments of 4 or more are flagged, so interp does not pick them as
  // later starts.
  for (int p = 1; p <= n; ++p) {
    if (st.cl[at(p)] == st.current && st.deg[at(p)] > 0 && st.frag[at(p)] > 0 &&
        st.frag_size[at(st.frag[at(p)])] > 3)
      st.start_flag[at(p)] = 1;
  }
  const int u = st.lunit;
  write(u, "(//' ',119('-'))");

  // Ring members: what is left after stripping the entries of degree 1 again and again.
  std::vector<int> wd(st.deg.begin(), st.deg.begin() + std::ptrdiff_t(n + 1));
  // A ring of six with a two-entry tail loses the tail from its end inwards, and the ring entry
  // that held it drops from degree 3 to 2. Entries on a chain joining two rings also survive and
  // get the star.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 1; i <= n; ++i) {
      if (wd[at(i)] != 1) continue;
      wd[at(i)] = 0;
      changed = true;
      for (int s = st.adj_start[at(i)]; s < st.adj_start[at(i) + 1]; ++s) {
        const int code = st.adj[at(s)];
        if (code != 0 && wd[at(partner(code))] > 0) --wd[at(partner(code))];
      }
    }
  }

  write(u, "(//5x,'Interpretation of cluster',i3,                              '  starting with peak number',i3)",
        st.current, start);
  std::vector<int> shown;
  for (int p = 1; p <= n; ++p) {
    if (st.deg[at(p)] > 0) shown.push_back(p);
  }
  auto neighbours = [&](int p) {
    std::vector<int> v;
    for (int s = st.adj_start[at(p)]; s < st.adj_start[at(p) + 1]; ++s) {
      if (st.adj[at(s)] != 0) v.push_back(partner(st.adj[at(s)]));
    }
    return v;
  };
  for (std::size_t b0 = 0; b0 < shown.size(); b0 += 25) {
    const std::vector<int> block(shown.begin() + std::ptrdiff_t(b0),
                                 shown.begin() + std::ptrdiff_t(std::min(shown.size(), b0 + 25)));
    write(u, "(/' ','peak',8x,25i4)", block);
    std::size_t rows = 0;
    // At most six neighbours per entry are listed; further ones are left out of the table.
    for (int p : block) rows = std::max(rows, std::min<std::size_t>(6, neighbours(p).size()));
    for (std::size_t r = 0; r < rows; ++r) {
      std::vector<std::string> chars;
      for (int p : block) {
        const std::vector<int> nb = neighbours(p);
        // Each column takes exactly three characters, blank where an entry has fewer neighbours,
        // so the columns stay aligned under the peak numbers.
        const std::string text = r < nb.size() ? ff::format("(i3)", nb[r]) : "   ";
        for (char ch : text) chars.emplace_back(1, ch);
      }
      write(u, "(' ','bonds to',4x,25(1x,3a1))", chars);
    }
    std::vector<std::string> ring;
    std::vector<int> frags;
    for (int p : block) {
      ring.emplace_back(wd[at(p)] >= 2 ? "*" : " ");
      frags.push_back(st.frag[at(p)]);
    }
    write(u, "(' ','ring',8x,25(3x,a1))", ring);
    write(u, "(' ','fragment',4x,25i4)", frags);
  }
  write(u, "(/4x,'    No. of peaks in each fragment',5x,12i4)",
        std::vector<int>(st.frag_size.begin() + 1, st.frag_size.begin() + 1 + st.nfrag));
}

}  // namespace vq::maps::rsd
