// Halvo 5's KWin script: tells the program where the pointer is, at once and on every move.
// Nothing else: the program draws and places the ring itself.
//
// It speaks only to the instance that loaded it. The program owns its bus name before it
// loads the script, so the name's owner when the script starts is that instance; its unique
// name, never given to another connection, is where every call goes. Once that instance has
// ended nobody hears the pointer, whoever takes the program's name after it.
//
// A call the program has not answered counts as outstanding. A program that ended answers no
// more, so once kMaxOutstanding calls are outstanding the script sends nothing, and costs KWin
// one comparison a move, until the program loads it again. A program that was only slow
// answers: its first answer sends where the pointer is now, and the moves flow again. (One
// stopped for longer than KWin waits for answers loads the script anew.)
const kMaxOutstanding = 64;
let instance = "";  // the unique name of the instance that loaded the script
let outstanding = 0;
let dropped = false;  // a move that was not sent

function answered() {
  outstanding = Math.max(0, outstanding - 1);
  if (dropped) tell();
}

function tell() {
  dropped = instance === "" || outstanding >= kMaxOutstanding;
  if (dropped) return;
  ++outstanding;
  const pointer = workspace.cursorPos;
  callDBus(instance, "/org/example/Halvo5", "org.example.Halvo5", "Pointer", pointer.x,
           pointer.y, answered);
}

callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
         "org.example.Halvo5", function(owner) {
           if (typeof owner !== "string" || !owner.startsWith(":")) return;
           instance = owner;
           tell();
         });
workspace.cursorPosChanged.connect(tell);
