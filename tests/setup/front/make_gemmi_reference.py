#!/usr/bin/python3
# Independent figures for the dispersion calculator, made once and committed
# as gemmi_reference.txt:
#   /usr/bin/python3 tests/setup/front/make_gemmi_reference.py > tests/setup/front/gemmi_reference.txt
# - f' and f'' of gemmi.cromer_liberman (Debian python3-gemmi) for Z = 3..92 at
#   Cu K-alpha1, Mo K-alpha and Ag K-alpha;
# - total cross-sections (photoabsorption, coherent and incoherent scattering)
#   in barns per atom from the NIST mass attenuation coefficients that cctbx
#   carries (cctbx.eltbx.attenuation_coefficient), with gemmi's atomic weights.
import gemmi
from cctbx.eltbx import attenuation_coefficient

waves = (1.54056, 0.71073, 0.5594)
print("# fprime z lambda f' f''")
for z in range(3, 93):
    for lam in waves:
        fp, fpp = gemmi.cromer_liberman(z=z, energy=gemmi.hc / lam)
        print("fprime %d %.5f %.6f %.6f" % (z, lam, fp, fpp))
print("# total symbol z lambda barns")
avogadro = 0.602214076  # 10^24 / mol, so that cm^2/g x g/mol / N_A is in barns
for sym in ("C", "O", "Si", "Fe", "Cu", "Mo", "Ag", "Pb"):
    z = gemmi.Element(sym).atomic_number
    for lam in waves:
        mu_rho = attenuation_coefficient.get_table(sym).mu_rho_at_angstrom(lam)
        print("total %s %d %.5f %.3f" % (sym, z, lam, mu_rho * gemmi.Element(sym).weight / avogadro))
