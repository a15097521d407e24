// Formatted and list-directed READ.  Input: the format on the first line,
// the records after it; the same records are then read list-directed.
#include "common/fortran_read.hpp"
#include "harness.hpp"

namespace {

// Reads the same records into one mixed set of targets in four ways: by format from a span, by
// format from a line source, list-directed from a line source, and list-directed from the format
// line itself. Each way has its own guard and fresh targets, so a refusal in one does not keep the
// others from running.
struct Targets {
  int i = 0;
  long l = 0;
  long long ll = 0;
  double d = 0.0;
  float f = 0.0f;
  std::string s;
  bool b = false;
  std::array<double, 3> v{};
  // Parentheses matter here: this makes four zeros, where braces would make one element of value
  // 4.
  std::vector<int> n = std::vector<int>(4);
  vq::ff::TargetList list() { return vq::ff::TargetList(i, d, s, v, l, f, b, ll, n); }
};

// "a\nb" gives two records and "a\n" only one, as a final newline adds no empty record. Text past
// 1000 lines is dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> r;
  while (!text.empty() && r.size() < 1000) {
    const auto at = text.find('\n');
    r.emplace_back(text.substr(0, at));
    // Without this, npos + 1 would wrap to 0 and the last line would be added again until the
    // limit.
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> records = lines_of(vqfuzz::as_text(data, size));
  if (records.empty()) return 0;
  const std::string fmt = records.front();
  records.erase(records.begin());
  vqfuzz::refusals_are_fine([&] {
    Targets t;
    vq::ff::read_targets(fmt, std::span<const std::string>(records), t.list());
  });
  vqfuzz::refusals_are_fine([&] {
    Targets t;
    std::size_t k = 0;
    vq::ff::read_targets(fmt, vq::ff::NextLine([&]() -> std::optional<std::string> {
                           if (k < records.size()) return records[k++];
                           return std::nullopt;
                         }),
                         t.list());
  });
  vqfuzz::refusals_are_fine([&] {
    Targets t;
    std::size_t k = 0;
    vq::ff::ListReader in(
        [&]() -> std::optional<std::string> {
          if (k < records.size()) return records[k++];
          return std::nullopt;
        },
        "list.txt");
    // The three reads share one reader, so each goes on from where the last one left the records.
    in.read_some_targets(t.list());
    in.read(t.s, t.d);
    in.read_targets(t.list());
  });
  vqfuzz::refusals_are_fine([&] {
    Targets t;
    vq::ff::ListReader(fmt).read_some_targets(t.list());
  });
  return 0;
}
