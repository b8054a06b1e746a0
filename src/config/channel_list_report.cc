/*
 * Tells whether some channel sends or receives, and lists the channels as
 * "number,name;number,name" within a given capacity. Separators are removed from the names so that
 * the list can be split again.
 */
#include "config/channel_list_report.h"

namespace spmorv {
namespace {

std::string WithoutSeparators(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (c != ',' && c != ';') out.push_back(c);
  return out;
}

}  // namespace

bool AnyChannelSends(const TSPMORV& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->UseSend) return true;
  return false;
}

bool AnyChannelReceives(const TSPMORV& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->UseReceive) return true;
  return false;
}

std::string ChannelListText(const TSPMORV& list, std::size_t capacity) {
  std::string text;
  if (capacity == 0) return text;
  for (int i = 0; i < list.Count(); ++i) {
    const TSPMORVItem& it = *list.Items(i);
    std::string entry = (i == 0 ? "" : ";") + std::to_string(it.PipeNO) + "," +
                        WithoutSeparators(it.PipeName);
    // One byte of the capacity stays free for a terminator, and capacity 0 has returned above
    // because capacity - 1 would wrap around. Entries go in whole: "1,A;2,B" needs capacity 8, and
    // with 7 only "1,A" is returned.
    if (text.size() + entry.size() > capacity - 1) break;
    text += entry;
  }
  return text;
}

}  // namespace spmorv
