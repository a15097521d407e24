#!/usr/bin/python3
"""Writes the extracts of the IUCr core and electron-density (cif_rho)
dictionaries that check_dictionary.py validates the suite's CIFs against:
one DDL1 definition block for every data item the refinement (vq_fit.cif),
geometry (vq_dis.cif), residual-map (vq_rsd.cif) and archive
(vq_archive.cif) CIFs write.

    /usr/bin/python3 tests/companions/make_dictionary_extract.py CORE_DICT_PY \\
        tests/fixtures/dictionaries

CORE_DICT_PY is finalcif/cif/core_dict.py of Debian's finalcif package
(apt-get download finalcif; dpkg -x), which holds the definition texts of
the core dictionary: the definitions of the core extract are taken from it
word for word.  The attributes (category, type, list, enumeration, range,
references, parent links, constructs) are written here by hand from the
published DDL1 core dictionary (cif_core.dic 2.4.5) and cif_rho (2.0.3);
no copy of either dictionary is on this machine.  The cif_rho definitions
are written by hand from the published ones; the names are those of the
cif_rho tag list of Debian's libcod-tools-perl (COD/CIF/Tags/DictTags.pm).
"""
import html
import importlib.util
import os
import re
import sys

NUMB, CHAR = "numb", "char"
PUBL_FLAG = ["no", "n", "yes", "y"]
LABEL = "_atom_site_label"
SYMM = r"(_symmetry_equiv_pos_site_id)_(_lattice_translation)"

# name: (category, type, list, extra attributes)
CORE = {
    "_atom_site_label": ("atom_site", CHAR, "yes", {"_list_mandatory": "yes"}),
    "_atom_site_type_symbol": ("atom_site", CHAR, "yes", {"_list_reference": LABEL}),
    "_atom_site_fract_x": ("atom_site", NUMB, "yes", {"_list_reference": LABEL, "_type_conditions": "esd"}),
    "_atom_site_fract_y": ("atom_site", NUMB, "yes", {"_list_reference": LABEL, "_type_conditions": "esd"}),
    "_atom_site_fract_z": ("atom_site", NUMB, "yes", {"_list_reference": LABEL, "_type_conditions": "esd"}),
    "_atom_site_U_iso_or_equiv": ("atom_site", NUMB, "yes",
                                  {"_list_reference": LABEL, "_type_conditions": "esd", "_enumeration_range": "0.0:10.0"}),
    "_atom_site_occupancy": ("atom_site", NUMB, "yes",
                             {"_list_reference": LABEL, "_type_conditions": "esd", "_enumeration_range": "0.0:1.0"}),
    "_atom_site_symmetry_multiplicity": ("atom_site", NUMB, "yes",
                                         {"_list_reference": LABEL, "_enumeration_range": "1:192"}),
    "_atom_site_adp_type": ("atom_site", CHAR, "yes",
                            {"_list_reference": LABEL, "_enumeration": ["Uani", "Uiso", "Uovl", "Umpe", "Bani", "Biso", "Bovl"]}),
    "_atom_site_aniso_label": ("atom_site", CHAR, "yes",
                               {"_list_mandatory": "yes", "_list_link_parent": LABEL}),
}
for ij in ("11", "22", "33", "12", "13", "23"):
    CORE["_atom_site_aniso_U_" + ij] = ("atom_site", NUMB, "yes",
                                        {"_list_reference": "_atom_site_aniso_label", "_type_conditions": "esd"})
