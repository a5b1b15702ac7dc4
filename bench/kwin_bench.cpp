// How the ring follows the pointer on KWin under Wayland, beside the simplest follower of the
// same path (kwin_floor_follower.cpp: the program's script sending the pointer, one layer-shell
// surface moved on each call), on a headless KWin (kwin_session.h) with the pointer moved one
// pixel every 4 ms by fake input:
// - lag: from the fake-input move to the commit that puts the ring at (or past) the new place,
//   as libwayland's own log (WAYLAND_DEBUG) times the follower's requests; KWin shows a commit
//   in its next frame, for both followers alike;
// - processor time while the pointer moves, as a share of one core, in rounds of their own
//   without the log; and KWin's, which runs the script.
// Goal: the program within 5 % of the floor on both. Rounds alternate between the two, in
// turns of which goes first. With a scale (halvo_kwin_bench 2) the same runs on an output at
// that scale. With --instructions (halvo_kwin_bench --instructions [SCALE]) both followers run
// under callgrind instead, and what is compared is the instructions each runs per move, which
// hold from run to run where processor times of 1 to 3 % of a core do not; the pointer then
// moves every 12 ms, so that the slowed followers still keep up with each move.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "callgrind_counts.h"
#include "kwin_session.h"
#include "process_times.h"
#include "stage_pixels.h"
#include "statistics.h"

namespace {

using namespace halvo::e2e;
using halvo::bench::CpuSeconds;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 6;
constexpr int kMoves = 1000;
constexpr int kPeriodMs = 4;
constexpr int kStartX = 140;
constexpr int kY = 400;

enum class Follower { kFloor, kProgram };

// When a request was sent, by libwayland's log clock: the real-time clock in microseconds.
// Older libwayland logs it taken to 32 bits (wrapping every 71 minutes) as "[ms.us]"; newer
// logs the time of day (UTC) as "[hh:mm:ss.us]".
struct Stamp {
  long long microseconds = 0;
  long long period = 0;  // where the log's clock wraps
};

long long RealTimeMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

std::optional<Stamp> StampOf(const std::string& line) {
  unsigned hours = 0, minutes = 0, seconds = 0, ms = 0, us = 0;
  if (std::sscanf(line.c_str(), "[%u:%u:%u.%u]", &hours, &minutes, &seconds, &us) == 4) {
    return Stamp{((hours * 60LL + minutes) * 60 + seconds) * 1000000 + us, 86400LL * 1000000};
  }
  if (std::sscanf(line.c_str(), "[%u.%u]", &ms, &us) == 2) {
    return Stamp{ms * 1000LL + us, 1LL << 32};
  }
  return std::nullopt;
}

// Microseconds from `sent` (real time) to `logged`; negative when `logged` came first.
long long Since(long long sent, const Stamp& logged) {
  long long since = (logged.microseconds - sent) % logged.period;
  if (since < 0) since += logged.period;
  return since >= logged.period / 2 ? since - logged.period : since;
}

// The follower's moves from its log: when, and to which left margin.
std::vector<std::pair<Stamp, int>> MovesLogged(const std::string& log) {
  std::vector<std::pair<Stamp, int>> moves;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t call = line.find(".set_margin(");
    const std::optional<Stamp> stamp = StampOf(line);
    int top = 0, right = 0, bottom = 0, left = 0;
    if (call == std::string::npos || !stamp ||
        std::sscanf(line.c_str() + call, ".set_margin(%d, %d, %d, %d)", &top, &right, &bottom,
                    &left) != 4) {
      continue;
    }
    moves.emplace_back(*stamp, left);
  }
  return moves;
}

pid_t Start(KWinSession& session, Follower follower, bool logged) {
  std::vector<std::string> env;
  if (logged) env.push_back("WAYLAND_DEBUG=client");
  if (follower == Follower::kProgram) {
    WriteSettings(session, kRedCircle);
    return session.StartProgram(env);
  }
  const pid_t floor = session.StartProgram(env, HALVO5_KWIN_FLOOR_FOLLOWER);
  // The program's script, loaded for the floor as the program loads it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string script = std::string(HALVO5_KWIN_SCRIPT);
  session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                "org.kde.kwin.Scripting.unloadScript", "halvo5"});
  session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                "org.kde.kwin.Scripting.loadScript", script, "halvo5"});
  session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                "org.kde.kwin.Scripting.start"});
  return floor;
}

