// What the kernel counts of a process's time and sleeps, summed over its threads.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace halvo::bench {

// The sum over a process's threads of what `read` finds in each /proc/PID/task/TID folder.
template <class Value, class Read>
Value SumOverThreads(pid_t pid, Read read) {
  Value total{};
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    total += read(task.path());
  }
  return total;
}

// Processor time of a process so far (all its threads), in seconds, to the nanosecond.
inline double CpuSeconds(pid_t pid) {
  return SumOverThreads<double>(pid, [](const std::filesystem::path& task) {
    std::ifstream schedstat(task / "schedstat");
    double ns = 0;
    return schedstat >> ns ? ns / 1e9 : 0.0;
  });
}

// Voluntary context switches of a process so far (all its threads): how often it slept and
// was woken.
inline long WakeUps(pid_t pid) {
  return SumOverThreads<long>(pid, [](const std::filesystem::path& task) {
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return 0L;
  });
}

}  // namespace halvo::bench
