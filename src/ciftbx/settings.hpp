// Toolbox start-up, the settings with their accessors and setters, and messages.
#pragma once

#include <string>
#include <string_view>

namespace vq::cif {

// ---- start-up -------------------------------------------------------------
void ciftbx_init();
// Records the four unit numbers and zeroes recn_ and precn_; it opens no file and always returns
// true. Call it after ciftbx_init, which puts the units back to 11, 12, 13 and 0.
bool init_(int cifunit, int punit, int dirunit, int msgunit);

// ---- accessors and setters --------------------------------------------------
int line_();            void set_line_(int v);
// Setters store their value without a range check; only set_type_ and set_pquote_ adapt it first.
int esdlim_();          void set_esdlim_(int v);
int pesddig_();         void set_pesddig_(int v);
int esddig_();
int recbeg_();          void set_recbeg_(int v);
int recend_();          void set_recend_(int v);
int recn_();
int precn_();
int long_();
int longf_();
int list_();            void set_list_(int v);
int posnam_();
int posval_();
int posdec_();
int posend_();
int pposnam_();         void set_pposnam_(int v);
int pposval_();         void set_pposval_(int v);
int pposdec_();         void set_pposdec_(int v);
int pposend_();         void set_pposend_(int v);
// Copied from recn_ by err(). It outlives ciftbx_init, as errbloc_ does, while errmess_ and lstop_
// are reset there.
int errrec_();
bool loop_();           void set_loop_(bool v);
bool text_();
bool save_();
bool glob_();
bool decp_();
bool lzero_();
bool alias_();          void set_alias_(bool v);
bool tabx_();           void set_tabx_(bool v);
bool nblank_();         void set_nblank_(bool v);
bool append_();         void set_append_(bool v);
bool align_();          void set_align_(bool v);
bool tabl_();           void set_tabl_(bool v);
bool ptabx_();          void set_ptabx_(bool v);
bool aliaso_();         void set_aliaso_(bool v);
bool saveo_();          void set_saveo_(bool v);
bool globo_();          void set_globo_(bool v);
bool nblanko_();        void set_nblanko_(bool v);
bool pdecp_();          void set_pdecp_(bool v);
bool plzero_();         void set_plzero_(bool v);
bool lstop_();
std::string strg_();    // the first long_ characters of the last value or token
std::string bloc_();
std::string file_();
std::string type_();    void set_type_(std::string_view v);  // always 4 characters
std::string dictype_();
std::string diccat_();
std::string dicname_();
std::string dicver_();
std::string tagname_();
char quote_();
// Only the first character of v is kept, and an empty v sets a blank.
char pquote_();         void set_pquote_(std::string_view v);
std::string tbxver_();
std::string errmess_();
std::string errbloc_();

// ---- messages ---------------------------------------------------------------
void err(std::string_view message);     // records an error; prints nothing
void warn(std::string_view message);    // cifmsg("warning", message)
// Silent unless msgunit is at least 1 and that unit is open, so nothing appears with the initial
// unit 0. A long message is split over several lines.
void cifmsg(std::string_view level, std::string_view message);

}  // namespace vq::cif
