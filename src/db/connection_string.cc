/*
 * Reads a connection string into attributes and writes single attributes back by the same brace
 * rules, so a value written here reads back unchanged. ConnectionStringAttributes is the one
 * parser: the lookups go through it and scan the string anew on each call.
 */
#include "db/connection_string.h"

#include "db/ascii.h"

#include <utility>

namespace spmorv {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<ConnectionStringAttribute> ConnectionStringAttributes(std::string_view cs) {
  std::vector<ConnectionStringAttribute> out;
  size_t pos = 0;
  while (pos < cs.size()) {
    size_t eq = cs.find('=', pos);
    if (eq == std::string_view::npos) break;
    ConnectionStringAttribute a;
    a.begin = pos;
    a.key = std::string(Trim(cs.substr(pos, eq - pos)));
    size_t start = eq + 1;
    while (start < cs.size() && cs[start] == ' ') ++start;
    size_t next;
    // Inside braces ';' is plain text and "}}" stands for one '}': "{a;b}}c}" reads as "a;b}c".
    // With no closing brace the value runs to the end of the string.
    if (start < cs.size() && cs[start] == '{') {
      size_t i = start + 1;
      for (; i < cs.size(); ++i) {
        if (cs[i] == '}') {
          if (i + 1 < cs.size() && cs[i + 1] == '}') {
            a.value += '}';
            ++i;
            continue;
          }
          break;
        }
        a.value += cs[i];
      }
      next = cs.find(';', i);
    } else {
      next = cs.find(';', start);
      a.value = std::string(Trim(cs.substr(start, next == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : next - start)));
    }
    // The range includes the ';', so cutting it out leaves the neighbours whole: in "A=1;B=2" A is
    // [0, 4) and B is [4, 7).
    a.end = next == std::string_view::npos ? cs.size() : next + 1;
    out.push_back(std::move(a));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return out;
}

std::optional<std::string> ConnectionStringValue(std::string_view cs, std::string_view key) {
  for (ConnectionStringAttribute& a : ConnectionStringAttributes(cs)) {
    // The first of duplicate keys wins.
    if (EqualsIgnoringCase(a.key, key)) return std::move(a.value);
  }
  return std::nullopt;
}

std::string ConnectionStringAttributeText(std::string_view key, std::string_view value) {
  std::string out(key);
  out += '=';
  // Outer spaces need braces too, since the parser trims a bare value.
  if (value.find_first_of(";{}") == std::string_view::npos &&
      (value.empty() || (value.front() != ' ' && value.back() != ' '))) {
    out += value;
  } else {
    out += '{';
    for (char c : value) {
      out += c;
      if (c == '}') out += '}';
    }
    out += '}';
  }
  out += ';';
  return out;
}

std::string PasswordOf(std::string_view connection_string) {
  // A PWD that is present but empty still wins over Password.
  if (auto pwd = ConnectionStringValue(connection_string, "PWD")) return *pwd;
  return ConnectionStringValue(connection_string, "Password").value_or("");
}

}  // namespace spmorv
