#include <string>

#include "midi_sinks/sink_midi_out.hpp"
#include "platform/midi_sinks.hpp"

namespace platform::sinks {

namespace {

// How many bytes of a packed short message are the message, by its status byte.
std::size_t short_length(std::uint8_t status) {
  if (status < 0x80) return 1;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
  if (status < 0xE0) return 2;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    default:
      return 1;
  }
}

class LogMidiOut final : public SinkMidiOut {
 public:
  LogMidiOut(const Clock& clock, std::FILE* out)
      : clock_(clock), out_(out), originUs_(clock.now_us()) {}

 protected:
  void deliver_short(DWORD message) override {
    std::string line = stamp() + " short";
    const auto status = static_cast<std::uint8_t>(message & 0xFF);
    const std::size_t length = short_length(status);
    for (std::size_t i = 0; i < length; ++i) append_byte(line, (message >> (8 * i)) & 0xFF);
    emit(line);
  }
  void deliver_long(const std::uint8_t* bytes, std::size_t length) override {
    std::string line = stamp() + " long";
    for (std::size_t i = 0; i < length; ++i) append_byte(line, bytes[i]);
    emit(line);
  }
  void deliver_reset() override { emit(stamp() + " reset"); }

 private:
  std::string stamp() const {
    const std::uint64_t us = clock_.now_us() - originUs_;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us / 1000 % 1000));
    return text;
  }
  static void append_byte(std::string& line, unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, " %02x", value & 0xFF);
    line += text;
  }
  void emit(std::string line) {
    line += '\n';
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
  }

  const Clock& clock_;
  std::FILE* out_;
  std::uint64_t originUs_;
};

class NullMidiOut final : public SinkMidiOut {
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
