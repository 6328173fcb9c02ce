// The main window on the offscreen platform over a program on the virtual clock, with the
// emulated products on the emulated bus and the generated default skin set.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

#include "app/app_settings.h"
#include "app/folders.h"
#include "app/language.h"
#include "app/program.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "skin/skin.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace merovane::testing {

// The same folder as the list rig's, but presence is judged by skin_main.ini.
inline std::filesystem::path GeneratedSkinFolder() { return MEROVANE_SKIN_DIR; }
inline bool SkinSetPresent() { return std::filesystem::exists(GeneratedSkinFolder() / "skin_main.ini"); }

// Member order matters for building: runtime and dir precede program, program precedes bus, which
// takes its Hid(), and window is built over program, language, folders and context.
struct WindowRig {
  explicit WindowRig(bool demo = false, bool hide = false)
      : program(runtime, ProgramOptions{dir.path(), demo, hide}),
        bus(program.Hid()),
        settings(dir.path()),
        fonts({u"DejaVu Sans", u"Noto Sans CJK JP"}),
        language(settings, fonts, "C"),
        context(runtime),
        folders(GeneratedSkinFolder().parent_path(), dir.path()),
        window(program, language, folders, context, nullptr),
        tray(language, QIcon(), QIcon()) {
    window.SetTray(&tray);
    program.Devices().SetView(&window);
    // Menus and message boxes are answered by the test.
    window.RunPopup = [this](QMenu* menu, QPoint, std::function<void(int)> chosen) {
      // Records every action's text, then hands popupChoice unchanged to the chosen callback; a
      // negative choice or a null callback makes no choice.
      popupItems.clear();
      for (QAction* a : menu->actions()) popupItems.push_back(a->text());
      if (popupChoice >= 0 && chosen) chosen(popupChoice);
    };
    window.MessageBox = [this](const std::string& file, const QString& message, const QString& title,
                               const QString& remark) {
      // Each box is recorded and answered with boxAnswer, which is 1 unless a test changes it.
      boxes.push_back({QString::fromStdString(file), message, title, remark});
      return boxAnswer;
    };
  }
  // Teardown runs in this order while every member still exists: the catalogue drops its view, the
  // window lets go of its skins, then the program stops.
  ~WindowRig() {
    program.Devices().SetView(nullptr);
    window.ReleaseSkins();
    program.Stop();
  }

  bool Start() {
    // Stops at the first failing step; Begin runs only after window setup, model connection and
    // texts.
    if (!program.Prepare()) return false;
    if (!window.Initialise()) return false;
    window.ConnectModels();
    window.ApplyLanguageFont(language.FontName(), language.Charset());
    window.ApplyTexts();
    program.Begin();
    return true;
  }
  void Settle(uint32_t ms = 50) {
    // Advances the virtual clock, then lets Qt handle whatever that queued.
    runtime.RunFor(ms);
    QApplication::processEvents();
  }
  CommandDevice& Plug(EmulatedModel model, uint16_t version = 0) {
    auto& slot = devices[static_cast<size_t>(model)];
    // A device is made once per model, with an id of 0x10000 plus the model's index, and is reused
    // on a later plug; a nonzero version replaces its identity's version.
    if (!slot) slot = CreateEmulatedDevice(model, 0x10000u + static_cast<uint32_t>(model));
    if (version) slot->MutableIdentity().version = version;
    bus.Plug(*slot);
    // Waits up to 5000 virtual ms for the model to report Ready.
    runtime.RunUntil([&] { return Model(model).Ready != 0; }, 5000);
    Settle();
    return *slot;
  }
  void Unplug(EmulatedModel model) {
    // A model that was never plugged is skipped, but the settle still runs.
    if (devices[static_cast<size_t>(model)]) bus.Unplug(*devices[static_cast<size_t>(model)]);
    Settle();
  }
  TClassDevice& Model(EmulatedModel model) { return *program.Devices().Model(static_cast<int>(model)); }
  CommandDevice& Device(EmulatedModel model) { return *devices[static_cast<size_t>(model)]; }
  QString Text(const std::string& element) { return window.ElementText(element); }
  void Click(const std::string& element) { window.MainSkin()->ClickElement(element); }

  struct Box {
    QString file, message, title, remark;
  };

  VirtualRuntime runtime;
  TempDir dir;
  // Indexed by the EmulatedModel value.
  std::unique_ptr<CommandDevice> devices[3];
  Program program;
  EmulatedBus bus;
  AppSettings settings;
  FixedFontCatalog fonts;
  Language language;
  SkinContext context;
  Folders folders;
  MainWindow window;
  TrayIcon tray;
  std::vector<QString> popupItems;
  int popupChoice = -1;
  std::vector<Box> boxes;
  int boxAnswer = 1;
};

}  // namespace merovane::testing
