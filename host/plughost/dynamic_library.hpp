#pragma once
// The system's way of loading a library and finding a symbol in it: dlopen on
// Linux, LoadLibrary on Windows. Libraries opened here stay loaded.

#include <optional>
#include <string>

namespace plughost {

// The file name ending of a plug-in on this system: ".so" or ".dll".
extern const char* const kLibrarySuffix;

// The library's handle, or nothing with *error saying why.
std::optional<void*> open_library(const std::string& path, std::string* error);

// The address the library exports under symbol, or null.
void* library_symbol(void* library, const std::string& symbol);

// The folder of the running executable, "." if it cannot be told.
std::string executable_directory();

// Whether the platform library that the host shares with the test builds of
// the plug-ins is there; it is loaded if so. On Windows the host takes it only
// then (its imports from it are delay-loaded): the shipped DLLs run on the
// system alone, and so does the host with them. On Linux it is always there.
bool shared_platform_present();

}  // namespace plughost
