// Files and folders for the Win32 backend: the executable's path, drive types, special
// folders, and whole-file reads and replacements.
#include "platform/win32/win32_platform.h"
// clang-format off
#include <shlobj.h>
// clang-format on
#include "platform/win32/win32_scoped.h"

namespace halvo::platform::win32 {
namespace {

DWORD Attributes(std::string_view path) {
  return GetFileAttributesA(std::string(path).c_str());
}

// The folder of a path, for a temporary file beside it ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t end = path.find_last_of("\\/");
  if (end == std::string::npos) return ".";
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool WriteAll(HANDLE file, std::string_view contents) {
  while (!contents.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    contents.remove_prefix(written);
  }
  return FlushFileBuffers(file) != FALSE;
}

bool CanOpenForWriting(const std::string& path) {
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

}  // namespace

std::string Win32Platform::ExeName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

unsigned Win32Platform::DriveType(std::string_view root) {
  return GetDriveTypeA(std::string(root).c_str());
}

// SpecialFolder has one member, kLocalAppData.
std::optional<std::string> Win32Platform::SpecialFolderPath(SpecialFolder) {
  char path[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::nullopt;
  }
  return std::string(path);
}

bool Win32Platform::DirectoryExists(std::string_view path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Win32Platform::CreateFolder(std::string_view path) {
  CreateDirectoryA(std::string(path).c_str(), nullptr);
}

bool Win32Platform::FileExists(std::string_view path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> Win32Platform::ReadFileContents(std::string_view path) {
  ScopedHandle file(CreateFileA(std::string(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return std::nullopt;
  std::string contents;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    contents.append(buffer, read);
  }
  return contents;
}

bool Win32Platform::ReplaceFileContents(std::string_view path, std::string_view contents) {
  const std::string target(path);
  // NOTE: renaming over a read-only file would succeed where the profile functions fail;
  // a read-only or folder target refuses the write as they do.
  const DWORD attributes = Attributes(target);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  // A file this user may not write (another user's, or one held open exclusively) is not
  // replaced behind its owner's back: its folder may let us, the file does not.
  if (exists && !CanOpenForWriting(target)) return false;
  char temp[MAX_PATH + 1] = {};
  if (GetTempFileNameA(FolderOf(target).c_str(), "hv5", 0, temp) == 0) return false;
  bool written;
  {
    ScopedHandle file(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    written = file.Valid() && WriteAll(file.Get(), contents);
  }
  // ReplaceFileA keeps the old file's attributes and security on the new contents.
  const bool replaced =
      written && (exists ? ReplaceFileA(target.c_str(), temp, nullptr, 0, nullptr, nullptr)
                         : MoveFileExA(temp, target.c_str(), MOVEFILE_WRITE_THROUGH));
  if (!replaced) {
    DeleteFileA(temp);
    return false;
  }
  return true;
}

}  // namespace halvo::platform::win32
