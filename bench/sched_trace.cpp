/*
 * Turns the kernel's record of task switches into figures for each follower. A SchedTrace sets up
 * tracefs when built, writes marks into the same stream as the switches while the benchmark runs,
 * and puts the tracing settings it keeps track of back when destroyed. Report stops the recording
 * and hands the trace text to Replay, which reads each line through Parse and charges the time
 * between switches to whoever held the CPU; Print then lays the sides out in columns. The
 * followers' threads must be noted while they run, since Replay can tell them only by the ids
 * gathered before Report.
 */
#include "sched_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "statistics.h"

namespace halvo::bench {
namespace {

constexpr const char* kFolders[] = {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"};

// Opening with trunc matters even when `text` is empty: for the trace and set_event files the
// truncation itself is what clears them. The flush forces the write to happen here, so a refusal
// by the kernel shows in the result.
bool Write(const std::string& file, std::string_view text) {
  std::ofstream out(file, std::ios::trunc);
  return static_cast<bool>(out << text << std::flush);
}

// The trace buffer's size per CPU, in kB: "1408", or "7 (expanded: 1408)" before first use.
std::string BufferSize(const std::string& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  constexpr std::string_view kExpanded = "(expanded: ";
  if (const std::size_t at = text.find(kExpanded); at != std::string::npos) {
    // "7 (expanded: 1408)" becomes "1408)" here, and the cut at the first non-digit below leaves
    // "1408". Text that starts with no digit gives an empty string, which the destructor takes as
    // nothing to restore.
    text = text.substr(at + kExpanded.size());
  }
  return text.substr(0, text.find_first_not_of("0123456789"));
}

// One line of the trace: a task switch or a mark, on one CPU, at a time in µs.
struct Event {
  int cpu = -1;
  double time = 0;
  bool isSwitch = false;
  pid_t prev = 0;
  pid_t next = 0;
  std::string nextComm;
  std::string mark;
};

// The text after `name` up to the next space or the end of the line, so a task name with a space
// in it is cut at the space. Empty if `name` is absent, which atoi then reads as 0.
std::string Field(std::string_view line, std::string_view name) {
  const std::size_t at = line.find(name);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + name.size();
  const std::size_t end = line.find(' ', start);
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// "  comm-pid  [001] d..2. 16515.305446: sched_switch: prev_comm=... ==> next_comm=..."
std::optional<Event> Parse(std::string_view line) {
  constexpr std::string_view kSwitch = ": sched_switch: ";
  constexpr std::string_view kMark = ": tracing_mark_write: ";
  Event event;
  std::size_t at = line.find(kSwitch);
  event.isSwitch = at != std::string_view::npos;
  if (!event.isSwitch && (at = line.find(kMark)) == std::string_view::npos) return std::nullopt;
  const std::size_t cpu = line.find('[');
  // `at` is the colon right after the time stamp, so the last space before it is where the stamp
  // begins. "16515.305446" becomes 16515305446 µs.
  const std::size_t stamp = line.rfind(' ', at);
  if (cpu == std::string_view::npos || stamp == std::string_view::npos) return std::nullopt;
  event.cpu = std::atoi(std::string(line.substr(cpu + 1, 3)).c_str());
  event.time = std::atof(std::string(line.substr(stamp + 1, at - stamp - 1)).c_str()) * 1e6;
  if (!event.isSwitch) {
    event.mark = std::string(line.substr(at + kMark.size()));
    return event;
  }
  const std::string_view details = line.substr(at + kSwitch.size());
  const std::size_t arrow = details.find("==> ");
  if (arrow == std::string_view::npos) return std::nullopt;
  event.prev = std::atoi(Field(details.substr(0, arrow), " prev_pid=").c_str());
  event.nextComm = Field(details.substr(arrow), "next_comm=");
  event.next = std::atoi(Field(details.substr(arrow), " next_pid=").c_str());
  return event;
}

// Reads the thread ids that exist at this moment. A process whose folder cannot be opened gives an
// empty set, through `error`, instead of an exception.
std::set<pid_t> ThreadsOf(pid_t process) {
  std::set<pid_t> threads;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
    threads.insert(std::atoi(task.path().filename().c_str()));
  }
  return threads;
}

// The steps of a jump as they usually go on one CPU: the benchmark moves the pointer (B), the
// server takes the motion (X), the follower reads it and asks for the pointer (F), the server
// answers (X), the follower moves the window (F), the server moves it and tells the benchmark
// (X), which sees it (B).
constexpr std::string_view kUsualJump = "BXFXFXB";
// Names for the five middle letters of kUsualJump. The benchmark's own stretches at both ends have
// no name and are not reported.
constexpr std::array<const char*, 5> kSteps = {
    "server takes the motion, wakes it", "follower reads it, asks pointer", "server answers",
    "follower moves the window", "server moves it, tells us"};

// A jump's stretches on the CPU, the same kind of task run together.
struct Jump {
  int side = -1;
  double since = 0;
  std::string shape;
  std::vector<double> lengths;
  // Charges the time from `since` to `until` to `who`. From since = 100, Add('B', 130), Add('X',
  // 150) and Add('X', 160) give the shape "BX" with lengths 30 and 30. `shape` and `lengths` stay
  // the same size.
  void Add(char who, double until) {
    if (!shape.empty() && shape.back() == who) {
      lengths.back() += until - since;
    } else {
      shape += who;
      lengths.push_back(until - since);
    }
    since = until;
  }
};

struct Side {
  std::set<pid_t> follower;
  std::vector<double> runs;  // µs on the CPU each time the follower ran, while moving
  long motions = 0;
  bool moving = false;
  int jumps = 0;
  std::array<std::vector<double>, kSteps.size()> steps;  // of the jumps that went the usual way

  void NoteJump(const Jump& jump) {
    ++jumps;
    if (jump.shape != kUsualJump) return;
    // The + 1 skips the benchmark's first stretch. The shape test above guarantees seven lengths,
    // so the index stays in range.
    for (std::size_t i = 0; i < kSteps.size(); ++i) steps[i].push_back(jump.lengths[i + 1]);
  }
};

// Goes through the trace as the CPU ran it: each follower's runs while the pointer moved, and
// each jump's steps.
std::vector<Side> Replay(std::istream& trace, const std::vector<std::set<pid_t>>& followers) {
  std::vector<Side> sides(followers.size());
  for (std::size_t s = 0; s < sides.size(); ++s) sides[s].follower = followers[s];
  const pid_t self = getpid();
  int cpu = -1;  // the one CPU everything runs on: where the marks are written
  pid_t running = -1;
  std::string runningComm;
  double runningSince = 0;
  std::optional<Jump> jump;
  for (std::string line; std::getline(trace, line);) {
    const std::optional<Event> event = Parse(line);
    if (!event) continue;
    if (!event->isSwitch) {
      cpu = event->cpu;
      std::istringstream words(event->mark);
      std::string what;
      int index = -1;
      long motions = 0;
      words >> what >> index >> motions;
      if (index < 0 || index >= static_cast<int>(sides.size())) continue;
      Side& side = sides[static_cast<std::size_t>(index)];
      // A jump that was never seen is replaced here and counts nowhere.
      if (what == "jump") jump = Jump{index, event->time};
      if (what == "seen" && jump) {
        // The benchmark is still running when it writes this mark, so no switch has closed its
        // last stretch; this does.
        jump->Add('B', event->time);
        side.NoteJump(*jump);
        jump.reset();
      }
      // Any mark for this side other than "move" ends its motion.
      side.moving = what == "move";
      if (what == "rest") side.motions += motions;
      continue;
    }
    // `running` describes one CPU only, so switches elsewhere would spoil it. Before the first
    // mark `cpu` is -1 and every switch is passed over.
    if (event->cpu != cpu) continue;
    for (Side& side : sides) {
      if (side.moving && side.follower.contains(event->prev)) {
        side.runs.push_back(event->time - runningSince);
      }
    }
    if (jump) {
      const auto& follower = sides[static_cast<std::size_t>(jump->side)].follower;
      // The stretch ending at this switch belongs to the task that was running, so this must come
      // before `running` is updated below. Idle time ('i') or another task ('o') makes the shape
      // unusual, and the jump's steps are then left out.
      const char who = running == self              ? 'B'
                       : follower.contains(running) ? 'F'
                       : runningComm == "Xvfb"      ? 'X'
                       : running == 0               ? 'i'
                                                    : 'o';
      jump->Add(who, event->time);
    }
    running = event->next;
    runningComm = event->nextComm;
    runningSince = event->time;
  }
  return sides;
}

void Print(const std::vector<Side>& sides) {
  const auto row = [&](const std::string& what, auto value, int decimals = 1) {
    std::printf("%-56s", what.c_str());
    for (const Side& side : sides) std::printf("%12.*f ", decimals, value(side));
    std::printf("\n");
  };
  std::printf("\n%-56s%12s %12s\n", "where the time went (the kernel's scheduler trace)", "first",
              "second");
  row(
      "wake-ups per motion, moving",
      [](const Side& s) {
        return s.motions > 0 ? static_cast<double>(s.runs.size()) / static_cast<double>(s.motions)
                             : 0.0;
      },
      2);
  for (const auto& [name, p] : {std::pair{"run per wake-up, moving: median (us)", 0.5},
                                {"  90th percentile", 0.9},
                                {"  99th percentile", 0.99}}) {
    row(name, [p](const Side& s) { return Percentile(s.runs, p); });
  }
  row("  mean", [](const Side& s) {
    double total = 0;
    for (double run : s.runs) total += run;
    return s.runs.empty() ? 0.0 : total / static_cast<double>(s.runs.size());
  });
  row(
      "jumps that went the usual way (%)",
      [](const Side& s) {
        // Each usual jump adds one entry to every step, so the size of the first counts them: 30
        // of 40 jumps gives 75.
        return s.jumps > 0 ? 100.0 * static_cast<double>(s.steps[0].size()) / s.jumps : 0.0;
      },
      0);
  std::printf("a jump, median of each step (us):\n");
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    row(std::string("  ") + kSteps[i], [i](const Side& s) { return Percentile(s.steps[i], 0.5); });
  }
  std::printf(
      "(a run is the time from a wake-up to the next sleep or preemption; each step of a jump\n"
      " runs alone on the CPU, so a step that grows adds to the lag as it is)\n");
}

}  // namespace

SchedTrace::SchedTrace() {
  for (const char* folder : kFolders) {
    // Recording stops before the buffer is cleared and resized. The first folder that accepts this
    // write is used, and `folder_` stays empty if none does.
    if (!Write(std::string(folder) + "/tracing_on", "0")) continue;
    folder_ = folder;
    Write(folder_ + "/trace", "");
    // Must be read before the next line overwrites it.
    bufferKb_ = BufferSize(folder_ + "/buffer_size_kb");
    Write(folder_ + "/buffer_size_kb", "32768");  // a few minutes of switches on one CPU
    Write(folder_ + "/set_event", "sched:sched_switch");
    marker_ = open((folder_ + "/trace_marker").c_str(), O_WRONLY | O_CLOEXEC);
    Write(folder_ + "/tracing_on", "1");
    return;
  }
  std::fprintf(stderr,
               "bench: no scheduler trace: tracefs needs root, mounted (mount -t tracefs nodev "
               "/sys/kernel/tracing)\n");
}

SchedTrace::~SchedTrace() {
  // Tests `folder_` and not Active, because the settings were changed even if the marker could not
  // be opened.
  if (folder_.empty()) return;
  Write(folder_ + "/tracing_on", "0");
  Write(folder_ + "/set_event", "");
  Write(folder_ + "/trace", "");
  if (!bufferKb_.empty()) Write(folder_ + "/buffer_size_kb", bufferKb_);
  if (marker_ >= 0) close(marker_);
}

void SchedTrace::Mark(const std::string& text) {
  // One write call for each mark, so each becomes its own line in the trace. A failed write only
  // loses that mark.
  if (Active()) (void)!write(marker_, text.data(), text.size());
}

void SchedTrace::NoteFollowers(const std::vector<pid_t>& processes) {
  followers_.resize(std::max(followers_.size(), processes.size()));
  for (std::size_t side = 0; side < processes.size(); ++side) {
    // Threads are added to the side's earlier ones. Those started after this call are unknown to
    // Replay and count as 'o'.
    followers_[side].merge(ThreadsOf(processes[side]));
  }
}

void SchedTrace::Report() {
  if (!Active()) return;
  // Stopped first, so that the trace does not change while it is read; nothing turns it on again.
  Write(folder_ + "/tracing_on", "0");
  std::ifstream trace(folder_ + "/trace");
  Print(Replay(trace, followers_));
}

}  // namespace halvo::bench
