// The CIF dictionary loader: a DDL1 or DDL2 dictionary with every check
// switched on, then a CIF read and written against it.  Input: the
// dictionary, NUL, a CIF file.
#include "ciftbx/ciftbx.hpp"
#include "harness.hpp"

using namespace vq::cif;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vqfuzz::fresh_dir();
  vqfuzz::reset_records();
  const auto parts = vqfuzz::split(vqfuzz::as_text(data, size), 2);
  vqfuzz::put("in.dic", parts[0]);
  vqfuzz::put("in.cif", parts[1]);
  vqfuzz::refusals_are_fine([&] {
    ciftbx_init();
    init_(1, 2, 3, 0);
    if (!dict_("in.dic", "valid dtype catck")) return;
    if (ocif_("in.cif")) {
      int blocks = 0;
      while (!lstop_() && data_("") && ++blocks < 20) {
        std::string n, v;
        double d = 0, s = 0;
        for (int guard = 0; name_(n) && guard < 500; ++guard) {
          char_(n, v);
          numd_(n, d, s);
        }
      }
      purge_();
    }
    if (pfile_("out.cif")) {
      pdata_("x");
      pchar_("_cell_length_a", "abc");
      pnumd_("_cell_length_b", 5.1, 0.01);
      close_();
    }
  });
  return 0;
}
