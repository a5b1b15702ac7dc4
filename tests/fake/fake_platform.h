// A recording Platform for unit tests.
//
// Every platform call is recorded as a Call (operation and arguments as text, windows by their
// class name), so a test can compare what the program did with an expected table, Wine's
// ok_sequence style: "*" in an expected argument matches anything. The run loop takes its
// events from a script of steps; when the script runs dry the loop ends as if it had taken
// the quit message, so a test never hangs.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace halvo::fake {

struct Call {
  std::string op;
  std::vector<std::string> args;
};
std::ostream& operator<<(std::ostream& out, const Call& call);

// Whether `actual` matches `expected` call for call ("*" matches any argument).
bool Matches(const std::vector<Call>& actual, const std::vector<Call>& expected);
std::string Describe(const std::vector<Call>& calls);

// Paint operations, recorded.
class RecordingCanvas final : public platform::Canvas {
 public:
  void FillRect(const platform::Rect& r, platform::Color color) override;
  void Ellipse(const platform::Rect& box, const platform::Pen& pen, platform::Color brush) override;
  void Rectangle(const platform::Rect& box, const platform::Pen& pen,
                 platform::Color brush) override;
  void GroupFrame(const platform::Rect& bounds, std::string_view caption,
                  const platform::FontSpec& font, platform::Color face) override;
  void ButtonFace(const platform::Rect& bounds, bool pressed, bool isDefault,
                  bool focused) override;
  void Polyline(const std::vector<platform::Point>& points, const platform::Pen& pen) override;
  void Text(int left, const platform::Rect& bounds, std::string_view text,
            const platform::FontSpec& font) override;
  std::vector<Call> calls;
};

class FakePlatform final : public platform::Platform {
 public:
  // Settings a test may change before the program runs.
  bool mutexExists = false;
  bool mutexFails = false;
  bool layeredAvailable = true;
  bool setTimerFails = false;
  bool cursorReadable = true;
  platform::ShowCommand startupShow = platform::ShowCommand::kShowNormal;
  int textHeight = 13;
  platform::Point cursor;
  // A small file system: files by full path, folders, and per-root drive types. As on a real
  // system a name is one entry: a name listed as a folder is a folder, whatever `files` says.
  std::string exeName = "C:\\Program Files\\Halvo5\\halvo5.exe";
  std::map<std::string, unsigned> driveTypes;  // by root; unlisted roots are fixed (3)
  std::optional<std::string> localAppData = "C:\\Users\\me\\AppData\\Local";
  std::map<std::string, std::string> files;
  std::set<std::string> folders = {"C:\\Users\\me\\AppData\\Local", "C:\\Program Files\\Halvo5"};
  std::set<std::string> readOnly;    // files whose replacement fails
  std::set<std::string> unreadable;  // files that exist but cannot be read
  std::optional<std::string> systemDirectory = "C:\\windows\\system32";
  platform::PathStyle pathStyle;  // Windows paths unless a test says otherwise
  // Run-time libraries and their entries; unlisted ones are missing.
  std::map<std::string, std::set<std::string>> libraries = {
      {"DWMAPI.dll", {"DwmIsCompositionEnabled", "DwmEnableComposition"}},
      {"HHCtrl.ocx", {"HtmlHelpA"}}};
  long compositionQueryResult = platform::kSOk;
  bool compositionOn = false;
  long compositionSwitchResult = platform::kSOk;
  unsigned lastError = 0;
  std::set<std::string> heldHotKeys;  // "modifiers+key" combinations other programs hold
  bool taskbarCreatedSupported = true;
  // What the user does while a popup menu is open: returns the chosen item id or 0.
  std::function<unsigned(const std::vector<std::string>& items)> menuChoice;

  std::vector<Call> calls;
  std::deque<std::function<void()>> script;

  // Calls whose operation is one of `ops`, in order.
  std::vector<Call> CallsOf(std::initializer_list<std::string> ops) const;
  // The window of a class name ("TForm1", "THalvoApplication", "THalvoTimer").
  platform::WindowId Window(const std::string& className) const;
  bool Exists(const std::string& className) const;
  platform::WindowListener& Listener(const std::string& className) const;
  std::uint32_t ExStyleOf(const std::string& className) const;
  bool IsVisible(const std::string& className) const;
  // Delivers one tick of the timer window.
  void Tick();
  // Paints a window and returns what it drew.
  std::vector<Call> Paint(const std::string& className);
  void ClearCalls() { calls.clear(); }
  // Reports a mouse message on the tray icon.
  void TrayNotify(unsigned mouseMessage);
  // Broadcasts the shell's "TaskbarCreated".
  void TaskbarCreated();
  // Presses a registered hot key.
  void PressHotKey(unsigned modifiers, unsigned key);
  // The tray icon as the notification area holds it, if any.
  std::optional<std::string> trayTip;

