// A small Windows helper the end-to-end tests run inside the same Wine prefix as the program,
// to look at and talk to its windows the way other Windows programs would.
//
//   wintool exstyle CLASS      prints the extended style of the window of that class (hex)
//   wintool close CLASS        posts WM_CLOSE to it
//   wintool endsession CLASS   sends the end-session query and final notice to it
//   wintool visible CLASS      prints 1 when the window is visible, else 0
//   wintool mutex NAME         prints 1 when a mutex of that name exists, else 0
//   wintool msgbox CAPTION     prints the text of the message box with that caption
//   wintool dismiss CAPTION    presses OK on the message box with that caption
//   wintool icon EXE           prints the executable's 32 x 32 main icon, a row a line:
//                              'B' pure blue, '.' transparent, '?' anything else
//   wintool client CLASS       prints the client area in screen coordinates: left top width height
//   wintool style CLASS        prints the style of the window of that class (hex)
//   wintool resize CLASS W H   resizes the window of that class
//   wintool move CLASS X Y     moves the window of that class (as a user dragging it)
//   wintool launch EXE SHOW    starts EXE with the show state SHOW (an SW_ value) as a
//                              launcher such as a shortcut does, and prints its process id
//   wintool iconic CLASS       prints 1 when the window of that class is minimized, else 0
//   wintool version EXE        prints the executable's fixed file version (a.b.c.d) and its
//                              FileVersion and ProductVersion strings, a line each
//   wintool child CLASS CHILDCLASS N
//                              prints the screen rectangle of the N-th (from 0) child window of
//                              that class, and its state: BM_GETCHECK for buttons, SBM_GETPOS
//                              for scroll bars: left top right bottom state text
// Exit code 0 on success, 2 when the window is not found, 1 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HWND FindByClass(const char* className) {
  return FindWindowA(className, nullptr);
}

// Message boxes are dialogs of class #32770; their text is the static control 0xFFFF.
HWND FindMessageBox(const char* caption) {
  return FindWindowA("#32770", caption);
}

// Prints the icon resource 1 of `exe` as rows of characters.
int PrintIcon(const char* exe) {
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 2;
  HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, 0));
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 2;
  HDC dc = GetDC(nullptr);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = 32;
  header.bmiHeader.biHeight = -32;  // top-down
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  static DWORD colour[32 * 32];
  static DWORD mask[32 * 32];
  GetDIBits(dc, info.hbmColor, 0, 32, colour, &header, DIB_RGB_COLORS);
  GetDIBits(dc, info.hbmMask, 0, 32, mask, &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < 32; ++column) {
      const DWORD c = colour[row * 32 + column] & 0xFFFFFF;
      const bool transparent = (mask[row * 32 + column] & 0xFFFFFF) != 0;
      std::putchar(transparent ? '.' : c == 0x0000FF ? 'B' : '?');
    }
    std::putchar('\n');
  }
  return 0;
}

// The N-th child of `parent` with the class `className`.
HWND NthChild(HWND parent, const char* className, int n) {
  HWND child = nullptr;
  for (int i = 0; i <= n; ++i) {
    child = FindWindowExA(parent, child, className, nullptr);
    if (child == nullptr) return nullptr;
  }
  return child;
}

int PrintChild(HWND parent, const char* className, int n) {
  HWND child = NthChild(parent, className, n);
  if (child == nullptr) return 2;
  RECT rect;
  GetWindowRect(child, &rect);
  const bool scrollBar = std::strcmp(className, "SCROLLBAR") == 0;
  const LRESULT state = SendMessageA(child, scrollBar ? SBM_GETPOS : BM_GETCHECK, 0, 0);
  char text[256] = {};
  GetWindowTextA(child, text, sizeof text);
  std::printf("%ld %ld %ld %ld %ld %s\n", rect.left, rect.top, rect.right, rect.bottom,
              static_cast<long>(state), text);
  return 0;
}

// Starts `exe` with a requested show state, as a shortcut set to run minimized does.
int Launch(const char* exe, int show) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;  // no handles of ours
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process{};
  char commandLine[MAX_PATH + 2];
  std::snprintf(commandLine, sizeof commandLine, "\"%s\"", exe);
  if (!CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 2;
  }
  std::printf("%lu\n", static_cast<unsigned long>(process.dwProcessId));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

int PrintVersion(const char* exe) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
  if (size == 0) return 2;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(exe, 0, size, data.data())) return 2;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 2;
  std::printf("%u.%u.%u.%u\n", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
              static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
              static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
              static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    char* text = nullptr;
    const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
    if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) {
      return 2;
    }
    std::printf("%s\n", text);
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "launch") == 0) return Launch(argv[2], std::atoi(argv[3]));
  const bool resize = std::strcmp(argv[1], "resize") == 0;
  if (argc == 5 && (resize || std::strcmp(argv[1], "move") == 0)) {
    HWND window = FindByClass(argv[2]);
    if (window == nullptr) return 2;
    const int a = std::atoi(argv[3]);
    const int b = std::atoi(argv[4]);
    SetWindowPos(window, nullptr, resize ? 0 : a, resize ? 0 : b, resize ? a : 0, resize ? b : 0,
                 (resize ? SWP_NOMOVE : SWP_NOSIZE) | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "child") == 0) {
    HWND parent = FindByClass(argv[2]);
    return parent == nullptr ? 2 : PrintChild(parent, argv[3], std::atoi(argv[4]));
  }
  if (argc != 3) return 1;
  const char* verb = argv[1];
  const char* name = argv[2];
  if (std::strcmp(verb, "icon") == 0) return PrintIcon(name);
  if (std::strcmp(verb, "version") == 0) return PrintVersion(name);
  if (std::strcmp(verb, "mutex") == 0) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
    std::printf("%d\n", mutex != nullptr ? 1 : 0);
    if (mutex != nullptr) CloseHandle(mutex);
    return 0;
  }
  if (std::strcmp(verb, "msgbox") == 0 || std::strcmp(verb, "dismiss") == 0) {
    HWND box = FindMessageBox(name);
    if (box == nullptr) return 2;
    if (verb[0] == 'm') {
      char text[1024] = {};
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      std::printf("%s\n", text);
    } else {
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    return 0;
  }
  HWND window = FindByClass(name);
  if (window == nullptr) return 2;
  if (std::strcmp(verb, "style") == 0) {
    std::printf("0x%08lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
  } else if (std::strcmp(verb, "exstyle") == 0) {
    std::printf("0x%08lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
  } else if (std::strcmp(verb, "close") == 0) {
    PostMessageA(window, WM_CLOSE, 0, 0);
  } else if (std::strcmp(verb, "endsession") == 0) {
    const LRESULT answer = SendMessageA(window, WM_QUERYENDSESSION, 0, 0);
    SendMessageA(window, WM_ENDSESSION, answer != 0, 0);
    std::printf("%d\n", answer != 0 ? 1 : 0);
  } else if (std::strcmp(verb, "client") == 0) {
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
  } else if (std::strcmp(verb, "iconic") == 0) {
    std::printf("%d\n", IsIconic(window) ? 1 : 0);
  } else if (std::strcmp(verb, "visible") == 0) {
    std::printf("%d\n", IsWindowVisible(window) ? 1 : 0);
  } else {
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int code = Run(argc, argv);
  std::fflush(stdout);
  return code;
}
