// What the set-up engine's readers admit of the numbers they read.  Each
// value is judged where it is read, against what a crystal structure can be
// and what the files the engine writes (vq.mas, vq.inp, vq.hkl) hold, so
// that no reader hands on a value that a later program could not read back.
// Each routine returns the reason a value is refused, "" when it is taken;
// the reader words the stop with its file and line.
#pragma once

#include <array>
#include <string>

#include "common/geometry.hpp"

namespace vq::setup {

// Wavelengths the set-up takes, in Angstrom: those for which the dispersion
// calculator has data (photon energies of 1 keV and more; below 0.001 A its
// file scheme takes 0.001).
inline constexpr double min_wavelength = 0.001;
inline constexpr double max_wavelength = 12.4;

// The largest Miller index vq.hkl holds.
inline constexpr int max_index = 9999;

std::string wavelength_fault(double lambda);

// x y z, the site occupation factor and the displacement parameters (U, B
// or beta as read) of an atom: coordinates and displacements that the
// parameter file's fields hold, an occupancy from 0 to 1, and an isotropic
// displacement (u[0] with u[1] to u[5] 0, as the readers hold one) of 0
// or more: a mean-square displacement below 0 is none.
std::string atom_fault(const Vec3& x, double occupancy, const std::array<double, 6>& u);

// The six anisotropic displacement parameters (11 22 33 12 13 23; U, B or
// beta, whose definiteness is one) of a tensor that is not positive
// definite: the reason, "" when it is.  The readers warn: published
// structures hold such atoms, and the refinement can start from them (it
// names them itself), though the thermal ellipsoid is none.
std::string definiteness_fault(const std::array<double, 6>& u);
// Writes the readers' warning on such a tensor into WARNING: " * * *
// WARNING: <subject>: <reason>" (subject: where and which atom).
void warn_indefinite(const std::string& subject, const std::array<double, 6>& u);

// The largest size of a negative intensity or |F| against its sigma that the
// set-up takes: a measured value lies a few sigma below 0 at worst, and
// even a gross background error gives tens; -9999999 with sigma 0.02 is
// no measurement.
inline constexpr double max_negative_ratio = 1000.0;

// h k l (as read, before they are rounded), the value and its sigma: whole
// indices up to max_index in size, a value and sigma that the F13.3 fields
// of vq.hkl hold, and a value no more than max_negative_ratio sigma below
// 0 (judged when sigma is above 0).
std::string reflection_fault(double h, double k, double l, double value, double sigma);

// A scale factor: above 0 and within 1e-30 to 1e30 (written E13.6 with a
// two-digit exponent, as the parameter file's readers take it).
std::string scale_fault(double scale);

// A value of an E field of the parameter file (extinction, the overall
// displacement): 0, or from 1e-99 to 1e99 in size (a three-digit exponent
// loses its letter, 0.1000+301, and reads back as another number).
std::string e_field_fault(double v);

}  // namespace vq::setup
