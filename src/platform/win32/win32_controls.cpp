// Native child controls for the Win32 backend: scroll bars, option buttons and owner-drawn
// push buttons, with focus, capture and window icons.
#include "platform/win32/win32_platform.h"

namespace halvo::platform::win32 {
namespace {

// Builds a form's child controls from the system's own window classes and changes them through
// messages, style bits and scroll data. CreateControl takes the class and style from NativeFor and
// keeps the listener's pointer in the control's user data. The id it returns is what the setters
// for scroll position, check mark and tab stop expect, while the icon and scroll bar setters near
// the end act on a window itself.
struct NativeControl {
  const char* className;
  DWORD style;
};

NativeControl NativeFor(ControlKind kind) {
  switch (kind) {
    case ControlKind::kScrollBar:
      return {"SCROLLBAR", SBS_HORZ};
    case ControlKind::kRadioButton:
      // Checked only by the program, so a click on the checked option changes nothing.
      return {"BUTTON", BS_RADIOBUTTON};
    case ControlKind::kPushButton:
      return {"BUTTON", BS_OWNERDRAW};
  }
  return {"STATIC", 0};
}

}  // namespace

WindowId Win32Platform::CreateControl(WindowId parent, const ControlParams& params,
                                      WindowListener* listener) {
  const NativeControl native = NativeFor(params.kind);
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | native.style;
  if (params.tabStop) style |= WS_TABSTOP;
  if (params.groupStart) style |= WS_GROUP;
  const Rect& b = params.bounds;
  // For a child window the menu argument carries the control's id, widened to pointer size before
  // the cast.
  HWND control = CreateWindowExA(0, native.className, params.text.c_str(), style, b.left, b.top,
                                 b.Width(), b.Height(), ToHwnd(parent),
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(params.id)),
                                 instance_, nullptr);
  if (control == nullptr) return kNoWindow;
  // NOTE: the system's control classes keep their own window procedures; the parent passes
  // their notifications to the listener kept here.
  SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(listener));
  // Sent after creation because a new control starts with the system font; FALSE asks for no
  // immediate redraw.
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(params.font)), FALSE);
  return ToId(control);
}

void Win32Platform::SetScrollBar(WindowId control, int min, int max, int position) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
  info.nMin = min;
  info.nMax = max;
  // A page of 0 also lets the position reach `max` itself; a page of 10 over 0 to 100 would stop
  // it at 91.
  info.nPage = 0;  // a thumb of the standard size
  info.nPos = position;
  SetScrollInfo(ToHwnd(control), SB_CTL, &info, TRUE);
}

void Win32Platform::SetChecked(WindowId control, bool checked) {
  // Changes this one button only: the other options of its group keep their marks until they are
  // cleared by calls of their own.
  SendMessageA(ToHwnd(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32Platform::SetTabStop(WindowId control, bool tabStop) {
  HWND window = ToHwnd(control);
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  SetWindowLongA(window, GWL_STYLE, tabStop ? style | WS_TABSTOP : style & ~WS_TABSTOP);
}

WindowId Win32Platform::GetFocus() {
  // The `::` is needed, as the bare name would call this method again without end.
  return ToId(::GetFocus());
}

void Win32Platform::SetFocus(WindowId window) {
  ::SetFocus(ToHwnd(window));
}

void Win32Platform::SetCapture(WindowId window) {
  ::SetCapture(ToHwnd(window));
}

void Win32Platform::ReleaseCapture() {
  ::ReleaseCapture();
}

void Win32Platform::SetWindowIcon(WindowId window, IconId icon) {
  SendMessageA(ToHwnd(window), WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
  SendMessageA(ToHwnd(window), WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon));
}

void Win32Platform::SetWindowScrollBars(WindowId window, const ScrollState& horizontal,
                                        const ScrollState& vertical) {
  for (const auto& [bar, state] : {std::pair{SB_HORZ, horizontal}, {SB_VERT, vertical}}) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The maximum is inclusive: 500 pixels run from 0 to 499, and with a page of 200 the last
    // position is 300.
    info.nMax = state.range - 1;
    info.nPage = static_cast<UINT>(state.page);
    info.nPos = state.position;
    SetScrollInfo(ToHwnd(window), bar, &info, TRUE);
  }
}

Point Win32Platform::OuterSize(WindowKind kind, int width, int height) {
  // The frame grows outwards from a client area at 0,0, so left and top turn negative: with
  // 4-pixel borders and a 20-pixel caption, 200 x 100 becomes 208 x 128.
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, StyleOf(kind), FALSE, 0);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace halvo::platform::win32
