#include "tests/support/test_process.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
// winternl.h builds on windows.h.
#include <winternl.h>
#else
#include <unistd.h>
#endif

namespace test_process {

bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

unsigned long id() {
#if defined(_WIN32)
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  if (*value == '\0') {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

std::filesystem::path fresh_directory(const std::string& prefix) {
  static unsigned made = 0;
  for (;;) {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 (prefix + std::to_string(id()) + "_" + std::to_string(made++));
    if (std::filesystem::create_directory(path)) return path;
  }
}

#if defined(_WIN32)
namespace {

// One entry of the system's handle table, as the system lists them all.
struct HandleEntry {
  ULONG ownerProcessId;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004u);

}  // namespace
#endif

#if defined(_WIN32)
namespace {

std::vector<HandleEntry> own_handles() {
  std::vector<unsigned char> table(1u << 16);
  ULONG needed = 0;
  NTSTATUS status = 0;
  while ((status = NtQuerySystemInformation(kSystemHandleInformation, table.data(),
                                            static_cast<ULONG>(table.size()), &needed)) ==
         kInfoLengthMismatch) {
    table.resize(table.size() * 2);
  }
  std::vector<HandleEntry> own;
  if (status != 0) return own;
  ULONG count = 0;
  std::memcpy(&count, table.data(), sizeof count);
  const DWORD self = GetCurrentProcessId();
  const unsigned char* entry = table.data() + offsetof(HandleTable, entries);
  for (ULONG i = 0; i < count; ++i, entry += sizeof(HandleEntry)) {
    HandleEntry handle{};
    std::memcpy(&handle, entry, sizeof handle);
    if (handle.ownerProcessId == self) own.push_back(handle);
  }
  return own;
}

// The system numbers its kinds of object as it likes: the kind of a file is
// read off a handle opened to one.
int file_object_type() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  int type = -1;
  for (const HandleEntry& handle : own_handles()) {
    if (handle.value == static_cast<USHORT>(reinterpret_cast<std::uintptr_t>(file))) {
      type = handle.objectType;
    }
  }
  CloseHandle(file);
  return type;
}

}  // namespace
#endif

std::size_t open_descriptors() {
#if defined(_WIN32)
  // The files among this process's handles in the system's table: Wine keeps
  // the table whole, where its count of a process's handles stays 0.
  static const int fileType = file_object_type();
  std::size_t count = 0;
  for (const HandleEntry& handle : own_handles()) {
    if (handle.objectType == fileType) ++count;
  }
  return count;
#else
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

}  // namespace test_process
