// No statement text of the library is built from outside input. Every call
// in src/ that hands SQL or a procedure name to the database layer is read,
// and its argument may consist only of string literals, named constants
// (kName, defined from a literal), numbers and the dialect's statement
// functions; the few other names are listed below with the reason they are
// fixed texts. A value from outside can then only ever be a bound
// parameter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Sink {
  const char* call;  // the text before the '('
  int argument;      // which argument holds the statement text (0-based)
};

// What hands statement text or a procedure name to the database.
const Sink kSinks[] = {
    {".SetSql", 0},           {"->SetSql", 0},          {".ExecDirect", 0},
    {"->ExecDirect", 0},      {".SetProcedureName", 0}, {"->SetProcedureName", 0},
    {"TDbStoredProc>", 1},    {"SQLExecDirect", 1},     {"SQLPrepare", 1},
    {".Run", 0},              {"->Run", 0},             {".CallSql", 0},
    {".Prepare", 0},          {"->Prepare", 0},         {"RunControl", 1},
};

// The dialect's statement functions: fixed texts around their arguments.
const std::set<std::string> kDialectFunctions = {"NextValueSql", "LimitRowsSql", "CurrentTimeSql",
                                                  "DateTimeFromTextSql", "CallSql"};

// Names in statement arguments that are not constants, each a fixed text.
struct Allowed {
  const char* file;
  const char* name;
  const char* why;
};
const Allowed kAllowed[] = {
    {"src/send/send_cycle.cc", "send_type", "chooses between two literal procedure names"},
    {"src/receive/receive_thread_morv.cc", "package_",
     "one of the two constant package names, chosen by the host's flag"},
    {"src/config/version_check.cc", "package", "kSendPackage or one of the two receiving packages"},
    {"src/receive/hall_navigation.cc", "own", "a local made of a literal and kHallCodeSql"},
    {"src/db/db_stored_proc.cc", "name_", "the procedure name of SetProcedureName, itself checked here"},
    {"src/db/db_stored_proc.cc", "call_sql_", "the CallSql text made from name_ and the number of markers"},
    {"src/db/db_connection.cc", "text", "the copy of ExecDirect's argument, itself checked here"},
    {"src/db/odbc_statement.cc", "on_wire",
     "the statement text of SetSql or CallSql in the session's encoding, checked at their callers"},
    {"src/db/sqlite_procedures.cc", "sql",
     "the lookup of a procedure's body (a constant table and a marker), or the literal of a RunControl caller"},
    {"src/db/sqlite_procedures.cc", "markers", "the procedure body read from the database's own table"},
    {"src/db/sqlite_procedures.cc", "step", "the step whose markers are read (step.markers.sql)"},
    {"src/db/kept_statement.cc", "sql", "the text of KeptStatement::Run, checked at its callers"},
    {"src/db/db_query.cc", "sql_", "the text of SetSql, checked at its callers"},
    {"src/send/gateway_submission.cc", "sql",
     "the text of Reuse: a constant, or a TextFor text made by the dialect from constants"},
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The source with comments blanked out; string and character literals stay.
std::string WithoutComments(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"' || s[i] == '\'') {
      const char q = s[i];
      for (++i; i < s.size() && s[i] != q; ++i)
        if (s[i] == '\\') ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      for (; i < s.size() && s[i] != '\n'; ++i) out[i] = ' ';
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? s.size() : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

// The arguments of the call whose '(' is at `open`, split at top-level
// commas; literals are kept whole.
std::vector<std::string> Arguments(const std::string& s, size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t start = i;
      for (++i; i < s.size() && s[i] != c; ++i)
        if (s[i] == '\\') ++i;
      args.back() += s.substr(start, i - start + 1);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (depth++ == 0) continue;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      args.emplace_back();
      continue;
    }
    args.back() += c;
  }
  return args;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The names in `expr` that carry a value: not inside literals, not the
// dialect's functions or a receiver of one, not a type or a keyword.
std::vector<std::string> ValueNames(const std::string& expr, std::set<std::string>* constants) {
  static const std::set<std::string> kNeutral = {"std", "string", "string_view", "static_cast", "int",
                                                 "size_t", "c_str", "data", "size", "Dialect",
                                                 "true", "false", "nullptr", "const", "char", "reinterpret_cast",
                                                 "const_cast", "SQLCHAR", "SQL_NTS"};
  std::vector<std::string> names;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (c == '"' || c == '\'') {
      for (++i; i < expr.size() && expr[i] != c; ++i)
        if (expr[i] == '\\') ++i;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i + 1 < expr.size() && IsIdentChar(expr[i + 1])) ++i;
      continue;
    }
    if (!IsIdentStart(c)) continue;
    size_t end = i;
    while (end < expr.size() && IsIdentChar(expr[end])) ++end;
    const std::string name = expr.substr(i, end - i);
    // A receiver: a name followed by '.', '->' or '().' leading to a call.
    size_t after = end;
    while (after < expr.size() && expr[after] == ' ') ++after;
    const bool receiver = expr.compare(after, 1, ".") == 0 || expr.compare(after, 2, "->") == 0 ||
                          (expr.compare(after, 3, "().") == 0);
    i = end - 1;
    if (kNeutral.count(name) || kDialectFunctions.count(name)) continue;
    if (receiver) {
      // What it leads to must be the dialect (or std::string's c_str).
      const std::string rest = expr.substr(after);
      static const std::regex kToDialect(R"(^(\(\))?(\.|->)\s*(Dialect\(\)\s*\.\s*)?(\w+))");
      std::smatch m;
      if (std::regex_search(rest, m, kToDialect) &&
          (kDialectFunctions.count(m[4]) || m[4] == "Dialect"))
        continue;
    }
    if (name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1]))) {
      constants->insert(name);
      continue;
    }
    names.push_back(name);
  }
  return names;
}

