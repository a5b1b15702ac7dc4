/*
 * Answers platform calls in memory, from settings a test fills in and from tables of windows,
 * files, hot keys and menu items, and logs them as an operation name with text arguments. Tests
 * compare that log through Matches and print it through Describe. Events don't arise by
 * themselves: a test queues steps in `script`, which WaitAndDispatch runs one per call, or uses
 * helpers such as Tick and PressHotKey that call a window's listener directly. Destroyed windows
 * stay in the table, marked as not alive, so the log can still name them.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace halvo::fake {
namespace {

// Pads to at least four digits and doesn't cut longer values: 5 gives "0x0005" and 0x12345 gives
// "0x12345". Expected calls must be written the same way.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// Booleans passed here come out as "1" and "0".
std::string Str(long long value) {
  return std::to_string(value);
}

// A rectangle is one argument made of its edges, not its size: a 100 by 50 box at (10, 20) reads
// "10,20,110,70".
std::string RectText(const platform::Rect& r) {
  return Str(r.left) + "," + Str(r.top) + "," + Str(r.right) + "," + Str(r.bottom);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.op << "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << call.args[i];
  return out << ")";
}

// The calls must agree in number and order. An expected argument "*" accepts any value in its
// place but still counts as one: KillTimer with {"*", "1"} matches {"main", "1"} and not {"main"}.
// A "*" in `actual` has no special meaning.
bool Matches(const std::vector<Call>& actual, const std::vector<Call>& expected) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].op != expected[i].op) return false;
    if (actual[i].args.size() != expected[i].args.size()) return false;
    for (std::size_t a = 0; a < actual[i].args.size(); ++a) {
      if (expected[i].args[a] != "*" && expected[i].args[a] != actual[i].args[a]) return false;
    }
  }
  return true;
}

// One indented line per call, for failure messages.
std::string Describe(const std::vector<Call>& calls) {
  std::ostringstream out;
  for (const Call& call : calls) out << "  " << call << "\n";
  return out.str();
}

void RecordingCanvas::FillRect(const platform::Rect& r, platform::Color color) {
  calls.push_back({"FillRect", {RectText(r), Hex(color)}});
}

void RecordingCanvas::Ellipse(const platform::Rect& box, const platform::Pen& pen,
                              platform::Color brush) {
  calls.push_back({"Ellipse", {RectText(box), Hex(pen.color), Str(pen.width), Hex(brush)}});
}

void RecordingCanvas::Rectangle(const platform::Rect& box, const platform::Pen& pen,
                                platform::Color brush) {
  calls.push_back({"Rectangle", {RectText(box), Hex(pen.color), Str(pen.width), Hex(brush)}});
}

// The font is left out of the log, so a test cannot tell captions in different fonts apart.
void RecordingCanvas::GroupFrame(const platform::Rect& bounds, std::string_view caption,
                                 const platform::FontSpec&, platform::Color face) {
  calls.push_back({"GroupFrame", {RectText(bounds), std::string(caption), Hex(face)}});
}

void RecordingCanvas::ButtonFace(const platform::Rect& bounds, bool pressed, bool isDefault,
                                 bool focused) {
  calls.push_back({"ButtonFace", {RectText(bounds), Str(pressed), Str(isDefault), Str(focused)}});
}

// All the points form a single argument, separated by spaces: (1, 2) and (3, 4) give "1,2 3,4". No
// points give an empty string, and the call is still logged.
void RecordingCanvas::Polyline(const std::vector<platform::Point>& points,
                               const platform::Pen& pen) {
  std::string text;
  for (const auto& p : points) text += (text.empty() ? "" : " ") + Str(p.x) + "," + Str(p.y);
  calls.push_back({"Polyline", {text, Hex(pen.color), Str(pen.width)}});
}

// As with GroupFrame, the font is not logged.
void RecordingCanvas::Text(int left, const platform::Rect& bounds, std::string_view text,
                           const platform::FontSpec&) {
  calls.push_back({"Text", {Str(left), RectText(bounds), std::string(text)}});
}

// The result keeps the order of the log; the order of `ops` has no effect.
std::vector<Call> FakePlatform::CallsOf(std::initializer_list<std::string> ops) const {
  std::vector<Call> selected;
  for (const Call& call : calls) {
    if (std::find(ops.begin(), ops.end(), call.op) != ops.end()) selected.push_back(call);
  }
  return selected;
}

// The special ids are tested first because they stand for positions or for no window and have no
// entry in the table. An unknown id, say 7, reads "?7" rather than failing. The lookup uses find,
// so naming a window never adds an entry.
std::string FakePlatform::NameOf(platform::WindowId window) const {
  if (window == platform::kNoWindow) return "none";
  if (window == platform::kInsertTopMost) return "topmost";
  if (window == platform::kInsertNoTopMost) return "notopmost";
  auto it = windows_.find(window);
  return it == windows_.end() ? "?" + Str(window) : it->second.name;
}

// Destroyed windows are passed over, so a class name can be used again after its window is gone.
// Throws when there is no live match, which stops a test at the wrong name.
const FakePlatform::FakeWindow& FakePlatform::Find(const std::string& className) const {
  for (const auto& [id, window] : windows_) {
    if (window.name == className && window.alive) return window;
  }
  throw std::logic_error("no window " + className);
}

// Unlike Find, reports a missing window by value, which is what lets Exists ask without an
// exception.
platform::WindowId FakePlatform::Window(const std::string& className) const {
  for (const auto& [id, window] : windows_) {
    if (window.name == className && window.alive) return id;
  }
  return platform::kNoWindow;
}

bool FakePlatform::Exists(const std::string& className) const {
  return Window(className) != platform::kNoWindow;
}

platform::WindowListener& FakePlatform::Listener(const std::string& className) const {
  return *Find(className).listener;
}

std::uint32_t FakePlatform::ExStyleOf(const std::string& className) const {
  return Find(className).exStyle;
}

bool FakePlatform::IsVisible(const std::string& className) const {
  return Find(className).visible;
}

// Calls the listener at once with timer id 1, whether or not SetTimer was called for it. Throws
// through Find when the timer window doesn't exist.
void FakePlatform::Tick() {
  Listener("THalvoTimer").OnTimer(1);
}

// Each paint gets a fresh canvas, so the result holds the drawing of this paint alone, and none of
// it enters the platform's own log. The size passed follows the bounds as SetWindowPos last left
// them.
std::vector<Call> FakePlatform::Paint(const std::string& className) {
  const FakeWindow& window = Find(className);
  RecordingCanvas canvas;
  const platform::Rect& b = window.params.bounds;
  window.listener->OnPaint(canvas, b.Width(), b.Height());
  return canvas.calls;
}

// The front of `zOrder_` is the top. Removing the window first keeps it from being listed twice.
void FakePlatform::RaiseToTop(platform::WindowId window) {
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
  zOrder_.insert(zOrder_.begin(), window);
}

// An existing mutex still yields a usable handle, along with error 183; a failure yields handle 0
// and error 5. Callers therefore have to look at both values.
platform::MutexResult FakePlatform::CreateNamedMutex(std::string_view name) {
  Record("CreateNamedMutex", {std::string(name)});
  if (mutexFails) return {0, 5};
  return {nextHandle_++, mutexExists ? 183u : 0u};
}

void FakePlatform::CloseHandle(platform::HandleId handle) {
  Record("CloseHandle", {Str(handle)});
}
void FakePlatform::InitializeCom() {
  Record("InitializeCom", {});
}
void FakePlatform::UninitializeCom() {
  Record("UninitializeCom", {});
}
void FakePlatform::BeginTimerPeriod(unsigned ms) {
  Record("BeginTimerPeriod", {Str(ms)});
}
void FakePlatform::EndTimerPeriod(unsigned ms) {
  Record("EndTimerPeriod", {Str(ms)});
}

bool FakePlatform::BindLayeredWindows() {
  Record("BindLayeredWindows", {});
  return layeredAvailable;
}

platform::ShowCommand FakePlatform::StartupShowCommand() {
  return startupShow;
}

int FakePlatform::TextHeight(const platform::FontSpec&) {
  return textHeight;
}

// The window starts hidden, with no extended style, and on top of the others. Utility windows are
// kept out of the z-order and so out of TopLevelWindows. Ids come from the counter that
// CreateControl also uses, so windows and controls never share one.
platform::WindowId FakePlatform::CreateNativeWindow(const platform::WindowParams& params,
                                                    platform::WindowListener* listener) {
  const platform::WindowId id = nextId_++;
  windows_[id] = {params.className, params, listener, 0, false, true};
  if (params.kind != platform::WindowKind::kUtility) zOrder_.insert(zOrder_.begin(), id);
  Record("CreateWindow",
         {params.className, params.text, NameOf(params.owner), RectText(params.bounds)});
  return id;
}

// The entry is kept and just marked, so later log lines that mention this id still show its name,
// while Find and Window no longer return it.
void FakePlatform::DestroyWindow(platform::WindowId window) {
  Record("DestroyWindow", {NameOf(window)});
  windows_[window].alive = false;
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
}

void FakePlatform::SetWindowCaption(platform::WindowId window, std::string_view text) {
  Record("SetWindowCaption", {NameOf(window), std::string(text)});
  windows_[window].params.text = text;
}

// Returns whether the window was visible before the call, not whether the call worked. Every
// command but kHide counts as showing.
bool FakePlatform::ShowWindow(platform::WindowId window, platform::ShowCommand command) {
  Record("ShowWindow", {NameOf(window), Str(static_cast<int>(command))});
  FakeWindow& w = windows_[window];
  const bool wasVisible = w.visible;
  w.visible = command != platform::ShowCommand::kHide;
  return wasVisible;
}

bool FakePlatform::SetWindowPos(platform::WindowId window, platform::WindowId insertAfter, int x,
                                int y, int cx, int cy, unsigned flags) {
  Record("SetWindowPos",
         {NameOf(window), NameOf(insertAfter), Str(x), Str(y), Str(cx), Str(cy), Hex(flags)});
  FakeWindow& w = windows_[window];
  // The move keeps the size, and the resize below must come after it because it measures from the
  // new corner. Bounds of 10,10,110,60 put at (0, 0) with size 50 by 20 become 0,0,100,50 and then
  // 0,0,50,20.
  if ((flags & platform::kPosNoMove) == 0) {
    w.params.bounds = {x, y, x + w.params.bounds.Width(), y + w.params.bounds.Height()};
  }
  if ((flags & platform::kPosNoSize) == 0) {
    w.params.bounds.right = w.params.bounds.left + cx;
    w.params.bounds.bottom = w.params.bounds.top + cy;
  }
  // kNoWindow as `insertAfter` means the top of the order, without touching the topmost bit.
  // kInsertNoTopMost clears the bit but leaves the window's place alone, and so does any other
  // window id, which is merely logged.
  if ((flags & platform::kPosNoZOrder) == 0) {
    if (insertAfter == platform::kInsertTopMost) w.exStyle |= platform::kExTopMost;
    if (insertAfter == platform::kInsertNoTopMost) w.exStyle &= ~platform::kExTopMost;
    if (insertAfter == platform::kInsertTopMost || insertAfter == platform::kNoWindow) {
      RaiseToTop(window);
    }
  }
  return true;
}

std::uint32_t FakePlatform::GetExStyle(platform::WindowId window) {
  Record("GetExStyle", {NameOf(window)});
  return windows_[window].exStyle;
}

// Replaces the whole style, so a caller that wants to keep bits has to read them with GetExStyle
// first. The topmost bit set here doesn't move the window in the z-order.
void FakePlatform::SetExStyle(platform::WindowId window, std::uint32_t exStyle) {
  Record("SetExStyle", {NameOf(window), Hex(exStyle)});
  windows_[window].exStyle = exStyle;
}

bool FakePlatform::SetLayeredColorKey(platform::WindowId window, platform::Color key) {
  Record("SetLayeredColorKey", {NameOf(window), Hex(static_cast<unsigned>(key))});
  return true;
}

// Just logged: no paint follows until a test calls Paint.
void FakePlatform::Invalidate(platform::WindowId window) {
  Record("Invalidate", {NameOf(window)});
}

// Reports success without changing the z-order or `focus`.
bool FakePlatform::SetForegroundWindow(platform::WindowId window) {
  Record("SetForegroundWindow", {NameOf(window)});
  return true;
}

// Listed from top to bottom, hidden windows included. The call is not logged.
std::vector<platform::TopLevelWindow> FakePlatform::TopLevelWindows() {
  std::vector<platform::TopLevelWindow> result;
  for (platform::WindowId id : zOrder_) {
    const FakeWindow& w = windows_[id];
    result.push_back({id, w.params.owner, w.exStyle});
  }
  return result;
}

// On failure `pos` is left as the caller had it.
bool FakePlatform::GetCursorPos(platform::Point& pos) {
  Record("GetCursorPos", {});
  if (cursorReadable) pos = cursor;
  return cursorReadable;
}

// Starts no clock. A test makes the timer fire itself, with Tick.
bool FakePlatform::SetTimer(platform::WindowId window, unsigned id, unsigned ms,
                            platform::TimerKind kind) {
  Record("SetTimer", {NameOf(window), Str(id), Str(ms),
                      kind == platform::TimerKind::kPointerTracking ? "tracking" : "periodic"});
  return !setTimerFails;
}

void FakePlatform::KillTimer(platform::WindowId window, unsigned id) {
  Record("KillTimer", {NameOf(window), Str(id)});
}

// Runs one step of the test's script in place of one message. False ends the caller's loop.
bool FakePlatform::WaitAndDispatch() {
  // A posted quit goes ahead of steps still in the script. Clearing the flag lets a later loop run
  // the rest.
  if (quitPosted_) {
    quitPosted_ = false;
    return false;
  }
  // A loop that nobody told to quit would otherwise wait for ever; the log entry shows that it
  // ended for want of steps.
  if (script.empty()) {
    Record("LoopRanDry", {});
    return false;
  }
  // The step leaves the queue before it runs because it may itself push to the front, as
  // TrackPopupMenu does; popping afterwards would drop that new step.
  auto step = std::move(script.front());
  script.pop_front();
  step();
  return true;
}

void FakePlatform::PostQuit(int exitCode) {
  Record("PostQuit", {Str(exitCode)});
  quitPosted_ = true;
}

int FakePlatform::ShowMessageBox(platform::WindowId owner, std::string_view text,
                                 std::string_view caption, unsigned style) {
  Record("MessageBox", {NameOf(owner), std::string(text), std::string(caption), Hex(style)});
  return 1;
}

// Roots the test has not listed in `driveTypes` answer 3.
unsigned FakePlatform::DriveType(std::string_view root) {
  Record("DriveType", {std::string(root)});
  auto it = driveTypes.find(std::string(root));
  return it == driveTypes.end() ? 3u : it->second;
}

// The requested folder is not examined: the answer and the log entry are the same for each.
std::optional<std::string> FakePlatform::SpecialFolderPath(platform::SpecialFolder) {
  Record("SpecialFolderPath", {"LocalAppData"});
  return localAppData;
}

// Paths are compared as exact text, so case and a trailing separator matter. Nothing is logged
// here, which lets the file calls below check paths without adding entries of their own.
FakePlatform::Entry FakePlatform::EntryAt(std::string_view path) const {
  const std::string name(path);
  if (folders.contains(name)) return Entry::kFolder;
  return files.contains(name) ? Entry::kFile : Entry::kNone;
}

bool FakePlatform::DirectoryExists(std::string_view path) {
  Record("DirectoryExists", {std::string(path)});
  return EntryAt(path) == Entry::kFolder;
}

// Creates one level only: with "/" as the separator, "a/b/c" needs "a/b" to exist. A path with no
// separator counts as its own parent, so it is not created. Failure is silent, and callers find
// out through DirectoryExists.
void FakePlatform::CreateFolder(std::string_view path) {
  Record("CreateFolder", {std::string(path)});
  const std::string folder(path);
  const std::string parent = folder.substr(0, folder.find_last_of(pathStyle.separator));
  if (folders.contains(parent) && !files.contains(folder)) folders.insert(folder);
}

bool FakePlatform::FileExists(std::string_view path) {
  Record("FileExists", {std::string(path)});
  return EntryAt(path) == Entry::kFile;
}

// A missing file and one listed in `unreadable` give the same empty answer, yet FileExists is
// still true for the second.
std::optional<std::string> FakePlatform::ReadFileContents(std::string_view path) {
  const std::string file(path);
  Record("ReadFile", {file});
  if (EntryAt(file) != Entry::kFile || unreadable.contains(file)) return std::nullopt;
  return files.at(file);
}

// The target may be new, but its parent must be a known folder. All the checks come before the
// write, so a failure leaves the old contents as they were.
bool FakePlatform::ReplaceFileContents(std::string_view path, std::string_view contents) {
  const std::string file(path);
  Record("ReplaceFile", {file});
  const std::string parent = file.substr(0, file.find_last_of(pathStyle.separator));
  if (EntryAt(parent) != Entry::kFolder || EntryAt(file) == Entry::kFolder ||
      readOnly.contains(file)) {
    return false;
  }
  files[file] = contents;
  return true;
}

// A handle is the position in `libraryNames_` plus one, which keeps 0 free for failure: the first
// library loaded gets 1. Loading the same name again gives another handle.
platform::HandleId FakePlatform::LoadRuntimeLibrary(std::string_view name) {
  Record("LoadLibrary", {std::string(name)});
  if (!libraries.contains(std::string(name))) return 0;
  libraryNames_.emplace_back(name);
  return libraryNames_.size();
}

// Subtracting one turns the handle back into a position, and at() throws for a handle that was
// never given out. Entry ids are made the same way and run on across all libraries.
platform::EntryId FakePlatform::FindEntry(platform::HandleId library, std::string_view name) {
  Record("FindEntry", {std::string(name)});
  if (!libraries[libraryNames_.at(library - 1)].contains(std::string(name))) return 0;
  entryNames_.emplace_back(name);
  return entryNames_.size();
}

// The log shows the name the entry was looked up by, so a test sees which function the caller
// really resolved. `enabled` is set even when the returned result is a failure.
long FakePlatform::CallDwmIsCompositionEnabled(platform::EntryId entry, bool& enabled) {
  Record("DwmIsCompositionEnabled", {entryNames_.at(entry - 1)});
  enabled = compositionOn;
  return compositionQueryResult;
}

// The composition state changes only on success, so the next query agrees with the result returned
// here.
long FakePlatform::CallDwmEnableComposition(platform::EntryId entry, unsigned action) {
  Record("DwmEnableComposition", {entryNames_.at(entry - 1), Str(action)});
  if (compositionSwitchResult == platform::kSOk) compositionOn = false;
  return compositionSwitchResult;
}

void FakePlatform::CallHtmlHelp(platform::EntryId entry, platform::WindowId owner,
                                std::string_view location, unsigned command, std::uintptr_t data) {
  Record("HtmlHelp", {entryNames_.at(entry - 1), NameOf(owner), std::string(location), Str(command),
                      Str(static_cast<long long>(data))});
}

// The table key is decimal text, modifiers first: modifiers 2 with key 0x41 is "2+65", and
// `heldHotKeys` must be filled in that form. A combination is refused when it is listed there or
// already registered here, even by the same window.
bool FakePlatform::RegisterHotKey(platform::WindowId window, int id, unsigned modifiers,
                                  unsigned key) {
  Record("RegisterHotKey", {NameOf(window), Str(id), Str(modifiers), Hex(key)});
  const std::string combination = Str(modifiers) + "+" + Str(key);
  if (heldHotKeys.contains(combination) || hotKeys_.contains(combination)) return false;
  hotKeys_[combination] = {window, id};
  return true;
}

// False when this window holds no hot key with that id.
bool FakePlatform::UnregisterHotKey(platform::WindowId window, int id) {
  Record("UnregisterHotKey", {NameOf(window), Str(id)});
  return std::erase_if(hotKeys_, [&](const auto& entry) {
           return entry.second.window == window && entry.second.id == id;
         }) > 0;
}

// A combination nobody registered does nothing, as a key press would. Otherwise the listener runs
// before this returns.
void FakePlatform::PressHotKey(unsigned modifiers, unsigned key) {
  auto it = hotKeys_.find(Str(modifiers) + "+" + Str(key));
  if (it == hotKeys_.end()) return;
  windows_[it->second.window].listener->OnHotKey(it->second.id);
}

bool FakePlatform::WatchTaskbarCreated() {
  Record("WatchTaskbarCreated", {});
  return taskbarCreatedSupported;
}

// The names are indexed by the action's value, so they must stay in the order of TrayAction.
// `trayTip` doubles as the sign that an icon is present: adding sets it, deleting empties it, and
// the third action is only logged.
bool FakePlatform::NotifyIcon(platform::TrayAction action, platform::WindowId window, unsigned id,
                              platform::IconId icon, std::string_view tip) {
  static constexpr const char* kActions[] = {"add", "delete", "setversion"};
  Record("NotifyIcon", {kActions[static_cast<int>(action)], NameOf(window), Str(id),
                        Str(static_cast<long long>(icon)), std::string(tip)});
  if (action == platform::TrayAction::kAdd) {
    trayTip = tip;
    trayWindow_ = window;
  }
  if (action == platform::TrayAction::kDelete) trayTip.reset();
  return true;
}

// Mouse messages arrive only while an icon is there, at the window that added it.
void FakePlatform::TrayNotify(unsigned mouseMessage) {
  if (trayTip) windows_[trayWindow_].listener->OnTrayNotify(mouseMessage);
}

void FakePlatform::TaskbarCreated() {
  trayTip.reset();  // the new taskbar starts empty
  if (!taskbarCreatedSupported) return;
  // The listeners are collected before any is called, since a handler may create windows and so
  // change the table during the walk.
  std::vector<platform::WindowListener*> listeners;
  for (auto& [id, window] : windows_) {
    if (window.alive && window.params.kind != platform::WindowKind::kUtility) {
      listeners.push_back(window.listener);
    }
  }
  for (auto* listener : listeners) listener->OnTaskbarCreated();
}

// There is one menu at a time: the id is 1 each time, the other menu calls ignore it, and creating
// a menu drops the items of the one before.
platform::MenuId FakePlatform::CreatePopupMenu() {
  Record("CreatePopupMenu", {});
  menuItems_.clear();
  return 1;
}

void FakePlatform::AppendMenuItem(platform::MenuId, unsigned id, std::string_view text) {
  Record("AppendMenuItem", {Str(id), std::string(text)});
  menuItems_.emplace_back(id, text);
}

// Separators are items too, so the texts given to `menuChoice` contain "-" in their places.
void FakePlatform::AppendMenuSeparator(platform::MenuId) {
  Record("AppendMenuSeparator", {});
  menuItems_.emplace_back(0, "-");
}

// The items stay until the next CreatePopupMenu.
void FakePlatform::DestroyMenu(platform::MenuId) {
  Record("DestroyMenu", {});
}

// The item texts follow the three fixed arguments, so the length of the entry depends on the menu.
// Item ids are not logged.
void FakePlatform::SetTrayMenu(platform::WindowId window, unsigned id, platform::MenuId,
                               platform::WindowId owner) {
  std::vector<std::string> args = {NameOf(window), Str(static_cast<int>(id)), NameOf(owner)};
  for (const auto& [item, text] : menuItems_) args.push_back(text);
  Record("SetTrayMenu", std::move(args));
}

bool FakePlatform::TrackPopupMenu(platform::MenuId, unsigned flags, int x, int y,
                                  platform::WindowId owner) {
  Record("TrackPopupMenu", {Hex(flags), Str(x), Str(y), NameOf(owner)});
  std::vector<std::string> texts;
  for (const auto& [id, text] : menuItems_) texts.push_back(text);
  // `menuChoice` sees the texts in menu order and returns the id of an item; 0, or no function
  // set, means the menu was dismissed.
  const unsigned chosen = menuChoice ? menuChoice(texts) : 0;
  if (chosen != 0) {
    // The choice is posted to the owner and handled after the menu has closed.
    platform::WindowListener* listener = windows_[owner].listener;
    // Put at the front so that the command is handled before the steps the test has already
    // queued.
    script.push_front([listener, chosen] { listener->OnCommand(chosen); });
  }
  return true;
}

void FakePlatform::PostMessageTo(platform::WindowId window, unsigned message) {
  Record("PostMessage", {NameOf(window), Hex(message)});
}

void FakePlatform::ProcessPendingMessages() {
  Record("ProcessPendingMessages", {});
}

// Controls share the window table, so Find and Listener work with their names too. They are
// visible from the start, unlike windows. The kind names are indexed by the value of `params.kind`
// and must keep its order.
platform::WindowId FakePlatform::CreateControl(platform::WindowId parent,
                                               const platform::ControlParams& params,
                                               platform::WindowListener* listener) {
  const platform::WindowId id = nextId_++;
  platform::WindowParams window;
  window.kind = platform::WindowKind::kUtility;  // not a top-level window
  window.className = params.name;
  window.owner = parent;
  window.bounds = params.bounds;
  windows_[id] = {window.className, window, listener, 0, true, true};
  static constexpr const char* kKinds[] = {"scrollbar", "radio", "button"};
  Record("CreateControl", {NameOf(parent), kKinds[static_cast<int>(params.kind)], params.text,
                           RectText(params.bounds), Str(params.id), Str(params.tabStop)});
  return id;
}

// Searches by name among all live windows, not just controls, and throws when there is none.
platform::WindowId FakePlatform::Control(const std::string& name) const {
  for (const auto& [id, window] : windows_) {
    if (window.alive && window.name == name) return id;
  }
  throw std::logic_error("no control " + name);
}

bool FakePlatform::Checked(const std::string& name) const {
  return windows_.at(Control(name)).checked;
}

int FakePlatform::ScrollPosition(const std::string& name) const {
  return windows_.at(Control(name)).scrollPosition;
}

// Only the position is kept, exactly as given; it is not held within `min` and `max`.
void FakePlatform::SetScrollBar(platform::WindowId control, int min, int max, int position) {
  Record("SetScrollBar", {NameOf(control), Str(min), Str(max), Str(position)});
  windows_[control].scrollPosition = position;
}

// Affects this control alone: checking one radio button doesn't clear the others.
void FakePlatform::SetChecked(platform::WindowId control, bool checked) {
  Record("SetChecked", {NameOf(control), Str(checked)});
  windows_[control].checked = checked;
}

void FakePlatform::SetTabStop(platform::WindowId control, bool tabStop) {
  Record("SetTabStop", {NameOf(control), Str(tabStop)});
}

// `focus` is updated for the test to read, but no listener is told.
void FakePlatform::SetFocus(platform::WindowId window) {
  Record("SetFocus", {NameOf(window)});
  focus = window;
}

void FakePlatform::SetCapture(platform::WindowId window) {
  Record("SetCapture", {NameOf(window)});
}
void FakePlatform::ReleaseCapture() {
  Record("ReleaseCapture", {});
}

void FakePlatform::SetWindowIcon(platform::WindowId window, platform::IconId icon) {
  Record("SetWindowIcon", {NameOf(window), Str(static_cast<long long>(icon))});
}

void FakePlatform::SetWindowScrollBars(platform::WindowId window,
                                       const platform::ScrollState& horizontal,
                                       const platform::ScrollState& vertical) {
  Record("SetWindowScrollBars",
         {NameOf(window), Str(horizontal.range), Str(horizontal.page), Str(horizontal.position),
          Str(vertical.range), Str(vertical.page), Str(vertical.position)});
}

// The caption comes on top of both edges, so the height grows by 19 + 4 + 4 = 27: a 300 by 200
// dialog measures 308 by 227. Other kinds have no frame.
platform::Point FakePlatform::OuterSize(platform::WindowKind kind, int width, int height) {
  // A classic frame: 4 pixels a side and a 19-pixel caption.
  if (kind == platform::WindowKind::kDialog) return {width + 8, height + 27};
  return {width, height};
}

}  // namespace halvo::fake
