// merovane-cli's commands run in-process against emulated products on the virtual clock, so that
// a test sees the answer, the files and the traffic each device saw.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "core/files.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_models.h"
#include "sim/emulated_mouse.h"
#include "support/temp_dir.h"

namespace merovane::testing {

struct CliRun {
  int rc = -1;
  std::string out, err;
};

class CliHarness {
 public:
  // Members are built in declaration order (dir_, runtime_, program_, bus_), and each later one
  // uses an earlier one: the program's settings folder lies in dir_, and the bus is built on the
  // program's HID layer. The keyboard and mouse are updatable products; the hub is a plain device
  // put on the bus by hand. With plugged false nothing is plugged, and the wait below returns at
  // once.
  explicit CliHarness(bool plugged = true)
      : program_(runtime_, ProgramOptions{dir_.path() / "config"}), bus_(program_.Hid()) {
    keyboard_ = std::make_unique<EmulatedFirmwareDevice>(bus_, EmulatedModel::Px2202, 0x00010001);
    mouse_ = std::make_unique<EmulatedFirmwareDevice>(bus_, EmulatedModel::Px2201, 0x00010002);
    hub_ = CreateEmulatedDevice(EmulatedModel::Px2203, 0x00010003);
    if (plugged) {
      keyboard_->Plug();
      mouse_->Plug();
      bus_.Plug(*hub_);
    }
    // The program starts only after the devices are plugged. It then gets up to 20000 ms of
    // virtual time for every catalogued model to become available.
    program_.Start();
    runtime_.RunUntil([&] { return !plugged || AllReady(); }, 20000);
  }

  ~CliHarness() {
    // A plain emulated device leaves the bus before it goes; the updatable ones unplug themselves.
    if (bus_.IsPlugged(*hub_)) bus_.Unplug(*hub_);
  }

  // Asks each catalogue entry whether it is available. With no entries it returns true.
  bool AllReady() {
    Catalogue& c = program_.Devices();
    for (int i = 0; i < c.DeviceCount; ++i)
      if (!c.Model(i)->IsAvailable(true)) return false;
    return true;
  }

  // `prepare` may change the command's context before it runs (its question, its waiting).
  CliRun Run(const std::vector<std::string>& words, bool json = false,
             const std::function<void(cli::CliContext&)>& prepare = {}) {
    CliRun r;
    char* outBuf = nullptr;
    char* errBuf = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE* out = open_memstream(&outBuf, &outSize);
    FILE* err = open_memstream(&errBuf, &errSize);
    // The waiting callback lets a command drive the virtual clock itself, through the same
    // RunUntil the constructor uses.
    cli::CliContext ctx{program_, [&](const std::function<bool()>& pred, uint32_t ms) { return runtime_.RunUntil(pred, ms); }};
    ctx.out = out;
    ctx.err = err;
    ctx.json = json;
    // prepare runs after out, err and json are set, so it may replace any of them as well as
    // confirm.
    if (prepare) prepare(ctx);
    r.rc = cli::RunCommand(ctx, words);
    // Both streams are closed before their buffers are read. The buffer and size of an
    // open_memstream stream are final only after fflush or fclose, and the buffers are then freed
    // here.
    std::fclose(out);
    std::fclose(err);
    r.out.assign(outBuf, outSize);
    r.err.assign(errBuf, errSize);
    std::free(outBuf);
    std::free(errBuf);
    return r;
  }

  // Mouse and keyboard traffic is cleared on their configuration interfaces, the same ones Mouse()
  // and Keyboard() return.
  void ClearTraffic() {
    Mouse().ClearTraffic();
    Keyboard().ClearTraffic();
    Hub().ClearTraffic();
  }
  // The command codes of the output reports a device saw, in order.
  static std::vector<int> Commands(const EmulatedDevice& d) {
    std::vector<int> codes;
    for (auto& t : d.Traffic())
      if (t.kind == TrafficEntry::Kind::Output && t.bytes.size() > 1) codes.push_back(t.bytes[1]);
    return codes;
  }

  // An unreadable or missing file yields an empty vector, so a missing file compares equal to an
  // empty one.
  std::vector<uint8_t> File(const std::string& name) { return ReadFileBytes(Config() / name).value_or(std::vector<uint8_t>{}); }
  std::filesystem::path Config() const { return dir_.path() / "config"; }
  const std::filesystem::path& Dir() const { return dir_.path(); }

  // dynamic_cast on a reference throws std::bad_cast if the configuration interface is not of the
  // expected type.
  EmulatedMouse& Mouse() { return dynamic_cast<EmulatedMouse&>(mouse_->Config()); }
  EmulatedKeyboard& Keyboard() { return dynamic_cast<EmulatedKeyboard&>(keyboard_->Config()); }
  EmulatedHub& Hub() { return dynamic_cast<EmulatedHub&>(*hub_); }
  EmulatedFirmwareDevice& MouseProduct() { return *mouse_; }
  EmulatedFirmwareDevice& KeyboardProduct() { return *keyboard_; }
  EmulatedBus& Bus() { return bus_; }
  Program& program() { return program_; }
  VirtualRuntime& runtime() { return runtime_; }

 private:
  TempDir dir_;
  VirtualRuntime runtime_;
  Program program_;
  EmulatedBus bus_;
  std::unique_ptr<EmulatedFirmwareDevice> keyboard_, mouse_;
  std::unique_ptr<CommandDevice> hub_;
};

}  // namespace merovane::testing
