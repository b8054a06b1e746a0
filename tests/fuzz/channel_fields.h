// Comparing channel records field by field, for the channel fuzz targets.
#ifndef SPMORV_TESTS_FUZZ_CHANNEL_FIELDS_H_
#define SPMORV_TESTS_FUZZ_CHANNEL_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "config/spmorv_item.h"

namespace spmorv::fuzz {

// The name of the first field in which `a` and `b` differ, or empty.
std::string FirstDifference(const TSPMORVItem& a, const TSPMORVItem& b);

// True when the scrambled form of `plain` can stand on an INI line and
// reads back as it was written: it holds no carriage return or line feed,
// does not begin or end with a blank or tab, and is not enclosed in quotes.
bool ScrambledFitsTheFile(std::string_view plain, uint8_t key);

// `value` as a read gives it back after a write: the format drops blanks
// and one pair of quotes around a value.
std::string ReadBack(const std::string& value);

// What a save accepts: names, source number and department without line
// breaks, and a connection string whose scrambled form fits the file.
bool FileCanHold(const TSPMORVItem& item, uint8_t key);

}  // namespace spmorv::fuzz

#endif  // SPMORV_TESTS_FUZZ_CHANNEL_FIELDS_H_
