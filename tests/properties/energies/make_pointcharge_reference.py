#!/usr/bin/python3
"""Reference for the interaction-energy tests: the electrostatic energy of
two water-like sets of point charges (O -0.834 e, H +0.417 e at the
positions of a water molecule) by the direct double sum over the charges.

The second molecule is the first rotated by 70 degrees about the axis
(1, 1, 1)/sqrt(3) and moved by D along the unit vector (1, 0.3, -0.2); one
line per D (Angstrom): D, the six atom positions (x y z, Angstrom, molecule
1 then 2) and the energy in hartree (distances in bohr, 0.529177249 A).

Usage: make_pointcharge_reference.py > pointcharge_reference.txt
"""
import numpy as np

BOHR = 0.529177249
WATER = np.array([[0.0, 0.0, 0.0], [0.9572, 0.0, 0.0], [-0.2400, 0.9266, 0.0]])
CHARGE = np.array([-0.834, 0.417, 0.417])


def rotation(axis, angle):
    a = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def main():
    rot = rotation([1, 1, 1], np.radians(70.0))
    u = np.array([1.0, 0.3, -0.2])
    u /= np.linalg.norm(u)
    print("# D  x y z of O H H (molecule 1) O H H (molecule 2)  E (hartree)")
    for d in (3.0, 6.0, 10.0, 15.0, 25.0):
        second = WATER @ rot.T + d * u
        r = np.linalg.norm(WATER[:, None, :] - second[None, :, :], axis=2) / BOHR
        e = np.sum(CHARGE[:, None] * CHARGE[None, :] / r)
        xyz = " ".join(f"{v:.12f}" for v in np.vstack([WATER, second]).ravel())
        print(f"{d:.1f} {xyz} {e:.15e}")


if __name__ == "__main__":
    main()
