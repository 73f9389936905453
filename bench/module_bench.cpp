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
// gives the ratio module / floor, per call and per thread.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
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

// Calls are timed in batches next to a batch of their floor, alternately, so
// both see the same state of the port and the same load from other threads.
constexpr int BATCH = 8;

using Clock = std::chrono::steady_clock;

void call_against_floor(benchmark::State& state, int fd, const CallKind* kind) {
  const ModuleApi& api = *module_api;
  if (state.thread_index() == 0 && api.set_address(fd, 1) != 0) {
    state.SkipWithError("ptz_set_address refused the port");
  }
  const int writes = kind->frames * 7;
  const unsigned char byte = 0xFF;
  Clock::duration floor_time{};
  Clock::duration module_time{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int call = 0; call < BATCH; ++call) {
      for (int i = 0; i < writes; ++i) {
        if (write(fd, &byte, 1) != 1) {
          state.SkipWithError("write failed");
          return;
        }
      }
    }
    const auto floor_done = Clock::now();
    for (int call = 0; call < BATCH; ++call) {
      if (kind->call(api) != kind->result) {
        state.SkipWithError("the call failed");
        return;
      }
    }
    const auto module_done = Clock::now();
    floor_time += floor_done - start;
    module_time += module_done - floor_done;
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
      if (module_ns != run.counters.end() && floor_ns != run.counters.end()) {
        rows_[key] = {module_ns->second.value, floor_ns->second.value};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_table() const {
    std::printf("\n%-8s %-14s %7s %11s %11s %7s %11s %14s\n", "port", "call", "threads",
                "module ns", "floor ns", "ratio", "extra ns", "of wire time");
    for (const auto& [key, times] : rows_) {
      const auto& [sink, call, threads] = key;
      const auto& [module_ns, floor_ns] = times;
      int frames = 1;
      for (const CallKind& kind : CALL_KINDS) {
        if (call == kind.name) {
          frames = kind.frames;
        }
      }
      const double extra = module_ns - floor_ns;
      std::printf("%-8s %-14s %7d %11.0f %11.0f %7.3f %11.0f %13.5f%%\n", sink.c_str(),
                  call.c_str(), threads, module_ns, floor_ns, module_ns / floor_ns, extra,
                  100.0 * extra / (frames * FRAME_WIRE_NS));
    }
    std::printf(
        "\nratio: module / floor (the same single-byte writes to the same descriptor).\n"
        "of wire time: the extra time as a share of the call's frames on the line\n"
        "at 2400 baud (%.1f ms a frame).\n",
        FRAME_WIRE_NS / 1e6);
  }

 private:
  std::map<Key, std::pair<double, double>> rows_;  // module ns, floor ns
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
