// The seed file: a small readable text that fills the stand-in databases.
//
//   # A comment line.
//   [tsms_sendwait]
//   c_mobile    | c_content      | c_segment
//   13800138000 | 您好，测试短信 | 0
//
// A section names a table; its first line names the columns, each further
// line is one row. Cells are separated by '|' and trimmed; a cell in
// double quotes keeps its blanks ("" stands for one quote); "\|" is a '|'
// inside a cell. Special cells:
//   NULL              the null value
//   @now, @now+N, @now-N    the local date and time, N seconds later or
//                            earlier, as yyyy-mm-dd hh:mm:ss
//   @today, @today+N, @today-N   the local date, N days later or earlier,
//                            as yyyy-mm-dd
// The file is UTF-8; texts are stored in GBK. New tables join by name
// (seeder.cc lists the tables a seed may fill).
#ifndef SPMORV_SIM_SEED_FILE_H_
#define SPMORV_SIM_SEED_FILE_H_

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace spmorv::sim {

struct SeedTable {
  std::string name;
  int line = 0;  // of the section header
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  // GBK
};

struct SeedFile {
  std::vector<SeedTable> tables;
};

class SeedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises SeedError naming the line of the first fault. `now` resolves the
// @now and @today cells.
SeedFile ParseSeedFile(std::string_view utf8_text, const LocalDateTime& now);

}  // namespace spmorv::sim

#endif  // SPMORV_SIM_SEED_FILE_H_
