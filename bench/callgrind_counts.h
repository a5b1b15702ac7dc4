// A process's own instructions, counted by callgrind: steady from run to run where its
// processor time is not, since the kernel's work for it (waking it, its system calls) and the
// machine's speed of the moment are left out.
#pragma once

#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace halvo::bench {

// The command to run a process under, its counts written in `folder`.
inline std::vector<std::string> CallgrindRunner(const std::string& folder) {
  return {"valgrind", "--tool=callgrind", "--smc-check=all-non-file", "--dump-instr=no",
          "--callgrind-out-file=" + folder + "/counts.%p"};
}

// The instructions `pid` ran since its counts were last written, or -1: callgrind writes them
// to a new file (counts.PID.N, N counting up) and starts again from zero.
inline long DumpInstructions(pid_t pid, const std::string& folder) {
  const std::string command = "callgrind_control -d " + std::to_string(pid) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  // The process's own: one it forks writes its own.
  const std::string prefix = "counts." + std::to_string(pid) + ".";
  std::filesystem::path newest;
  long last = -1;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const long n = std::atol(name.c_str() + prefix.size());
    if (n > last) newest = entry.path(), last = n;
  }
  if (last < 0) return -1;
  // callgrind may still be writing it: until its size holds.
  for (std::uintmax_t size = 0, before = 0; size == 0 || size != before;) {
    before = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size = std::filesystem::file_size(newest);
  }
  std::ifstream counts(newest);
  for (std::string line; std::getline(counts, line);) {
    if (line.rfind("totals:", 0) == 0) return std::atol(line.c_str() + 7);
  }
  return -1;
}

// Runs `count` (taking the folder for the counts) with a new folder, removed after; its status.
template <class Count>
int WithCountsFolder(Count count) {
  char folder[] = "/tmp/halvo5-callgrind-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const int status = count(std::string(folder));
  std::filesystem::remove_all(folder);
  return status;
}

}  // namespace halvo::bench
