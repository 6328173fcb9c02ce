// A program on the virtual clock with updatable emulated products, a recording update window and
// a recording status target.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "sim/emulated_bootloader.h"
#include "support/temp_dir.h"
#include "update/firmware_update.h"

namespace merovane::testing {

struct RecordingUi : FirmwareUpdateUi {
  struct Box {
    std::string skin;
    int text;
    std::string appendix;
    std::u16string title;
  };
  std::optional<std::string> file;  // what the open dialog returns
  int answer = 1;                   // what the question returns
  std::vector<FirmwareFileFilter> dialogs;
  std::vector<Box> boxes;
  std::vector<int> counts;
  std::vector<std::u16string> editTexts;
  std::vector<bool> editEnabled;
  int mainDisabled = 0, mainEnabled = 0;

  std::optional<std::string> ChooseFirmwareFile(const FirmwareFileFilter& filter) override {
    dialogs.push_back(filter);
    return file;
  }
  int ShowMessageBox(const std::string& skin, int text, const std::string& appendix,
                     const std::u16string& title) override {
    boxes.push_back({skin, text, appendix, title});
    return skin == FirmwareUpdater::kQuestionSkin ? answer : 1;
  }
  void EnableFileEdit(bool enabled) override { editEnabled.push_back(enabled); }
  void SetFileEditText(const std::u16string& text, bool) override { editTexts.push_back(text); }
  bool DisableMainWindow() override { return ++mainDisabled, true; }
  void EnableMainWindow() override { ++mainEnabled; }
  void SetUpdateCount(int count) override { counts.push_back(count); }
  std::vector<TClassDevice*> recoveries;
  void OfferRecovery(TClassDevice& device) override { recoveries.push_back(&device); }
};

struct RecordingStatus : UpdateStatusTarget {
  std::vector<int> texts;
  int progressMax = -1, progressPos = -1, progressBegins = 0, progressSets = 0;
  std::function<void(int)> onText;
  void ShowUpdateStatus(int text) override {
    texts.push_back(text);
    if (onText) onText(text);
  }
  void ProgressBegin(int, int maximum, int position) override {
    progressMax = maximum;
    progressPos = position;
    ++progressBegins;
  }
  void ProgressSet(int position) override {
    progressPos = position;
    ++progressSets;
  }
  void ProgressFinish() override { progressPos = progressMax; }
};

struct UpdateRig {
  UpdateRig() : program(runtime, ProgramOptions{dir.path()}), bus(program.Hid()) {
    program.Start();
    program.FirmwareUpdate().SetUi(&ui);
  }
  // An updatable product plugged in and attached, running `version` (0: the emulator's default).
  // With `stuck` it comes up running only its bootloader.
  EmulatedFirmwareDevice& Add(EmulatedModel model, uint16_t version = 0, bool stuck = false) {
    products.push_back(std::make_unique<EmulatedFirmwareDevice>(bus, model, 0x20000u + 0x10u * static_cast<uint32_t>(model)));
    if (version) products.back()->Core().InstallFactoryFirmware(version);
    if (stuck) products.back()->StickInBootloader();
    products.back()->Plug();
    // A bootloader alone is taken for a stranded device once it has stayed alone a moment.
    runtime.RunFor(stuck ? FirmwareUpdater::kStrandedSettleMs + 20 : 20);
    return *products.back();
  }
  TClassDevice& Model(EmulatedModel model) { return *program.Devices().Model(static_cast<int>(model)); }
  FirmwareUpdater& Updater() { return program.FirmwareUpdate(); }
  std::string WriteFile(const std::string& name, const std::string& text) {
    auto path = dir.path() / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path.string();
  }

  VirtualRuntime runtime;
  TempDir dir;
  Program program;
  EmulatedBus bus;
  std::vector<std::unique_ptr<EmulatedFirmwareDevice>> products;  // leave the bus first
  RecordingUi ui;
  RecordingStatus status;
};

}  // namespace merovane::testing
