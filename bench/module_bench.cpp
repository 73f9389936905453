// What a call through the module costs over the system calls it must make.
//
// Each call sends its frames one byte per write(2), so the floor no module
// can go below is the same number of single-byte writes to the same
// descriptor. Every call kind is measured next to its floor, in the same
// run, on /dev/null (the bare system call) and on a pseudo-terminal (a tty
// driver, as a serial port has; its master is drained all the while so it
// never blocks), from one thread and from four at once (what serialising
// the calls costs: a call waits for the ones ahead of it, where the plain
// writes of four threads do not wait for each other). The table at the end
// gives the ratio module / floor, per call and per thread, and the median
// of that ratio over the interleaved pairs of batches; the last lines hold
// the one-thread calls on /dev/null to the goal and the bar a module call
// is held to, so a regression shows in the run that brings it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/loaded_module.hpp"
#include "support/port.hpp"
#include "vazedada.h"

namespace {

using vazedada::testing::LoadedModule;
using vazedada::testing::ModuleApi;
using vazedada::testing::Port;

// 7 bytes of 10 bits (start, 8 data, stop) at 2400 baud.
constexpr double FRAME_WIRE_NS = 7.0 * 10.0 / 2400.0 * 1e9;

struct CallKind {
  const char* name;
  int frames;
  int (*call)(const ModuleApi&);
  int result;
};

const CallKind CALL_KINDS[] = {
    {"movement", 1, [](const ModuleApi& m) { return m.set_move(PTZ_MOVE_LEFT); }, 0},
    {"preset", 1, [](const ModuleApi& m) { return m.preset_move(5); }, 5},
    {"lens_3_frames", 3,
     [](const ModuleApi& m) {
       return m.set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_NEAR | PTZ_IRIS_OPEN);
     },
     0},
};

const ModuleApi* module_api = nullptr;

// Calls are timed in batches next to a batch of their floor, alternately
// (floor first in one pair, module first in the next, so neither always
// follows the other), and both see the same state of the port and the same
// load from other threads.
constexpr int BATCH = 8;

using Clock = std::chrono::steady_clock;

// One batch of the floor: the call's single-byte writes, made directly.
[[nodiscard]] std::optional<Clock::duration> time_floor(int fd, int writes) {
  const unsigned char byte = 0xFF;
  const auto start = Clock::now();
  for (int call = 0; call < BATCH; ++call) {
    for (int i = 0; i < writes; ++i) {
      if (write(fd, &byte, 1) != 1) {
        return std::nullopt;
      }
    }
  }
  return Clock::now() - start;
}

// One batch of calls through the module.
[[nodiscard]] std::optional<Clock::duration> time_calls(const CallKind& kind) {
  const ModuleApi& api = *module_api;
  const auto start = Clock::now();
  for (int call = 0; call < BATCH; ++call) {
    if (kind.call(api) != kind.result) {
      return std::nullopt;
    }
  }
  return Clock::now() - start;
}

[[nodiscard]] double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void call_against_floor(benchmark::State& state, int fd, const CallKind* kind) {
  if (state.thread_index() == 0 && module_api->set_address(fd, 1) != 0) {
    state.SkipWithError("ptz_set_address refused the port");
  }
  const int writes = kind->frames * 7;
  Clock::duration floor_time{};
  Clock::duration module_time{};
  // module / floor of each pair of batches: on a shared machine a burst of
  // load lands in a few pairs, and their median keeps it out.
  std::vector<double> pair_ratios;
  bool floor_first = true;
  for (auto _ : state) {
    std::optional<Clock::duration> floor_batch;
    std::optional<Clock::duration> module_batch;
    if (floor_first) {
      floor_batch = time_floor(fd, writes);
      module_batch = time_calls(*kind);
    } else {
      module_batch = time_calls(*kind);
      floor_batch = time_floor(fd, writes);
    }
    floor_first = !floor_first;
    if (!floor_batch) {
      state.SkipWithError("write failed");
      return;
    }
    if (!module_batch) {
      state.SkipWithError("the call failed");
      return;
    }
    floor_time += *floor_batch;
    module_time += *module_batch;
    if (floor_batch->count() > 0) {
      pair_ratios.push_back(static_cast<double>(module_batch->count()) /
                            static_cast<double>(floor_batch->count()));
    }
  }
  const double calls = static_cast<double>(state.iterations()) * BATCH;
  const auto ns = [calls](Clock::duration time) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(time).count()) /
           calls;
  };
  // Per call, averaged over the threads.
  state.counters["module_ns"] =
      benchmark::Counter(ns(module_time), benchmark::Counter::kAvgThreads);
  state.counters["floor_ns"] = benchmark::Counter(ns(floor_time), benchmark::Counter::kAvgThreads);
  state.counters["ratio"] = benchmark::Counter(
      ns(floor_time) > 0 ? ns(module_time) / ns(floor_time) : 0, benchmark::Counter::kAvgThreads);
  state.counters["pair_ratio"] =
      benchmark::Counter(median(std::move(pair_ratios)), benchmark::Counter::kAvgThreads);
}

