// How the ring follows the pointer on GNOME Shell under Wayland, where the shell's extension
// moves it: on a headless shell (gnome_session.h), with the pointer moved one pixel every 4 ms
// for 10 s by a virtual device inside the shell,
// - frames behind: the share of the frames painted in which the ring was not centred on the
//   pointer that frame draws, where the shell last placed it (goal: 0); also how many frames
//   were drawn while the input thread already had a newer position, which no frame can show;
// - the program's processor time while the pointer moves, as a share of one core (goal: about
//   nothing, since the shell moves the ring);
// - the shell's processor time with the ring against without Halvo 5, in all and per frame
//   drawn (goal: within 5 % per frame); and per frame against the floor: the least a shell can
//   do to keep a ring at the pointer (the test driver's plain actor of the same size, moved to
//   the pointer at each move), which tells what any ring costs the shell from what Halvo 5 adds.
// Rounds without Halvo 5, with the floor and with the program take turns on one shell; the
// shell's ratios are estimated from them, with their 95 % bounds. With a scale (halvo_gnome_bench
// 2) the same runs on one monitor at that scale, the stage laid out in logical pixels.
//
// A shell's processor time swings by a third from one ten seconds to the next, even with
// nothing else running: much of it is the kernel waking it and its threads. So with
// --instructions (halvo_gnome_bench --instructions [SCALE]) the shell runs under callgrind,
// which counts the instructions it runs itself, and the test driver paints frames in lock step,
// the pointer moved 4 pixels before each: the shell's work per frame without Halvo 5, with the
// floor and with the ring, each steady to about a tenth from round to round. Drawn in software
// on the shell's own thread, so that the count is the same on any number of cores.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "callgrind_counts.h"
#include "gnome_session.h"
#include "process_times.h"
#include "statistics.h"