CORE.update({
    "_audit_creation_date": ("audit", CHAR, "no",
                             {"_type_construct": "(_chronology_year)-(_chronology_month)-(_chronology_day)"}),
    "_audit_creation_method": ("audit", CHAR, "no", {}),
    "_audit_conform_dict_name": ("audit_conform", CHAR, "no", {}),
    "_audit_conform_dict_version": ("audit_conform", CHAR, "no", {}),
    "_audit_conform_dict_location": ("audit_conform", CHAR, "no", {}),
    "_computing_structure_refinement": ("computing", CHAR, "no", {}),
    "_computing_molecular_graphics": ("computing", CHAR, "no", {}),
    "_computing_publication_material": ("computing", CHAR, "no", {}),
    "_publ_section_references": ("publ_section", CHAR, "no", {}),
    "_cell_volume": ("cell", NUMB, "no", {"_type_conditions": "esd", "_enumeration_range": "0.0:"}),
    "_space_group_crystal_system": ("space_group", CHAR, "no",
                                    {"_enumeration": ["triclinic", "monoclinic", "orthorhombic", "tetragonal",
                                                      "trigonal", "hexagonal", "cubic"]}),
    "_space_group_IT_number": ("space_group", NUMB, "no", {"_enumeration_range": "1:230"}),
    "_space_group_name_H-M_alt": ("space_group", CHAR, "no", {}),
    "_space_group_name_Hall": ("space_group", CHAR, "no", {}),
    "_space_group_symop_id": ("space_group_symop", NUMB, "yes", {"_list_mandatory": "yes"}),
    "_space_group_symop_operation_xyz": ("space_group_symop", CHAR, "yes",
                                         {"_list_reference": "_space_group_symop_id"}),
})
for x in "abc":
    CORE["_cell_length_" + x] = ("cell", NUMB, "no", {"_type_conditions": "esd", "_enumeration_range": "0.0:"})
for x in ("alpha", "beta", "gamma"):
    CORE["_cell_angle_" + x] = ("cell", NUMB, "no", {"_type_conditions": "esd", "_enumeration_range": "0.0:180.0"})

# The geometry loops: labels that are atom sites, site-symmetry codes, a value.
GEOM = {"bond": (2, "_geom_bond_distance"), "angle": (3, "_geom_angle"), "contact": (2, "_geom_contact_distance"),
        "torsion": (4, "_geom_torsion")}
for cat, (n, value) in GEOM.items():
    labels = [f"_geom_{cat}_atom_site_label_{k}" for k in range(1, n + 1)]
    ref = labels
    for lab in labels:
        CORE[lab] = ("geom_" + cat, CHAR, "yes", {"_list_mandatory": "yes", "_list_link_parent": LABEL})
    for k in range(1, n + 1):
        CORE[f"_geom_{cat}_site_symmetry_{k}"] = ("geom_" + cat, CHAR, "yes",
                                                 {"_list_reference": ref, "_type_construct": SYMM})
    CORE[value] = ("geom_" + cat, NUMB, "yes",
                   {"_list_reference": ref, "_type_conditions": "esd",
                    "_enumeration_range": "-180.0:180.0" if cat == "torsion" else
                    ("0.0:180.0" if cat == "angle" else "0.0:")})
    CORE[f"_geom_{cat}_publ_flag"] = ("geom_" + cat, CHAR, "yes", {"_list_reference": ref, "_enumeration": PUBL_FLAG})

