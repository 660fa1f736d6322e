#include <array>
#include <string>

#include "midi_sinks/midi_bytes.hpp"
#include "midi_sinks/sink_midi_out.hpp"
#include "platform/midi_sinks.hpp"

namespace platform::sinks {

namespace {

class LogMidiOut final : public SinkMidiOut {
 public:
  LogMidiOut(const Clock& clock, std::FILE* out)
      : clock_(clock), out_(out), originUs_(clock.now_us()) {}

 protected:
  void deliver_short(DWORD message) override {
    std::string line = stamp() + " short";
    std::array<std::uint8_t, 3> bytes{};
    const std::size_t length = short_message_bytes(message, bytes);
    for (std::size_t i = 0; i < length; ++i) append_byte(line, bytes[i]);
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