void Stop(KWinSession& session, pid_t follower) {
  kill(follower, SIGTERM);
  session.WaitExit(follower, std::chrono::seconds(10));
  session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                "org.kde.kwin.Scripting.unloadScript", "halvo5"});
}

struct Round {
  double cpu = 0;            // the follower's, share of a core
  double kwin = 0;           // KWin's
  std::vector<double> lags;  // ms
  int unseen = 0;            // moves no commit reached
};

// One run of moves with `follower` up and at the start point.
Round Measure(KWinSession& session, Follower which, bool logged) {
  session.MovePointer(kStartX - 20, kY);
  const pid_t follower = Start(session, which, logged);
  // Long enough for the program to have done with starting: its tray icon, its shortcuts.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  session.MovePointer(kStartX - 10, kY);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<long long> sent;
  const double cpuBefore = CpuSeconds(follower);
  const double kwinBefore = CpuSeconds(session.KWin());
  const auto start = Clock::now();
  for (int i = 0; i < kMoves; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kPeriodMs * i));
    sent.push_back(RealTimeMicroseconds());
    session.MovePointer(kStartX + i, kY);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Round round;
  round.cpu = (CpuSeconds(follower) - cpuBefore) / elapsed;
  round.kwin = (CpuSeconds(session.KWin()) - kwinBefore) / elapsed;
  Stop(session, follower);
  if (!logged) return round;
  const std::string log = session.StandardError(follower);
  const auto moves = MovesLogged(log);
  if (moves.empty()) std::fprintf(stderr, "no move in the follower's log:\n%.2000s\n", log.c_str());
  for (int i = 0; i < kMoves; ++i) {
    const int left = kStartX + i - 50;
    const auto reached = std::find_if(moves.begin(), moves.end(), [&](const auto& move) {
      return move.second >= left && Since(sent[i], move.first) >= 0;
    });
    if (reached == moves.end()) {
      ++round.unseen;
    } else {
      round.lags.push_back(Since(sent[i], reached->first) / 1000.0);
    }
  }
  return round;
}

struct Figures {
  std::vector<double> lags;
  std::vector<double> cpu;
  std::vector<double> kwin;
  int unseen = 0;
};

// A logged round's lags, or an unlogged one's processor times.
void Add(Figures& figures, const Round& round, bool logged) {
  if (logged) {
    figures.lags.insert(figures.lags.end(), round.lags.begin(), round.lags.end());
    figures.unseen += round.unseen;
  } else {
    figures.cpu.push_back(round.cpu);
    figures.kwin.push_back(round.kwin);
  }
}

// The instructions `which` runs per move, under callgrind (its counts in `folder`).
double InstructionsPerMove(KWinSession& session, Follower which, const std::string& folder) {
  constexpr int kSlowPeriodMs = 12;
  session.MovePointer(kStartX - 20, kY);
  const pid_t follower = Start(session, which, false);
  std::this_thread::sleep_for(std::chrono::seconds(30));  // starting, slowed down
  session.MovePointer(kStartX - 10, kY);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  halvo::bench::DumpInstructions(follower, folder);
  const auto start = Clock::now();
  for (int i = 0; i < kMoves; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kSlowPeriodMs * i));
    session.MovePointer(kStartX + i, kY);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long instructions = halvo::bench::DumpInstructions(follower, folder);
  Stop(session, follower);
  return double(instructions) / kMoves;
}