struct Finding {
  std::string where;
  std::string name;
};

TEST(StatementText, NoStatementOfTheLibraryIsBuiltFromAValue) {
  const fs::path root = SPMORV_SOURCE_DIR;
  std::string all_sources;
  std::vector<Finding> findings;
  std::set<std::string> constants;
  std::set<std::pair<std::string, std::string>> allowed_used;
  int calls = 0;

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root / "src"))
    if (e.is_regular_file() && (e.path().extension() == ".cc" || e.path().extension() == ".h"))
      files.push_back(e.path());
  ASSERT_GT(files.size(), 50u) << "the sources were not found under " << root;

  for (const auto& path : files) {
    const std::string rel = fs::relative(path, root).generic_string();
    const std::string text = WithoutComments(ReadFile(path));
    all_sources += text;
    for (const Sink& sink : kSinks) {
      for (size_t at = text.find(sink.call); at != std::string::npos; at = text.find(sink.call, at + 1)) {
        size_t open = at + std::string(sink.call).size();
        if (sink.call == std::string("TDbStoredProc>")) {
          if (text.compare(open, 1, "(") != 0) continue;  // make_unique<TDbStoredProc>(conn, name)
        }
        while (open < text.size() && text[open] == ' ') ++open;
        if (open >= text.size() || text[open] != '(') continue;
        if (IsIdentChar(text[at + std::string(sink.call).size()])) continue;  // a longer name
        const std::vector<std::string> args = Arguments(text, open);
        if (static_cast<int>(args.size()) <= sink.argument) continue;
        ++calls;
        const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        for (const std::string& name : ValueNames(args[static_cast<size_t>(sink.argument)], &constants)) {
          bool ok = false;
          for (const Allowed& a : kAllowed)
            if (rel == a.file && name == a.name) {
              ok = true;
              allowed_used.insert({a.file, a.name});
            }
          if (!ok) findings.push_back({rel + ":" + std::to_string(line) + " " + sink.call, name});
        }
      }
    }
  }
  EXPECT_GT(calls, 30) << "the statement calls were not found: has the database layer changed its names?";
  for (const auto& f : findings)
    ADD_FAILURE() << f.where << ": statement text built from '" << f.name
                  << "'; bind it as a parameter (or, for a fixed text, make it a constant)";
  for (const Allowed& a : kAllowed)
    EXPECT_TRUE(allowed_used.count({a.file, a.name})) << "no longer used, remove it from the list: " << a.file
                                                      << " " << a.name;
  // Every constant in a statement is defined from a literal or a number.
  for (const std::string& k : constants) {
    const std::regex definition("\\b" + k + R"(\s*(\[\])?\s*=\s*("|-?[0-9]))");
    EXPECT_TRUE(std::regex_search(all_sources, definition)) << k << " is not defined from a literal";
  }
}

}  // namespace
