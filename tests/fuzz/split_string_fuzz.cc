// SplitString against a direct reading of its rule: runs of the separator
// before a word are skipped, a word runs to the next separator or the end,
// the rest after that separator is split again; an empty text gives no
// word, a rest made only of separators one final empty word.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/split_string.h"
#include "fuzz_support.h"

using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;

namespace {

std::vector<std::string> Reference(std::string_view text, char sep) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(sep);
    if (start == std::string_view::npos) {  // only separators left
      words.emplace_back();
      break;
    }
    text.remove_prefix(start);
    const std::size_t end = text.find(sep);
    words.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return words;
}

void Compare(std::string_view text, char sep) {
  const std::vector<std::string> got = spmorv::SplitString(text, sep);
  const std::vector<std::string> want = Reference(text, sep);
  if (got == want) return;
  std::string detail = "separator " + Escaped(std::string(1, sep)) + ", text " + Escaped(text) + " ->";
  for (const auto& w : got) detail += " [" + Escaped(w) + "]";
  spmorv::fuzz::Fail("SplitString breaks its rule", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  Compare(all, ' ');
  if (size >= 1) Compare(all.substr(1), all[0]);
  for (const auto& w : spmorv::SplitString(all, ' '))
    Check(w.find(' ') == std::string::npos, "a word holds the separator", Escaped(w));
  return 0;
}
