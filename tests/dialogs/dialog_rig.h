// The main window's rig with what the dialog tests add: the whole function menu tree as the
// popup showed it, screenshots, and the models and emulated devices by their types.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QDir>
#include <QImage>
#include <QMenu>

#include "gui/window_rig.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_mouse.h"

namespace merovane::testing {

#define REQUIRE_SKIN_SET() \
  if (!::merovane::testing::SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated"

inline void SaveShot(const QImage& image, const std::string& name) {
  QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
  image.save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// One item of a popup as it was offered: its tag, whether it could be chosen and was checked.
struct OfferedItem {
  int tag;
  bool enabled;
  bool checked;
  bool submenu;
};

struct DialogRig : WindowRig {
  DialogRig() {
    window.RunPopup = [this](QMenu* menu, QPoint, std::function<void(int)> chosen) {
      offered.clear();
      Collect(menu);
      ++popups;
      if (popupChoice >= 0 && chosen) chosen(popupChoice);
    };
  }
  void Collect(QMenu* menu) {
    for (QAction* a : menu->actions()) {
      offered.push_back({a->data().toInt(), a->isEnabled(), a->isChecked(), a->menu() != nullptr});
      if (a->menu()) Collect(a->menu());
    }
  }
  std::set<int> OfferedTags() const {
    std::set<int> tags;
    for (const OfferedItem& i : offered) tags.insert(i.tag);
    return tags;
  }
  const OfferedItem* Offered(int tag) const {
    for (const OfferedItem& i : offered)
      if (i.tag == tag) return &i;
    return nullptr;
  }

  TClassDeviceTavik& Mouse() { return dynamic_cast<TClassDeviceTavik&>(Model(EmulatedModel::Px2201)); }
  TClassDeviceQuorl& Keyboard() { return dynamic_cast<TClassDeviceQuorl&>(Model(EmulatedModel::Px2202)); }
  EmulatedMouse& MouseDevice() { return dynamic_cast<EmulatedMouse&>(Device(EmulatedModel::Px2201)); }
  EmulatedKeyboard& KeyboardDevice() { return dynamic_cast<EmulatedKeyboard&>(Device(EmulatedModel::Px2202)); }

  std::vector<OfferedItem> offered;
  int popups = 0;
};

}  // namespace merovane::testing
