/*
 * Carries out a script's statements one after another and stops at the first that fails.
 * run_script builds a Runner for a single run: its run() checks the overrides, then hands the
 * statements to execute(), which stores declared texts, variables and windows in maps or passes on
 * to call(), expect() and print(). A declaration has to run before the statements that use its
 * name, because lookups read those maps at that moment. call() leaves its result in shared state
 * for a later expect(). The helpers report failure as a message, to which run() adds the script
 * line.
 */
#include "plughost/script_runner.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <set>

namespace plughost {
namespace {

// The descriptor holds a pointer to this same record's value, so a record must not be moved or
// copied once it is filled in. The fields are written and read with memcpy at their offsets,
// because the storage is a plain byte array.
struct VariableRecord {
  alignas(8) unsigned char descriptor[kVariableDescriptorBytes] = {};
  // Room for more than the 32-bit integer the exports store, so that a store of
  // a wider value shows up as a wrong value rather than as damage elsewhere.
  alignas(8) std::int32_t value[2] = {};

  // Reads the code back from the descriptor's bytes, so a change an export made there shows.
  std::uint16_t type_code() const {
    std::uint16_t code = 0;
    std::memcpy(&code, descriptor + offsetof(sonvel_pelvar_variable, type), sizeof code);
    return code;
  }
};

struct WindowRecord {
  alignas(8) unsigned char descriptor[kWindowDescriptorBytes] = {};

