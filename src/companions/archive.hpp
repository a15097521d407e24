// vqrpt: the CIF archive vq_archive.cif, gathered from the CIF files that
// the suite's programs leave in a working directory, item by item as a
// request list in the data directory asks, with a dialogue for missing items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::companions {

// The user's side of the dialogue: questions on standard output, answers
// from standard input.  The end of the input ends the dialogue: the
// question's default answer is taken and no further question waits.
class Terminal {
public:
  // Shows the records of a question, the last one left open on its line,
  // and reads one answer line; nothing at the end of the input.
  std::optional<std::string> ask(const std::vector<std::string>& question);
  bool ended() const { return ended_; }

private:
  bool ended_ = false;
};

// A source CIF chosen for the archive and the tag that names its data block
// in the scratch CIF.
struct SourceCif {
  std::string name;
  std::string tag;
};

// Everything one run of the archive writer holds.
struct Archive {
  std::string scratch = "temp.cif";
  std::string archive = "vq_archive.cif";
  std::string datadir;  // ends in "/"
  std::string cid;
  std::vector<SourceCif> chosen;
  std::vector<std::string> blocks;   // data blocks of the scratch CIF, in file order
  std::vector<std::string> origin;   // "file, line n" of each line of the scratch CIF
  bool ask = true;                   // ask about missing items (off after the answer Auto)
  bool incomplete = false;           // the end of the input cut the dialogue short
  std::vector<std::string> missing;  // requested items no source holds, as typed
  std::vector<std::string> request;  // the request list
  std::size_t next_request = 0;      // index of the next request line
  int reqline = 0;                   // request lines read (for messages)
  Terminal term;
};

inline constexpr int rpt_cif_in_unit = 21;
inline constexpr int rpt_cif_out_unit = 22;
inline constexpr int rpt_scratch_unit = 23;

// The source CIFs, in the order their values are preferred.
inline constexpr std::string_view rpt_sources[] = {"vq_dat.cif", "vq_rsd.cif", "vq_fit.cif",
                                                   "vq_dis.cif", "vq_maps.cif", "vq_eval.cif"};

// The current name of an obsolete data name: true with it in out, else out
// is the name itself.
bool sub4(std::string_view name, std::string& out);

// How the merge of the requests ended.
enum class MergeEnd { complete, quit, failed };

// The requests one by one (after the archive header), with the loop blocks.
MergeEnd merge_requests(Archive& a);

// The program: arg is the compound id of the command line ("" when absent).
// Returns the exit status.
int vqrpt(const std::string& arg);

}  // namespace vq::companions
