// The INI reader over arbitrary file bytes: an untouched document keeps
// its bytes, and replacing the channel sections (what every MORV.ini save
// does) changes no answer of the other sections.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile_ini.h"

using spmorv::IniDocument;
using spmorv::StartsWithIgnoringCase;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;

namespace {

bool IsChannel(const std::string& name) { return StartsWithIgnoringCase(name, "PipeSet"); }

// Every text before a '=' on a line of the input, as a key to ask for.
std::vector<std::string> CandidateKeys(std::string_view bytes) {
  std::vector<std::string> keys = {"PipeNO", "PipeName", "ConnStr", "UpSMSSeq", ""};
  std::size_t pos = 0;
  while (pos < bytes.size() && keys.size() < 64) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(pos, end - pos);
    const std::size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? line : line.substr(0, eq);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r'))
      key.remove_suffix(1);
    keys.emplace_back(key);
    pos = end + 1;
  }
  return keys;
}

// A value for the new section from the input: no line breaks.
std::string ValueFrom(std::string_view bytes) {
  std::string v(bytes.substr(0, 40));
  for (char& c : v)
    if (c == '\r' || c == '\n') c = '_';
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const IniDocument doc = IniDocument::Parse(bytes);
  Check(doc.Serialize() == bytes, "an untouched document must serialise to its own bytes");

  const std::vector<std::string> names = doc.SectionNames();
  const std::vector<std::string> keys = CandidateKeys(bytes);
  for (const auto& name : names)
    for (const auto& key : keys)
      if (const auto v = doc.Get(name, key)) {
        Check(v->size() <= IniDocument::kMaxValueLength, "a value longer than the limit");
        Check(v->find('\n') == std::string::npos, "a value holds a line feed", Escaped(*v));
      }

  // What a save does: drop the channel sections, append new ones, read the
  // bytes back.
  IniDocument edited = doc;
  edited.EraseSectionsIf(IsChannel);
  const std::string value = ValueFrom(bytes);
  edited.AppendSection("PipeSet0", {{"PipeNO", "7"}, {"PipeName", value}});
  edited.AppendSection("PipeSet1", {{"PipeNO", "8"}});
  const IniDocument reread = IniDocument::Parse(edited.Serialize());

  std::vector<std::string> expected_names;
  for (const auto& name : names)
    if (!IsChannel(name)) expected_names.push_back(name);
  expected_names.push_back("PipeSet0");
  expected_names.push_back("PipeSet1");
  Check(reread.SectionNames() == expected_names, "the sections after a save are not the old others plus the new ones",
        Escaped(edited.Serialize()));

  for (const auto& name : names) {
    if (IsChannel(name)) continue;
    for (const auto& key : keys)
      Check(doc.Get(name, key) == reread.Get(name, key), "a save changed a value of another section",
            Escaped(name + " / " + key));
  }
  Check(reread.Get("PipeSet0", "PipeNO") == std::optional<std::string>("7"), "the new section lost PipeNO");
  Check(reread.Get("PipeSet0", "PipeName") == edited.Get("PipeSet0", "PipeName"),
        "the new section reads back differently", Escaped(value));
  Check(reread.Get("pipeset1", "PIPENO") == std::optional<std::string>("8"), "the second new section lost PipeNO");
  return 0;
}
