/*
 * Loads plug-in DLLs, finds their exports and locates the host's folder through the Win32 API.
 * When a load fails, open_library looks for the most telling reason: the system's message gives
 * way to a missing file, and then to the name of a DLL the library imports that cannot be found.
 */
#include <windows.h>

#include <cstring>
#include <string_view>

#include "plughost/dynamic_library.hpp"

namespace plughost {

const char* const kLibrarySuffix = ".dll";

namespace {

std::string system_message(DWORD code) {
  char text[512] = {};
  // Inserts are ignored because a message with placeholders such as %1 would need arguments that
  // are not at hand here.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages end in a line break, which would split the error text; a code without a
  // message becomes, say, "error 126".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

// The first DLL that the library imports and that the system's search, which
// looks beside the host first, does not find; empty when it finds them all.
std::string missing_import(const std::string& file) {
  // Maps the image without loading its imports or running its DllMain, so it works even where the
  // real load failed, and offsets from the headers can be added to base.
  const HMODULE image = LoadLibraryExA(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) return "";
  const auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::string missing;
  if (imports.VirtualAddress != 0) {
    // The import table ends with a descriptor whose Name is 0.
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0 && missing.empty(); ++entry) {
      const char* name = reinterpret_cast<const char*>(base + entry->Name);
      // Opened as data, a DLL that is found runs no code.
      const HMODULE found = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
      if (found == nullptr) {
        missing = name;
      } else {
        FreeLibrary(found);
      }
    }
  }
  FreeLibrary(image);
  return missing;
}

std::optional<void*> open_library(const std::string& path, std::string* error) {
  // A name without a folder would be searched for on the system's path; the
  // host means the file it was told of.
  const bool hasFolder = path.find_first_of("/\\:") != std::string::npos;
  const std::string file = hasFolder ? path : ".\\" + path;
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    // Read at once, before another system call can replace it.
    const DWORD code = GetLastError();
    if (error != nullptr) {
      *error = system_message(code);
      if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *error = "no such file";
      } else if (const std::string missing = missing_import(file); !missing.empty()) {
        *error = "it needs " + missing + ", which is neither beside plughost.exe nor on the path";
      }
    }
    return std::nullopt;
  }
  return static_cast<void*>(module);
}

void* library_symbol(void* library, const std::string& symbol) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), symbol.c_str());
  void* pointer = nullptr;
  static_assert(sizeof pointer == sizeof address);
  // Copies the bits because FARPROC is a function pointer; a symbol not found stays null.
  std::memcpy(&pointer, &address, sizeof pointer);
  return pointer;
}

std::string executable_directory() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, so its folder cannot be relied on.
  if (length == 0 || length >= MAX_PATH) {
    return ".";
  }
  std::string_view full(path, length);
  std::size_t slash = full.find_last_of("/\\");
  return slash == std::string_view::npos ? "." : std::string(full.substr(0, slash));
}

bool shared_platform_present() { return LoadLibraryA("sonvel_pelvar_platform.dll") != nullptr; }

}  // namespace plughost