  platform::MutexResult CreateNamedMutex(std::string_view name) override;
  void CloseHandle(platform::HandleId handle) override;
  void InitializeCom() override;
  void UninitializeCom() override;
  void BeginTimerPeriod(unsigned ms) override;
  void EndTimerPeriod(unsigned ms) override;
  bool BindLayeredWindows() override;
  platform::ShowCommand StartupShowCommand() override;
  int TextHeight(const platform::FontSpec& font) override;
  platform::WindowId CreateNativeWindow(const platform::WindowParams& params,
                                        platform::WindowListener* listener) override;
  void DestroyWindow(platform::WindowId window) override;
  void SetWindowCaption(platform::WindowId window, std::string_view text) override;
  bool ShowWindow(platform::WindowId window, platform::ShowCommand command) override;
  bool SetWindowPos(platform::WindowId window, platform::WindowId insertAfter, int x, int y, int cx,
                    int cy, unsigned flags) override;
  std::uint32_t GetExStyle(platform::WindowId window) override;
  void SetExStyle(platform::WindowId window, std::uint32_t exStyle) override;
  bool SetLayeredColorKey(platform::WindowId window, platform::Color key) override;
  void Invalidate(platform::WindowId window) override;
  bool SetForegroundWindow(platform::WindowId window) override;
  std::vector<platform::TopLevelWindow> TopLevelWindows() override;
  bool GetCursorPos(platform::Point& pos) override;
  bool SetTimer(platform::WindowId window, unsigned id, unsigned ms,
                platform::TimerKind kind) override;
  void KillTimer(platform::WindowId window, unsigned id) override;
  bool WaitAndDispatch() override;
  void PostQuit(int exitCode) override;
  int ShowMessageBox(platform::WindowId owner, std::string_view text, std::string_view caption,
                     unsigned style) override;
  std::string ExeName() override { return exeName; }
  unsigned DriveType(std::string_view root) override;
  platform::PathStyle Paths() override { return pathStyle; }
  std::optional<std::string> SpecialFolderPath(platform::SpecialFolder folder) override;
  bool DirectoryExists(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  std::optional<std::string> ReadFileContents(std::string_view path) override;
  bool ReplaceFileContents(std::string_view path, std::string_view contents) override;
  std::optional<std::string> SystemDirectory() override { return systemDirectory; }
  platform::HandleId LoadRuntimeLibrary(std::string_view name) override;
  platform::EntryId FindEntry(platform::HandleId library, std::string_view name) override;
  void SetThreadLastError(unsigned error) override { lastError = error; }
  long CallDwmIsCompositionEnabled(platform::EntryId entry, bool& enabled) override;
  long CallDwmEnableComposition(platform::EntryId entry, unsigned action) override;
  void CallHtmlHelp(platform::EntryId entry, platform::WindowId owner, std::string_view location,
                    unsigned command, std::uintptr_t data) override;
  bool RegisterHotKey(platform::WindowId window, int id, unsigned modifiers, unsigned key) override;
  bool UnregisterHotKey(platform::WindowId window, int id) override;
  bool WatchTaskbarCreated() override;
  bool NotifyIcon(platform::TrayAction action, platform::WindowId window, unsigned id,
                  platform::IconId icon, std::string_view tip) override;
  platform::IconId ProgramIcon() override { return 7; }
  platform::MenuId CreatePopupMenu() override;
  void AppendMenuItem(platform::MenuId menu, unsigned id, std::string_view text) override;
  void AppendMenuSeparator(platform::MenuId menu) override;
  void DestroyMenu(platform::MenuId menu) override;
  bool TrackPopupMenu(platform::MenuId menu, unsigned flags, int x, int y,
                      platform::WindowId owner) override;
  void PostMessageTo(platform::WindowId window, unsigned message) override;
  void SetTrayMenu(platform::WindowId window, unsigned id, platform::MenuId menu,
                   platform::WindowId owner) override;
  void ProcessPendingMessages() override;
  platform::WindowId CreateControl(platform::WindowId parent, const platform::ControlParams& params,
                                   platform::WindowListener* listener) override;
  void SetScrollBar(platform::WindowId control, int min, int max, int position) override;
  void SetChecked(platform::WindowId control, bool checked) override;
  void SetTabStop(platform::WindowId control, bool tabStop) override;
  platform::WindowId GetFocus() override { return focus; }
  void SetFocus(platform::WindowId window) override;
  void SetCapture(platform::WindowId window) override;
  void ReleaseCapture() override;
  void SetWindowIcon(platform::WindowId window, platform::IconId icon) override;
  void SetWindowScrollBars(platform::WindowId window, const platform::ScrollState& horizontal,
                           const platform::ScrollState& vertical) override;
  int ScrollBarSize() override { return 17; }
  platform::Point OuterSize(platform::WindowKind kind, int width, int height) override;

  // Native controls by name ("ScrollBar1", "RadioGroup1.0", "BitBtn1").
  platform::WindowId focus = platform::kNoWindow;
  platform::WindowId Control(const std::string& name) const;
  bool Checked(const std::string& name) const;
  int ScrollPosition(const std::string& name) const;

 private:
  enum class Entry { kNone, kFile, kFolder };
  Entry EntryAt(std::string_view path) const;

  struct FakeWindow {
    std::string name;
    platform::WindowParams params;
    platform::WindowListener* listener = nullptr;
    std::uint32_t exStyle = 0;
    bool visible = false;
    bool alive = true;
    bool checked = false;
    int scrollPosition = 0;
  };

  void Record(std::string op, std::vector<std::string> args) {
    calls.push_back({std::move(op), std::move(args)});
  }
  std::string NameOf(platform::WindowId window) const;
  const FakeWindow& Find(const std::string& className) const;
  void RaiseToTop(platform::WindowId window);

  std::map<platform::WindowId, FakeWindow> windows_;
  std::vector<platform::WindowId> zOrder_;  // top first
  platform::WindowId nextId_ = 100;
  platform::HandleId nextHandle_ = 1;
  bool quitPosted_ = false;
  std::vector<std::string> libraryNames_;  // index + 1 is the library's handle
  std::vector<std::string> entryNames_;    // index + 1 is the entry's id
  struct HotKey {
    platform::WindowId window;
    int id;
  };
  std::map<std::string, HotKey> hotKeys_;                    // by "modifiers+key"
  std::vector<std::pair<unsigned, std::string>> menuItems_;  // of the menu being built
  platform::WindowId trayWindow_ = platform::kNoWindow;
};

}  // namespace halvo::fake
