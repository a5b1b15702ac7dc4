// How closely and how cheaply the ring follows the pointer, on the real program under Wine.
//
// Lag: the pointer jumps between points far apart; the time from the jump (XTest motion) to
// the ring's X window standing centred on the new point. CPU: the program's and its
// wineserver's processor time while the pointer rests, as a share of one core.
// Figures to beat (platform notes): a 1 ms window timer under Wine follows in about 7.5 ms
// median with a long tail, and costs about a quarter of a core at rest.
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wine_session.h"

namespace {

using namespace halvo::e2e;
using Clock = std::chrono::steady_clock;

// Processor time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processes whose command line contains `needle`.
std::vector<pid_t> ProcessesNamed(const std::string& needle) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (text.find(needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  WineSession session;
  session.StartProgram();
  const auto ring = session.FindRing();
  if (!ring) {
    std::fprintf(stderr, "no ring\n");
    return 1;
  }
  const int size = session.GeometryOf(*ring).width;
  SleepFor(1s);

  std::vector<double> lags;
  const int points[][2] = {{300, 300}, {900, 700}, {500, 200}, {1100, 900}};
  for (int i = 0; i < 60; ++i) {
    const int x = points[i % 4][0];
    const int y = points[i % 4][1];
    const auto start = Clock::now();
    session.MovePointer(x, y);
    bool arrived = false;
    while (!arrived && Clock::now() - start < 1s) {
      const Geometry g = session.GeometryOf(*ring);
      arrived = g.x == x - size / 2 && g.y == y - size / 2;
      if (!arrived) usleep(100);
    }
    lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    SleepFor(150ms);  // past Wine's 100 ms cursor cache
  }

  // The program and the wineserver of its prefix (the session's own, started with it).
  std::vector<pid_t> processes = ProcessesNamed("halvo5.exe");
  const std::vector<pid_t> servers = ProcessesNamed("wineserver");
  if (!servers.empty()) processes.push_back(servers.back());
  double before = 0;
  for (pid_t p : processes) before += CpuSeconds(p);
  const auto restStart = Clock::now();
  SleepFor(5s);
  double after = 0;
  for (pid_t p : processes) after += CpuSeconds(p);
  const double rest = std::chrono::duration<double>(Clock::now() - restStart).count();

  std::printf("ring size                  %d px\n", size);
  std::printf("lag behind a pointer jump  median %.1f ms, p95 %.1f ms, max %.1f ms (%zu jumps)\n",
              Percentile(lags, 0.5), Percentile(lags, 0.95), Percentile(lags, 1.0), lags.size());
  std::printf("processor time at rest     %.1f %% of one core (program and wineserver)\n",
              100.0 * (after - before) / rest);
  return 0;
}
