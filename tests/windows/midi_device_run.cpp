/*
 * Builds one folder with the host, the DLLs and the probe, starts programs from it and parses the
 * record the device writes. The first run_on_device call does the copying through device_folder,
 * and later calls reuse the folder. A caller gives run_on_device a record path and, once the
 * program has finished, reads the same path with read_record.
 */
#include "midi_device_run.hpp"

#include <windows.h>

#include <sstream>
#include <stdexcept>

namespace wine_test {

namespace {

void copy_into(const std::string& folder, const std::string& unixPath) {
  const std::string name = unixPath.substr(unixPath.find_last_of('/') + 1);
  if (!CopyFileA(windows_path(unixPath).c_str(), windows_path(folder + "/" + name).c_str(),
                 FALSE)) {
    throw std::runtime_error("cannot copy " + unixPath + " into " + folder);
  }
}

}  // namespace

const std::string& device_folder() {
  static const std::string folder = [] {
    const std::string made = std::string(E2E_SCRATCH_DIR) + "/game folder";
    CreateDirectoryA(windows_path(made).c_str(), nullptr);
    for (const char* file : {PLUGHOST_EXE, SONVEL_DIST, PELVAR_DIST, WINMM_DEVICE, UNLOAD_PROBE}) {
      copy_into(made, file);
    }
    return made;
  }();
  return folder;
}

Finished run_on_device(const std::vector<std::string>& arguments, const std::string& record) {
  std::vector<std::string> command = arguments;
  command[0] = windows_path(device_folder() + "/" + arguments[0]);
  // The device appends, so a record left by an earlier run would otherwise be read as part of this
  // one.
  if (!record.empty()) DeleteFileA(windows_path(record).c_str());
  return run(command, {{"MIDI_DEVICE_RECORD", record.empty() ? "" : windows_path(record)}});
}

std::vector<RecordLine> read_record(const std::string& unixPath) {
  std::vector<RecordLine> lines;
  std::istringstream text(read_file(unixPath));
  for (std::string line; std::getline(text, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    // Only the first space splits the line: "12 open mapper 5963" gives 12 and "open mapper 5963".
    lines.push_back({std::stod(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

}  // namespace wine_test