CORE.update({
    "_refine_diff_density_max": ("refine", NUMB, "no", {"_type_conditions": "esd"}),
    "_refine_diff_density_min": ("refine", NUMB, "no", {"_type_conditions": "esd"}),
    "_refine_diff_density_rms": ("refine", NUMB, "no", {"_type_conditions": "esd"}),
    "_refine_ls_structure_factor_coef": ("refine", CHAR, "no", {"_enumeration": ["F", "Fsqd", "Inet"]}),
    "_refine_ls_matrix_type": ("refine", CHAR, "no",
                               {"_enumeration": ["full", "fullcycle", "atomblock", "userblock", "diagonal", "sparse"]}),
    "_refine_ls_number_restraints": ("refine", NUMB, "no", {"_enumeration_range": "0:"}),
    "_refine_ls_number_reflns": ("refine", NUMB, "no", {"_enumeration_range": "0:"}),
    "_refine_ls_number_parameters": ("refine", NUMB, "no", {"_enumeration_range": "0:"}),
    "_refine_ls_R_factor_gt": ("refine", NUMB, "no", {"_enumeration_range": "0.0:"}),
    "_refine_ls_R_factor_all": ("refine", NUMB, "no", {"_enumeration_range": "0.0:"}),
    "_refine_ls_R_Fsqd_factor": ("refine", NUMB, "no", {"_enumeration_range": "0.0:"}),
    "_refine_ls_wR_factor_ref": ("refine", NUMB, "no", {"_enumeration_range": "0.0:"}),
    "_refine_ls_hydrogen_treatment": ("refine", CHAR, "no",
                                      {"_enumeration": ["refall", "refxyz", "refU", "noref", "constr", "mixed",
                                                        "undef"]}),
    "_refine_ls_goodness_of_fit_ref": ("refine", NUMB, "no", {"_type_conditions": "esd", "_enumeration_range": "0.0:"}),
    "_refine_ls_weighting_scheme": ("refine", CHAR, "no", {"_enumeration": ["sigma", "unit", "calc"]}),
    "_refine_ls_weighting_details": ("refine", CHAR, "no", {}),
    "_refine_ls_shift/su_max": ("refine", NUMB, "no", {"_enumeration_range": "0.0:"}),
    "_refine_ls_extinction_method": ("refine", CHAR, "no", {}),
    "_refine_ls_extinction_expression": ("refine", CHAR, "no", {}),
    "_refine_ls_extinction_coef": ("refine", NUMB, "no", {"_type_conditions": "esd"}),
    "_refine_special_details": ("refine", CHAR, "no", {}),
})

MULT = "_atom_rho_multipole_atom_label"
AXES = "_atom_local_axes_atom_label"
RHO = {
    MULT: ("atom_rho_multipole", CHAR, "yes", {"_list_mandatory": "yes", "_list_link_parent": LABEL},
           "The label of the atom whose multipole model the row gives: an atom of the _atom_site_ list."),
    "_atom_rho_multipole_coeff_Pv": ("atom_rho_multipole", NUMB, "yes",
                                     {"_list_reference": MULT, "_type_conditions": "esd"},
                                     "The population Pv of the spherical valence shell of the atom in electrons.\n"
                                     "Populations are those of the atom itself, not multiplied by its occupancy\n"
                                     "or site multiplicity, which _atom_site_occupancy gives: for a neutral\n"
                                     "atom Pc + Pv + P00 = Z."),
    "_atom_rho_multipole_kappa": ("atom_rho_multipole", NUMB, "yes", {"_list_reference": MULT, "_type_conditions": "esd"},
                                  "The expansion-contraction parameter kappa of the spherical valence density."),
}
for name in ("P00 P11 P1-1 P10 P20 P21 P2-1 P22 P2-2 P30 P31 P3-1 P32 P3-2 P33 P3-3 "
             "P40 P41 P4-1 P42 P4-2 P43 P4-3 P44 P4-4").split():
    RHO["_atom_rho_multipole_coeff_" + name] = (
        "atom_rho_multipole", NUMB, "yes", {"_list_reference": MULT, "_type_conditions": "esd"},
        f"The population {name} of the atom's deformation function of that order and index, in the\n"
        "normalisation of the density functions; a population of the atom itself, as Pv.")
for l in range(5):
    RHO[f"_atom_rho_multipole_kappa_prime{l}"] = (
        "atom_rho_multipole", NUMB, "yes", {"_list_reference": MULT, "_type_conditions": "esd"},
        f"The expansion-contraction parameter kappa' of the radial deformation function of order {l}.")
    RHO[f"_atom_rho_multipole_radial_slater_n{l}"] = (
        "atom_rho_multipole", NUMB, "yes", {"_list_reference": MULT, "_enumeration_range": "0:"},
        f"The power n of r in the Slater radial deformation function of order {l}.")
    RHO[f"_atom_rho_multipole_radial_slater_zeta{l}"] = (
        "atom_rho_multipole", NUMB, "yes", {"_list_reference": MULT, "_enumeration_range": "0.0:"},
        f"The exponent zeta (in inverse bohr) of the Slater radial deformation function of order {l}.")
RHO[AXES] = ("atom_local_axes", CHAR, "yes", {"_list_mandatory": "yes", "_list_link_parent": LABEL},
             "The label of the atom whose local coordinate system the row defines: an atom of the\n"
             "_atom_site_ list.")
