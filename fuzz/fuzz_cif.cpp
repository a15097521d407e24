// The CIF tokenizer and item access: every block, every item of it through
// each accessor, loops and text fields included.
#include "ciftbx/ciftbx.hpp"
#include "harness.hpp"

using namespace vq::cif;

// The input becomes in.cif. The calls pass no file handle, so they work on shared reader state and
// their order counts: initialise, open, select a block, then read. A block's item names are
// gathered before any accessor runs on them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  vqfuzz::put("in.cif", vqfuzz::as_text(data, size));
  vqfuzz::refusals_are_fine([&] {
    ciftbx_init();
    init_(1, 2, 3, 0);
    if (!ocif_("in.cif")) return;
    int blocks = 0;
    // The count is raised before the test, so at most 49 blocks are read; a fiftieth is selected
    // but its items are not.
    while (!lstop_() && data_("") && ++blocks < 50) {
      std::vector<std::string> names;
      std::string n;
      while (name_(n) && names.size() < 2000) names.push_back(n);
      for (const auto& name : names) {
        std::string v;
        double d = 0, s = 0;
        float fv = 0, fs = 0;
        test_(name);
        char_(name, v);
        for (int guard = 0; text_() && guard < 100; ++guard) char_(name, v);
        for (int guard = 0; guard < 100; ++guard) {
          // Ends at the first value numd_ refuses, so later loop rows are then not reached here.
          if (!numd_(name, d, s) || !loop_()) break;
        }
        numb_(name, fv, fs);
        find_(name, "valu", v);
        find_(name, "name", v);
        find_(name, "loop", v);
        int mark = 0;
        bkmrk_(mark);
        bkmrk_(mark);
      }
      std::string c;
      for (int guard = 0; cmnt_(c) && guard < 1000; ++guard) {
      }
    }
    purge_();
  });
  return 0;
}
