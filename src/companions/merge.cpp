// vqrpt: the requests of the request list resolved one by one against the
// data blocks of the scratch CIF (one per source CIF, searched in the order
// of the source table), single items and loop blocks, with the dialogue
// about items that no source holds.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ciftbx/ciftbx.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/words.hpp"
#include "companions/archive.hpp"
#include "companions/fields.hpp"

namespace vq::companions {

namespace {

// Obsolete data names of the core dictionary (lower case) and the names that
// replace them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> obsolete_names = {{
    {"_atom_site_thermal_displace_type", "_atom_site_adp_type"},
    {"_diffrn_radiation_detector", "_diffrn_detector"},
    {"_diffrn_radiation_detector_dtime", "_diffrn_detector_dtime"},
    {"_diffrn_refln_intensity_sigma", "_diffrn_refln_intensity_u"},
    {"_diffrn_reflns_av_sigmai/neti", "_diffrn_reflns_av_unetI/netI"},
    {"_diffrn_reflns_class_av_sgi/i", "_diffrn_reflns_class_av_uI/I"},
    {"_diffrn_radiation_source", "_diffrn_source"},
    {"_diffrn_standards_scale_sigma", "_diffrn_standards_scale_u"},
    {"_refine_ls_goodness_of_fit_obs", "_refine_ls_goodness_of_fit_gt"},
    {"_refine_ls_r_factor_obs", "_refine_ls_R_factor_gt"},
    {"_refine_ls_restrained_s_obs", "_refine_ls_restrained_S_gt"},
    {"_refine_ls_shift/esd_max", "_refine_ls_shift/su_max"},
    {"_refine_ls_shift/esd_mean", "_refine_ls_shift/su_mean"},
    {"_refine_ls_wr_factor_obs", "_refine_ls_wR_factor_gt"},
    {"_refine_observed_status", "_refine_include_status"},
    {"_reflns_number_observed", "_reflns_number_gt"},
    {"_reflns_observed_criterion", "_reflns_threshold_expression"},
    {"_reflns_shell_meani_over_sigi_all", "_reflns_shell_meanI_over_uI_all"},
    {"_reflns_shell_meani_over_sigi_gt", "_reflns_shell_meanI_over_uI_gt"},
    {"_reflns_shell_meani_over_sigi_obs", "_reflns_shell_meanI_over_uI_gt"},
    {"_reflns_shell_number_measured_obs", "_reflns_shell_number_measured_gt"},
    {"_reflns_shell_number_unique_obs", "_reflns_shell_number_unique_gt"},
    {"_reflns_shell_percent_possible_obs", "_reflns_shell_percent_possible_gt"},
    {"_reflns_shell_rmerge_f_obs", "_reflns_shell_Rmerge_F_gt"},
    {"_reflns_shell_rmerge_i_obs", "_reflns_shell_Rmerge_I_gt"},
    {"_symmetry_cell_setting", "_space_group_crystal_system"},
    {"_symmetry_int_tables_number", "_space_group_IT_number"},
    {"_symmetry_space_group_name_hall", "_space_group_name_Hall"},
    {"_symmetry_space_group_name_h-m", "_space_group_name_H-M_alt"},
    {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"},
}};

// One line of the request list: its data name (as typed) and requested type.
struct Request {
  std::string name;
  std::string type;  // numb, char or text as typed; null when not given
};

// The next request line, left-justified and cut to 80 columns; nothing at
// the end of the list.
std::optional<std::string> next_request_line(Archive& a) {
  if (a.next_request >= a.request.size()) return std::nullopt;
  std::string line = a.request[a.next_request++];
  ++a.reqline;
  if (line.size() > 80) line.resize(80);
  trim(line);
  return trimmed(line);
}

Request split_request(const std::string& line) {
  int nw = 0;
  std::vector<int> start, len;
  parse(line, nw, start, len);
  Request r;
  int err = 0;
  if (nw >= 1) aformt(line, start[0], std::min(len[0], 48), r.name, err);
  r.type = "null";
  if (nw >= 2) aformt(line, start[1], std::min(len[1], 4), r.type, err);
  return r;
}

// Selects data block k (1-based) of the scratch CIF.
void select_block(const Archive& a, std::size_t k) {
  cif::data_(a.blocks[0]);
  for (std::size_t i = 1; i < k; ++i) cif::data_("");
}

// The names, in lower case, under which a source may hold a requested item:
// the name as requested first, then the other names of its pair (or pairs)
// in the obsolete-name table.  The suite's programs write current names
// (vqdist the operators as _space_group_symop_operation_xyz) where request
// lists may still ask for the obsolete ones, and older files the reverse.
std::vector<std::string> source_names(std::string_view name) {
  const std::string lname = lower_case(trimmed(name.substr(0, std::min<std::size_t>(name.size(), 48))));
  std::string current;
  if (!sub4(lname, current)) current = lname;
  current = lower_case(current);
  std::vector<std::string> names{lname};
  auto add = [&names](std::string n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  add(current);
  for (const auto& [old, cur] : obsolete_names)
    if (lower_case(std::string(cur)) == current) add(std::string(old));
  return names;
}

// The first name of source_names(name) that the current block holds, or
// nothing.
std::optional<std::string> find_in_block(std::string_view name) {
  for (const std::string& n : source_names(name)) {
    std::string text;
    if (cif::find_(n, "valu", text)) return n;
  }
  return std::nullopt;
}

// True when the item last tested holds no number a crystallographer could
// use where one is wanted: the toolbox reads 1e999 as the largest number it
// holds (with a warning only), and NaN or Inf stand in a CIF as words.  The
// message names the source and the item.
bool no_finite_number(const std::string& source, const std::string& name, bool number_wanted) {
  const std::string type = cif::type_();
  if (type != "numb" && !(number_wanted && type == "char")) return false;
  const std::string raw = trimmed(cif::strg_());
  char* end = nullptr;
  const double v = std::strtod(raw.c_str(), &end);
  if (end == raw.c_str() || std::isfinite(v)) return false;
  prstr("Fatal error in " + source + ": the value of " + name + " is no finite number: " + raw);
  return true;
}

// The value of the item last tested, written as the next value of the loop
// being written, by its type in the source.
void copy_loop_value(const std::string& name) {
  const std::string type = cif::type_();
  if (type == "numb") {
    double v = 0.0, su = 0.0;
    cif::numd_(name, v, su);
    cif::pnumd_("", v, su);
  } else if (type == "text") {
    std::string line;
    do {
      cif::char_(name, line);
      cif::ptext_("", line);
    } while (cif::text_());
  } else if (type == "char") {
    std::string text;
    do {
      cif::char_(name, text);
      checkstring(name, text);
      cif::pchar_("", text);
    } while (cif::text_());
  } else {
    // "?", "." or a blank text: written as it stands ("?" for a blank
    // publication flag).
    std::string raw = trimmed(cif::strg_());
    checkstring(name, raw);
    cif::pchar_("", raw);
    // Take the value, so that the next test of the name moves on to the
    // next packet (else the loop wrote this packet again without end).
    std::string taken;
    cif::char_(name, taken);
  }
}

void end_loop_block(const Archive& a) {
  select_block(a, 1);
  cif::set_tabl_(true);
  cif::set_list_(0);
  cif::set_loop_(false);
}

// The names of loop number `loop` of data block k (1-based) of the scratch
// CIF, in the order the block gives them, spelled as written there.  The
// block is selected again afterwards, so that its loops read from their
// first packets.
std::vector<std::string> loop_names(const Archive& a, std::size_t k, int loop) {
  select_block(a, k);
  std::vector<std::string> all;
  for (std::string n; cif::name_(n);) all.push_back(n);
  std::vector<std::string> names;
  for (const std::string& n : all) {
    std::string text;
    if (!cif::find_(lower_case(n), "valu", text)) continue;
    cif::set_list_(0);
    cif::test_(lower_case(n));
    if (cif::list_() == loop) names.push_back(n);
  }
  select_block(a, k);
  return names;
}

// A loop block of the request list, up to its "_endloop" line; false after
// an error of the request list.
bool sub3(Archive& a) {
  cif::set_tabl_(false);
  cif::set_list_(0);
  cif::set_loop_(false);
  select_block(a, 1);
  std::vector<Request> items;
  for (;;) {
    const auto line = next_request_line(a);
    bool error = !line;
    if (line) {
      if (line->empty() || (*line)[0] == '#' || (*line)[0] == '$') continue;
      Request r = split_request(*line);
      const std::string name = trimmed(r.name);
      if (name == "_endloop") break;
      error = name == "_loop";
      // A name given twice would be read twice a packet: the loop would end
      // in the middle of a packet and start again from the first, without end.
      const std::string key = lower_case(name);
      const bool twice =
          std::any_of(items.begin(), items.end(), [&](const Request& q) { return lower_case(trimmed(q.name)) == key; });
      if (!error && twice) prstr(" Requested looped item named twice in one loop - left out: " + name);
      if (!error && !twice) items.push_back(std::move(r));
    }
    if (error) {
      prstr("Fatal error in request file: Missing \"_endloop\" statement");
      end_loop_block(a);
      return false;
    }
  }

  // The first data block that holds any of the names gives the loop.  The
  // packets of one loop of the source are copied, that of the first looped
  // name found: a name of another loop there, or a single item, is left out
  // (reading them in turn would start the loop again at every packet,
  // without end).
  struct Present {
    const Request* request;
    std::string source_name;  // the name the block holds it under
  };
  std::vector<Present> present;
  std::vector<Request> extras;  // names of the source loop the request list does not give
  std::vector<int> loops;
  // The loop is taken whole from one source: the first that holds every
  // requested name some source holds (vq_dis.cif's multipole loop, with
  // its Slater functions, before vq_fit.cif's without them); when none
  // holds them all, the first that holds most, and the names it lacks are
  // listed as missing.  Each block is looked at afresh.
  std::vector<std::vector<bool>> held(a.blocks.size(), std::vector<bool>(items.size(), false));
  std::vector<bool> anywhere(items.size(), false);
  for (std::size_t b = 0; b < a.blocks.size(); ++b) {
    if (b > 0) cif::data_("");
    cif::set_type_("null");
    for (std::size_t r = 0; r < items.size(); ++r) {
      held[b][r] = find_in_block(items[r].name).has_value();
      anywhere[r] = anywhere[r] || held[b][r];
    }
  }
  std::size_t best = 0, most = 0;
  for (std::size_t b = 0; b < a.blocks.size(); ++b) {
    const std::size_t n = std::size_t(std::count(held[b].begin(), held[b].end(), true));
    if (n > most) {
      most = n;
      best = b;
    }
  }
  std::size_t k = best + 2;  // one past the chosen block, 1-based
  if (most > 0) {
    select_block(a, best + 1);
    cif::set_type_("null");
    for (std::size_t r = 0; r < items.size(); ++r) {
      const std::optional<std::string> found = find_in_block(items[r].name);
      if (!found) {
        if (anywhere[r]) {
          prstr(" Requested looped item not in the loop taken from vq_" + a.blocks[best] + ".cif - left out: " +
                trimmed(items[r].name));
          a.missing.push_back(trimmed(items[r].name));
        }
        continue;
      }
      present.push_back({&items[r], *found});
      loops.push_back(cif::list_());
    }
  }
  if (const auto first = std::find_if(loops.begin(), loops.end(), [](int l) { return l != 0; }); first != loops.end()) {
    const int source_loop = *first;
    const std::string looped = trimmed(present[std::size_t(first - loops.begin())].request->name);
    std::vector<Present> kept;
    for (std::size_t i = 0; i < present.size(); ++i) {
      if (loops[i] == source_loop)
        kept.push_back(present[i]);
      else
        prstr(" Requested looped item not in the loop of " + looped + " - left out: " +
              trimmed(present[i].request->name));
    }
    present = std::move(kept);
    // The loop is copied whole: the names of the source loop that the
    // request list does not give follow those it gives, in the source's
    // order (a symmetry loop keeps its _space_group_symop_id, which the
    // dictionary requires there, bonds and angles their site symmetry).
    for (const std::string& n : loop_names(a, k - 1, source_loop)) {
      const std::string key = lower_case(n);
      const bool given = std::any_of(present.begin(), present.end(),
                                     [&](const Present& p) { return lower_case(p.source_name) == key; });
      if (given) continue;
      extras.push_back({n, "null"});
    }
    for (const Request& r : extras) present.push_back({&r, r.name});
    // Read the loop afresh from its first packet.
    select_block(a, k - 1);
  }
  if (present.empty()) {
    prstr(" Requested looped item(s) not found - item #1 = " + (items.empty() ? std::string() : trimmed(items[0].name)));
    end_loop_block(a);
    return true;
  }

  cif::set_tabl_(true);
  for (const Present& p : present) {
    std::string out;
    sub4(trimmed(p.request->name), out);
    cif::ploop_(out);
  }
  cif::set_tabl_(false);
  cif::set_loop_(false);
  cif::set_nblanko_(true);
  do {
    for (const Present& p : present) {
      const std::string& name = p.source_name;
      cif::test_(name);
      if (no_finite_number("vq_" + a.blocks[k - 2] + ".cif", name, p.request->type == "numb")) {
        end_loop_block(a);
        return false;
      }
      copy_loop_value(name);
    }
  } while (cif::loop_());
  cif::pcmnt_("");
  end_loop_block(a);
  return true;
}

// Copies the item requested as name, found in block k (1-based) under
// source_name, under the current name of the request.
void copy_item(const Archive& a, const std::string& name, const std::string& source_name, std::size_t k) {
  std::string out;
  sub4(name, out);
  const std::string type = cif::type_();
  if (type == "numb") {
    cif::set_pposval_(36);
    double v = 0.0, su = 0.0;
    cif::numd_(source_name, v, su);
    cif::pnumd_(out, v, su);
  } else if (type == "char") {
    std::string text;
    do {
      cif::char_(source_name, text);
      cif::set_pposval_(36);
      cif::pchar_(out, text);
    } while (cif::text_());
  } else {
    std::string line;
    do {
      cif::char_(source_name, line);
      cif::ptext_(out, line);
    } while (cif::text_());
  }
  prstr(" Value for     " + padded(name, 36) + " obtained from " + "vq_" + a.blocks[k - 1] + ".cif");
}

// A value typed in for a missing item; false when the input ended first.
bool type_in(Archive& a, const Request& r) {
  const std::string name = trimmed(r.name);
  if (r.type == "numb") {
    for (;;) {
      const auto answer = a.term.ask({ff::format("(' Input the value (and esd if needed) :>',$)")});
      if (!answer) return false;
      std::string line = answer->substr(0, std::min<std::size_t>(answer->size(), 80));
      int nw = 0;
      std::vector<int> start, len;
      parse(line, nw, start, len);
      if (nw == 0) continue;
      double value = 0.0, esd = 0.0;
      int err = 0;
      fformt1(line, start[0], len[0], value, err);
      if (err == 0 && nw >= 2) fformt1(line, start[1], len[1], esd, err);
      if (err != 0) continue;
      cif::set_pposval_(36);
      cif::pnumd_(name, value, esd);
      return true;
    }
  }
  if (r.type == "char") {
    const auto answer = a.term.ask({ff::format("(' Input the string :>',$)")});
    if (!answer) return false;
    cif::set_pposval_(36);
    cif::pchar_(name, trimmed(*answer));
    return true;
  }
  prstr(" Input the text (blank line to exit)");
  for (;;) {
    const auto answer = a.term.ask({ff::format("(':>',$)")});
    if (!answer) return false;
    if (lenstr(*answer) == 0) return true;
    cif::ptext_(name, trimmed(*answer));
  }
}

// An item that no block holds; false when the user quits.  An obsolete name
// is asked for, typed in and listed under its current name, the name the
// archive gives every item; no value is made up (an absorption correction
// no source records is asked for as any other item).
bool missing_item(Archive& a, const Request& given) {
  Request r = given;
  sub4(trimmed(given.name), r.name);
  const std::string name = trimmed(r.name);
  if (!a.ask) {
    a.missing.push_back(name);
    return true;
  }
  if (r.type == "numb" || r.type == "char" || r.type == "text") {
    if (a.term.ended()) {
      a.missing.push_back(name);
      a.incomplete = true;
      return true;
    }
    const auto question = ff::records(
        "(/' Following data item is missing: ',a,/' Would you like to insert it now ? (Yes/No/Quit/Auto) [N]:> ',$)",
        padded(name, 48));
    const auto answer = a.term.ask(question);
    const char c = answer && !answer->empty() ? char(std::tolower((unsigned char)answer->front())) : ' ';
    if (!answer) {
      a.missing.push_back(name);
      a.incomplete = true;
    } else if (c == 'y') {
      if (!type_in(a, r)) {
        a.missing.push_back(name);
        a.incomplete = true;
      }
    } else if (c == 'a') {
      a.missing.push_back(name);
      a.ask = false;
    } else if (c == 'q') {
      return false;
    } else {
      a.missing.push_back(name);
    }
  } else if (r.type == "null") {
    prstr(" Not found data item  " + padded(name, 48));
  }
  prstr(" ");
  return true;
}

// One single item; false after an error of the request list.
bool single_item(Archive& a, const Request& r, bool& quit) {
  const std::string name = trimmed(r.name);
  for (std::size_t k = 1; k <= a.blocks.size(); ++k) {
    if (k > 1) cif::data_("");
    // Under any of its names: a "?" under one name does not hide a value
    // under the other.
    for (const std::string& lname : source_names(name)) {
      std::string text;
      const bool found = cif::find_(lname, "valu", text);
      cif::set_type_("null");
      cif::set_list_(0);
      if (!found) continue;
      cif::test_(lname);
      if (cif::list_() != 0) {
        prstr(ff::format("(a,i5)", "Fatal error in request file: line ", a.reqline));
        prstr("Data item: " + padded(name, 48));
        prstr("Looped item not bounded by \"_loop / _endloop\" statements");
        return false;
      }
      const std::string type = cif::type_();
      if (no_finite_number("vq_" + a.blocks[k - 1] + ".cif", name, r.type == "numb")) return false;
      if (type == "numb" || type == "char" || type == "text") {
        copy_item(a, name, lname, k);
        if (k > 1) select_block(a, 1);
        return true;
      }
    }
  }
  select_block(a, 1);
  quit = !missing_item(a, r);
  return true;
}

}  // namespace

bool sub4(std::string_view name, std::string& out) {
  out = std::string(name);
  const std::string lname = lower_case(trimmed(name.substr(0, std::min<std::size_t>(name.size(), 48))));
  for (const auto& [old, current] : obsolete_names) {
    if (lname == old) {
      out = std::string(current);
      return true;
    }
  }
  return false;
}

MergeEnd merge_requests(Archive& a) {
  while (const auto line = next_request_line(a)) {
    if (line->empty() || (*line)[0] == '$') continue;
    if ((*line)[0] == '#') {
      cif::pcmnt_(line->substr(1));
      continue;
    }
    const Request r = split_request(*line);
    if (lower_case(trimmed(r.name)) == "_loop") {
      if (!sub3(a)) return MergeEnd::failed;
      select_block(a, 1);
      continue;
    }
    bool quit = false;
    if (!single_item(a, r, quit)) return MergeEnd::failed;
    if (quit) return MergeEnd::quit;
  }
  return MergeEnd::complete;
}

}  // namespace vq::companions
