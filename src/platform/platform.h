// The boundary between the program and a window system.
//
// Everything the forms layer needs from Windows (or a fake of it) is one call on Platform,
// spoken in the program's own portable types. Events flow the other way: a backend turns the
// window system's messages into calls on the WindowListener it was given for each window.
// Contract for backends: listener calls never throw (the forms layer guards every entry) and
// are made only from the thread that runs WaitAndDispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
};

// A rectangle with exclusive right and bottom bounds.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A colour as 0x00BBGGRR, signed like the values the settings file stores.
using Color = std::int32_t;

// Opaque ids of native objects; 0 is "none".
using WindowId = std::uintptr_t;
using HandleId = std::uintptr_t;
using EntryId = std::uintptr_t;
using MenuId = std::uintptr_t;
using IconId = std::uintptr_t;
inline constexpr WindowId kNoWindow = 0;

// Pseudo-windows for SetWindowPos's insert-after argument (the Win32 values).
inline constexpr WindowId kInsertTopMost = static_cast<WindowId>(-1);
inline constexpr WindowId kInsertNoTopMost = static_cast<WindowId>(-2);

// SetWindowPos flags (the Win32 values, so recorded sequences read like the real calls).
inline constexpr unsigned kPosNoSize = 0x0001;
inline constexpr unsigned kPosNoMove = 0x0002;
inline constexpr unsigned kPosNoZOrder = 0x0004;
inline constexpr unsigned kPosNoActivate = 0x0010;

// Extended window styles the program reads and writes (the Win32 values).
inline constexpr std::uint32_t kExTopMost = 0x00000008;
inline constexpr std::uint32_t kExToolWindow = 0x00000080;
inline constexpr std::uint32_t kExLayered = 0x00080000;

// Show commands (the Win32 values).
enum class ShowCommand : int {
  kHide = 0,
  kShowNormal = 1,
  kShowMinimized = 2,
  kShowMaximized = 3,
  kShowNoActivate = 4,
  kShow = 5,
  kMinimize = 6,
  kShowMinNoActive = 7,
  kRestore = 9,
};

// Message box styles and results (the Win32 values).
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;

// Mouse messages a tray icon reports (the Win32 values).
inline constexpr unsigned kWmLButtonDown = 0x0201;
inline constexpr unsigned kWmLButtonUp = 0x0202;
inline constexpr unsigned kWmRButtonDown = 0x0204;
inline constexpr unsigned kWmRButtonUp = 0x0205;
inline constexpr unsigned kWmMButtonDown = 0x0207;
inline constexpr unsigned kWmNull = 0x0000;

// Hot-key modifiers (the Win32 values).
inline constexpr unsigned kModAlt = 0x0001;
inline constexpr unsigned kModControl = 0x0002;
inline constexpr unsigned kModShift = 0x0004;

// TrackPopupMenu flags (the Win32 values).
inline constexpr unsigned kTpmLeftAlign = 0x0000;
inline constexpr unsigned kTpmRightButton = 0x0002;

enum class TrayAction { kAdd, kDelete, kSetVersion };

enum class TimerKind { kPeriodic, kPointerTracking };

// How a system spells paths.
struct PathStyle {
  char separator = '\\';
  bool driveLetters = true;       // a path's root is its first three characters, "E:\\"
  bool lowerCaseFolders = false;  // a program's own folders are named in lower case (XDG)
};

enum class SpecialFolder {
  kLocalAppData,  // per-user settings: CSIDL_LOCAL_APPDATA, or XDG's config home
};

// Scroll bar request codes (the Win32 SB_* values).
inline constexpr int kSbLineLeft = 0;
inline constexpr int kSbLineRight = 1;
inline constexpr int kSbPageLeft = 2;
inline constexpr int kSbPageRight = 3;
inline constexpr int kSbThumbPosition = 4;
inline constexpr int kSbThumbTrack = 5;
inline constexpr int kSbLeft = 6;
inline constexpr int kSbRight = 7;
inline constexpr int kSbEndScroll = 8;

// What kind of native window to make.
enum class WindowKind {
  kApplication,  // the hidden, zero-sized top-level window that owns every form
  kUtility,      // an invisible window that only receives messages (timers)
  kPopup,        // a form without frame or caption
  kDialog,       // a form with a caption bar and a sizeable frame, no window menu
  kHidden,       // an invisible top-level window that receives broadcasts (tray icon, menus)
};