namespace {

using namespace halvo::e2e;
using halvo::bench::CpuSeconds;
using halvo::bench::DumpInstructions;

constexpr int kRounds = 8;
constexpr int kSeconds = 10;
constexpr int kPeriodMs = 4;

struct Round {
  double shell = 0;    // share of a core
  double program = 0;  // share of a core
  long frames = 0;
  long behind = 0;
  long ahead = 0;  // the input thread had a newer position than the frame drew
};

// One round of moves; the program's figures only when it runs.
Round Measure(GnomeSession& session, pid_t program) {
  session.MovePointer(400, 400);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  session.Eval("global.halvoTest.startFrameCheck()");
  const double shellBefore = CpuSeconds(session.Shell());
  const double programBefore = program > 0 ? CpuSeconds(program) : 0;
  const auto start = std::chrono::steady_clock::now();
  session.Eval("global.halvoTest.startMoving(" + std::to_string(kPeriodMs) + ", " +
               std::to_string(kSeconds) + ")");
  // Not asked while it moves: each question is work the shell's time would include.
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  session.WaitEval("global.halvoTest.moving", "false", std::chrono::seconds(10));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Round round;
  round.shell = (CpuSeconds(session.Shell()) - shellBefore) / elapsed;
  round.program = program > 0 ? (CpuSeconds(program) - programBefore) / elapsed : 0;
  const std::string report = session.Eval("global.halvoTest.stopFrameCheck()").value_or("\"0 0\"");
  std::sscanf(report.c_str(), "\"%ld %ld %ld\"", &round.frames, &round.behind, &round.ahead);
  return round;
}

pid_t StartProgram(GnomeSession& session, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  std::filesystem::create_directories(session.Folder() + "/config/halvo5");
  std::ofstream(session.SettingsPath(), std::ios::binary)
      << "[Settings]\r\nSize=100\r\nWidth=10\r\nShape=0\r\nColour=255\r\n";
  const pid_t program = session.StartProgram();
  if (!session.WaitEval(
          "!!global.stage.get_children().find(a => a.name === 'halvo5-ring')?.visible", "true",
          timeout)) {
    std::fprintf(stderr, "the ring did not show:\n%s\n", session.StandardError(program).c_str());
    return -1;
  }
  return program;
}

// One monitor at `scale`, the stage laid out in logical pixels; at 1, the usual session.
GnomeOptions OptionsAtScale(double scale) {
  GnomeOptions options;
  if (scale != 1.0) {
    options.logicalLayout = true;
    options.monitors = {{1920, 1200}};  // mutter offers scales up to 2 for it
  }
  return options;
}

bool ApplyScale(GnomeSession& session, double scale) {
  if (scale == 1.0) return true;
  const std::optional<std::string> refused = session.ApplyMonitors({{0, 0, 0, scale}});
  if (refused) std::fprintf(stderr, "%s\n", refused->c_str());
  return !refused;
}

// The shell's instructions per frame over kSteps frames painted in lock step.
double InstructionsPerFrame(GnomeSession& session, const std::string& folder) {
  constexpr int kSteps = 200;
  constexpr int kMovesPerFrame = 4;                 // a pointer read every 4 ms, painted at 60 Hz
  session.Eval("global.halvoTest.move(400, 400)");  // where the steps start
  std::this_thread::sleep_for(std::chrono::seconds(2));
  DumpInstructions(session.Shell(), folder);
  session.Eval("global.halvoTest.stepFrames(" + std::to_string(kSteps) + ", " +
               std::to_string(kMovesPerFrame) + ")");
  // Seldom asked, since each question is work the shell counts; a question the slow shell
  // did not answer in time is asked again.
  if (!session.WaitEval("global.halvoTest.stepping", "false", std::chrono::minutes(20),
                        std::chrono::seconds(2))) {
    return -1;
  }
  return double(DumpInstructions(session.Shell(), folder)) / kSteps;
}

// Rounds without Halvo 5, with the floor and with the program, the shell's counts in `folder`.
int CountInstructions(const std::string& folder, double scale) {
  constexpr int kCountedRounds = 3;
  setenv("LP_NUM_THREADS", "0", 1);  // llvmpipe draws on the calling thread
  GnomeOptions options = OptionsAtScale(scale);
  options.shellRunner = halvo::bench::CallgrindRunner(folder);
  GnomeSession session(options);
  if (!ApplyScale(session, scale)) return 1;
  std::vector<double> without, floor, with, ringOverNone, floorOverNone, ringOverFloor;
  InstructionsPerFrame(session, folder);  // warms the shell up
  for (int i = 0; i < kCountedRounds; ++i) {
    without.push_back(InstructionsPerFrame(session, folder));
    session.Eval("global.halvoTest.showFloorRing(true)");
    floor.push_back(InstructionsPerFrame(session, folder));
    session.Eval("global.halvoTest.showFloorRing(false)");
    const pid_t halvo = StartProgram(session, std::chrono::seconds(300));
    if (halvo < 0) return 1;
    with.push_back(InstructionsPerFrame(session, folder));
    kill(halvo, SIGTERM);
    session.WaitExit(halvo, std::chrono::seconds(60));
    if (std::min({without.back(), floor.back(), with.back()}) <= 0) {
      std::fprintf(stderr, "the shell's instructions could not be counted\n");
      return 1;
    }
    ringOverNone.push_back(with.back() / without.back());
    floorOverNone.push_back(floor.back() / without.back());
    ringOverFloor.push_back(with.back() / floor.back());
    std::printf(
        "round %d: the shell's instructions per frame: %.0f without Halvo 5, %.0f with the "
        "floor, %.0f with Halvo 5\n",
        i + 1, without.back(), floor.back(), with.back());
    std::fflush(stdout);
  }
  using halvo::bench::Percentile;
  std::printf("\nGNOME Shell %s at scale %.2f, frames in lock step (medians):\n",
              "(headless, software rendering, under callgrind)", scale);
  std::printf("%-46s %10.0f\n", "instructions per frame without Halvo 5", Percentile(without, 0.5));
  std::printf("%-46s %10.0f\n", "  with the floor", Percentile(floor, 0.5));
  std::printf("%-46s %10.0f\n", "  with Halvo 5", Percentile(with, 0.5));
  const auto print = [](const char* what, const std::vector<double>& ratios, const char* goal) {
    const halvo::bench::Ratio ratio = halvo::bench::Estimated(ratios);
    std::printf("%-46s %9.3f (95 %%: %.3f to %.3f)%s\n", what, ratio.mean, ratio.low, ratio.high,
                goal);
  };
  print("with the ring / without", ringOverNone, "   goal: within 1.05");
  print("  the floor's / without", floorOverNone, "");
  print("  Halvo 5's / the floor's", ringOverFloor, "   goal: within 1.05");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool instructions = argc > 1 && std::string(argv[1]) == "--instructions";
  if (instructions) --argc, ++argv;
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  EnterPrivateNamespace();
  if (instructions) {
    return halvo::bench::WithCountsFolder(
        [&](const std::string& folder) { return CountInstructions(folder, scale); });
  }
  GnomeSession session(OptionsAtScale(scale));
  if (!ApplyScale(session, scale)) return 1;
  std::vector<double> ratios;
  std::vector<double> perFrameRatios;
  std::vector<double> floorPerFrame;  // the floor's against none
  std::vector<double> overFloor;      // the program's against the floor's
  std::vector<double> without;
  std::vector<double> with;
  std::vector<double> program;
  long frames = 0;
  long behind = 0;
  long ahead = 0;
  Measure(session, -1);  // the shell's first run of moves warms it up
  for (int i = 0; i < kRounds; ++i) {
    const Round bare = Measure(session, -1);
    session.Eval("global.halvoTest.showFloorRing(true)");
    const Round floor = Measure(session, -1);
    session.Eval("global.halvoTest.showFloorRing(false)");
    const pid_t halvo = StartProgram(session);
    if (halvo < 0) return 1;
    const Round ring = Measure(session, halvo);
    kill(halvo, SIGTERM);
    session.WaitExit(halvo, std::chrono::seconds(10));
    without.push_back(bare.shell);
    with.push_back(ring.shell);
    program.push_back(ring.program);
    ratios.push_back(ring.shell / bare.shell);
    const auto perFrame = [](const Round& round) { return round.shell / round.frames; };
    if (ring.frames > 0 && bare.frames > 0 && floor.frames > 0) {
      perFrameRatios.push_back(perFrame(ring) / perFrame(bare));
      floorPerFrame.push_back(perFrame(floor) / perFrame(bare));
      overFloor.push_back(perFrame(ring) / perFrame(floor));
    }
    frames += ring.frames;
    behind += ring.behind;
    ahead += ring.ahead;
    std::printf(
        "round %d: shell %.1f %% of a core without Halvo 5, %.1f %% with the floor, %.1f %% with "
        "Halvo 5; Halvo 5 %.2f %%; %ld frames without, %ld with the floor, %ld with Halvo 5, %ld "
        "behind\n",
        i + 1, 100 * bare.shell, 100 * floor.shell, 100 * ring.shell, 100 * ring.program,
        bare.frames, floor.frames, ring.frames, ring.behind);
  }
  using halvo::bench::Percentile;
  const halvo::bench::Ratio ratio = halvo::bench::Estimated(ratios);
  const halvo::bench::Ratio perFrame = halvo::bench::Estimated(perFrameRatios);
  std::printf(
      "\nGNOME Shell %s at scale %.2f, pointer moved every %d ms for %d s, %d rounds "
      "(medians):\n",
      "(headless, software rendering)", scale, kPeriodMs, kSeconds, kRounds);
  std::printf("%-46s %10ld of %ld (%.2f %%)   goal: 0\n", "frames with the ring behind the pointer",
              behind, frames, frames > 0 ? 100.0 * behind / frames : 0.0);
  std::printf("%-46s %10ld of %ld\n", "  (frames drawn before the newest input)", ahead, frames);
  std::printf("%-46s %9.2f %%   goal: about nothing\n", "Halvo 5's processor time while moving",
              100 * Percentile(program, 0.5));
  std::printf("%-46s %9.1f %%\n", "the shell's processor time without Halvo 5",
              100 * Percentile(without, 0.5));
  std::printf("%-46s %9.1f %%\n", "the shell's processor time with the ring",
              100 * Percentile(with, 0.5));
  std::printf("%-46s %9.3f (95 %%: %.3f to %.3f)\n", "the shell's time with the ring / without",
              ratio.mean, ratio.low, ratio.high);
  std::printf("%-46s %9.3f (95 %%: %.3f to %.3f)   goal: within 1.05\n",
              "  the same per frame drawn", perFrame.mean, perFrame.low, perFrame.high);
  const halvo::bench::Ratio floorRatio = halvo::bench::Estimated(floorPerFrame);
  const halvo::bench::Ratio overFloorRatio = halvo::bench::Estimated(overFloor);
  std::printf("%-46s %9.3f (95 %%: %.3f to %.3f)\n", "  the floor's per frame / without",
              floorRatio.mean, floorRatio.low, floorRatio.high);
  std::printf("%-46s %9.3f (95 %%: %.3f to %.3f)   goal: within 1.05\n",
              "  Halvo 5's per frame / the floor's", overFloorRatio.mean, overFloorRatio.low,
              overFloorRatio.high);
  return behind == 0 ? 0 : 1;
}
