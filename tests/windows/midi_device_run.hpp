#pragma once
// Running programs on the tests' own MIDI device: a folder laid out as a game
// folder would be (the host, plughost.exe, beside the two shipped DLLs), with
// the tests' winmm.dll in it and chosen over the system's, and the tests'
// unload_probe.exe.

#include <string>
#include <utility>
#include <vector>

#include "wine_process.hpp"

namespace wine_test {

// The folder, made once per process, with a space in its name; its Unix path.
const std::string& device_folder();

// Runs arguments[0] (a program in the folder, by name) there on the device.
// The device appends every midiOut* call to `record` when it is not empty.
Finished run_on_device(const std::vector<std::string>& arguments, const std::string& record);

// One line of the device's record: the millisecond and the call.
struct RecordLine {
  double ms = 0;
  std::string call;
};
std::vector<RecordLine> read_record(const std::string& unixPath);

}  // namespace wine_test
