/*
 * Turns a loopback port into a black hole by adding an nftables table with drop rules, and ends
 * that by deleting the table. Each object has its own table name, built from a prefix, the process
 * id and a counter, and an emergency slot holding the matching delete command. Drop() and Lift()
 * are guarded by one flag, so repeating either has no effect. Construction also clears tables
 * whose process no longer exists.
 */
#include "support/loopback_firewall.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace spmorv::test {

namespace {

constexpr char kPrefix[] = "morv_test_";

std::atomic<int> g_next_table{1};

const char* NftPath() {
  // Gives a full path because the emergency slot starts the program with execv, which does not
  // search PATH.
  for (const char* path : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

// Runs nft with `script` on its standard input; returns its output, or
// raises with it when nft fails.
std::string RunNft(const std::string& arguments, const std::string& script) {
  const char* nft = NftPath();
  if (nft == nullptr) throw std::runtime_error("nft is not installed");
  std::string line = std::string(nft) + " " + arguments + " 2>&1";
  // popen works in one direction only: an empty script means nft's output is read, any other is
  // fed to its input and `output` stays empty.
  FILE* pipe = popen(line.c_str(), script.empty() ? "r" : "w");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + line);
  std::string output;
  if (script.empty()) {
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  } else {
    fputs(script.c_str(), pipe);
  }
  // pclose waits for nft to finish, so a rule change is in force when this returns.
  if (pclose(pipe) != 0) throw std::runtime_error("nft " + arguments + " failed: " + output);
  return output;
}

}  // namespace

std::string LoopbackFirewall::Unavailable() {
  if (geteuid() != 0) return "black holes need root (nftables rules on loopback)";
  if (NftPath() == nullptr) return "nft is not installed (./morv setup installs nftables)";
  return "";
}

LoopbackFirewall::LoopbackFirewall(int port) : port_(port) {
  if (port <= 0 || port > 65535) throw std::runtime_error("no port to black-hole");
  table_ = kPrefix + std::to_string(getpid()) + "_" + std::to_string(g_next_table.fetch_add(1));
  emergency_ = std::make_unique<EmergencySlot>();
  const char* nft = NftPath();
  if (nft != nullptr) {
    // SetCommand copies the words, so this array may go out of scope.
    const char* argv[] = {nft, "delete", "table", "inet", table_.c_str(), nullptr};
    emergency_->SetCommand(argv);
  }
  RemoveStaleTables();
}

LoopbackFirewall::~LoopbackFirewall() { Lift(); }

void LoopbackFirewall::Drop() {
  if (dropping_) return;
  const std::string port = std::to_string(port_);
  // Both directions, so neither end's packets (data, acks, keepalive
  // probes) get through; a drop in any base chain is final.
  const std::string script =
      "table inet " + table_ + " {\n"
      "  chain output {\n"
      "    type filter hook output priority -10; policy accept;\n"
      "    ip daddr 127.0.0.1 tcp dport " + port + " drop\n"
      "    ip saddr 127.0.0.1 tcp sport " + port + " drop\n"
      "  }\n"
      "}\n";
  emergency_->Arm();  // armed first: a signal during the add still removes it
  try {
    RunNft("-f -", script);
  } catch (...) {
    // nft applies a script as one transaction, so a refused one leaves no table to undo.
    emergency_->Disarm();
    throw;
  }
  dropping_ = true;
}

void LoopbackFirewall::Lift() noexcept {
  if (!dropping_) return;
  try {
    RunNft("delete table inet " + table_, "");
  } catch (const std::exception& e) {
    // Only reported, since this function is noexcept and also runs from the destructor.
    std::fprintf(stderr, "LoopbackFirewall: %s\n", e.what());
  }
  // Disarmed after the delete, so a signal before this point still has the command to run; at
  // worst nft finds no such table.
  emergency_->Disarm();
  dropping_ = false;
}

void LoopbackFirewall::RemoveStaleTables() {
  std::string tables;
  try {
    tables = RunNft("list tables inet", "");
  } catch (const std::exception&) {
    // Without root or nft an object can still be constructed; Drop() is where the failure is
    // raised.
    return;
  }
  size_t pos = 0;
  while ((pos = tables.find(kPrefix, pos)) != std::string::npos) {
    size_t end = tables.find_first_of(" \n", pos);
    std::string name = tables.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos += name.size();
    char* after = nullptr;
    // Skips the prefix without its terminator: "morv_test_1234_1" gives pid 1234, and the parse
    // must stop at an underscore.
    long pid = std::strtol(name.c_str() + sizeof(kPrefix) - 1, &after, 10);
    if (pid <= 0 || after == nullptr || *after != '_') continue;
    // Signal 0 sends nothing and only tests for the process. ESRCH alone means it is gone; a
    // refusal for lack of rights means it exists, so its table stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    try {
      RunNft("delete table inet " + name, "");
    } catch (const std::exception&) {
      // Another process removed it first.
    }
  }
}

}  // namespace spmorv::test
