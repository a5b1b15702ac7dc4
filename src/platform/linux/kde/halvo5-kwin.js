// Halvo 5's KWin script: tells the program where the pointer is, at once and on every move.
// Nothing else: the program draws and places the ring itself.
//
// A call the program has not answered counts as outstanding. A program that ended answers no
// more, so once kMaxOutstanding calls are outstanding the script sends nothing, and costs KWin
// one comparison a move, until the program loads it again; a program that was only slow
// answers, and the moves flow again.
const kMaxOutstanding = 64;
let outstanding = 0;

function answered() {
  outstanding = Math.max(0, outstanding - 1);
}

function tell() {
  if (outstanding >= kMaxOutstanding) return;
  ++outstanding;
  const pointer = workspace.cursorPos;
  callDBus("org.example.Halvo5", "/org/example/Halvo5", "org.example.Halvo5", "Pointer",
           pointer.x, pointer.y, answered);
}

workspace.cursorPosChanged.connect(tell);
tell();
