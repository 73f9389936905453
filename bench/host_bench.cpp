// What the host kit costs: a call on one camera through the kit (the
// line's lock, the result check) next to the same call straight into that
// camera's copy of the module, timed in alternating batches so both see
// the same machine; and 16 cameras on one line driven from 1, 4 and 16
// threads, in frames a second, which the line's lock bounds: the line
// carries one call at a time, whatever the number of threads.
//
// The line is /dev/null, so the figures are the kit and the module with
// their writes, never the wire (a frame takes about 29 ms at 2400 baud).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "vazedada.h"

namespace {

using vazedada::host::Camera;
using vazedada::host::EntryPoints;
using vazedada::host::Line;

constexpr int CAMERAS = 16;
constexpr int BATCH = 64;

std::unique_ptr<Line> null_line;
std::vector<Camera*> cameras;

void open_line() {
  auto image = vazedada::host::ModuleImage::read(VAZEDADA_MODULE_PATH);
  if (!image) {
    throw std::runtime_error(image.error().message);
  }
  const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto opened = Line::adopt(null_device, "/dev/null", image.value(), Line::Ownership::own);
  if (!opened) {
    throw std::runtime_error(opened.error().message);
  }
  null_line = std::move(opened.value());
  for (int address = 1; address <= CAMERAS; ++address) {
    auto camera = null_line->camera(address);
    if (!camera) {
      throw std::runtime_error(camera.error().message);
    }
    cameras.push_back(camera.value());
  }
}

double batch_ns(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// One movement call on one camera: the kit's call, and straight into the
// copy, alternately.
void kit_against_direct(benchmark::State& state) {
  Camera& camera = *cameras.front();
  const auto direct = camera.entry_points().set_move;
  double kit_total = 0;
  double direct_total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < BATCH; ++i) {
      benchmark::DoNotOptimize(camera.call(&EntryPoints::set_move, PTZ_MOVE_LEFT));
    }
    kit_total += batch_ns(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < BATCH; ++i) {
      benchmark::DoNotOptimize(direct(PTZ_MOVE_LEFT));
    }
    direct_total += batch_ns(start);
  }
  const double calls = static_cast<double>(state.iterations()) * BATCH;
  state.counters["kit_ns"] = kit_total / calls;
  state.counters["direct_ns"] = direct_total / calls;
  state.counters["ratio"] = direct_total > 0 ? kit_total / direct_total : 0;
}
BENCHMARK(kit_against_direct);

// Each thread drives its share of the 16 cameras in turn, a movement frame
// a call.
void sixteen_cameras(benchmark::State& state) {
  const int threads = state.threads();
  const int first = state.thread_index();
  int next = first;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cameras[static_cast<std::size_t>(next)]->call(&EntryPoints::set_move, PTZ_MOVE_RIGHT));
    next += threads;
    if (next >= CAMERAS) {
      next = first;
    }
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(sixteen_cameras)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  open_line();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cameras.clear();
  null_line.reset();
  return 0;
}