struct WindowParams {
  WindowKind kind = WindowKind::kPopup;
  std::string className;  // also names the window in recorded sequences
  std::string text;
  WindowId owner = kNoWindow;
  Rect bounds;  // outer bounds in screen coordinates
};

struct FontSpec {
  std::string name;
  int height = 0;  // negative: character height in pixels at 96 pixels per inch
};

// Native child controls of a form.
enum class ControlKind {
  kScrollBar,    // horizontal scroll bar; reports OnScroll
  kRadioButton,  // reports OnClicked; checked only by SetChecked
  kPushButton,   // drawn by its listener (OnDrawItem); reports OnClicked
};

struct ScrollState {
  int range = 0;
  int page = 0;
  int position = 0;
  friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

struct ControlParams {
  ControlKind kind = ControlKind::kPushButton;
  std::string name;  // the component's name, for diagnostics
  std::string text;
  Rect bounds;  // in the parent's client coordinates
  unsigned id = 0;
  bool tabStop = false;
  bool groupStart = false;  // first control of a group for arrow-key navigation
  FontSpec font;
};

struct Pen {
  Color color = 0;
  int width = 1;  // 0 draws a one-pixel line
};

// Where a window's paint handler draws. Coordinates are client pixels.
class Canvas {
 public:
  virtual void FillRect(const Rect& r, Color color) = 0;
  // The figure inscribed in `box` (exclusive bounds), stroked with the pen centred on its
  // border and filled with `brush`.
  virtual void Ellipse(const Rect& box, const Pen& pen, Color brush) = 0;
  virtual void Rectangle(const Rect& box, const Pen& pen, Color brush) = 0;
  // A group frame (an etched border) with its caption on the top edge.
  virtual void GroupFrame(const Rect& bounds, std::string_view caption, const FontSpec& font,
                          Color face) = 0;
  // A push button's face: raised, or sunk while pressed; a default button gets a dark border.
  virtual void ButtonFace(const Rect& bounds, bool pressed, bool isDefault, bool focused) = 0;
  virtual void Polyline(const std::vector<Point>& points, const Pen& pen) = 0;
  // Text with '&' marking an underlined access key, centred vertically, from `left`.
  virtual void Text(int left, const Rect& bounds, std::string_view text, const FontSpec& font) = 0;

 protected:
  virtual ~Canvas() = default;
};

// Messages a native window receives, as the forms layer sees them. Each has a default that
// does what an unhandled message would.
class WindowListener {
 public:
  virtual void OnPaint(Canvas& /*canvas*/, int /*clientWidth*/, int /*clientHeight*/) {}
  virtual void OnTimer(unsigned /*id*/) {}
  virtual void OnCloseRequest() {}  // WM_CLOSE
  // The window's outer bounds and client size after a move or resize; not while minimized.
  virtual void OnBoundsChanged(const Rect& /*bounds*/, int /*clientWidth*/, int /*clientHeight*/) {}
  virtual bool OnQueryEndSession() { return true; }
  virtual void OnEndSession(bool /*ending*/) {}
  // The session manager asks for everything to be stored now (a checkpoint); the session and
  // the program go on.
  virtual void OnSaveSession() {}
  virtual void OnHotKey(int /*id*/) {}                     // WM_HOTKEY
  virtual void OnCommand(unsigned /*id*/) {}               // WM_COMMAND from a menu
  virtual void OnTrayNotify(unsigned /*mouseMessage*/) {}  // the tray icon's callback
  virtual void OnTaskbarCreated() {}                       // the shell made a new taskbar
  virtual void OnActivate(bool /*active*/) {}              // WM_ACTIVATE
  // Mouse buttons on the client area (1 left, 2 right, 3 middle), in client coordinates.
  virtual void OnMouseDown(int /*button*/, Point /*at*/) {}
  virtual void OnMouseUp(int /*button*/, Point /*at*/) {}
  // Notifications of a native control, delivered to the control's own listener.
  virtual void OnScroll(int /*code*/, int /*trackPosition*/) {}  // WM_HSCROLL (SB_* codes)
  virtual void OnClicked() {}                                    // BN_CLICKED
  // The window's own scroll bars (WM_HSCROLL or WM_VSCROLL without a control).
  virtual void OnWindowScroll(bool /*vertical*/, int /*code*/, int /*trackPosition*/) {}
  virtual void OnDrawItem(Canvas& /*canvas*/, const Rect& /*bounds*/, bool /*pressed*/,
                          bool /*focused*/) {}  // WM_DRAWITEM

