#pragma once
// The options that mean the same in every tool, declared once so that their
// names, units and help read the same in sonvel and pelvar.

#include <optional>
#include <string>

#include "tools/command_line.hpp"

namespace tools {

void add_archive_option(CommandLine& line, std::string* locator);
// The commands that read one file as a plug-in would: FILE [--archive LOCATOR].
void add_file_from_archive(CommandLine& line, std::string* file, std::string* locator);
// Volume in dB (0 full, down to -100) and pan in percent (-100 left, 100 right).
void add_level_options(CommandLine& line, std::optional<double>* volumeDecibels,
                       std::optional<double>* panPercent);
// A gain in decibels on the sound a tool makes, -100 to 60.
void add_gain_option(CommandLine& line, std::optional<double>* gainDecibels);
// A time limit in seconds; `defaultText` says what happens without it.
void add_seconds_option(CommandLine& line, const std::string& defaultText,
                        std::optional<double>* seconds);

// Seconds as whole milliseconds.
std::uint64_t to_milliseconds(double seconds);

}  // namespace tools
