/*
 * Gives the fuzz targets a lazily made scratch folder, a report that ends the process, and two
 * byte-to-text conversions. The first ScratchDir call also registers the folder's removal; abort
 * runs no exit handlers, so a run ended by Fail leaves its folder behind.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace spmorv::fuzz {
namespace {

std::string MakeScratchDir() {
  const std::string base = std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/morv-fuzz.XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a scratch folder under %s\n", base.c_str());
    std::abort();
  }
  return pattern;
}

std::string* g_scratch = nullptr;

void RemoveScratch() {
  if (g_scratch == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(*g_scratch, ignored);
}

}  // namespace

const std::string& ScratchDir() {
  if (g_scratch == nullptr) {
    // Never deleted, so the path still exists when RemoveScratch runs at exit.
    g_scratch = new std::string(MakeScratchDir());
    std::atexit(RemoveScratch);
  }
  return *g_scratch;
}

void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\nPROPERTY BROKEN: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    // A backslash is escaped too, as \x5C, so it can't be mistaken for the start of an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string ValidGbk(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
      const auto t = static_cast<unsigned char>(bytes[i + 1]);
      if (t >= 0x40 && t <= 0xFE && t != 0x7F) {
        out += static_cast<char>(c);
        out += static_cast<char>(t);
        ++i;
        continue;
      }
      // The rejected second byte is not consumed but judged next by itself: 0x81 0x7F gives 'z'
      // (129 % 26 = 25), then 'x' (127 % 26 = 23).
      out += static_cast<char>('a' + c % 26);
    } else {
      out += static_cast<char>('a' + c % 26);
    }
  }
  return out;
}

}  // namespace spmorv::fuzz
