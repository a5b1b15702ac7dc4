#include "platform/win32/win32_platform.h"

#include <objbase.h>
#include <timeapi.h>

#include <set>
#include <string>

#include "platform/win32/win32_scoped.h"

namespace halvo::platform::win32 {
namespace {

// Paints through GDI on a window's paint context.
class GdiCanvas final : public Canvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}

  void FillRect(const Rect& r, Color color) override {
    ScopedGdiObject<HBRUSH> brush(CreateSolidBrush(ToColorRef(color)));
    const RECT rect{r.left, r.top, r.right, r.bottom};
    ::FillRect(dc_, &rect, brush.Get());
  }

  void Ellipse(const Rect& box, const Pen& pen, Color brush) override {
    Stroke(pen, brush, [&] { ::Ellipse(dc_, box.left, box.top, box.right, box.bottom); });
  }

  void Rectangle(const Rect& box, const Pen& pen, Color brush) override {
    Stroke(pen, brush, [&] { ::Rectangle(dc_, box.left, box.top, box.right, box.bottom); });
  }

 private:
  template <class Draw>
  void Stroke(const Pen& pen, Color brushColor, Draw draw) {
    ScopedGdiObject<HPEN> gdiPen(CreatePen(PS_SOLID, pen.width, ToColorRef(pen.color)));
    ScopedGdiObject<HBRUSH> gdiBrush(CreateSolidBrush(ToColorRef(brushColor)));
    ScopedSelect selectPen(dc_, gdiPen.Get());
    ScopedSelect selectBrush(dc_, gdiBrush.Get());
    draw();
  }

  HDC dc_;
};

// NOTE: the window procedure is a plain function; what it needs beyond each window's listener
// lives here, in one place.
struct WindowProcState {
  UINT taskbarCreated = 0;  // the shell's "TaskbarCreated", once registered
} procState;

WindowListener* ListenerOf(HWND window) {
  return reinterpret_cast<WindowListener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void ReportBounds(HWND window, WindowListener& listener) {
  // NOTE: a minimized window reports a parking position and an empty client area; the forms
  // keep their last real bounds instead.
  if (IsIconic(window)) return;
  RECT bounds;
  RECT client;
  GetWindowRect(window, &bounds);
  GetClientRect(window, &client);
  listener.OnBoundsChanged({bounds.left, bounds.top, bounds.right, bounds.bottom}, client.right,
                           client.bottom);
}

// The one window procedure: finds the window's listener and hands it the message.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  WindowListener* listener = ListenerOf(window);
  if (listener == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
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
    case WM_CLOSE:
      listener->OnCloseRequest();
      return 0;
    case WM_WINDOWPOSCHANGED:
      ReportBounds(window, *listener);
      break;
    case WM_QUERYENDSESSION:
      return listener->OnQueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
      listener->OnEndSession(wParam != FALSE);
      return 0;
    case WM_HOTKEY:
      listener->OnHotKey(static_cast<int>(wParam));
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && lParam == 0) listener->OnCommand(LOWORD(wParam));
      return 0;
    case kTrayCallback:
      listener->OnTrayNotify(static_cast<unsigned>(lParam));
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    default:
      if (procState.taskbarCreated != 0 && message == procState.taskbarCreated) {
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
  return TRUE;
}

}  // namespace

void SetTaskbarCreatedMessage(UINT message) {
  procState.taskbarCreated = message;
}

COLORREF ToColorRef(Color color) {
  if (color < 0) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color) & 0x00FFFFFF;
}

Win32Platform::Win32Platform(HINSTANCE instance) : instance_(instance) {}

MutexResult Win32Platform::CreateNamedMutex(std::string_view name) {
  const std::string text(name);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, text.c_str());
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
void Win32Platform::EndTimerPeriod(unsigned ms) {
  timeEndPeriod(ms);
}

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
  if ((info.dwFlags & STARTF_USESHOWWINDOW) == 0) return ShowCommand::kShowNormal;
  return static_cast<ShowCommand>(info.wShowWindow);
}

int Win32Platform::TextHeight(const FontSpec& font) {
  ScopedScreenDC screen;
  const int pixelsPerInch = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  ScopedGdiObject<HFONT> gdiFont(CreateFontA(MulDiv(font.height, pixelsPerInch, 96), 0, 0, 0,
                                             FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                             DEFAULT_QUALITY, DEFAULT_PITCH, font.name.c_str()));
  ScopedSelect select(screen.Get(), gdiFont.Get());
  SIZE size{};
  GetTextExtentPoint32A(screen.Get(), "0", 1, &size);
  return size.cy;
}

void Win32Platform::RegisterClassOnce(const std::string& className) {
  if (!registeredClasses_.insert(className).second) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = className.c_str();
  RegisterClassA(&windowClass);
}

WindowId Win32Platform::CreateNativeWindow(const WindowParams& params, WindowListener* listener) {
  RegisterClassOnce(params.className);
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = ToHwnd(params.owner);
  switch (params.kind) {
    case WindowKind::kApplication:
      style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
      break;
    case WindowKind::kUtility:
      parent = HWND_MESSAGE;
      break;
    case WindowKind::kHidden:
      style = WS_POPUP;
      break;
    case WindowKind::kPopup:
      style = WS_POPUP | WS_CLIPSIBLINGS;
      break;
    case WindowKind::kDialog:
      style = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      break;
  }
  const Rect& b = params.bounds;
  HWND window =
      CreateWindowExA(exStyle, params.className.c_str(), params.text.c_str(), style, b.left, b.top,
                      b.Width(), b.Height(), parent, nullptr, instance_, listener);
  return ToId(window);
}

void Win32Platform::DestroyWindow(WindowId window) {
  ::DestroyWindow(ToHwnd(window));
}

void Win32Platform::SetWindowCaption(WindowId window, std::string_view text) {
  const std::string caption(text);
  SetWindowTextA(ToHwnd(window), caption.c_str());
}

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
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool Win32Platform::GetCursorPos(Point& pos) {
  POINT p;
  if (!::GetCursorPos(&p)) return false;
  pos = {p.x, p.y};
  return true;
}

bool Win32Platform::SetTimer(WindowId window, unsigned id, unsigned ms) {
  return ::SetTimer(ToHwnd(window), id, ms, nullptr) != 0;
}

void Win32Platform::KillTimer(WindowId window, unsigned id) {
  ::KillTimer(ToHwnd(window), id);
}

bool Win32Platform::WaitAndDispatch() {
  MSG message;
  if (GetMessageA(&message, nullptr, 0, 0) <= 0) return false;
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
  return MessageBoxA(ToHwnd(owner), textZ.c_str(), captionZ.c_str(), style);
}

}  // namespace halvo::platform::win32
