"""Neutron scattering lengths and absorption cross-sections of V. F. Sears,
"Neutron scattering lengths and cross sections", Neutron News 3(3), 29-37 (1992).

For the elements that cctbx tabulates (cctbx.eltbx.neutron, Debian python3-cctbx,
which carries the same table) the values are taken from cctbx. Sears lists the
elements below, and tritium, only as single isotopes, which cctbx leaves out; their
rows are copied here from Sears' table, with the mass number of the isotope whose
values they are (the long-lived isotope that neutron work on these elements uses:
242Pu and 244Cm rather than the strongly absorbing 239Pu or the 246Cm/248Cm of
other samples). Po, At, Rn, Fr and Ac have no entry in the table.

Each row: bound coherent scattering length b (fm, real part), absorption
cross-section sigma_a (barn) for 2200 m/s neutrons (wavelength 1.798 A), and the
mass number of the isotope (0 for the element of natural abundance).

Used by make_databank.py (the lengths of the databank) and make_neutron_table.py
(the set-up engine's table of lengths and cross-sections).
"""

# symbol: (b in fm, sigma_a in barn at 1.798 A, isotope), from Sears (1992).
SEARS_ISOTOPES = {
    "T": (4.792, 0.0, 3),        # 3H: sigma_a < 6e-6 barn
    "Ra": (10.0, 12.8, 226),
    "Pa": (9.1, 200.6, 231),
    "Np": (10.55, 175.9, 237),
    "Pu": (8.1, 18.5, 242),
    "Am": (8.3, 75.3, 243),
    "Cm": (9.5, 16.2, 244),
}

# The thermal-neutron wavelength at which the absorption cross-sections hold;
# they scale with the wavelength (the 1/v law).
LAMBDA_THERMAL = 1.798


def neutron_row(sym):
    """(b, sigma_a, isotope) of an element symbol, D or T, or None where Sears has none."""
    if sym in SEARS_ISOTOPES:
        return SEARS_ISOTOPES[sym]
    from cctbx.eltbx import neutron
    try:
        tab = neutron.neutron_news_1992_table(sym)
    except Exception:
        return None
    if tab.label() != sym:
        return None
    return (tab.bound_coh_scatt_length().real, tab.abs_cross_sect(), 0)
