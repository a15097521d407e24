#!/usr/bin/python3
"""Neighbours of every site of thpp's unit cell (P 1 21/n 1) by gemmi's
neighbour search: for each distinct site of the cell, its fractional
coordinates and the distances (Angstrom) of the distinct sites within the
cut-off, ascending.  Coinciding sites (thpp's mixed N(3)/C(3) site) count
once.  The model is read from tests/fixtures/properties/thpp (vq.mas, vq.res).

Run with Debian's python3 (python3-gemmi):
    /usr/bin/python3 tests/topology/make_crystal_reference.py > tests/topology/crystal_reference.txt
"""
import os
import re

import gemmi

CUTOFF = 3.2  # below half the shortest cell edge: one image of a site at most
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, '..', 'fixtures', 'properties', 'thpp')


def read_model():
    cell = None
    for line in open(os.path.join(FIXTURE, 'vq.mas')):
        w = line.split()
        if w and w[0] == 'CELL':
            cell = [float(x) for x in w[1:7]]
            break
    atoms = []
    atom = re.compile(r'^([A-Za-z]+\([0-9A-Za-z]+\))\s+((?:-?\d+\s+){11})(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$')
    for line in open(os.path.join(FIXTURE, 'vq.res')):
        m = atom.match(line)
        if m:
            atoms.append((m.group(1), [float(m.group(k)) for k in (3, 4, 5)]))
    return cell, atoms


def main():
    cell, atoms = read_model()
    st = gemmi.SmallStructure()
    st.cell = gemmi.UnitCell(*cell)
    st.spacegroup_hm = 'P 1 21/n 1'
    st.setup_cell_images()
    for label, xyz in atoms:
        site = gemmi.SmallStructure.Site()
        site.label = label
        site.type_symbol = re.match(r'[A-Za-z]+', label).group(0)
        site.element = gemmi.Element(site.type_symbol)
        site.fract = gemmi.Fractional(*xyz)
        site.occ = 1.0
        st.add_site(site)
    ns = gemmi.NeighborSearch(st, 5.0).populate()

    def distinct(points):
        out = []
        for p in points:
            if all(abs(p[0] - q[0]) > 1e-4 or abs(p[1] - q[1]) > 1e-4 or abs(p[2] - q[2]) > 1e-4 for q in out):
                out.append(p)
        return out

    sites = distinct([(s.fract.x % 1.0, s.fract.y % 1.0, s.fract.z % 1.0) for s in st.get_all_unit_cell_sites()])
    print('# site x y z, count, distances (A) within %.2f A; gemmi %s' % (CUTOFF, gemmi.__version__))
    for f in sites:
        centre = st.cell.orthogonalize(gemmi.Fractional(*f))
        probe = gemmi.SmallStructure.Site()
        probe.fract = gemmi.Fractional(*f)
        # Each mark is symmetry image image_idx of site atom_idx; its copy
        # nearest to the centre gives the distance.  Marks of coinciding
        # sites (same fractional position, operator and lattice shift) count
        # once.
        unique = {}
        for mark in ns.find_site_neighbors(probe, 0.001, CUTOFF):
            fract = st.sites[mark.atom_idx].fract
            image = st.cell.find_nearest_pbc_image(centre, st.cell.orthogonalize(fract), mark.image_idx)
            key = (round(fract.x, 5), round(fract.y, 5), round(fract.z, 5), image.sym_idx, tuple(image.pbc_shift))
            unique[key] = image.dist()
        distances = sorted(unique.values())
        print('%.6f %.6f %.6f %d %s' % (f[0], f[1], f[2], len(distances), ' '.join('%.6f' % d for d in distances)))


if __name__ == '__main__':
    main()
