// Item access: values by name, loops packet by packet, text fields,
// comments, name listing and bookmarks.
#pragma once

#include <string>
#include <string_view>

namespace vq::cif {

// ---- items --------------------------------------------------------------------
bool test_(std::string_view name);
bool char_(std::string_view name, std::string& text);
bool numd_(std::string_view name, double& value, double& su);
bool numb_(std::string_view name, float& value, float& su);
bool find_(std::string_view name, std::string_view type, std::string& text);
bool name_(std::string& text);
bool cmnt_(std::string& text);
bool bkmrk_(int& mark);

}  // namespace vq::cif
