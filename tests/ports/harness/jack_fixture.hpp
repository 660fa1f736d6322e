#pragma once
// Each test with a JACK server of its own and a recording client on it; the
// client goes before the server, and the server goes whatever the test did.

#include <gtest/gtest.h>

#include <memory>

#include "harness/jack_recorder.hpp"
#include "harness/jack_server.hpp"
#include "platform/midi_ports.hpp"

namespace ports_test {

class WithJackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<JackServer>(own_server_name("sonvel-ports-test"));
    ASSERT_TRUE(server_->ok()) << server_->error();
    recorder_ = std::make_unique<JackRecorder>(server_->name(), "recorder");
    ASSERT_TRUE(recorder_->ok());
    options_.jackServer = server_->name();
  }
  void TearDown() override {
    recorder_.reset();
    server_.reset();
  }

  std::unique_ptr<JackServer> server_;
  std::unique_ptr<JackRecorder> recorder_;
  platform::ports::PortOptions options_;
};

}  // namespace ports_test
