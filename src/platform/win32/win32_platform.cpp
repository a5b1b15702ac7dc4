/*
 * Turns Win32 messages into WindowListener calls and carries out the platform's window, timer,
 * font and start-up requests. The listener passed to window creation travels as the creation
 * parameter; the window procedure stores it in the window's user data and looks it up there for
 * later messages. The message loop offers a message to the dialog keyboard handling first and
 * dispatches it only when that declines. The dialog set, the font cache and the taskbar message
 * number are process-wide, shared by the window procedure, the loop and the free functions.
 */
#include "platform/win32/win32_platform.h"

#include <objbase.h>
#include <timeapi.h>

#include <windowsx.h>

#include <map>
#include <set>
#include <string>

#include "platform/win32/win32_scoped.h"

namespace halvo::platform::win32 {
namespace {

// NOTE: the window procedure is a plain function; what it needs beyond each window's listener
// lives here, in one place.
struct BackendState {
  UINT taskbarCreated = 0;  // the shell's "TaskbarCreated", once registered
  std::set<HWND> dialogs;   // windows with a dialog's keyboard
  std::map<std::string, HFONT> fonts;
} backend;

// Null before WM_NCCREATE has stored the pointer and again after WM_NCDESTROY has cleared it, so
// callers must check.
WindowListener* ListenerOf(HWND window) {
  return reinterpret_cast<WindowListener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The listener of a native control that notified its parent, if it is one of ours.
WindowListener* ControlListener(HWND control) {
  return control != nullptr ? ListenerOf(control) : nullptr;
}

// The GET_X/Y macros keep the sign: with the mouse captured, a point 5 pixels left of the client
// area arrives as 0xFFFB and must read as -5, not 65531.
Point PointOf(LPARAM lParam) {
  return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Mouse button messages as (button, pressed): 1 left, 2 right, 3 middle.
bool MouseButton(UINT message, int& button, bool& pressed) {
  switch (message) {
    case WM_LBUTTONDOWN:
      button = 1;
      pressed = true;
      return true;
    case WM_LBUTTONUP:
      button = 1;
      pressed = false;
      return true;
    case WM_RBUTTONDOWN:
      button = 2;
      pressed = true;
      return true;
    case WM_RBUTTONUP:
      button = 2;
      pressed = false;
      return true;
    case WM_MBUTTONDOWN:
      button = 3;
      pressed = true;
      return true;
    case WM_MBUTTONUP:
      button = 3;
      pressed = false;
      return true;
    default:
      return false;
  }
}

void ReportBounds(HWND window, WindowListener& listener) {
  // NOTE: a minimized window reports a parking position and an empty client area; the forms
  // keep their last real bounds instead.
  if (IsIconic(window)) return;
  // The window rectangle is in screen coordinates. The client rectangle starts at 0,0, so its
  // right and bottom are already the client width and height.
  RECT bounds;
  RECT client;
  GetWindowRect(window, &bounds);
  GetClientRect(window, &client);
  listener.OnBoundsChanged({bounds.left, bounds.top, bounds.right, bounds.bottom}, client.right,
                           client.bottom);
}

// The one window procedure: finds the window's listener and hands it the message.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stored before the lookup below, so the listener is reachable from this message on, while
  // CreateWindowExA is still running.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  WindowListener* listener = ListenerOf(window);
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when there is no
  // listener yet.
  if (listener == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      // BeginPaint also validates the update region; without it Windows would keep sending
      // WM_PAINT. The canvas only borrows this context, so the scope must outlive the painting.
      ScopedPaint paint(window);
      RECT client;
      GetClientRect(window, &client);
      GdiCanvas canvas(paint.Get());
      listener->OnPaint(canvas, client.right, client.bottom);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole client area
    case WM_TIMER:
      listener->OnTimer(static_cast<unsigned>(wParam));
      return 0;
    // The default procedure would destroy the window here. Returning 0 leaves that decision to the
    // listener.
    case WM_CLOSE:
      listener->OnCloseRequest();
      return 0;
    // Breaks out to the default procedure, which derives WM_SIZE and WM_MOVE from this message.
    case WM_WINDOWPOSCHANGED:
      ReportBounds(window, *listener);
      break;
    case WM_QUERYENDSESSION:
      return listener->OnQueryEndSession() ? TRUE : FALSE;
    // A zero wParam means the session's end was called off after the query, so the listener gets
    // the flag and not just the event.
    case WM_ENDSESSION:
      listener->OnEndSession(wParam != FALSE);
      return 0;
    case WM_HOTKEY:
      listener->OnHotKey(static_cast<int>(wParam));
      return 0;
    case WM_COMMAND:
      // A zero lParam means a menu or an accelerator, told apart by a high word of 0 or 1.
      // Otherwise lParam is the control's handle and the high word its notification code, of which
      // only clicks are passed on.
      if (lParam == 0) {
        if (HIWORD(wParam) == 0) listener->OnCommand(LOWORD(wParam));  // a menu item
      } else if (HIWORD(wParam) == BN_CLICKED) {
        if (auto* control = ControlListener(reinterpret_cast<HWND>(lParam))) control->OnClicked();
      }
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A zero lParam means the window's own scroll bar; otherwise it names a scroll bar control,
      // whose own listener is told. The position is 16 bits wide and the cast keeps its sign:
      // 0xFFF6 becomes -10, not 65526.
      if (lParam == 0) {
        listener->OnWindowScroll(message == WM_VSCROLL, LOWORD(wParam),
                                 static_cast<short>(HIWORD(wParam)));
      } else if (auto* control = ControlListener(reinterpret_cast<HWND>(lParam))) {
        control->OnScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      }
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (auto* control = ControlListener(item->hwndItem)) {
        GdiCanvas canvas(item->hDC);
        const RECT& r = item->rcItem;
        control->OnDrawItem(canvas, {r.left, r.top, r.right, r.bottom},
                            (item->itemState & ODS_SELECTED) != 0,
                            (item->itemState & ODS_FOCUS) != 0);
      }
      return TRUE;
    }
    // The default handling sets the keyboard focus to the window, so it runs first; a listener
    // that moves the focus then has the last word. The high word of wParam holds the minimized
    // state, hence LOWORD.
    case WM_ACTIVATE:
      DefWindowProcA(window, message, wParam, lParam);
      listener->OnActivate(LOWORD(wParam) != WA_INACTIVE);
      return 0;
    case kTrayCallback:
      listener->OnTrayNotify(static_cast<unsigned>(lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
      int button = 0;
      bool pressed = false;
      MouseButton(message, button, pressed);
      if (pressed) {
        listener->OnMouseDown(button, PointOf(lParam));
      } else {
        listener->OnMouseUp(button, PointOf(lParam));
      }
      // The default procedure still has to see the button: it makes WM_CONTEXTMENU out of a
      // right-button release.
      break;
    }
    // The last message a window gets. Handles are reused, so a stale entry could give a later
    // window a dialog's keyboard, and a stale pointer could reach a listener that is gone.
    case WM_NCDESTROY:
      backend.dialogs.erase(window);
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    default:
      // The number is assigned at run time, so it cannot be a case label. Zero means not
      // registered, and the test keeps WM_NULL, which is also 0, from matching.
      if (backend.taskbarCreated != 0 && message == backend.taskbarCreated) {
        listener->OnTaskbarCreated();
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  auto* windows = reinterpret_cast<std::vector<TopLevelWindow>*>(param);
  windows->push_back({ToId(window), ToId(GetWindow(window, GW_OWNER)),
                      static_cast<std::uint32_t>(GetWindowLongA(window, GWL_EXSTYLE))});
  // TRUE keeps the enumeration going; FALSE would end it after this window.
  return TRUE;
}

}  // namespace

void SetTaskbarCreatedMessage(UINT message) {
  backend.taskbarCreated = message;
}

HFONT FontFor(const FontSpec& font) {
  // Name and height together form the key, as in "Arial/-11", so each size of a face has its own
  // cached handle. Callers share these handles and must not delete them.
  const std::string key = font.name + "/" + std::to_string(font.height);
  auto it = backend.fonts.find(key);
  if (it != backend.fonts.end()) return it->second;
  ScopedScreenDC screen;
  const int pixelsPerInch = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  // Heights are given for 96 pixels per inch and scaled with rounding: -11 at 120 becomes -13.75,
  // so -14. GDI reads a negative height as character height and a positive one as cell height.
  HFONT made = CreateFontA(MulDiv(font.height, pixelsPerInch, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, font.name.c_str());
  backend.fonts[key] = made;
  return made;
}

void AddDialog(HWND window) {
  backend.dialogs.insert(window);
}

bool DialogMessage(MSG& message) {
  // Key messages go to the focused control, so the dialog is found as its root. Thread messages
  // have no window, give a null root and are left to the normal path.
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  if (root == nullptr || !backend.dialogs.contains(root)) return false;
  // Enter with Alt held arrives as WM_SYSKEYDOWN, so both messages are tested. A negative
  // GetKeyState means the key is down.
  if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
      message.wParam == VK_RETURN &&
      (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)) {
    return true;  // only a plain Enter presses the default button
  }
  // IsDialogMessageA translates and dispatches what it handles, so a message reported as taken
  // must not be dispatched again.
  return IsDialogMessageA(root, &message) != FALSE;
}

// None of these styles includes WS_VISIBLE, so a new window stays hidden until ShowWindow.
DWORD StyleOf(WindowKind kind) {
  switch (kind) {
    case WindowKind::kApplication:
      return WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
    case WindowKind::kUtility:
      return 0;
    case WindowKind::kHidden:
    case WindowKind::kPopup:
      return WS_POPUP | WS_CLIPSIBLINGS;
    case WindowKind::kDialog:
      // A caption bar and a sizeable frame, and no window menu or frame buttons.
      return WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  }
  return 0;
}

// A negative value with the low byte 0x0F asks for system colour 15, COLOR_BTNFACE. Other values
// lose everything above 24 bits, as a COLORREF's high byte must be zero here.
COLORREF ToColorRef(Color color) {
  if (color < 0) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color) & 0x00FFFFFF;
}

Win32Platform::Win32Platform(HINSTANCE instance) : instance_(instance) {}

MutexResult Win32Platform::CreateNamedMutex(std::string_view name) {
  const std::string text(name);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, text.c_str());
  // Read at once, before another call can overwrite it. A mutex that already existed still yields
  // a valid handle, and only ERROR_ALREADY_EXISTS tells the two cases apart.
  const DWORD lastError = GetLastError();
  return {reinterpret_cast<HandleId>(mutex), static_cast<unsigned>(lastError)};
}

void Win32Platform::CloseHandle(HandleId handle) {
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void Win32Platform::InitializeCom() {
  CoInitialize(nullptr);
}
void Win32Platform::UninitializeCom() {
  CoUninitialize();
}
void Win32Platform::BeginTimerPeriod(unsigned ms) {
  timeBeginPeriod(ms);
}
// Must be given the same value as the matching BeginTimerPeriod.
void Win32Platform::EndTimerPeriod(unsigned ms) {
  timeEndPeriod(ms);
}

// User32 is already loaded, so its handle is only looked up and needs no release. Until this
// succeeds, SetLayeredColorKey returns false.
bool Win32Platform::BindLayeredWindows() {
  HMODULE user32 = GetModuleHandleA("User32.dll");
  if (user32 == nullptr) return false;
  setLayeredWindowAttributes_ = reinterpret_cast<SetLayeredWindowAttributesFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetLayeredWindowAttributes")));
  return setLayeredWindowAttributes_ != nullptr;
}

ShowCommand Win32Platform::StartupShowCommand() {
  STARTUPINFOA info{};
  info.cb = sizeof info;
  GetStartupInfoA(&info);
  // Without this flag wShowWindow carries no meaning, so the normal command is used.
  if ((info.dwFlags & STARTF_USESHOWWINDOW) == 0) return ShowCommand::kShowNormal;
  return static_cast<ShowCommand>(info.wShowWindow);
}

int Win32Platform::TextHeight(const FontSpec& font) {
  ScopedScreenDC screen;
  // Declared after the screen context, so the old font is selected back before the context is
  // released.
  ScopedSelect select(screen.Get(), FontFor(font));
  SIZE size{};
  GetTextExtentPoint32A(screen.Get(), "0", 1, &size);
  return size.cy;
}

void Win32Platform::RegisterClassOnce(const std::string& className) {
  // insert reports false for a name already in the set, which makes repeated calls harmless.
  if (!registeredClasses_.insert(className).second) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = className.c_str();
  RegisterClassA(&windowClass);
}

// Windows sends the first messages from inside CreateWindowExA, so the listener must be ready for
// calls before it has been given the window's id, and must outlive the window.
WindowId Win32Platform::CreateNativeWindow(const WindowParams& params, WindowListener* listener) {
  RegisterClassOnce(params.className);
  const DWORD style = StyleOf(params.kind);
  DWORD exStyle = 0;
  HWND parent = ToHwnd(params.owner);
  // A message-only window replaces any owner given. It is never shown and receives no broadcasts.
  if (params.kind == WindowKind::kUtility) parent = HWND_MESSAGE;
  // Lets Tab and the arrow keys reach controls nested in child windows.
  if (params.kind == WindowKind::kDialog) exStyle |= WS_EX_CONTROLPARENT;
  const Rect& b = params.bounds;
  HWND window =
      CreateWindowExA(exStyle, params.className.c_str(), params.text.c_str(), style, b.left, b.top,
                      b.Width(), b.Height(), parent, nullptr, instance_, listener);
  if (params.kind == WindowKind::kDialog) AddDialog(window);
  return ToId(window);
}

void Win32Platform::DestroyWindow(WindowId window) {
  ::DestroyWindow(ToHwnd(window));
}

void Win32Platform::SetWindowCaption(WindowId window, std::string_view text) {
  const std::string caption(text);
  SetWindowTextA(ToHwnd(window), caption.c_str());
}

// The result tells whether the window was visible before, not whether the call succeeded.
bool Win32Platform::ShowWindow(WindowId window, ShowCommand command) {
  return ::ShowWindow(ToHwnd(window), static_cast<int>(command)) != FALSE;
}

bool Win32Platform::SetWindowPos(WindowId window, WindowId insertAfter, int x, int y, int cx,
                                 int cy, unsigned flags) {
  return ::SetWindowPos(ToHwnd(window), ToHwnd(insertAfter), x, y, cx, cy, flags) != FALSE;
}

std::uint32_t Win32Platform::GetExStyle(WindowId window) {
  return static_cast<std::uint32_t>(GetWindowLongA(ToHwnd(window), GWL_EXSTYLE));
}

void Win32Platform::SetExStyle(WindowId window, std::uint32_t exStyle) {
  SetWindowLongA(ToHwnd(window), GWL_EXSTYLE, static_cast<LONG>(exStyle));
}

// The window must already have WS_EX_LAYERED, which creation does not set. The alpha of 255 is
// ignored, since only the colour key flag is given.
bool Win32Platform::SetLayeredColorKey(WindowId window, Color key) {
  if (setLayeredWindowAttributes_ == nullptr) return false;
  return setLayeredWindowAttributes_(ToHwnd(window), ToColorRef(key), 255, LWA_COLORKEY) != FALSE;
}

void Win32Platform::Invalidate(WindowId window) {
  InvalidateRect(ToHwnd(window), nullptr, TRUE);
}

bool Win32Platform::SetForegroundWindow(WindowId window) {
  return ::SetForegroundWindow(ToHwnd(window)) != FALSE;
}

std::vector<TopLevelWindow> Win32Platform::TopLevelWindows() {
  std::vector<TopLevelWindow> windows;
  // EnumWindows returns only after the last callback, so passing the local vector's address is
  // sound.
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool Win32Platform::GetCursorPos(Point& pos) {
  POINT p;
  // On failure pos keeps its old value.
  if (!::GetCursorPos(&p)) return false;
  pos = {p.x, p.y};
  return true;
}

// NOTE: Windows reports no pointer motion outside our windows without a hook, so a tracking
// timer is a plain timer here: the tick finds the cursor each time.
bool Win32Platform::SetTimer(WindowId window, unsigned id, unsigned ms, TimerKind) {
  // With no callback the ticks arrive as WM_TIMER and reach OnTimer. Setting an id already in use
  // on the window replaces that timer.
  return ::SetTimer(ToHwnd(window), id, ms, nullptr) != 0;
}

void Win32Platform::KillTimer(WindowId window, unsigned id) {
  ::KillTimer(ToHwnd(window), id);
}

bool Win32Platform::WaitAndDispatch() {
  MSG message;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
  if (GetMessageA(&message, nullptr, 0, 0) <= 0) return false;
  if (DialogMessage(message)) return true;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

void Win32Platform::PostQuit(int exitCode) {
  PostQuitMessage(exitCode);
}

int Win32Platform::ShowMessageBox(WindowId owner, std::string_view text, std::string_view caption,
                                  unsigned style) {
  const std::string textZ(text);
  const std::string captionZ(caption);
  // The box runs its own message loop, so listeners can be called while this waits for an answer.
  return MessageBoxA(ToHwnd(owner), textZ.c_str(), captionZ.c_str(), style);
}

}  // namespace halvo::platform::win32
