// How closely and how cheaply the ring follows the pointer, on both real programs side by
// side: the Windows build under Wine and the native Linux build, each on its own Xvfb display.
//
// Lag: the pointer jumps (XTest motion, as a mouse moves it) between points far apart; the
// time from the jump to the ConfigureNotify that puts the ring's X window centred on the new
// point. Processor time: the program's (and, under Wine, its wineserver's) while the pointer
// rests for 10 s, and while it moves one pixel every 4 ms for 10 s, as a share of one core.
// Goals for the Linux build: median lag at most 0.4 ms, 0.0 % at rest, at most 1 % moving.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "linux_session.h"
#include "wine_session.h"

namespace {

using namespace halvo::e2e;
using Clock = std::chrono::steady_clock;

// Processor time of a process so far (all its threads), in seconds, to the nanosecond.
double CpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns / 1e9;
  }
  return total;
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
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Figures {
  int size = 0;
  std::vector<double> lags;  // ms
  double rest = 0;           // % of one core
  double moving = 0;
};

// Waits for the ConfigureNotify that puts the ring at (x, y); false after `timeout`.
bool WaitConfigure(::Display* d, Window ring, int x, int y, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == ring &&
          event.xconfigure.x == x && event.xconfigure.y == y) {
        return true;
      }
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 1);
  }
  return false;
}

// Processor time of `processes` while `activity` runs, as a share of one core.
double CpuShare(const std::vector<pid_t>& processes, const std::function<void()>& activity) {
  double before = 0;
  for (pid_t p : processes) before += CpuSeconds(p);
  const auto start = Clock::now();
  activity();
  double after = 0;
  for (pid_t p : processes) after += CpuSeconds(p);
  return 100.0 * (after - before) / std::chrono::duration<double>(Clock::now() - start).count();
}

Figures Measure(XSession& session, const std::vector<pid_t>& processes, int jumps,
                std::chrono::milliseconds pause) {
  Figures f;
  const auto ring = session.FindRing();
  if (!ring) return f;
  f.size = session.GeometryOf(*ring).width;
  ::Display* d = session.Display();
  XSelectInput(d, *ring, StructureNotifyMask);
  SleepFor(1s);

  const int points[][2] = {{300, 300}, {900, 700}, {500, 200}, {1100, 900}};
  for (int i = 0; i < jumps; ++i) {
    const int x = points[i % 4][0];
    const int y = points[i % 4][1];
    XSync(d, True);  // drop what came before the jump
    const auto start = Clock::now();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    if (WaitConfigure(d, *ring, x - f.size / 2, y - f.size / 2, 1s)) {
      f.lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    SleepFor(pause);
  }

  f.rest = CpuShare(processes, [] { SleepFor(10s); });
  f.moving = CpuShare(processes, [&] {
    const auto end = Clock::now() + 10s;
    for (int i = 0; Clock::now() < end; ++i) {
      XTestFakeMotionEvent(d, -1, 400 + i % 400, 500, CurrentTime);
      XFlush(d);
      usleep(4000);
    }
  });
  XSync(d, True);
  return f;
}

Figures MeasureLinux() {
  std::fprintf(stderr, "bench: the Linux program on Xvfb...\n");
  LinuxSession session;
  const pid_t program = session.StartProgram();
  return Measure(session, {program}, 400, 20ms);
}

Figures MeasureWine() {
  std::fprintf(stderr, "bench: the Windows program under Wine...\n");
  WineSession session;
  session.StartProgram();
  session.FindRing();
  // The program and the wineserver of its prefix (the session's own, started with it).
  std::vector<pid_t> processes = ProcessesNamed("halvo5.exe");
  const std::vector<pid_t> servers = ProcessesNamed("wineserver");
  if (!servers.empty()) processes.push_back(servers.back());
  return Measure(session, processes, 60, 150ms);  // pauses past Wine's 100 ms cursor cache
}

void Print(const char* what, const Figures& native, const Figures& windows,
           const std::function<double(const Figures&)>& value, const char* unit) {
  std::printf("%-34s %10.2f %s %10.2f %s\n", what, value(native), unit, value(windows), unit);
}

}  // namespace

int main() {
  const Figures native = MeasureLinux();
  const Figures windows = MeasureWine();
  std::printf("%-34s %13s %13s\n", "", "Linux (X11)", "Windows (Wine)");
  std::printf("%-34s %10d px %10d px\n", "ring size", native.size, windows.size);
  std::printf("%-34s %13zu %13zu\n", "pointer jumps followed", native.lags.size(),
              windows.lags.size());
  Print(
      "lag behind a jump, median", native, windows,
      [](const Figures& f) { return Percentile(f.lags, 0.5); }, "ms");
  Print(
      "lag behind a jump, p95", native, windows,
      [](const Figures& f) { return Percentile(f.lags, 0.95); }, "ms");
  Print(
      "lag behind a jump, p99", native, windows,
      [](const Figures& f) { return Percentile(f.lags, 0.99); }, "ms");
  Print(
      "processor time, pointer at rest", native, windows, [](const Figures& f) { return f.rest; },
      " %");
  Print(
      "processor time, moving every 4 ms", native, windows,
      [](const Figures& f) { return f.moving; }, " %");
  std::printf(
      "(Windows figures include the wineserver; goals for Linux: median <= 0.4 ms,\n"
      " 0.0 %% at rest, <= 1 %% moving)\n");
  return native.size > 0 && windows.size > 0 ? 0 : 1;
}
