/*
 * Provides two sinks that differ only in what they do with calls the device rules let through: one
 * writes each as a line of text, the other drops it. Handles and headers are checked alike in
 * both.
 */
#include <string>

#include "midi_device/device_midi_out.hpp"
#include "midi_sinks/midi_sinks.hpp"
#include "platform/midi_log.hpp"

namespace platform::sinks {

namespace {

class LogMidiOut final : public midi_device::DeviceMidiOut {
 public:
  // Keeps a reference to the clock and does not close `out`; both must outlive the sink.
  LogMidiOut(const Clock& clock, std::FILE* out)
      : clock_(clock), out_(out), originUs_(clock.now_us()) {}

 protected:
  void deliver_short(DWORD message) override { emit(midi_log_short(ms(), message)); }
  void deliver_long(const std::uint8_t* bytes, std::size_t length) override {
    emit(midi_log_sysex(ms(), bytes, length));
  }
  void deliver_reset() override { emit(midi_log_reset(ms())); }

 private:
  // Whole milliseconds since construction, rounded down: 12,900 microseconds gives 12.
  std::uint64_t ms() const { return (clock_.now_us() - originUs_) / 1000; }
  void emit(std::string line) {
    line += '\n';
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
  }

  const Clock& clock_;
  std::FILE* out_;
  std::uint64_t originUs_;
};

class NullMidiOut final : public midi_device::DeviceMidiOut {
 protected:
  void deliver_short(DWORD) override {}
  void deliver_long(const std::uint8_t*, std::size_t) override {}
  void deliver_reset() override {}
};

}  // namespace

std::unique_ptr<MidiOut> make_log_midi_out(const Clock& clock, std::FILE* out) {
  return std::make_unique<LogMidiOut>(clock, out);
}

std::unique_ptr<MidiOut> make_null_midi_out() { return std::make_unique<NullMidiOut>(); }

}  // namespace platform::sinks
