// CIF output: block headers, items, loops, text fields, comments, prefix,
// and numbers with standard uncertainties.
#pragma once

#include <string>
#include <string_view>

namespace vq::cif {

// ---- output -------------------------------------------------------------------
bool pfile_(std::string_view name);
bool pdata_(std::string_view name);
bool pchar_(std::string_view name, std::string_view value);
bool pnumd_(std::string_view name, double value, double su);
bool pnumb_(std::string_view name, float value, float su);
bool ptext_(std::string_view name, std::string_view line);
bool ploop_(std::string_view name);
bool pcmnt_(std::string_view text);
bool prefx_(std::string_view text, int length);
void close_();
void putstr(std::string_view string);
void eoloop();
void eotext();
void putnum(double value, double su, double precision);

// Floating-point status hooks kept for callers of the interface; they do nothing.
void clearfp();
int ieee_flags();

}  // namespace vq::cif
