# What the Windows build needs before its targets: the runtime linked into
# every module, GoogleTest built for the target, and the Wine that runs it.

# Every .exe and .dll carries its own C++ runtime and libgcc (and, but for the
# shipped DLLs, which have no threads of their own, the thread library), so a
# user copies the two plug-ins and nothing else.
add_link_options(-static)
# The shipped DLLs (cmake/shipped_plugins.cmake) are built for an older
# Windows than the host stand-in, the tools and the tests.
add_compile_definitions(NOMINMAX
  "$<IF:$<BOOL:$<TARGET_PROPERTY:SHIPPED_WINDOWS_VERSION>>,_WIN32_WINNT=$<TARGET_PROPERTY:SHIPPED_WINDOWS_VERSION>,_WIN32_WINNT=0x0601>")

# Debian ships GoogleTest's sources only for the build machine; built here, for
# the target, without the project's warnings.
add_subdirectory(${CMAKE_SOURCE_DIR}/cmake/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Tests run in a Wine prefix of the build's own, with Wine's chatter off and no
# display; Mono and Gecko are not wanted, which also keeps the prefix quick to make.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
find_program(WINESERVER_PROGRAM wineserver REQUIRED)
# The test programs in tests/ find the shared platform DLL in bin/ on the path.
string(REPLACE "/" "\\" WINE_BIN_DIR "Z:${CMAKE_BINARY_DIR}/bin")
set(WINE_ENVIRONMENT WINEPREFIX=${WINE_PREFIX} WINEARCH=win32 WINEDEBUG=-all
                     "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY= WINEPATH=${WINE_BIN_DIR})
set(CMAKE_CROSSCOMPILING_EMULATOR env ${WINE_ENVIRONMENT} ${WINE_PROGRAM})

# Found libraries are taken in their static form, for the same reason.
set(ZLIB_USE_STATIC_LIBS ON)

include(${CMAKE_SOURCE_DIR}/cmake/shipped_plugins.cmake)
