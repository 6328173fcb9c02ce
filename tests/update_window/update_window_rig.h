// The update window over the main window's rig: a program on the virtual clock with updatable
// emulated products (each with its bootloader) on the emulated bus, the generated skin set, and
// the file dialog and message boxes answered by the test.
#pragma once

#include <QDir>

#include "gui/window_rig.h"
#include "sim/emulated_bootloader.h"
#include "ui/message_box.h"
#include "ui/skin_widget.h"
#include "ui/update_window.h"

namespace merovane::testing {

// The firmware update's link to the main window when the update window is closed, as the
// desktop program makes it.
struct MainWindowUpdateUi : FirmwareUpdateUi {
  explicit MainWindowUpdateUi(MainWindow& w) : window(w) {}
  void SetUpdateCount(int count) override { window.SetUpdateCount(count); }
  MainWindow& window;
};

struct UpdateWindowRig : WindowRig {
  UpdateWindowRig()
      : form(program, language, context, folders.SkinFolder(), &window,
             TFormUpdate::OwnerServices{[this] { window.EnterBusy(); }, [this] { window.LeaveBusy(); },
                                        [this](int n) { window.SetUpdateCount(n); },
                                        [this](const QString& line) { trayLines.push_back(line); }}) {
    form.ChooseFile = [this](const FirmwareFileFilter& filter) {
      filters.push_back(filter.filter);
      return chosenFile;
    };
    form.MessageBox = [this](const std::string& file, const QString& message, const QString& title,
                             const QString& remark) {
      boxes.push_back({QString::fromStdString(file), message, title, remark});
      return boxAnswer;
    };
    window.OpenUpdateWindow = [this](bool deviceMode) {
      openedInDeviceMode.push_back(deviceMode);
    };
    window.UpdateHint = [this] { return UpdateHintText(program.Devices()); };
    program.FirmwareUpdate().SetUi(&mainUi);
  }
  ~UpdateWindowRig() {
    form.Close();
    program.FirmwareUpdate().SetUi(nullptr);
  }

  // A click as the user makes it: pressed and released over the element's middle, so that the
  // element's own rules (enabled, latch toggling) apply.
  static void Press(TSkin* face, const std::string& name) {
    ASSERT_TRUE(face);
    TSkinButton* e = face->FindElement(name);
    ASSERT_TRUE(e) << name;
    const int x = (e->main.rect.left + e->main.rect.right) / 2, y = (e->main.rect.top + e->main.rect.bottom) / 2;
    face->HandleMouse(x, y, true, true);
    face->HandleMouse(x, y, false, true);
    face->ResetHover();
  }

  // An updatable product plugged in and attached, running `version` (0: the emulator's own);
  // with `stuck` it runs only its bootloader.
  EmulatedFirmwareDevice& Add(EmulatedModel model, uint16_t version = 0, bool stuck = false) {
    auto& slot = products[static_cast<size_t>(model)];
    slot = std::make_unique<EmulatedFirmwareDevice>(bus, model, 0x30000u + 0x10u * static_cast<uint32_t>(model));
    if (version) slot->Core().InstallFactoryFirmware(version);
    if (stuck) slot->StickInBootloader();
    slot->Plug();
    // A device in its bootloader is offered once its bootloader has stayed alone a moment.
    runtime.RunUntil([&] {
      return Model(model).Ready != 0 ||
             (program.FirmwareUpdate().InBootloader(Model(model)) && Model(model).UpdatePending != 0);
    }, 5000);
    Settle();
    return *slot;
  }
  EmulatedFirmwareDevice& Product(EmulatedModel model) { return *products[static_cast<size_t>(model)]; }
  QString Face(TSkin* face, const std::string& name) { return form.ElementText(face, name); }
  QString T(int index) { return QString::fromStdU16String(language.GetText(index)); }
  void Shot(const std::string& name) {
    QApplication::processEvents();
    QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
    form.grab().save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
  }

  MainWindowUpdateUi mainUi{window};
  // The skinned message box the window would show, drawn to a screenshot.
  void ShotBox(const std::string& name, const Box& b) {
    SkinMessageBox box(MessageBoxEnv{&context, folders.SkinFolder(), &language, &form}, b.file.toStdString(), b.message,
                       b.title, b.remark);
    ASSERT_TRUE(box.Ready());
    QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
    box.Picture()->grab().save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
  }

  TFormUpdate form;
  std::optional<std::string> chosenFile;
  std::vector<std::string> filters;
  std::vector<QString> trayLines;
  std::vector<bool> openedInDeviceMode;
  // Leave the bus before it goes (declared after it, so destroyed first).
  std::unique_ptr<EmulatedFirmwareDevice> products[3];
};

}  // namespace merovane::testing