for k, what in ((0, "The atom that, with the atom itself, defines the first axis (ax1)."),
                (1, "The first atom of the second direction (ax2), from atom1 to atom2."),
                (2, "The second atom of the second direction (ax2).")):
    RHO[f"_atom_local_axes_atom{k}"] = (
        "atom_local_axes", CHAR, "yes", {"_list_reference": AXES, "_list_link_parent": LABEL},
        what + "\nEvery atom named here is an atom of the _atom_site_ list: a dummy atom\n"
        "that only defines an axis is given there with an occupancy of zero.")
for k in (1, 2):
    RHO[f"_atom_local_axes_ax{k}"] = (
        "atom_local_axes", CHAR, "yes",
        {"_list_reference": AXES, "_enumeration": ["X", "Y", "Z", "-X", "-Y", "-Z"]},
        f"The local axis that direction {k} defines.")


def quoted(v):
    return f"'{v}'" if re.search(r"\s", v) or v[0] in "_'\"#$;[]" else v


def block(name, category, type_, list_, extra, definition):
    out = [f"data_{name[1:]}", f"    _name                      '{name}'",
           f"    _category                  {category}", f"    _type                      {type_}",
           f"    _list                      {list_}"]
    for key, value in extra.items():
        if key == "_enumeration":
            out.append("    loop_ _enumeration")
            out += [f"        {quoted(v)}" for v in value]
        elif key == "_list_reference" and isinstance(value, list):
            out.append("    loop_ _list_reference")
            out += [f"        '{v}'" for v in value]
        else:
            out.append(f"    {key:<26} {quoted(value) if key != '_list_reference' and key != '_list_link_parent' else repr(value).replace(chr(34), chr(39))}")
    out.append("    _definition")
    out.append(";" + definition.rstrip().replace("\n", "\n "))
    out.append(";")
    return "\n".join(out) + "\n"


def header(dic, version, origin):
    return (f"#\\#CIF_1.1\n# {dic}: extract of the definitions the suite's CIFs use.\n"
            + "".join(f"# {l}\n" for l in origin)
            + f"\ndata_on_this_dictionary\n    _dictionary_name            {dic}\n"
            f"    _dictionary_version         {version}\n\n")


def main():
    spec = importlib.util.spec_from_file_location("core_dict", sys.argv[1])
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    texts = mod.cif_core
    out_dir = sys.argv[2]

    def core_text(name):
        raw = html.unescape(re.sub(r"<[^>]+>", "", texts[name]))
        raw = raw.split(name, 1)[1]  # after the heading
        text = "\n".join(l.rstrip() for l in raw.strip("\n").splitlines()).strip()
        # One sentence of _atom_site_type_symbol in plainer words.
        return re.sub(r"The\s+specif\w+ of this code is optional", "The code may be omitted", text)

    with open(os.path.join(out_dir, "cif_core_extract.dic"), "w") as f:
        f.write(header("cif_core_extract.dic", "2.4.5", [
            "Made by tests/companions/make_dictionary_extract.py: the definitions from the core",
            "dictionary's texts in Debian's finalcif (finalcif/cif/core_dict.py), one sentence in plainer words; the attributes",
            "written by hand from the published DDL1 core dictionary cif_core.dic 2.4.5."]))
        for name in sorted(CORE):
            cat, t, l, extra = CORE[name]
            f.write(block(name, cat, t, l, extra, core_text(name)) + "\n")
    with open(os.path.join(out_dir, "cif_rho_extract.dic"), "w") as f:
        f.write(header("cif_rho_extract.dic", "2.0.3", [
            "Made by tests/companions/make_dictionary_extract.py: written by hand from the published",
            "electron-density dictionary cif_rho 2.0.3 (no copy of it is on this machine); the names",
            "are those of the cif_rho tag list of Debian's libcod-tools-perl."]))
        for name in sorted(RHO):
            cat, t, l, extra, definition = RHO[name]
            f.write(block(name, cat, t, l, extra, definition) + "\n")


if __name__ == "__main__":
    main()
