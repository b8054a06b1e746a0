// Comparing channel records field by field, for the channel fuzz targets.
#ifndef SPMORV_TESTS_FUZZ_CHANNEL_FIELDS_H_
#define SPMORV_TESTS_FUZZ_CHANNEL_FIELDS_H_

#include <cstdint>
#include <string>

#include "config/spmorv_item.h"

namespace spmorv::fuzz {

// The name of the first field in which `a` and `b` differ, or empty.
std::string FirstDifference(const TSPMORVItem& a, const TSPMORVItem& b);

// `value` as a read gives it back after a write: the format drops blanks
// and one pair of quotes around a value.
std::string ReadBack(const std::string& value);

// What a save must accept: names, source number and department without
// line breaks that a read returns whole, and a connection string short
// enough to fit whatever bytes it holds.
bool FileCanHold(const TSPMORVItem& item);

}  // namespace spmorv::fuzz

#endif  // SPMORV_TESTS_FUZZ_CHANNEL_FIELDS_H_
