/*
 * Makes a window that is not shown for each request, under a window class registered once on the
 * first request, and returns its handle as a 32-bit word.
 */
#include <windows.h>

#include <cstring>

#include "plughost/host_window.hpp"

namespace plughost {

namespace {

constexpr const char* kClassName = "plughost window";

bool class_registered() {
  // The static local keeps the outcome of a single registration, because registering the same
  // class name a second time would fail.
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

std::optional<std::int32_t> make_hidden_window(std::string* error) {
  static_assert(sizeof(HWND) == sizeof(std::int32_t), "the host's handles are 32-bit words");
  if (!class_registered()) {
    if (error != nullptr)
      *error = "cannot register a window class (" + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // Never shown: WS_VISIBLE is not among the styles.
  HWND window = CreateWindowExA(0, kClassName, "plughost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 320, 240, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    window = CreateWindowExA(0, kClassName, "plughost", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             instance, nullptr);
  }
  // Reached with a null window only when both attempts failed, so the error number is that of the
  // second, message-only one.
  if (window == nullptr) {
    if (error != nullptr)
      *error = "cannot create a window (" + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }
  std::int32_t handle = 0;
  // Copies the handle's bits unchanged, which the size check at the top permits; a handle with its
  // top bit set comes out negative.
  std::memcpy(&handle, &window, sizeof handle);
  return handle;
}

}  // namespace plughost
