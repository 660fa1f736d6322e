#pragma once
// What every tool says about a load, in one shape: the notice when the archive
// given did not open, and the lines that explain a load that failed. The
// plug-ins answer a failed load with a number only; each tool reads the file
// again to say what was wrong with its bytes, and says it in these words.

#include <string>
#include <vector>

#include "tools/command_line.hpp"
#include "tools/file_origin.hpp"

namespace tools {

// "archive 'x' not opened (why); 'f' is read from disk" when a locator was
// given and the plug-in did not accept it; empty otherwise. Said even when the
// file then loads from disk.
std::string archive_notice(const FileOrigin& origin);

// That notice on stderr, after a load of `name` with `locator`, when the
// plug-in did not open the archive.
void warn_archive_notice(const CommandLine& line, const std::string& name,
                         const std::string& locator, bool archiveOpened);

// The lines that explain a failed load, without the tool's prefix: the archive
// first when it did not open, then "cannot load 'x' from ...: why". `content`
// says what was wrong with bytes that could be read.
std::vector<std::string> explain_load_failure(const FileOrigin& origin, const std::string& content);

// Each line on stderr as a failure of the command; kExitFailure.
int report_failure(const CommandLine& line, const std::vector<std::string>& lines);

}  // namespace tools
