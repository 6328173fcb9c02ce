// The main window with the mouse and the hub plugged in, and the means to use their pages as a
// user does: show a page, click an element by name (through the skin's own mouse handling), move
// a slider, type into a native edit, choose from a popup menu, take a screenshot.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>

#include "gui/window_rig.h"
#include "hub/hub_device.h"
#include "mouse/mouse_device.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_mouse.h"
#include "ui/skin_names/main_window.h"

namespace merovane::testing {

#define REQUIRE_SKIN_SET() \
  if (!testing::SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated"

struct PagesRig : WindowRig {
  // With a program folder, the skins come from its "skins" folder instead of the generated set.
  explicit PagesRig(const std::filesystem::path& programFolder = {}) {
    if (!programFolder.empty()) folders = Folders(programFolder, dir.path());
    EXPECT_TRUE(Start());
    Plug(EmulatedModel::Px2201);
    Plug(EmulatedModel::Px2203);
  }

  TClassDeviceTavik& Mouse() { return static_cast<TClassDeviceTavik&>(Model(EmulatedModel::Px2201)); }
  TClassDeviceBrisel& Hub() { return static_cast<TClassDeviceBrisel&>(Model(EmulatedModel::Px2203)); }
  EmulatedMouse& MouseDevice() { return static_cast<EmulatedMouse&>(Device(EmulatedModel::Px2201)); }
  EmulatedHub& HubDevice() { return static_cast<EmulatedHub&>(Device(EmulatedModel::Px2203)); }
  TavikProfile& MouseRecord() { return Mouse().Profile(Mouse().CurrentProfile); }
  BriselProfile& HubRecord() { return Hub().Profile(Hub().CurrentProfile); }

  // Makes the model current and shows its page.
  void ShowPage(EmulatedModel model, int page) {
    program.Devices().SelectDevice(static_cast<int>(model), true);
    window.ShowCurrentPage(page);
    Settle();
  }
  SkinPage& Page(EmulatedModel model, int page) {
    auto* p = dynamic_cast<SkinPage*>(Model(model).Pages[static_cast<size_t>(page)].get());
    EXPECT_NE(p, nullptr);
    return *p;
  }
  TSkin& Skin(EmulatedModel model, int page) { return *Page(model, page).Skin(); }
  TSkinButton& Element(EmulatedModel model, int page, const std::string& name) {
    TSkinButton* e = Skin(model, page).FindElement(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }

  // A press and release in the middle of the element, as the pointer would.
  void Press(EmulatedModel model, int page, const std::string& name) {
    TSkin& s = Skin(model, page);
    TSkinButton& e = Element(model, page, name);
    int x = (e.main.rect.left + e.main.rect.right) / 2, y = (e.main.rect.top + e.main.rect.bottom) / 2;
    s.HandleMouse(x, y, true, true);
    s.HandleMouse(x, y, false, true);
    s.ResetHover();
    Settle();
  }
  // The slider's thumb moved to `position` and let go there.
  void Slide(EmulatedModel model, int page, const std::string& name, int position) {
    Skin(model, page).SetSliderPosition(name, position);
    Skin(model, page).ClickElement(name);
    Settle();
  }
  // The native edit placed on the element.
  QLineEdit* EditOn(EmulatedModel model, int page, const std::string& name) {
    TSkinButton& e = Element(model, page, name);
    QWidget* picture = Page(model, page).Picture();
    QRect r(e.elementRect.left, e.elementRect.top, e.elementRect.Width(), e.elementRect.Height());
    for (QLineEdit* edit : picture->findChildren<QLineEdit*>())
      if (r.contains(edit->geometry().center())) return edit;
    return nullptr;
  }
  // Replaces the edit's text as typing does (select all, then the keys).
  void Type(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &del);
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
    Settle();
  }
  // Chooses the menu item tagged `tag` from the menu the element opens.
  void Choose(EmulatedModel model, int page, const std::string& name, int tag) {
    popupChoice = tag;
    Press(model, page, name);
    popupChoice = -1;
  }
  void Apply() {
    Click(skin_names::main_window::kApply);
    Settle();
  }
  void Shot(const std::string& name) {
    QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
    window.grab().save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
  }
  QString Lang(int index) { return QString::fromStdU16String(language.GetText(index)); }
};

}  // namespace merovane::testing
