// The camera desk on a recording line, as its tests set it up: a desk of
// cameras 1 to 3 with its state in a fresh directory, and the faults the
// interposed system calls (interposed_calls.cpp) give while a test says.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ptzd/camera_desk.hpp"
#include "ptzd/tests/recording_line.hpp"

namespace ptzd_test {

// While set, the state store's fsync fails as on a full disk.
extern std::atomic<bool> disk_full;
// While set, what a write to a terminal fails with.
extern std::atomic<int> failing_write;
// What each fsync was for, by path.
extern std::mutex synced_lock;
extern std::vector<std::string> synced;

namespace fs = std::filesystem;
using ptzd::Outcome;
using Kind = ptzd::LineCommand::Kind;

// Runs `work` on its own thread; whether it ended within `wait`.
template <typename Work>
bool ends_within(std::chrono::milliseconds wait, Work&& work) {
  auto running = std::async(std::launch::async, std::forward<Work>(work));
  const bool ended = running.wait_for(wait) == std::future_status::ready;
  if (!ended) {
    ADD_FAILURE() << "still waiting after " << wait.count() << " ms";
    std::abort();  // the thread cannot be left behind in a test
  }
  return ended;
}

inline bool stopped_everyone(const std::vector<Sent>& sent, std::size_t from,
                             std::vector<int> cameras) {
  for (const int address : cameras) {
    bool found = false;
    for (std::size_t at = from; at < sent.size(); ++at) {
      found = found || sent[at].full_stop(address);
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

class CameraDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path().string() + "/ptzd-service-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
    store_ = std::make_unique<ptzd::StateStore>(dir_, [](const std::string&) {});
  }
  void TearDown() override {
    desk_.reset();
    wire_->release();
    disk_full = false;
    fs::remove_all(dir_);
  }
  ptzd::CameraDesk& start(std::chrono::milliseconds move_timeout = 60s) {
    desk_ =
        std::make_unique<ptzd::CameraDesk>([wire = wire_] { return wire->open(wire); }, "test-line",
                                           std::vector<int>{1, 2, 3}, *store_, move_timeout, 600s);
    // Every camera stopped before anything else is sent.
    EXPECT_TRUE(wire_->until([](const auto& sent) {
      return stopped_everyone(sent, 0, {1, 2, 3});
    }));
    return *desk_;
  }
  static ptzd::DriveRequest pan(int direction, std::chrono::milliseconds timeout = 0ms) {
    ptzd::DriveRequest request;
    request.pan = direction;
    request.tilt = 0;
    request.timeout = timeout;
    return request;
  }

  std::string dir_;
  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  std::unique_ptr<ptzd::StateStore> store_;
  std::unique_ptr<ptzd::CameraDesk> desk_;
};

}  // namespace ptzd_test
