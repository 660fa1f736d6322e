#include <windows.h>

#include <cstring>
#include <string_view>

#include "plughost/dynamic_library.hpp"

namespace plughost {

const char* const kLibrarySuffix = ".dll";

namespace {

std::string system_message(DWORD code) {
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

std::optional<void*> open_library(const std::string& path, std::string* error) {
  // A name without a folder would be searched for on the system's path; the
  // host means the file it was told of.
  const bool hasFolder = path.find_first_of("/\\:") != std::string::npos;
  const std::string file = hasFolder ? path : ".\\" + path;
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    if (error != nullptr) *error = system_message(GetLastError());
    return std::nullopt;
  }
  return static_cast<void*>(module);
}

void* library_symbol(void* library, const std::string& symbol) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), symbol.c_str());
  void* pointer = nullptr;
  static_assert(sizeof pointer == sizeof address);
  std::memcpy(&pointer, &address, sizeof pointer);
  return pointer;
}

std::string executable_directory() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return ".";
  }
  std::string_view full(path, length);
  std::size_t slash = full.find_last_of("/\\");
  return slash == std::string_view::npos ? "." : std::string(full.substr(0, slash));
}

}  // namespace plughost
