/*
 * Words what a tool says about a load from a FileOrigin. The archive notice is built in one place
 * and reused, so a warning given on its own and the first line of a failure explanation read
 * alike. An empty notice means there is nothing to say.
 */
#include "tools/load_messages.hpp"

namespace tools {

std::string archive_notice(const FileOrigin& origin) {
  if (origin.archiveProblem.empty()) return {};
  return "archive '" + origin.locator + "' not opened (" + origin.archiveProblem + "); '" +
         origin.name + "' is read " + (origin.standardInput ? "from standard input" : "from disk");
}

void warn_archive_notice(const CommandLine& line, const std::string& name,
                         const std::string& locator, bool archiveOpened) {
  if (locator.empty() || archiveOpened) return;
  line.warn(archive_notice(find_origin(name, locator, /*archiveOpened=*/false)));
}

std::vector<std::string> explain_load_failure(const FileOrigin& origin,
                                              const std::string& content) {
  std::vector<std::string> lines;
  if (const std::string notice = archive_notice(origin); !notice.empty()) lines.push_back(notice);
  // The two reasons exclude each other: `content` is used only when the bytes could be read,
  // otherwise the disk's own problem is given.
  const std::string why = origin.readable() ? content : origin.diskProblem;
  lines.push_back("cannot load '" + origin.name + "' " + origin.where() + ": " + why);
  return lines;
}

int report_failure(const CommandLine& line, const std::vector<std::string>& lines) {
  for (const std::string& text : lines) line.failure(text);
  return kExitFailure;
}

}  // namespace tools
