#pragma once
// Every file the plug-ins and the tools read is opened here. Only a regular
// file opens: a FIFO would hold the open until a writer came, which for the
// host is a call that never returns, and a directory or a device holds no
// file's bytes. Either is refused as a file that does not open.

#include <cstdio>

namespace archive {

// The file for binary reading, as fopen(path, "rb") gives it, or null.
std::FILE* open_regular_file(const char* path);

}  // namespace archive
