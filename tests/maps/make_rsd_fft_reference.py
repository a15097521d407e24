#!/usr/bin/python3
"""Reference transforms for the FFT kernels of vqrsd, from numpy.

    /usr/bin/python3 tests/maps/make_rsd_fft_reference.py > tests/maps/rsd_fft_reference.txt

For each length n: the complex transform X(q) = sum_p x(p) exp(-2 pi i p q / n)
(numpy.fft.fft, unnormalised) of x(p) = cos(0.37 p^2 + 0.1) + i (sin(1.3 p) - 0.2),
and the Hermitian transform of the half spectrum G(l) = cos(0.7 l + 0.3) +
i (sin(0.2 l^2) + 0.1), l = 1 .. n - 1, with G(0) = cos(0.3) and
G(n) = sin(0) + 0.1 (the real and imaginary part of slot 0): the 2n real
values x(t) = sum over l = 0 .. 2n - 1 of G(l) exp(-2 pi i l t / 2n),
G(2n - l) = conj G(l) (numpy.fft.fft of the whole spectrum).
Lines: "c n q re im" and "h n t x".
"""
import numpy as np

LENGTHS = [1, 2, 3, 4, 5, 6, 8, 9, 10, 15, 16, 60, 64, 100]

for n in LENGTHS:
    p = np.arange(n)
    x = np.cos(0.37 * p * p + 0.1) + 1j * (np.sin(1.3 * p) - 0.2)
    for q, v in enumerate(np.fft.fft(x)):
        print("c %d %d %.17g %.17g" % (n, q, v.real, v.imag))
for n in LENGTHS:
    l = np.arange(n)
    half = np.cos(0.7 * l + 0.3) + 1j * (np.sin(0.2 * l * l) + 0.1)
    full = np.zeros(2 * n, dtype=complex)
    full[0] = half[0].real
    full[n] = half[0].imag
    full[1:n] = half[1:]
    full[n + 1:] = np.conj(half[1:][::-1])
    for t, v in enumerate(np.fft.fft(full)):
        assert abs(v.imag) < 1e-9
        print("h %d %d %.17g" % (n, t, v.real))
