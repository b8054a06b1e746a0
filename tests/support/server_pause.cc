/*
 * Freezes a PostgreSQL server with signals and lets it run again. A factory finds the postmaster's
 * pid, either in postmaster.pid or by going from a port to a socket inode to the process holding
 * it. Stop signals that process and the children found in /proc, and Resume walks the same list
 * backwards. A pid goes into the emergency slot before it is signalled.
 */
#include "support/server_pause.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace spmorv::test {

namespace {

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Only a name that is wholly a positive number is a process: "self" gives 0, and "12a" stops
    // at the 'a'.
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: comm may hold blanks, so read after ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    // For "42 (a) b) S 7" the last ')' leaves " S 7", so the state is S and the parent 7.
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return children;
}

// The socket inode that listens on 127.0.0.1:port, from /proc/net/tcp.
std::string ListeningInode(int port) {
  std::ifstream tcp("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof(local), "0100007F:%04X", port);
  std::string line;
  std::getline(tcp, line);  // header
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local_address >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // 0A is the LISTEN state. Accepted connections show the same local address with another state,
    // so the address alone would not do.
    if (local_address == local && state == "0A") return inode;
  }
  return "";
}

// Searches the fd links of each process for the socket. Processes whose fd folder cannot be opened
// are passed over, so 0 can also mean that the owner belongs to another user.
pid_t OwnerOfSocket(const std::string& inode) {
  const std::string wanted = "socket:[" + inode + "]";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (found == 0) {
    dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string fd_dir = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) continue;
    while (dirent* fd = readdir(fds)) {
      char target[128];
      // readlink does not terminate the text, hence the byte kept free for it.
      ssize_t n = readlink((fd_dir + "/" + fd->d_name).c_str(), target, sizeof(target) - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (wanted == target) {
        found = static_cast<pid_t>(pid);
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

}  // namespace

ServerPause ServerPause::OfDataDir(const std::string& data_dir) {
  std::ifstream file(data_dir + "/postmaster.pid");
  long pid = 0;
  if (!(file >> pid) || pid <= 0) {
    throw std::runtime_error("no running server in " + data_dir);
  }
  return ServerPause(static_cast<pid_t>(pid));
}

ServerPause ServerPause::OfPort(int port) {
  std::string inode = ListeningInode(port);
  pid_t pid = inode.empty() ? 0 : OwnerOfSocket(inode);
  if (pid <= 0) throw std::runtime_error("no server listens on 127.0.0.1:" + std::to_string(port));
  return ServerPause(pid);
}

ServerPause::ServerPause(pid_t postmaster)
    : postmaster_(postmaster), emergency_(std::make_unique<EmergencySlot>()) {}

ServerPause::~ServerPause() {
  // A moved-from pause still has its stopped_ flag but no slot; the check leaves resuming to the
  // new owner.
  if (emergency_ != nullptr) Resume();
}

void ServerPause::Stop() {
  if (stopped_) return;
  stopped_pids_ = {postmaster_};
  emergency_->ClearPids();
  emergency_->AddPid(postmaster_);
  // Armed before the first SIGSTOP, so that an exit between the two still resumes the postmaster.
  emergency_->Arm();
  if (kill(postmaster_, SIGSTOP) != 0) {
    emergency_->Disarm();
    throw std::runtime_error("the server's postmaster is gone");
  }
  stopped_ = true;
  for (pid_t child : ChildrenOf(postmaster_)) {
    // The postmaster counts towards this limit; a child is stopped only if the slot has room for
    // it.
    if (stopped_pids_.size() >= kMaxEmergencyPids) break;
    emergency_->AddPid(child);
    stopped_pids_.push_back(child);
    kill(child, SIGSTOP);
  }
}

void ServerPause::Resume() noexcept {
  if (!stopped_) return;
  // Index 0 is the postmaster, so the loop ends at index 1 and leaves it for last.
  for (size_t i = stopped_pids_.size(); i > 1; --i) kill(stopped_pids_[i - 1], SIGCONT);
  kill(postmaster_, SIGCONT);
  emergency_->Disarm();
  stopped_ = false;
}

}  // namespace spmorv::test
