// How closely and how cheaply the ring follows the pointer, on both real programs side by
// side: the Windows build under Wine and the native Linux build, each on its own Xvfb display;
// and the floor, the simplest possible follower (floor_follower.cpp), measured the same way.
//
// Lag: the pointer jumps (XTest motion, as a mouse moves it) between points far apart; the
// time from the jump to the ConfigureNotify that puts the ring's X window centred on the new
// point. Processor time: the program's (and, under Wine, its wineserver's) while the pointer
// rests for 10 s, and while it moves one pixel every 4 ms for 10 s, as a share of one core.
// Wake-ups: the program's voluntary context switches (all threads) per motion while moving.
// The Linux program and the floor are measured in three alternating rounds; each figure is
// the median of its rounds. Then both again at once, in turns on one CPU (MeasureInTurns),
// which removes most of the drift between rounds from their ratio; the program that way
// against the floor that also keeps its window on top; and the floor against itself, whose
// ratio shows how far this run's ratios may stray from the truth.
// Goal for the Linux build: the floor's lag and processor time, within 10 %; no wake-up at
// rest beyond the slow check for warps.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "linux_session.h"
#include "process_times.h"
#include "sched_trace.h"
#include "statistics.h"
#include "wine_session.h"

namespace {

using namespace halvo::e2e;
using Clock = std::chrono::steady_clock;
using halvo::bench::CpuSeconds;
using halvo::bench::Estimated;
using halvo::bench::Percentile;
using halvo::bench::WakeUps;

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

struct Figures {
  int size = 0;
  std::vector<double> lags;  // ms
  double rest = 0;           // % of one core
  double moving = 0;
  double wakeUpsPerMotion = 0;
  double wakeUpsAtRest = 0;  // a second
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

// Processor time of `processes` while `activity` runs, as a share of one core; and how often
// the first of them woke.
struct Cost {
  double share = 0;
  long wakeUps = 0;
};
Cost CostOf(const std::vector<pid_t>& processes, const std::function<void()>& activity) {
  double before = 0;
  for (pid_t p : processes) before += CpuSeconds(p);
  const long wakesBefore = WakeUps(processes.front());
  const auto start = Clock::now();
  activity();
  double after = 0;
  for (pid_t p : processes) after += CpuSeconds(p);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {100.0 * (after - before) / seconds, WakeUps(processes.front()) - wakesBefore};
}

// The lag behind each of `jumps` pointer jumps between points far apart, in ms, with `pause`
// after each; a jump the ring did not follow within a second is left out. Each is marked in
// `trace`, if any, as `side`'s.
std::vector<double> JumpLags(::Display* d, Window ring, int size, int jumps,
                             std::chrono::milliseconds pause,
                             halvo::bench::SchedTrace* trace = nullptr, int side = 0) {
  static constexpr int kPoints[][2] = {{300, 300}, {900, 700}, {500, 200}, {1100, 900}};
  std::vector<double> lags;
  for (int i = 0; i < jumps; ++i) {
    const int x = kPoints[i % 4][0];
    const int y = kPoints[i % 4][1];
    XSync(d, True);  // drop what came before the jump
    if (trace != nullptr) trace->JumpStarts(side);
    const auto start = Clock::now();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    if (WaitConfigure(d, ring, x - size / 2, y - size / 2, 1s)) {
      if (trace != nullptr) trace->JumpSeen(side);
      lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    SleepFor(pause);
  }
  XSync(d, True);
  return lags;
}

// Moves the pointer one pixel every 4 ms for `duration`, as a mouse does; how many motions.
int MoveSteadily(::Display* d, std::chrono::milliseconds duration) {
  int motions = 0;
  for (const auto end = Clock::now() + duration; Clock::now() < end; ++motions) {
    XTestFakeMotionEvent(d, -1, 400 + motions % 400, 500, CurrentTime);
    XFlush(d);
    usleep(4000);
  }
  XSync(d, True);
  return motions;
}

Figures Measure(XSession& session, const std::vector<pid_t>& processes,
                const std::optional<Window>& ring, int jumps, std::chrono::milliseconds pause) {
  Figures f;
  if (!ring) return f;
  f.size = session.GeometryOf(*ring).width;
  ::Display* d = session.Display();
  XSelectInput(d, *ring, StructureNotifyMask);
  SleepFor(1s);
  f.lags = JumpLags(d, *ring, f.size, jumps, pause);

  const Cost rest = CostOf(processes, [] { SleepFor(10s); });
  f.rest = rest.share;
  f.wakeUpsAtRest = static_cast<double>(rest.wakeUps) / 10;
  int motions = 0;
  const Cost moving = CostOf(processes, [&] { motions = MoveSteadily(d, 10s); });
  f.moving = moving.share;
  f.wakeUpsPerMotion = static_cast<double>(moving.wakeUps) / std::max(1, motions);
  return f;
}

// The window of whichever follower runs, once it is mapped: the floor's (or a variant's, named
// "Floor" too) or the ring of a build of the Linux program.
std::optional<Window> FindFollower(XSession& session) {
  for (int i = 0; i < 200; ++i) {
    if (const auto named = session.WindowsNamed("Floor"); !named.empty()) return named.front();
    if (const auto ring = session.FindRing(0ms)) return ring;  // then waits 50 ms
  }
  return std::nullopt;
}

using Value = std::function<double(const Figures&)>;

// A follower to measure: its program, and how its window is found.
struct Contender {
  std::string exe;
  std::function<std::optional<Window>(XSession&)> find;
};

Contender LinuxProgram(const std::string& exe = HALVO5_LINUX_EXE) {
  return {exe, [](XSession& session) { return session.FindRing(); }};
}

Contender Floor() {
  return {HALVO5_FLOOR_FOLLOWER, FindFollower};
}

// The floor that also keeps its window on top, as the ring must (floor_follower.cpp).
Contender WatchingFloor() {
  return {HALVO5_FLOOR_WATCH_FOLLOWER, FindFollower};
}

// One follower alone on a display; under picom (xrender) the ring is drawn with per-pixel
// alpha, and the program's own cost is what is measured, not the compositor's.
Figures MeasureAlone(const Contender& follower, bool composited = false) {
  std::fprintf(stderr, "bench: %s on Xvfb%s...\n", follower.exe.c_str(),
               composited ? " under picom" : "");
  LinuxSession session;
  if (composited) session.StartCompositor();
  const pid_t process = session.StartProgram({}, follower.exe);
  return Measure(session, {process}, follower.find(session), 400, 20ms);
}

// Keeps this process, and every process it starts from now on, on one CPU (the last it may
// use); the CPUs it could use before.
cpu_set_t PinToOneCpu() {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  sched_setaffinity(0, sizeof one, &one);
  return all;
}

// Two followers measured in turns: the figures of each; the processor time of each in each
// turn; and one ratio first/second of their figures for each sitting.
struct InTurns {
  Figures first;
  Figures second;
  std::vector<double> shares[2];
  std::vector<double> lagRatios;
  std::vector<double> movingRatios;
};

// Turns in one sitting: both followers and their displays are started afresh for each, as one
// sitting's ratio strays from another's by more than its turns do (the floor against itself
// measured 1.06 in one, within 1.02-1.11), whatever at their start decides it.
constexpr int kTurnsPerSitting = 5;

// The one ratio of figures `a` and `b` measured in pairs.
double RatioOfPairs(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return Estimated(ratios).mean;
}

// One sitting of `turns` turns (see MeasureInTurns), whose figures it adds to `result`; false
// when a window did not come.
bool SitInTurns(const Contender& first, const Contender& second, int turns,
                halvo::bench::SchedTrace* trace, InTurns& result) {
  struct Side {
    const Contender& contender;
    Figures& figures;
    LinuxSession session{};
    pid_t process = -1;
    std::optional<Window> window{};
  };
  Side sides[] = {{first, result.first}, {second, result.second}};
  std::vector<double> lags[2];  // each turn's median
  std::vector<double> shares[2];
  for (Side& side : sides) side.process = side.session.StartProgram({}, side.contender.exe);
  for (Side& side : sides) {
    side.window = side.contender.find(side.session);
    if (!side.window) return false;
    side.figures.size = side.session.GeometryOf(*side.window).width;
    XSelectInput(side.session.Display(), *side.window, StructureNotifyMask);
  }
  SleepFor(1s);
  for (int turn = 0; turn < turns; ++turn) {
    for (int k = 0; k < 2; ++k) {
      const int s = (turn + k) % 2;  // who goes first changes each turn: it has an edge
      Side& side = sides[s];
      ::Display* d = side.session.Display();
      const std::vector<double> turnLags =
          JumpLags(d, *side.window, side.figures.size, 20, 20ms, trace, s);
      side.figures.lags.insert(side.figures.lags.end(), turnLags.begin(), turnLags.end());
      lags[s].push_back(Percentile(turnLags, 0.5));
      shares[s].push_back(CostOf({side.process}, [&] {
                            if (trace != nullptr) trace->MotionStarts(s);
                            const int motions = MoveSteadily(d, 1s);
                            if (trace != nullptr) trace->MotionEnds(s, motions);
                          }).share);
    }
  }
  if (trace != nullptr) trace->NoteFollowers({sides[0].process, sides[1].process});
  result.lagRatios.push_back(RatioOfPairs(lags[0], lags[1]));
  result.movingRatios.push_back(RatioOfPairs(shares[0], shares[1]));
  for (int s = 0; s < 2; ++s)
    result.shares[s].insert(result.shares[s].end(), shares[s].begin(), shares[s].end());
  return true;
}

// Two followers at once, each on a display of its own, moved in alternating turns with every
// process on one CPU: what drifts on a shared machine (other load, which CPU wakes which
// thread) falls on both alike within a pair of turns, so their ratio is steadier than between
// rounds. Each turn: 20 jumps, then 1 s of motion every 4 ms. Lag: the median of all jumps;
// processor time: the median of the turns; their ratios, one for each sitting. Nothing (size
// 0) when a window did not come. What each side does is marked in `trace`, if any.
InTurns MeasureInTurns(const Contender& first, const Contender& second, int turns,
                       halvo::bench::SchedTrace* trace) {
  std::fprintf(stderr, "bench: %s and %s in turns on one CPU...\n", first.exe.c_str(),
               second.exe.c_str());
  const cpu_set_t all = PinToOneCpu();
  InTurns result;
  bool found = true;
  for (int done = 0; found && done < turns; done += kTurnsPerSitting) {
    found = SitInTurns(first, second, std::min(kTurnsPerSitting, turns - done), trace, result);
  }
  result.first.moving = Percentile(result.shares[0], 0.5);
  result.second.moving = Percentile(result.shares[1], 0.5);
  if (!found) result = {};
  sched_setaffinity(0, sizeof all, &all);
  return result;
}

// Turns in a comparison unless told, and the number told as the command line's `index`th word.
constexpr int kTurns = 20;
int TurnsArgument(int argc, char** argv, int index) {
  return argc > index ? std::max(1, std::atoi(argv[index])) : kTurns;
}

// Measures two followers in turns and prints the lag's median and the processor time while
// moving, with their ratio; false when a window did not come.
bool CompareInTurns(const Contender& first, const Contender& second, const char* firstName,
                    const char* secondName, int count = kTurns,
                    halvo::bench::SchedTrace* trace = nullptr) {
  const InTurns turns = MeasureInTurns(first, second, count, trace);
  const std::string title = "in turns on one CPU (" + std::to_string(count) + " each)";
  std::printf("\n%-34s %12s %12s %8s %12s\n", title.c_str(), firstName, secondName, "ratio",
              "95 % within");
  const auto row = [&](const char* what, const Value& value, const char* unit,
                       const std::vector<double>& ratios) {
    const halvo::bench::Ratio ratio = Estimated(ratios);
    std::printf("%-34s %9.2f %-2s %9.2f %-2s %8.2f %6.2f-%.2f\n", what, value(turns.first), unit,
                value(turns.second), unit, ratio.mean, ratio.low, ratio.high);
  };
  row(
      "lag behind a jump, median", [](const Figures& f) { return Percentile(f.lags, 0.5); }, "ms",
      turns.lagRatios);
  row(
      "processor time, moving every 4 ms", [](const Figures& f) { return f.moving; }, "%",
      turns.movingRatios);
  std::printf(
      "(both at once on displays of their own, every process on one CPU, moved in alternating\n"
      " turns of 20 jumps and 1 s of motion, both started afresh every %d turns: the steadier\n"
      " comparison. Ratio: the geometric mean of the ratios of these sittings, and the bounds of\n"
      " the true ratio, 95 %% sure; medians of all the turns beside)\n",
      kTurnsPerSitting);
  if (trace != nullptr) trace->Report();
  return turns.first.size > 0;
}

// The Linux program against the floor in turns; then against the floor that keeps its window
// on top as the ring must, which splits the gap into what that watch costs any follower and
// what the program adds; then the floor against itself the same way: how far from 1 a ratio
// strays on this machine today, the measure of the others.
bool CompareWithFloorInTurns(int turns = kTurns) {
  if (!CompareInTurns(LinuxProgram(), Floor(), "Linux (X11)", "floor", turns)) return false;
  std::printf("\nagainst the floor that also keeps its window on top, as the ring must\n");
  if (!CompareInTurns(LinuxProgram(), WatchingFloor(), "Linux (X11)", "watching", turns)) {
    return false;
  }
  std::printf("\nthe control: the floor against itself, how far a ratio strays in this run\n");
  return CompareInTurns(Floor(), Floor(), "floor", "floor", turns);
}

// The median of each figure over rounds.
Figures Median(const std::vector<Figures>& rounds) {
  Figures m = rounds.front();
  const auto median = [&](auto field) {
    std::vector<double> values;
    for (const Figures& f : rounds) values.push_back(field(f));
    return Percentile(values, 0.5);
  };
  m.lags.clear();
  for (const Figures& f : rounds) m.lags.push_back(Percentile(f.lags, 0.5));
  m.rest = median([](const Figures& f) { return f.rest; });
  m.moving = median([](const Figures& f) { return f.moving; });
  m.wakeUpsPerMotion = median([](const Figures& f) { return f.wakeUpsPerMotion; });
  m.wakeUpsAtRest = median([](const Figures& f) { return f.wakeUpsAtRest; });
  return m;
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
  // Pauses past Wine's 100 ms cursor cache.
  return Measure(session, processes, session.FindRing(), 60, 150ms);
}

// A row: the Linux program, the floor, their ratio, the Linux program under a compositor, and
// the Windows program.
void Print(const char* what, const Figures& native, const Figures& floor, const Figures& composited,
           const Figures& windows, const Value& value, const char* unit) {
  const double ratio = value(floor) > 0 ? value(native) / value(floor) : 0;
  std::printf("%-34s %9.2f %-2s %9.2f %-2s %8.2f %9.2f %-2s %9.2f %s\n", what, value(native), unit,
              value(floor), unit, ratio, value(composited), unit, value(windows), unit);
}

}  // namespace

// A build of the Linux program from before a change against this one, in the same run: bare
// and under picom, medians of 3 alternating rounds.
int CompareBefore(const std::string& before) {
  std::vector<Figures> rounds[4];
  for (int round = 0; round < 3; ++round) {
    for (int composited = 0; composited < 2; ++composited) {
      rounds[composited * 2].push_back(MeasureAlone(LinuxProgram(before), composited != 0));
      rounds[composited * 2 + 1].push_back(MeasureAlone(LinuxProgram(), composited != 0));
    }
  }
  const Figures bare[2] = {Median(rounds[0]), Median(rounds[1])};
  const Figures picom[2] = {Median(rounds[2]), Median(rounds[3])};
  std::printf("%-34s %12s %12s %12s %12s\n", "", "before", "now", "before+picom", "now+picom");
  const auto row = [&](const char* what, const Value& value, const char* unit) {
    std::printf("%-34s %9.2f %-2s %9.2f %-2s %9.2f %-2s %9.2f %s\n", what, value(bare[0]), unit,
                value(bare[1]), unit, value(picom[0]), unit, value(picom[1]), unit);
  };
  row(
      "lag behind a jump, median", [](const Figures& f) { return Percentile(f.lags, 0.5); }, "ms");
  row(
      "processor time, pointer at rest", [](const Figures& f) { return f.rest; }, "%");
  row(
      "processor time, moving every 4 ms", [](const Figures& f) { return f.moving; }, "%");
  row(
      "wake-ups per motion, moving", [](const Figures& f) { return f.wakeUpsPerMotion; }, "");
  return CompareInTurns(LinuxProgram(), LinuxProgram(before), "now", "before") ? 0 : 1;
}

// `--linux-only` leaves the Windows program out, for a quicker comparison with the floor;
// `--before PROGRAM` compares another build of the Linux program with this one; `--turns
// [TURNS]` measures only the Linux program and the floors in turns, with the floor against
// itself, 20 turns unless told;
// `--pair FIRST SECOND [TURNS]` measures any two followers in turns (a build of the Linux
// program, or a variant of the floor whose window is named "Floor"), 20 turns unless told;
// `--trace FIRST SECOND [TURNS]` does the same and shows, from the kernel's scheduler trace,
// on which wake-up and in which step of a jump the time went (root only).
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc > 2 && mode == "--before") return CompareBefore(argv[2]);
  if (argc > 3 && (mode == "--pair" || mode == "--trace")) {
    std::optional<halvo::bench::SchedTrace> trace;
    if (mode == "--trace") trace.emplace();
    return CompareInTurns({argv[2], FindFollower}, {argv[3], FindFollower}, "first", "second",
                          TurnsArgument(argc, argv, 4), trace ? &*trace : nullptr)
               ? 0
               : 1;
  }
  if (mode == "--turns") {
    return CompareWithFloorInTurns(TurnsArgument(argc, argv, 2)) ? 0 : 1;
  }
  const bool linuxOnly = mode == "--linux-only";
  std::vector<Figures> nativeRounds;
  std::vector<Figures> floorRounds;
  std::vector<Figures> compositedRounds;
  for (int round = 0; round < 3; ++round) {
    nativeRounds.push_back(MeasureAlone(LinuxProgram()));
    floorRounds.push_back(MeasureAlone(Floor()));
    compositedRounds.push_back(MeasureAlone(LinuxProgram(), true));
  }
  const Figures native = Median(nativeRounds);
  const Figures floor = Median(floorRounds);
  const Figures composited = Median(compositedRounds);
  // One round of all the jumps for the percentiles.
  Figures nativeJumps = nativeRounds.front();
  Figures floorJumps = floorRounds.front();
  Figures compositedJumps = compositedRounds.front();
  const Figures windows = linuxOnly ? Figures{} : MeasureWine();
  std::printf("%-34s %12s %12s %8s %12s %12s\n", "", "Linux (X11)", "floor", "ratio", "Linux+picom",
              "Windows");
  std::printf("%-34s %9d px %9d px %8s %9d px %9d px\n", "ring size", native.size, floor.size, "",
              composited.size, windows.size);
  std::printf("%-34s %12zu %12zu %8s %12zu %12zu\n", "pointer jumps followed (round 1)",
              nativeJumps.lags.size(), floorJumps.lags.size(), "", compositedJumps.lags.size(),
              windows.lags.size());
  Print(
      "lag behind a jump, median", native, floor, composited, windows,
      [](const Figures& f) { return Percentile(f.lags, 0.5); }, "ms");
  Print(
      "lag behind a jump, p95 (round 1)", nativeJumps, floorJumps, compositedJumps, windows,
      [](const Figures& f) { return Percentile(f.lags, 0.95); }, "ms");
  Print(
      "lag behind a jump, p99 (round 1)", nativeJumps, floorJumps, compositedJumps, windows,
      [](const Figures& f) { return Percentile(f.lags, 0.99); }, "ms");
  Print(
      "processor time, pointer at rest", native, floor, composited, windows,
      [](const Figures& f) { return f.rest; }, "%");
  Print(
      "processor time, moving every 4 ms", native, floor, composited, windows,
      [](const Figures& f) { return f.moving; }, "%");
  Print(
      "wake-ups a second, at rest", native, floor, composited, windows,
      [](const Figures& f) { return f.wakeUpsAtRest; }, "");
  Print(
      "wake-ups per motion, moving", native, floor, composited, windows,
      [](const Figures& f) { return f.wakeUpsPerMotion; }, "");
  std::printf(
      "(medians of 3 alternating rounds for Linux, the floor and Linux under picom (xrender);\n"
      " Windows: one round, with the\n"
      " wineserver, its wake-ups the program's alone; goal for Linux: the floor's lag and\n"
      " processor time within 10 %%)\n");
  const bool turns = CompareWithFloorInTurns();
  const bool measured = native.size > 0 && floor.size > 0 && turns;
  return measured && (linuxOnly || windows.size > 0) ? 0 : 1;
}
