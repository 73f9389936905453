// The benchmark's processes: a service started as its own program with its
// standard error read as it comes, a program run to its end, a scratch
// directory, and what /proc says of a process's memory and CPU time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/live_log.hpp"

namespace ptzd_bench {

// A fresh directory under TMPDIR, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// A program running beside the benchmark; SIGTERM and a wait at the end,
// or when the benchmark's main thread ends however it ends. Started from
// the main thread (the signal follows the thread that started it).
class Service {
 public:
  explicit Service(const std::vector<std::string>& argv);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The first log line holding `text`, "" when none came in time or the
  // program ended.
  std::string wait_for(const std::string& text, std::chrono::milliseconds wait);
  // The port of the first "http://127.0.0.1:PORT" in the log, 0 when the
  // program did not say one within `wait`.
  int wait_for_port(std::chrono::milliseconds wait);
  [[nodiscard]] std::string log();
  [[nodiscard]] pid_t pid() const { return pid_; }
  void stop();

 private:
  pid_t pid_ = 0;
  std::unique_ptr<support::LiveLog> log_;  // none when no pipe could be made
};

// A program run to its end: its exit status (128 + signal when killed),
// -1 when it could not be started.
int run(const std::vector<std::string>& argv);

// Resident memory in kB, and user plus system CPU time of every thread.
long resident_kb(pid_t pid);
// The sockets a process has open: what it holds of the connections a
// client sees as open (the kernel completes some that no one accepted).
int open_sockets(pid_t pid);
std::chrono::microseconds cpu_time(pid_t pid);

// As many descriptors as the hard limit allows; the new soft limit.
long raise_descriptor_limit();

double percentile(std::vector<double> values, double share);
double median(std::vector<double> values);

}  // namespace ptzd_bench
