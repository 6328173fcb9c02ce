// The lighting server's sustained Direct frame rate: a client on a real TCP connection sends
// frames as fast as the connection takes them, the program runs on the real clock with the
// emulated products, and the frames that reach the device are counted from its traffic.
//
// The floor is what the device protocol's pacing allows for one Direct frame, every transfer at
// least 2 ms after the one before it and every command waiting for its answer two 1 ms USB frames
// later:
// - keyboard (all 117 keys): begin-preview (answered 2 ms later), the colour map feature report,
//   the map-ready read (a keyboard that takes the map at once), end-preview (answered 2 ms later):
//   8 ms, 125 frames per second;
// - mouse: one preview feature report: 2 ms, 500 frames per second.
// Goal: at least 0.9 of the floor.
//
// Virtual clock: the protocol logic with the device's pacing alone, frames handed to it every
// millisecond (faster than any device takes them), deterministic on any machine. Real clock: a
// client on TCP sending twice as fast as the floor, so the server coalesces; host CPU per frame is
// the main thread's (server, model and emulated device together). A busy machine shows in the
// real-clock figures only.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <thread>

#include "app/program.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "platform/linux/sdk_tcp_server.h"
#include "sdk_server/sdk_test_client.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_models.h"
#include "sim/emulated_mouse.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

constexpr uint32_t kRunMs = 3000;

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

void RunFor(SteadyRuntime& rt, uint32_t ms) { rt.RunUntil([] { return false; }, ms); }

struct Measured {
  double fps = 0;
  double cpuUsPerFrame = 0;
  double sent = 0;
};

// `model` is the catalogue index; `isFrame` picks the device's report that carries one frame.
Measured Run(int model, size_t leds, std::chrono::microseconds sendEvery,
             const std::function<bool(const TrafficEntry&)>& isFrame) {
  SteadyRuntime rt;
  testing::TempDir dir;
  std::unique_ptr<CommandDevice> devices[3];
  Program program(rt, ProgramOptions{dir.path(), false, true});
  EmulatedBus bus(program.Hid());
  program.Start();
  for (int i = 0; i < 3; ++i) {
    devices[i] = CreateEmulatedDevice(static_cast<EmulatedModel>(i), 0x30000u + static_cast<uint32_t>(i));
    if (i == 0) static_cast<EmulatedKeyboard&>(*devices[0]).mapReadyAfterPolls = 0;
    bus.Plug(*devices[i]);
  }
  TClassDevice& target = *program.Devices().Model(model);
  rt.RunUntil([&] { return target.Ready != 0; }, 20000);
  SdkTcpServer server(rt, program.Devices());
  server.Start("127.0.0.1", 0);
  RunFor(rt, 300);  // the device list is taken and the models' own start-up exchanges are over

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  uint16_t port = server.Port();
  std::thread client([&, sendEvery] {
    testing::SdkTestClient c;
    if (!c.Connect(port)) return;
    uint32_t colour = 1;
    std::vector<uint32_t> frame(leds);
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      next += sendEvery;
      std::this_thread::sleep_until(next);
      for (auto& x : frame) x = colour;
      colour = (colour * 1103515245u + 12345u) & 0xFFFFFF;
      c.Send(static_cast<uint32_t>(model), sdk::packet::kUpdateLeds, sdk::EncodeUpdateLeds(frame));
      ++sent;
    }
  });
  RunFor(rt, 200);  // the stream is flowing
  devices[model]->ClearTraffic();
  double cpu0 = ThreadCpuUs();
  auto t0 = std::chrono::steady_clock::now();
  RunFor(rt, kRunMs);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = ThreadCpuUs() - cpu0;
  stop = true;
  RunFor(rt, 50);  // lets the client's last packets drain before the server goes
  server.Stop();
  client.join();
  double frames = 0;
  for (const TrafficEntry& e : devices[model]->Traffic())
    if (isFrame(e)) ++frames;
  Measured m;
  m.fps = frames / seconds;
  m.cpuUsPerFrame = frames ? cpu / frames : 0;
  m.sent = static_cast<double>(sent.load());
  return m;
}

