#include "schema.h"

#include <cctype>

#include "db/db_error.h"

namespace spmorv::sim {

namespace {

// Compares a normalized prefix: leading space is skipped, letters are lowered and each run of
// space becomes one blank, so "CREATE\n  TRIGGER t" matches "create trigger". The caller must pass
// words in lower case with single blanks.
bool StartsWithWords(std::string_view text, std::string_view words) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string lowered;
  for (; i < text.size() && lowered.size() < words.size(); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!lowered.empty() && lowered.back() == ' ') continue;
      c = ' ';
    }
    lowered += c;
  }
  return lowered == words;
}

// The character before the tail must not be a letter or digit, so "; END" counts but "append" does
// not.
bool EndsWithEnd(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (e < 3) return false;
  std::string tail(text.substr(e - 3, 3));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "end" && (e == 3 || !std::isalnum(static_cast<unsigned char>(text[e - 4])));
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

const char* StandInName(StandIn which) {
  return which == StandIn::kPlatform ? "platform" : "gateway";
}

std::string_view SchemaScript(StandIn which, DbEngine engine) {
  switch (engine) {
    case DbEngine::kPostgres: return which == StandIn::kPlatform ? kPlatformPgSql : kGatewayPgSql;
    case DbEngine::kSqlite:
      return which == StandIn::kPlatform ? kPlatformSqliteSql : kGatewaySqliteSql;
    // Leaves the switch for the throw below.
    case DbEngine::kOracle: break;
  }
  throw DbError("the stand-in databases exist for PostgreSQL and SQLite only");
}

std::vector<std::string> SplitSqlScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  bool in_quote = false, in_dollar = false;
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (in_quote) {
      current += c;
      if (c == '\'') in_quote = false;  // '' reopens at once: same result
      continue;
    }
    if (in_dollar) {
      current += c;
      if (c == '$' && i + 1 < script.size() && script[i + 1] == '$') {
        current += script[++i];
        in_dollar = false;
      }
      continue;
    }
    // The skip stops on the line feed, which the loop then steps over; the one added here takes
    // its place and keeps the words on both sides apart.
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      current += '\n';
      continue;
    }
    if (c == '\'') {
      in_quote = true;
    } else if (c == '$' && i + 1 < script.size() && script[i + 1] == '$') {
      current += c;
      current += script[++i];
      in_dollar = true;
      continue;
    } else if (c == ';') {
      // In "create trigger t ... begin update x; end;" the first semicolon finds no END before it
      // and stays in the text. The second one closes the statement.
      bool trigger = StartsWithWords(current, "create trigger");
      if (!trigger || EndsWithEnd(current)) {
        if (!IsBlank(current)) statements.push_back(current);
        current.clear();
        continue;
      }
    }
    current += c;
  }
  // Takes a last statement that has no semicolon; space left over from trailing comments is
  // dropped.
  if (!IsBlank(current)) statements.push_back(current);
  return statements;
}

void InstallSchema(TDbConnection& conn, StandIn which) {
  conn.EnsureOpen();
  DbEngine engine = conn.Dialect().engine();
  std::vector<std::string> statements = SplitSqlScript(SchemaScript(which, engine));
  conn.ExecDirect("begin");
  try {
    for (const std::string& statement : statements) {
      try {
        conn.ExecDirect(statement);
      } catch (const DbError& e) {
        // The start of the statement is enough to find it in the script.
        std::string head = statement.substr(0, 120);
        while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front()))) {
          head.erase(head.begin());
        }
        // The SQLSTATE and native code are carried over, so a caller can still tell errors apart
        // by them.
        throw DbError(std::string("creating the ") + StandInName(which) + " database failed at \"" +
                          head + "\": " + e.what(),
                      e.sqlstate(), e.native_code());
      }
    }
    conn.ExecDirect("commit");
  } catch (...) {
    // A failing rollback is swallowed so that the caller gets the error that caused it.
    try {
      conn.ExecDirect("rollback");
    } catch (const DbError&) {
    }
    throw;
  }
}

}  // namespace spmorv::sim
