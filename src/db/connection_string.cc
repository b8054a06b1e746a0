#include "db/connection_string.h"

#include "db/ascii.h"

namespace spmorv {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> ConnectionStringValue(std::string_view cs, std::string_view key) {
  size_t pos = 0;
  while (pos < cs.size()) {
    size_t eq = cs.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string_view name = Trim(cs.substr(pos, eq - pos));
    size_t start = eq + 1;
    while (start < cs.size() && cs[start] == ' ') ++start;
    std::string value;
    size_t next;
    if (start < cs.size() && cs[start] == '{') {
      size_t i = start + 1;
      for (; i < cs.size(); ++i) {
        if (cs[i] == '}') {
          if (i + 1 < cs.size() && cs[i + 1] == '}') {
            value += '}';
            ++i;
            continue;
          }
          break;
        }
        value += cs[i];
      }
      next = cs.find(';', i);
    } else {
      next = cs.find(';', start);
      value = std::string(Trim(cs.substr(start, next == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : next - start)));
    }
    if (EqualsIgnoringCase(name, key)) return value;
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return std::nullopt;
}

std::string PasswordOf(std::string_view connection_string) {
  if (auto pwd = ConnectionStringValue(connection_string, "PWD")) return *pwd;
  return ConnectionStringValue(connection_string, "Password").value_or("");
}

}  // namespace spmorv
