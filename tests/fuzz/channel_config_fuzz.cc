// MORV.ini from arbitrary bytes: the channel load never fails, and what it
// loaded comes back after a save and a second load. The second read trims
// and unquotes texts once more (the format drops blanks and quotes around
// a value); a connection string comes back exactly, whatever bytes it
// holds. A list the file cannot hold is refused by the save.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "channel_fields.h"
#include "common/encrypt.h"
#include "config/morv_config.h"
#include "fuzz_support.h"

using spmorv::TSPMORVConfig;
using spmorv::TSPMORVItem;
using spmorv::fuzz::Check;
using spmorv::fuzz::FirstDifference;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = spmorv::fuzz::ScratchDir() + "/MORV.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<TSPMORVItem> loaded;
  {
    TSPMORVConfig config(path, spmorv::kDefaultScrambleKey);
    for (int i = 0; i < config.List().Count(); ++i) {
      loaded.push_back(*config.List().Items(i));
      // A quoted value can hold blanks inside its quotes; written as it is,
      // they are around it and dropped at the next read.
      for (std::string* text : {&loaded.back().PipeName, &loaded.back().SourceNum, &loaded.back().branchcode})
        if (text->find_first_of("\r\n") == std::string::npos) *text = spmorv::fuzz::ReadBack(*text);
    }
    try {
      config.Save();
    } catch (const spmorv::ConfigWriteError& e) {
      // Only a value the file cannot hold is refused; a hand-edited file
      // can load one (a carriage return inside a value).
      bool unfit = false;
      for (const auto& item : loaded)
        unfit = unfit || !spmorv::fuzz::FileCanHold(item);
      Check(unfit, "a save refused a list the file can hold", e.what());
      return 0;
    }
  }
  TSPMORVConfig again(path, spmorv::kDefaultScrambleKey);
  Check(again.List().Count() == static_cast<int>(loaded.size()), "a save and load changed the number of channels");
  for (int i = 0; i < again.List().Count(); ++i) {
    const std::string field = FirstDifference(loaded[static_cast<std::size_t>(i)], *again.List().Items(i));
    Check(field.empty(), "a save and load changed a channel field", field);
  }
  return 0;
}
