// The edit descriptors the toolbox writes with, kept in one place so that they
// can move onto the suite's formatting layer without touching the toolbox.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::cif::edit {

// "(/a,i7)": an empty record, then the text followed by n in 7 columns.
std::vector<std::string> records_a_i7(std::string_view text, int n);
// "(1X,a)"
std::string record_1x_a(std::string_view text);
// "(i5)" with the blanks dropped
std::string i5(int n);
// "(Dw.d)" with w = 30: the value as 0.ddd...D+ee, right-justified in 30 columns.
std::string d30(double x, int d);

}  // namespace vq::cif::edit