int CountInstructions(KWinSession& session, const std::string& folder) {
  constexpr int kCountedPairs = 3;
  session.RunProgramsUnder(halvo::bench::CallgrindRunner(folder));
  std::vector<double> floor, program, ratios;
  for (int i = 0; i < kCountedPairs; ++i) {
    const bool floorFirst = i % 2 == 0;
    const double first =
        InstructionsPerMove(session, floorFirst ? Follower::kFloor : Follower::kProgram, folder);
    const double second =
        InstructionsPerMove(session, floorFirst ? Follower::kProgram : Follower::kFloor, folder);
    floor.push_back(floorFirst ? first : second);
    program.push_back(floorFirst ? second : first);
    if (std::min(floor.back(), program.back()) <= 0) {
      std::fprintf(stderr, "the followers' instructions could not be counted\n");
      return 1;
    }
    ratios.push_back(program.back() / floor.back());
    std::printf("pair %d: instructions per move: floor %.0f, Halvo 5 %.0f\n", i + 1, floor.back(),
                program.back());
  }
  const halvo::bench::Ratio ratio = halvo::bench::Estimated(ratios);
  std::printf("\n%-40s %10s %10s\n", "", "floor", "Halvo 5");
  std::printf("%-40s %10.0f %10.0f\n", "instructions per move, median",
              halvo::bench::Percentile(floor, 0.5), halvo::bench::Percentile(program, 0.5));
  std::printf("%-40s %9.3f (95 %%: %.3f to %.3f)   goal: within 1.05\n",
              "Halvo 5 / floor, instructions", ratio.mean, ratio.low, ratio.high);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool instructions = argc > 1 && std::string(argv[1]) == "--instructions";
  if (instructions) --argc, ++argv;
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  EnterPrivateNamespace();
  KWinSession session(1, scale);
  std::printf("KWin, one output at scale %.2f\n", scale);
  // A tray, as Plasma has: without one the program shows a box saying so, under the pointer.
  session.Start({"gjs", HALVO5_KWIN_TRAY_HOST, session.Folder() + "/tray-items"},
                session.Folder() + "/tray.log");
  if (instructions) {
    return halvo::bench::WithCountsFolder(
        [&](const std::string& folder) { return CountInstructions(session, folder); });
  }
  Figures floor, program;
  std::vector<double> lagRatios, cpuRatios;
  Measure(session, Follower::kFloor, false);  // KWin's first run of moves warms it up
  for (int i = 0; i < kPairs; ++i) {
    for (const bool logged : {true, false}) {
      Round f, p;
      if (i % 2 == 0) {
        f = Measure(session, Follower::kFloor, logged);
        p = Measure(session, Follower::kProgram, logged);
      } else {
        p = Measure(session, Follower::kProgram, logged);
        f = Measure(session, Follower::kFloor, logged);
      }
      Add(floor, f, logged);
      Add(program, p, logged);
      using halvo::bench::Percentile;
      if (logged && !f.lags.empty() && !p.lags.empty()) {
        lagRatios.push_back(Percentile(p.lags, 0.5) / Percentile(f.lags, 0.5));
        std::printf("pair %d: lag (median) floor %.2f ms, Halvo 5 %.2f ms\n", i + 1,
                    Percentile(f.lags, 0.5), Percentile(p.lags, 0.5));
      }
      if (!logged) {
        cpuRatios.push_back(p.cpu / f.cpu);
        std::printf("pair %d: processor floor %.2f %%, Halvo 5 %.2f %%; KWin %.1f %% / %.1f %%\n",
                    i + 1, 100 * f.cpu, 100 * p.cpu, 100 * f.kwin, 100 * p.kwin);
      }
    }
  }
  using halvo::bench::Percentile;
  const halvo::bench::Ratio lag = halvo::bench::Estimated(lagRatios);
  const halvo::bench::Ratio cpu = halvo::bench::Estimated(cpuRatios);
  std::printf("\nKWin (headless), pointer moved every %d ms, %d moves a round, %d pairs:\n",
              kPeriodMs, kMoves, kPairs);
  std::printf("%-40s %10s %10s\n", "", "floor", "Halvo 5");
  std::printf("%-40s %7.2f ms %7.2f ms\n", "lag, move to commit, median",
              Percentile(floor.lags, 0.5), Percentile(program.lags, 0.5));
  std::printf("%-40s %7.2f ms %7.2f ms\n", "lag, 95th percentile", Percentile(floor.lags, 0.95),
              Percentile(program.lags, 0.95));
  std::printf("%-40s %10d %10d\n", "moves no commit reached", floor.unseen, program.unseen);
  std::printf("%-40s %8.2f %% %8.2f %%\n", "processor time while moving, median",
              100 * Percentile(floor.cpu, 0.5), 100 * Percentile(program.cpu, 0.5));
  std::printf("%-40s %8.1f %% %8.1f %%\n", "KWin's processor time, median",
              100 * Percentile(floor.kwin, 0.5), 100 * Percentile(program.kwin, 0.5));
  std::printf("%-40s %9.3f (95 %%: %.3f to %.3f)   goal: within 1.05\n",
              "Halvo 5 / floor, lag (medians by pair)", lag.mean, lag.low, lag.high);
  std::printf("%-40s %9.3f (95 %%: %.3f to %.3f)   goal: within 1.05\n",
              "Halvo 5 / floor, processor time", cpu.mean, cpu.low, cpu.high);
  return 0;
}
