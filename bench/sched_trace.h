// Where the processor's time goes while two followers are measured in turns on one CPU, from
// the kernel's scheduler trace (tracefs, which needs root): how long a follower runs each time
// it wakes while the pointer moves, and how the lag behind a jump divides between the X
// server, the follower and the benchmark. A ratio of processor times says only that one
// follower costs more; this says on which wake-up and in which step.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::bench {

class SchedTrace {
 public:
  // Records every task switch from now on; records nothing where tracefs cannot be written
  // (not root, not mounted), which Active tells.
  SchedTrace();
  ~SchedTrace();
  SchedTrace(const SchedTrace&) = delete;
  SchedTrace& operator=(const SchedTrace&) = delete;
  bool Active() const { return marker_ >= 0; }

  // What the benchmark does next, for follower `side` (0 or 1): a jump begins, the ring was
  // seen at its end, steady motion begins and ends (`motions` of it).
  void JumpStarts(int side) { Mark("jump " + std::to_string(side)); }
  void JumpSeen(int side) { Mark("seen " + std::to_string(side)); }
  void MotionStarts(int side) { Mark("move " + std::to_string(side)); }
  void MotionEnds(int side, int motions) {
    Mark("rest " + std::to_string(side) + " " + std::to_string(motions));
  }

  // The followers' processes, one for each side, while they run: their threads are theirs.
  // Each sitting's are added to those before.
  void NoteFollowers(const std::vector<pid_t>& processes);
  // Stops recording and prints where the time went.
  void Report();

 private:
  void Mark(const std::string& text);

  std::string folder_;
  std::string bufferKb_;  // the trace buffer's size before, restored after
  int marker_ = -1;
  std::vector<std::set<pid_t>> followers_;
};

}  // namespace halvo::bench