// A pseudo-terminal whose camera end is read all the while.
class DrainedTerminal {
 public:
  DrainedTerminal() : drainer_([this] { drain(); }) {}
  ~DrainedTerminal() {
    done_ = true;
    drainer_.join();
  }
  DrainedTerminal(const DrainedTerminal&) = delete;
  DrainedTerminal& operator=(const DrainedTerminal&) = delete;

  [[nodiscard]] int fd() const { return port_.fd(); }

 private:
  void drain() {
    while (!done_.load()) {
      if (port_.take_bytes().empty()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  }

  Port port_{Port::Kind::pseudo_terminal};
  std::atomic<bool> done_{false};
  std::thread drainer_;
};

// Keeps the time per call of every run, for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  using Key = std::tuple<std::string, std::string, int>;  // sink, call, threads

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool usable =
          run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median";
      if (!usable || run.error_occurred) {
        continue;
      }
      // function_name is "<sink>/<call>".
      const std::string& name = run.run_name.function_name;
      const auto slash = name.find('/');
      const Key key{name.substr(0, slash), name.substr(slash + 1), static_cast<int>(run.threads)};
      const auto module_ns = run.counters.find("module_ns");
      const auto floor_ns = run.counters.find("floor_ns");
      const auto pair_ratio = run.counters.find("pair_ratio");
      if (module_ns != run.counters.end() && floor_ns != run.counters.end() &&
          pair_ratio != run.counters.end()) {
        rows_[key] = {module_ns->second.value, floor_ns->second.value, pair_ratio->second.value};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_table() const {
    std::printf("\n%-8s %-14s %7s %11s %11s %7s %10s %11s %14s\n", "port", "call", "threads",
                "module ns", "floor ns", "ratio", "pair ratio", "extra ns", "of wire time");
    for (const auto& [key, row] : rows_) {
      const auto& [sink, call, threads] = key;
      const auto& [module_ns, floor_ns, pair_ratio] = row;
      int frames = 1;
      for (const CallKind& kind : CALL_KINDS) {
        if (call == kind.name) {
          frames = kind.frames;
        }
      }
      const double extra = module_ns - floor_ns;
      std::printf("%-8s %-14s %7d %11.0f %11.0f %7.3f %10.3f %11.0f %13.5f%%\n", sink.c_str(),
                  call.c_str(), threads, module_ns, floor_ns, module_ns / floor_ns, pair_ratio,
                  extra, 100.0 * extra / (frames * FRAME_WIRE_NS));
    }
    std::printf(
        "\nratio: module / floor (the same single-byte writes to the same descriptor).\n"
        "pair ratio: the median of module / floor over the interleaved pairs of batches\n"
        "(from four threads it mostly leaves out the waits behind the other calls).\n"
        "of wire time: the extra time as a share of the call's frames on the line\n"
        "at 2400 baud (%.1f ms a frame).\n",
        FRAME_WIRE_NS / 1e6);
    std::printf("\n");
    print_headline();
  }

 private:
  // The figure a regression shows in first: one call from one thread on
  // /dev/null, where the bare system call is cheapest and the module's own
  // work weighs most, against its writes side by side.
  void print_headline() const {
    for (const auto& [key, row] : rows_) {
      const auto& [sink, call, threads] = key;
      if (sink != "devnull" || threads != 1) {
        continue;
      }
      const double pair_ratio = std::get<2>(row);
      const char* verdict = pair_ratio <= GOAL_RATIO  ? "within the goal"
                            : pair_ratio <= BAR_RATIO ? "over the goal, within the bar"
                                                      : "OVER THE BAR";
      std::printf("module call %-14s %.3f x its writes to /dev/null (goal %.2f, bar %.2f): %s\n",
                  call.c_str(), pair_ratio, GOAL_RATIO, BAR_RATIO, verdict);
    }
  }

  static constexpr double GOAL_RATIO = 1.03;
  static constexpr double BAR_RATIO = 1.05;
  std::map<Key, std::tuple<double, double, double>> rows_;  // module ns, floor ns, pair ratio
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const LoadedModule module;
  if (!module.loaded()) {
    std::fprintf(stderr, "cannot load %s\n", vazedada::testing::module_path().c_str());
    return 1;
  }
  module_api = &module.api();
  const int dev_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (dev_null < 0) {
    std::perror("/dev/null");
    return 1;
  }
  const DrainedTerminal terminal;
  const std::pair<const char*, int> sinks[] = {{"devnull", dev_null}, {"pty", terminal.fd()}};
  for (const auto& [sink, fd] : sinks) {
    for (const CallKind& kind : CALL_KINDS) {
      const std::string name = std::string(sink) + "/" + kind.name;
      benchmark::RegisterBenchmark(name.c_str(), call_against_floor, fd, &kind)
          ->Threads(1)
          ->Threads(4)
          ->UseRealTime();
    }
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table();
  benchmark::Shutdown();
  close(dev_null);
  return 0;
}