// The protocol logic on the virtual clock: a frame every millisecond for one virtual second.
double RunVirtual(int model, size_t leds, const std::function<bool(const TrafficEntry&)>& isFrame) {
  VirtualRuntime rt;
  testing::TempDir dir;
  std::unique_ptr<CommandDevice> devices[3];
  Program program(rt, ProgramOptions{dir.path(), false, true});
  EmulatedBus bus(program.Hid());
  program.Start();
  for (int i = 0; i < 3; ++i) {
    devices[i] = CreateEmulatedDevice(static_cast<EmulatedModel>(i), 0x40000u + static_cast<uint32_t>(i));
    if (i == 0) static_cast<EmulatedKeyboard&>(*devices[0]).mapReadyAfterPolls = 0;
    bus.Plug(*devices[i]);
  }
  rt.RunUntil([&] { return program.Devices().Model(model)->Ready != 0; }, 20000);
  rt.RunFor(300);
  sdk::SdkService service(rt, program.Devices(), {});
  service.Opened(1);
  uint32_t colour = 1;
  auto timer = rt.StartTimer(1, true, [&] {
    colour = (colour * 1103515245u + 12345u) & 0xFFFFFF;
    sdk::Packet p;
    p.header = {static_cast<uint32_t>(model), sdk::packet::kUpdateLeds, 0};
    p.payload = sdk::EncodeUpdateLeds(std::vector<uint32_t>(leds, colour));
    service.Handle(1, p);
  });
  rt.RunFor(100);
  devices[model]->ClearTraffic();
  uint32_t start = rt.Tick();
  rt.RunFor(1000);
  double seconds = static_cast<double>(rt.Tick() - start) / 1000.0;
  rt.StopTimer(timer);
  double frames = 0;
  for (const TrafficEntry& e : devices[model]->Traffic())
    if (isFrame(e)) ++frames;
  return frames / seconds;
}

bool KeyboardFrame(const TrafficEntry& e) {
  return e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] >= 0x20 && e.bytes[0] <= 0x23;
}
bool MouseFrame(const TrafficEntry& e) {
  return e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] == TClassDeviceTavik::kPreviewReportId;
}

void BM_SdkDirectKeyboardVirtualClock(benchmark::State& state) {
  double fps = 0;
  for (auto _ : state) fps = RunVirtual(0, kQuorlKeyElementCount, KeyboardFrame);
  state.counters["virtual_fps"] = fps;
  state.counters["floor_fps"] = 125;
  state.counters["ratio_to_floor"] = fps / 125;
}
BENCHMARK(BM_SdkDirectKeyboardVirtualClock)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SdkDirectMouseVirtualClock(benchmark::State& state) {
  double fps = 0;
  for (auto _ : state) fps = RunVirtual(1, 1, MouseFrame);
  state.counters["virtual_fps"] = fps;
  state.counters["floor_fps"] = 500;
  state.counters["ratio_to_floor"] = fps / 500;
}
BENCHMARK(BM_SdkDirectMouseVirtualClock)->Iterations(1)->Unit(benchmark::kMillisecond);

void Report(benchmark::State& state, const Measured& m, double floorFps) {
  state.counters["fps"] = m.fps;
  state.counters["floor_fps"] = floorFps;
  state.counters["ratio_to_floor"] = m.fps / floorFps;
  state.counters["cpu_us_per_frame"] = m.cpuUsPerFrame;
  state.counters["frames_sent_by_client"] = m.sent;
}

void BM_SdkDirectKeyboard117Keys(benchmark::State& state) {
  Measured m;
  for (auto _ : state)
    m = Run(0, kQuorlKeyElementCount, std::chrono::microseconds(4000), [](const TrafficEntry& e) {
      return e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] >= 0x20 && e.bytes[0] <= 0x23;
    });
  Report(state, m, 1000.0 / 8.0);
}
BENCHMARK(BM_SdkDirectKeyboard117Keys)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SdkDirectMouse(benchmark::State& state) {
  Measured m;
  for (auto _ : state)
    m = Run(1, 1, std::chrono::microseconds(1000), [](const TrafficEntry& e) {
      return e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] == TClassDeviceTavik::kPreviewReportId;
    });
  Report(state, m, 1000.0 / 2.0);
}
BENCHMARK(BM_SdkDirectMouse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merovane