 protected:
  virtual ~WindowListener() = default;
};

struct MutexResult {
  HandleId handle = 0;
  unsigned lastError = 0;  // the thread's last error right after the creation
};

// One top-level window in z-order, as NormalizeTopMosts needs to see it.
struct TopLevelWindow {
  WindowId id = kNoWindow;
  WindowId owner = kNoWindow;
  std::uint32_t exStyle = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Process and run-time start-up.
  virtual MutexResult CreateNamedMutex(std::string_view name) = 0;
  virtual void CloseHandle(HandleId handle) = 0;
  virtual void InitializeCom() = 0;
  virtual void UninitializeCom() = 0;
  virtual void BeginTimerPeriod(unsigned ms) = 0;
  virtual void EndTimerPeriod(unsigned ms) = 0;
  // Looks up the colour-key transparency entry; false where the system lacks it.
  virtual bool BindLayeredWindows() = 0;
  // The show state the launcher asked for.
  virtual ShowCommand StartupShowCommand() = 0;
  // Text height of a font on this display, for design-size scaling.
  virtual int TextHeight(const FontSpec& font) = 0;

  // Windows.
  virtual WindowId CreateNativeWindow(const WindowParams& params, WindowListener* listener) = 0;
  virtual void DestroyWindow(WindowId window) = 0;
  virtual void SetWindowCaption(WindowId window, std::string_view text) = 0;
  virtual bool ShowWindow(WindowId window, ShowCommand command) = 0;
  virtual bool SetWindowPos(WindowId window, WindowId insertAfter, int x, int y, int cx, int cy,
                            unsigned flags) = 0;
  virtual std::uint32_t GetExStyle(WindowId window) = 0;
  virtual void SetExStyle(WindowId window, std::uint32_t exStyle) = 0;
  // Makes pixels of exactly `key` invisible and click-through (alpha 255, colour-key flag).
  virtual bool SetLayeredColorKey(WindowId window, Color key) = 0;
  virtual void Invalidate(WindowId window) = 0;
  virtual bool SetForegroundWindow(WindowId window) = 0;
  // Top-level windows from the top of the z-order down.
  virtual std::vector<TopLevelWindow> TopLevelWindows() = 0;
  virtual bool GetCursorPos(Point& pos) = 0;

  // Timers: WM_TIMER posted to `window` every `ms` milliseconds. A pointer-tracking timer
  // exists to follow the pointer and the stacking of windows: where the system reports those
  // changes it fires on each of them (within one event) and not while nothing changes.
  virtual bool SetTimer(WindowId window, unsigned id, unsigned ms, TimerKind kind) = 0;
  virtual void KillTimer(WindowId window, unsigned id) = 0;

  // Message loop: waits for one message and dispatches it; false once the quit message is taken.
  virtual bool WaitAndDispatch() = 0;
  virtual void PostQuit(int exitCode) = 0;

  virtual int ShowMessageBox(WindowId owner, std::string_view text, std::string_view caption,
                             unsigned style) = 0;

  // Files and folders, in the system's own path style (Windows paths in the ANSI code page).
  virtual PathStyle Paths() = 0;
  // The running executable's full path.
  virtual std::string ExeName() = 0;
  // The drive type of a root: on Windows a drive root such as "E:\\" (GetDriveTypeA's
  // values), elsewhere any path on the device; kDriveRemovable (2) for removable media.
  virtual unsigned DriveType(std::string_view root) = 0;
  // A special folder without a trailing separator; nothing when the query fails.
  virtual std::optional<std::string> SpecialFolderPath(SpecialFolder folder) = 0;
  virtual bool DirectoryExists(std::string_view path) = 0;
  // Creates one folder level (and, where the system's conventions create missing parents of
  // a program's folder, as XDG's do, those too); the result is not needed.
  virtual void CreateFolder(std::string_view path) = 0;
  // True when an entry of that name exists and is not a folder.
  virtual bool FileExists(std::string_view path) = 0;
  // The whole file; nothing when it cannot be read.
  virtual std::optional<std::string> ReadFileContents(std::string_view path) = 0;
  // Replaces the file as a whole: the old contents or the new, never a mix. Fails, leaving the
  // file alone, where the file is read-only, a folder, or cannot be written.
  virtual bool ReplaceFileContents(std::string_view path, std::string_view contents) = 0;
  // The system folder (GetSystemDirectoryA with 260 characters), up to the first zero byte;
  // nothing on a system without one.
  virtual std::optional<std::string> SystemDirectory() = 0;

