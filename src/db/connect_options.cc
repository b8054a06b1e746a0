/*
 * Turns a connection string into the text the driver gets and a flag saying whether the connect
 * has to take turns. PlanConnect picks the driver family first; only the PostgreSQL path adds to
 * the string, the other paths hand it back as it came. The functions share no changing state, so
 * threads can call them without a lock.
 */
#include "db/connect_options.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "db/ascii.h"
#include "db/connection_string.h"

namespace spmorv {

namespace {

// psqlODBC reads these keys in their long and their short form.
const std::initializer_list<std::string_view> kKeepaliveTimeKeys = {"KeepaliveTime", "D1"};
const std::initializer_list<std::string_view> kKeepaliveIntervalKeys = {"KeepaliveInterval",
                                                                        "D2"};
const std::initializer_list<std::string_view> kPqoptKeys = {"pqopt", "D5"};
const std::initializer_list<std::string_view> kConnSettingsKeys = {"ConnSettings", "A6"};

// The encoding most sessions keep (TDbConnection sets the one it needs
// after connecting: SQL_ASCII for a database in SQL_ASCII).
constexpr char kClientEncodingSetting[] = "set client_encoding to 'UTF8'";

// The first match in the order of the string wins, whichever of the keys it uses. The result
// points into `attributes`, so that vector must outlive it unchanged.
const ConnectionStringAttribute* Find(const std::vector<ConnectionStringAttribute>& attributes,
                                      std::initializer_list<std::string_view> keys) {
  for (const ConnectionStringAttribute& a : attributes) {
    for (std::string_view key : keys) {
      if (EqualsIgnoringCase(a.key, key)) return &a;
    }
  }
  return nullptr;
}

bool Contains(std::string_view text, std::string_view word) {
  return AsciiLowerCopy(text).find(AsciiLowerCopy(word)) != std::string::npos;
}

// The value of libpq option `name` in a pqopt text ("a=1 b='x y'").
std::optional<std::string> LibpqOption(std::string_view options, std::string_view name) {
  // The search runs on a lowercase copy, but the value is cut from `options` at the same offsets,
  // so it keeps its case.
  const std::string lower = AsciiLowerCopy(options);
  const std::string wanted = AsciiLowerCopy(name);
  size_t pos = 0;
  while ((pos = lower.find(wanted, pos)) != std::string::npos) {
    // A hit counts only as a whole option name: looking for keepalives in "keepalives_idle=5"
    // meets '_' where '=' is needed, so the search goes on behind the hit.
    const bool starts_word = pos == 0 || lower[pos - 1] == ' ';
    size_t after = pos + wanted.size();
    while (after < lower.size() && lower[after] == ' ') ++after;
    if (starts_word && after < lower.size() && lower[after] == '=') {
      ++after;
      while (after < lower.size() && lower[after] == ' ') ++after;
      size_t end = lower.find(' ', after);
      return std::string(options.substr(after, end == std::string::npos ? end : end - after));
    }
    pos += wanted.size();
  }
  return std::nullopt;
}

void AppendAttribute(std::string& cs, std::string_view key, std::string_view value) {
  if (!cs.empty() && cs.back() != ';') cs += ';';
  cs += ConnectionStringAttributeText(key, value);
}

TConnectPlan PlanPostgres(std::string_view original) {
  const std::vector<ConnectionStringAttribute> attributes = ConnectionStringAttributes(original);
  const ConnectionStringAttribute* pqopt = Find(attributes, kPqoptKeys);
  const std::string libpq = pqopt != nullptr ? pqopt->value : "";
  const std::optional<std::string> keepalives = LibpqOption(libpq, "keepalives");
  // With keepalives=0 the probe count, idle time and interval are left out below; the TCP user
  // timeout is still added.
  const bool keepalive_off = keepalives && *keepalives == "0";

  // pqopt is rewritten in place when the user has one: ours go after theirs.
  std::string more_libpq;
  if (!keepalive_off && !LibpqOption(libpq, "keepalives_count")) {
    more_libpq += " keepalives_count=" + std::to_string(kKeepaliveCount);
  }
  if (!LibpqOption(libpq, "tcp_user_timeout")) {
    more_libpq += " tcp_user_timeout=" + std::to_string(kTcpUserTimeoutMs);
  }
  TConnectPlan plan;
  std::string& cs = plan.connection_string;
  if (pqopt != nullptr && !more_libpq.empty()) {
    // The old attribute is cut out whole and the merged one appended at the end, so the two never
    // stand side by side. The offsets belong to `original`, so the cut comes before anything is
    // appended.
    cs = std::string(original.substr(0, pqopt->begin)) + std::string(original.substr(pqopt->end));
  } else {
    cs = std::string(original);
  }
  if (!more_libpq.empty()) {
    // Each added option starts with a space, which substr(1) drops when nothing stands before it:
    // an empty pqopt gives "keepalives_count=3 tcp_user_timeout=20000", while "keepalives_count=5"
    // becomes "keepalives_count=5 tcp_user_timeout=20000".
    std::string value = libpq.empty() ? more_libpq.substr(1) : libpq + more_libpq;
    AppendAttribute(cs, pqopt != nullptr ? std::string_view(pqopt->key) : "pqopt", value);
  }
  if (!keepalive_off && Find(attributes, kKeepaliveTimeKeys) == nullptr &&
      !LibpqOption(libpq, "keepalives_idle")) {
    AppendAttribute(cs, "KeepaliveTime", std::to_string(kKeepaliveIdleSeconds));
  }
  if (!keepalive_off && Find(attributes, kKeepaliveIntervalKeys) == nullptr &&
      !LibpqOption(libpq, "keepalives_interval")) {
    AppendAttribute(cs, "KeepaliveInterval", std::to_string(kKeepaliveIntervalSeconds));
  }
  // Without a client encoding of the session's own the driver derives one
  // from the process's locale, calling setlocale meanwhile.
  const ConnectionStringAttribute* settings = Find(attributes, kConnSettingsKeys);
  // An existing ConnSettings is left as it is; client_encoding anywhere in it, in any case, is
  // enough for the connect to need no turn.
  if (settings == nullptr) {
    AppendAttribute(cs, "ConnSettings", kClientEncodingSetting);
    plan.touches_locale = false;
  } else {
    plan.touches_locale = !Contains(settings->value, "client_encoding");
  }
  return plan;
}

}  // namespace

TDriverFamily DriverFamilyOf(std::string_view connection_string) {
  // DSN is looked for first, so a string with both DSN and DRIVER counts as kOther.
  if (ConnectionStringValue(connection_string, "DSN")) return TDriverFamily::kOther;
  const std::optional<std::string> driver = ConnectionStringValue(connection_string, "DRIVER");
  if (!driver) return TDriverFamily::kOther;
  if (Contains(*driver, "postgresql") || Contains(*driver, "psqlodbc")) {
    return TDriverFamily::kPostgres;
  }
  if (Contains(*driver, "sqlite")) return TDriverFamily::kSqlite;
  return TDriverFamily::kOther;
}

TConnectPlan PlanConnect(std::string_view connection_string) {
  switch (DriverFamilyOf(connection_string)) {
    case TDriverFamily::kPostgres:
      return PlanPostgres(connection_string);
    case TDriverFamily::kSqlite:
      return {std::string(connection_string), false};  // measured: no locale change
    case TDriverFamily::kOther:
      break;
  }
  // For an unknown driver a locale change is assumed, at the cost of waiting for a turn.
  return {std::string(connection_string), true};
}

}  // namespace spmorv