  std::int32_t handle() const {
    std::int32_t handle = 0;
    std::memcpy(&handle, descriptor + offsetof(sonvel_pelvar_window, handle), sizeof handle);
    return handle;
  }
};

// A writable NUL-terminated copy; the exports may write into it (the archive
// reader cuts a locator at its comma).
std::vector<char> writable_copy(std::string_view text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

// A script's integer is one 32-bit word: 0xFFFFFFFF reaches the export as -1,
// as it would through the host's 32-bit argument slots.
std::intptr_t word_argument(std::int64_t value) {
  return static_cast<std::intptr_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// Keeps only a reference to the setup, which must therefore outlive the run.
class Runner {
 public:
  explicit Runner(const RunSetup& setup) : setup_(setup) {}

  std::optional<RunError> run(const std::vector<Statement>& statements) {
    if (auto error = check_overrides(statements)) {
      return error;
    }
    for (const Statement& statement : statements) {
      // A message means failure. The statements after it are not run, so their declarations and
      // calls never take place.
      if (auto message = execute(statement)) {
        return RunError{statement.line, std::move(*message)};
      }
    }
    std::fflush(setup_.out);
    return std::nullopt;
  }

 private:
  std::optional<RunError> check_overrides(const std::vector<Statement>& statements) const {
    std::set<std::string, std::less<>> texts;
    for (const Statement& statement : statements) {
      if (statement.kind == Statement::Kind::Text) {
        texts.insert(statement.name);
      }
    }
    for (const auto& [name, value] : setup_.textOverrides) {
      if (texts.find(name) == texts.end()) {
        return RunError{0, "--set " + name + ": the script declares no text '" + name + "'"};
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> execute(const Statement& statement) {
    switch (statement.kind) {
      case Statement::Kind::Text: {
        auto override = setup_.textOverrides.find(statement.name);
        texts_[statement.name] =
            override == setup_.textOverrides.end() ? statement.text : override->second;
        return std::nullopt;
      }
      case Statement::Kind::Var: {
        // The record lives on the heap and the map holds just its pointer, so the addresses given
        // to exports stay the same while the map grows.
        auto record = std::make_unique<VariableRecord>();
        auto code = static_cast<std::uint16_t>(statement.typeCode);
        std::memcpy(record->descriptor + offsetof(sonvel_pelvar_variable, type), &code,
                    sizeof code);
        void* valueAddress = record->value;
        std::memcpy(record->descriptor + offsetof(sonvel_pelvar_variable, value), &valueAddress,
                    sizeof valueAddress);
        // Going through the unsigned type keeps the low 32 bits: 4294967295 is stored as -1, the
        // same as a script's -1.
        record->value[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(statement.number));
        variables_[statement.name] = std::move(record);
        return std::nullopt;
      }
      case Statement::Kind::Window: {
        auto record = std::make_unique<WindowRecord>();
        auto handle = static_cast<std::int32_t>(static_cast<std::uint32_t>(statement.number));
        if (setup_.makeWindow) {
          std::string why;
          // The handle that comes back replaces the script's number in the descriptor. On failure
          // the window is not stored and the run ends with the reason given.
          std::optional<std::int32_t> made = setup_.makeWindow(handle, &why);
          if (!made) {
            return "cannot make window '" + statement.name + "': " + why;
          }
          handle = *made;
        }
        std::memcpy(record->descriptor + offsetof(sonvel_pelvar_window, handle), &handle,
                    sizeof handle);
        windows_[statement.name] = std::move(record);
        return std::nullopt;
      }
      case Statement::Kind::Call:
        return call(statement);
      case Statement::Kind::Wait:
        if (setup_.wait) {
          setup_.wait(static_cast<std::uint32_t>(statement.number));
        }
        return std::nullopt;
      case Statement::Kind::Expect:
        return expect(statement);
      case Statement::Kind::Print:
        print(statement.name);
        return std::nullopt;
      case Statement::Kind::Echo:
        std::fprintf(setup_.out, "%s\n", statement.text.c_str());
        return std::nullopt;
    }
    // Reached only if kind holds a value outside the cases above.
    return std::string("statement of an unknown kind");
  }

  // Turns each argument into one machine word, calls the export and prints the call with its
  // result, for example "NAME 5 $path @v = 0". The parser's limit of four arguments is what keeps
  // the index within both arrays.
  std::optional<std::string> call(const Statement& statement) {
    // Zeroed, because the export is always called with four words: a call with two arguments
    // passes 0 for the third and fourth.
    std::array<std::intptr_t, 4> words{};
    // The plug-ins copy what they keep of a text, so a copy lives only as long
    // as its call and the host's memory stays bounded by the script's size.
    std::array<std::vector<char>, 4> copies;
    // Built from the script's own values before the call, so what an export writes into its copies
    // does not change the printed line.
    std::string shown = statement.name;
    for (std::size_t i = 0; i < statement.arguments.size(); ++i) {
      const Argument& argument = statement.arguments[i];
      switch (argument.kind) {
        case Argument::Kind::Integer:
          words[i] = word_argument(argument.integer);
          shown += " " + std::to_string(argument.integer);
          break;
        case Argument::Kind::Text:
          copies[i] = writable_copy(argument.text);
          words[i] = reinterpret_cast<std::intptr_t>(copies[i].data());
          shown += " " + quote_text(argument.text);
          break;
        case Argument::Kind::TextVariable:
          // A copy too: one plug-in's archive reader cutting the locator at its
          // comma must not take the locator away from the next call.
          copies[i] = writable_copy(texts_.at(argument.text));
          words[i] = reinterpret_cast<std::intptr_t>(copies[i].data());
          shown += " $" + argument.text;
          break;
        case Argument::Kind::Descriptor:
          // Passes the record itself, not a copy, so what the export stores there is seen by later
          // calls, expect and print.
          words[i] = descriptor_address(argument.text);
          shown += " @" + argument.text;
          break;
      }
    }
    ExportFn function = setup_.exports[statement.exportIndex];
    if (function == nullptr) {
      return "export '" + statement.name + "' is not loaded";
    }
    lastResult_ = function(words[0], words[1], words[2], words[3]);
    std::fprintf(setup_.out, "%s = %d\n", shown.c_str(), lastResult_);
    // Flushed at once, so the line is already out if a later export brings the process down.
    std::fflush(setup_.out);
    return std::nullopt;
  }

  // Variables are searched first, then windows. A name found in neither makes at() throw, so the
  // name must have been declared by an earlier statement.
  std::intptr_t descriptor_address(const std::string& name) const {
    if (auto variable = variables_.find(name); variable != variables_.end()) {
      return reinterpret_cast<std::intptr_t>(variable->second->descriptor);
    }
    return reinterpret_cast<std::intptr_t>(windows_.at(name)->descriptor);
  }

  // An empty name means the bare form, which compares the last call's result; otherwise the
  // variable's current value is compared. Both sides are signed 32-bit, so an expected 4294967295
  // matches a result of -1.
  std::optional<std::string> expect(const Statement& statement) const {
    auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(statement.number));
    if (statement.name.empty()) {
      if (lastResult_ != expected) {
        return "expected result " + std::to_string(expected) + ", got " +
               std::to_string(lastResult_);
      }
      return std::nullopt;
    }
    std::int32_t value = variables_.at(statement.name)->value[0];
    if (value != expected) {
      return "expected " + statement.name + " to be " + std::to_string(expected) + ", got " +
             std::to_string(value);
    }
    return std::nullopt;
  }

  // Looks among variables, then windows, and takes the name for a text if neither has it. Values
  // are read from the live records, so they include what exports have stored.
  void print(const std::string& name) const {
    if (auto variable = variables_.find(name); variable != variables_.end()) {
      std::fprintf(setup_.out, "%s: type %u, value %d\n", name.c_str(),
                   static_cast<unsigned>(variable->second->type_code()),
                   variable->second->value[0]);
    } else if (auto window = windows_.find(name); window != windows_.end()) {
      std::fprintf(setup_.out, "%s: window handle %d\n", name.c_str(), window->second->handle());
    } else {
      std::fprintf(setup_.out, "%s: %s\n", name.c_str(), quote_text(texts_.at(name)).c_str());
    }
  }

  const RunSetup& setup_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, std::unique_ptr<VariableRecord>, std::less<>> variables_;
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  // Overwritten by each call that goes through. The parser refuses a bare expect before the first
  // call, so the initial 0 is not compared in a parsed script.
  std::int32_t lastResult_ = 0;
};

}  // namespace

std::optional<RunError> run_script(const std::vector<Statement>& statements,
                                   const RunSetup& setup) {
  return Runner(setup).run(statements);
}

}  // namespace plughost
