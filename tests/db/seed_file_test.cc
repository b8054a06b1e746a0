/*
 * Small seed texts go through ParseSeedFile with a fixed clock, and both outcomes are checked: the
 * tables, columns and optional cells it builds, and the exact SeedError text for malformed input.
 * Literals here are UTF-8, while parsed cells are expected in GBK.
 */
#include "seed_file.h"

#include <gtest/gtest.h>

#include "platform/text_encoding.h"

namespace spmorv::sim {
namespace {

// Half a minute before midnight, so that @now+60 has to carry into the next day: 23:59:30 plus 60
// seconds is 2024-03-06 00:00:30.
const LocalDateTime kNow{2024, 3, 5, 23, 59, 30, 0};

TEST(SeedFileTest, ReadsSectionsHeadersRowsAndSpecialCells) {
  SeedFile seed = ParseSeedFile(
      "# comment\n"
      "[tsms_sendwait]\n"
      "c_mobile | c_content | c_limmitdateend\n"
      "\n"
      "13800138000 | 您好 | @today+3\n"
      "13900139000 | \"  a | b \"\"q\"\"  \" | NULL\n"
      "[tsms_hall_actionstate]\n"
      "c_mobile | d_alivetime\n"
      "1 | @now+60\r\n"
      "2 | a\\|b\n",
      kNow);
  ASSERT_EQ(seed.tables.size(), 2u);
  const SeedTable& wait = seed.tables[0];
  EXPECT_EQ(wait.name, "tsms_sendwait");
  EXPECT_EQ(wait.columns, (std::vector<std::string>{"c_mobile", "c_content", "c_limmitdateend"}));
  ASSERT_EQ(wait.rows.size(), 2u);
  EXPECT_EQ(*wait.rows[0][1], Utf8ToGbk("您好"));
  EXPECT_EQ(*wait.rows[0][2], "2024-03-08");
  // Quoting keeps the bar and the outer blanks, and a doubled quote stands for one.
  EXPECT_EQ(*wait.rows[1][1], "  a | b \"q\"  ");
  // A bare NULL becomes a cell without a value, so such a cell must not be dereferenced.
  EXPECT_FALSE(wait.rows[1][2].has_value());
  const SeedTable& hall = seed.tables[1];
  EXPECT_EQ(*hall.rows[0][1], "2024-03-06 00:00:30");
  EXPECT_EQ(*hall.rows[1][1], "a|b");
}

TEST(SeedFileTest, NamesTheLineOfEveryFault) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"13800138000 | x\n", "line 1: rows must follow a [table] header"},
      {"[tsms_task\n", "line 1: a section header ends with ']'"},
      {"[tsms task]\n", "line 1: 'tsms task' is not a table name"},
      {"[t]\nc_a | c b\n", "line 2: 'c b' is not a column name"},
      {"[t]\nc_a\n1 | 2\n", "line 3: the row has 2 cells, the header 1"},
      {"[t]\nc_a\n\"open\n", "line 3: a quoted cell is not closed"},
      {"[t]\nc_a\n@now+x\n", "line 3: '@now+x' is not @now, @now+N or @now-N"},
  };
  for (const Case& c : cases) {
    try {
      ParseSeedFile(c.text, kNow);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const SeedError& e) {
      // Line numbers start at 1 and count header lines too.
      EXPECT_EQ(std::string(e.what()), std::string("seed file ") + c.message);
    }
  }
}

}  // namespace
}  // namespace spmorv::sim