  // Run-time binding: a library by name (0 when it cannot be loaded) and an entry in it by
  // name (0 when missing). Libraries stay loaded until the process ends.
  virtual HandleId LoadRuntimeLibrary(std::string_view name) = 0;
  virtual EntryId FindEntry(HandleId library, std::string_view name) = 0;
  virtual void SetThreadLastError(unsigned error) = 0;
  // Calls to the two desktop-composition entries found with FindEntry; HRESULTs.
  virtual long CallDwmIsCompositionEnabled(EntryId entry, bool& enabled) = 0;
  virtual long CallDwmEnableComposition(EntryId entry, unsigned action) = 0;
  // HtmlHelpA found with FindEntry.
  virtual void CallHtmlHelp(EntryId entry, WindowId owner, std::string_view location,
                            unsigned command, std::uintptr_t data) = 0;

  // Global hot keys, reported to the window's OnHotKey.
  virtual bool RegisterHotKey(WindowId window, int id, unsigned modifiers, unsigned key) = 0;
  virtual bool UnregisterHotKey(WindowId window, int id) = 0;

  // The notification area. Registers the shell's "TaskbarCreated" message where the common
  // controls are newer than 4.70, so hidden windows learn of a new taskbar.
  virtual bool WatchTaskbarCreated() = 0;
  // Adds, deletes or sets the classic version of the icon `id` of `window`; mouse actions on it
  // come back to the window's OnTrayNotify.
  virtual bool NotifyIcon(TrayAction action, WindowId window, unsigned id, IconId icon,
                          std::string_view tip) = 0;
  // The executable's main icon.
  virtual IconId ProgramIcon() = 0;

  // Popup menus; a chosen item comes to the owner's OnCommand after the menu has closed.
  virtual MenuId CreatePopupMenu() = 0;
  virtual void AppendMenuItem(MenuId menu, unsigned id, std::string_view text) = 0;
  virtual void AppendMenuSeparator(MenuId menu) = 0;
  virtual void DestroyMenu(MenuId menu) = 0;
  virtual bool TrackPopupMenu(MenuId menu, unsigned flags, int x, int y, WindowId owner) = 0;
  // The menu of the tray icon `id` of `window` for a tray that shows menus by itself (a
  // StatusNotifierItem host, on a right press, where other trays report the press): a copy of
  // `menu`'s items, the chosen one coming to `owner`'s OnCommand. A system whose trays only
  // report presses, as Windows', has nothing to do.
  virtual void SetTrayMenu(WindowId window, unsigned id, MenuId menu, WindowId owner) = 0;
  virtual void PostMessageTo(WindowId window, unsigned message) = 0;
  // Handles every message already waiting, without waiting for more.
  virtual void ProcessPendingMessages() = 0;

  // Child controls and the keyboard. A form of kind kDialog gets a dialog's keyboard: Tab and
  // Shift+Tab between tab stops, arrows within a group, access keys, and Enter (without Shift,
  // Ctrl or Alt) for the control whose id is 1; Escape does nothing.
  virtual WindowId CreateControl(WindowId parent, const ControlParams& params,
                                 WindowListener* listener) = 0;
  virtual void SetScrollBar(WindowId control, int min, int max, int position) = 0;
  virtual void SetChecked(WindowId control, bool checked) = 0;
  virtual void SetTabStop(WindowId control, bool tabStop) = 0;
  virtual WindowId GetFocus() = 0;
  virtual void SetFocus(WindowId window) = 0;
  virtual void SetCapture(WindowId window) = 0;
  virtual void ReleaseCapture() = 0;
  virtual void SetWindowIcon(WindowId window, IconId icon) = 0;
  // The window's own scroll bars: content of `range` pixels seen through `page` pixels from
  // `position`; a bar whose page covers its range is hidden.
  virtual void SetWindowScrollBars(WindowId window, const ScrollState& horizontal,
                                   const ScrollState& vertical) = 0;
  // The thickness of a window's own scroll bar.
  virtual int ScrollBarSize() = 0;
  // The outer size of a window of `kind` whose client area is width x height.
  virtual Point OuterSize(WindowKind kind, int width, int height) = 0;
};

inline constexpr unsigned kDriveRemovable = 2;
inline constexpr long kSOk = 0;
inline constexpr long kSFalse = 1;
inline constexpr unsigned kErrorNotSupported = 50;
inline constexpr int kCsidlLocalAppData = 28;
inline constexpr unsigned kDriveFixed = 3;

}  // namespace halvo::platform
