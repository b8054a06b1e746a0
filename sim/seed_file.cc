/*
 * Turns seed text into tables in memory without touching a database. The parser goes line by line
 * and its state is the current table: none yet, one still without columns, or one that takes rows.
 * A row line is cut into cells first, and each cell is then resolved to null, a date or GBK text.
 * The first fault throws with its line number, so a caller never gets a half-read file.
 */
#include "seed_file.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/text_encoding.h"

namespace spmorv::sim {

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw SeedError("seed file line " + std::to_string(line) + ": " + what);
}

// The seeder puts these names unquoted into its SQL text, so allowing more characters here would
// need quoting there. Capitals are refused as well.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || s[0] == '_')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Cells of one line, split at unescaped '|'. A cell that opens with '"'
// runs to the closing quote and keeps its blanks.
struct Cell {
  std::string text;
  // Lets CellValue tell the text "NULL" or "@now" in quotes from the special cell.
  bool quoted = false;
};

// Returns at least one cell, even for an empty line, and a bar at the end of the line opens one
// more empty cell: "a|" gives "a" and "".
std::vector<Cell> SplitCells(std::string_view line, int number) {
  std::vector<Cell> cells;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    Cell cell;
    if (i < line.size() && line[i] == '"') {
      cell.quoted = true;
      // Within quotes a bar or backslash is an ordinary character and just the doubled quote is
      // special, so "a ""b"" " in quotes yields a "b" with its last blank kept.
      for (++i;; ++i) {
        if (i >= line.size()) Fail(number, "a quoted cell is not closed");
        if (line[i] != '"') {
          cell.text += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          cell.text += '"';
          ++i;
        } else {
          break;
        }
      }
      ++i;
      while (i < line.size() && line[i] != '|') {
        if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
          Fail(number, "text after a quoted cell");
        }
        ++i;
      }
    } else {
      std::string raw;
      for (; i < line.size() && line[i] != '|'; ++i) {
        // A backslash is dropped only before a bar or another backslash; in C:\dir it stays.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '|' || line[i + 1] == '\\')) {
          ++i;
        }
        raw += line[i];
      }
      cell.text = Trim(raw);
    }
    cells.push_back(std::move(cell));
    if (i >= line.size()) break;
    ++i;  // the '|'
  }
  return cells;
}

// Goes through time_t, so a shift carries over into days, months and years: one day after the last
// of a month is the first of the next. The -1 lets the library work out whether daylight saving
// time applies to the start time.
std::string FormatShifted(const LocalDateTime& now, int64_t seconds, bool date_only) {
  std::tm tm{};
  tm.tm_year = now.year - 1900;
  tm.tm_mon = now.month - 1;
  tm.tm_mday = now.day;
  tm.tm_hour = now.hour;
  tm.tm_min = now.minute;
  tm.tm_sec = now.second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm) + static_cast<std::time_t>(seconds);
  std::tm out{};
#if defined(_WIN32)
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  char text[80];
  if (date_only) {
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", out.tm_year + 1900, out.tm_mon + 1,
                  out.tm_mday);
  } else {
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", out.tm_year + 1900,
                  out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec);
  }
  return text;
}

// A relative date cell: `word` alone, or followed by +N or -N units.
struct RelativeDate {
  const char* word;
  bool date_only;
  int64_t unit_seconds;
};
constexpr RelativeDate kRelativeDates[] = {{"@now", false, 1}, {"@today", true, 86400}};

// Quoted cells come first because they are always plain text. For "@now-30" the rest is "-30",
// which shifts by -30 seconds; "@today+2" shifts by 2 * 86400 = 172800. In "@nowhere" no sign
// follows the word, so the cell falls through and is stored as text.
std::optional<std::string> CellValue(const std::string& text, bool quoted,
                                     const LocalDateTime& now, int line) {
  if (quoted) return Utf8ToGbk(text);
  if (text == "NULL") return std::nullopt;
  for (const RelativeDate& relative : kRelativeDates) {
    std::string_view w(relative.word);
    if (text.rfind(w, 0) != 0) continue;
    std::string_view rest = std::string_view(text).substr(w.size());
    int64_t amount = 0;
    if (!rest.empty()) {
      if (rest[0] != '+' && rest[0] != '-') continue;
      auto [ptr, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), amount);
      // Once a sign follows the word, the remainder has to be a whole number: "@now+5x" is an
      // error and not text.
      if (ec != std::errc() || ptr != rest.data() + rest.size() || rest.size() == 1) {
        Fail(line, "'" + text + "' is not " + std::string(w) + ", " + std::string(w) + "+N or " +
                       std::string(w) + "-N");
      }
      if (rest[0] == '-') amount = -amount;
    }
    return FormatShifted(now, amount * relative.unit_seconds, relative.date_only);
  }
  return Utf8ToGbk(text);
}

}  // namespace

SeedFile ParseSeedFile(std::string_view utf8_text, const LocalDateTime& now) {
  SeedFile file;
  SeedTable* table = nullptr;
  int number = 0;
  size_t pos = 0;
  // The <= gives text that ends in a line feed one last empty line, which is skipped. Moving pos
  // past the end then stops the loop.
  while (pos <= utf8_text.size()) {
    size_t end = utf8_text.find('\n', pos);
    if (end == std::string_view::npos) end = utf8_text.size();
    std::string_view line = utf8_text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // A row whose first cell begins with a bracket would be taken for a header, and one with # for
    // a comment; such a cell has to be quoted.
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') Fail(number, "a section header ends with ']'");
      std::string name = Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
      if (!IsIdentifier(name)) Fail(number, "'" + name + "' is not a table name");
      file.tables.push_back(SeedTable{name, number, {}, {}});
      // Adding a table may move the earlier ones in memory, so the pointer is set anew after each
      // push_back.
      table = &file.tables.back();
      continue;
    }
    if (table == nullptr) Fail(number, "rows must follow a [table] header");
    auto cells = SplitCells(line, number);
    // An empty column list marks the line after the header. It can't stay empty, since there is at
    // least one cell and an empty name is refused.
    if (table->columns.empty()) {
      for (const Cell& cell : cells) {
        const std::string& name = cell.text;
        if (cell.quoted || !IsIdentifier(name)) Fail(number, "'" + name + "' is not a column name");
        table->columns.push_back(name);
      }
      continue;
    }
    // LoadTable binds the values by position and relies on this equal count.
    if (cells.size() != table->columns.size()) {
      Fail(number, "the row has " + std::to_string(cells.size()) + " cells, the header " +
                       std::to_string(table->columns.size()));
    }
    std::vector<std::optional<std::string>> row;
    for (const Cell& cell : cells) row.push_back(CellValue(cell.text, cell.quoted, now, number));
    table->rows.push_back(std::move(row));
  }
  return file;
}

}  // namespace spmorv::sim
