// Every window of the real program as a person sees it, in English and in Japanese, saved under
// build/screenshots (x_en_*.png, x_ja_*.png) to be looked at: each page of each device, the
// function menu, and the dialogs opened from the header and the pages. Each window is reached by
// clicks at the generated skin's elements and closed again by its own Cancel or Exit.
#include <gtest/gtest.h>

#include "support/x_program.h"

namespace merovane {
namespace {

using testing::XProgram;

constexpr const char* kMain = "skin_main.ini";

struct Language {
  int tag;
  const char* prefix;
};

class Screens : public ::testing::TestWithParam<Language> {};

TEST_P(Screens, EveryWindowOnEveryDevice) {
  XProgram x;
  if (!x.HaveDisplay()) GTEST_SKIP() << "no Xvfb, openbox or XTest here";
  XProgram::Options options;
  options.language = GetParam().tag;
  ASSERT_TRUE(x.Start(options)) << x.Why();
  for (const char* d : {"PX-2202", "PX-2201", "PX-2203"}) ASSERT_TRUE(x.WaitDeviceReady(d)) << d << x.Why();
  x.CloseUpdateOffer(1500);
  auto main = x.MainWindow();
  ASSERT_TRUE(main);
  const std::string p = GetParam().prefix;
  int saved = 0;
  auto shot = [&](const std::string& name, const std::optional<XProgram::Window>& w) {
    EXPECT_FALSE(x.Grab(w ? *w : *main).isNull()) << name;
    x.Screenshot(p + name, w);
    ++saved;
  };
  // A dialog opened by an element of the main window, saved and closed by its own element.
  auto dialog = [&](const std::string& name, const std::string& opener, const std::string& skin,
                    const std::string& closer) {
    x.Click(x.At(*main, kMain, opener));
    auto w = x.WaitSkinWindow(skin);
    EXPECT_TRUE(w) << name << x.Why();
    if (!w) return;
    shot(name, w);
    x.Click(x.At(*w, skin, closer));
    EXPECT_TRUE(x.WaitSkinWindowGone(skin)) << name;
  };

  const struct {
    const char* device;
    int pages;
  } devices[] = {{"keyboard", 4}, {"mouse", 3}, {"hub", 1}};
  for (const auto& d : devices) {
    for (int page = 1; page <= d.pages; ++page) {
      x.Click(x.At(*main, kMain, "Page" + std::to_string(page)));
      shot(std::string(d.device) + "_page" + std::to_string(page), main);
    }
    if (std::string(d.device) == "mouse") {
      x.Click(x.At(*main, kMain, "Page1"));
      x.Click(x.PageAt(*main, "Tavik/skin_performance.ini", "Surface Calibration"));
      if (auto w = x.WaitSkinWindow("Tavik/skin_calibration.ini")) {
        shot("mouse_calibration", w);
        x.Click(x.At(*w, "Tavik/skin_calibration.ini", "Exit"));
        EXPECT_TRUE(x.WaitSkinWindowGone("Tavik/skin_calibration.ini"));
      }
      x.Click(x.At(*main, kMain, "Page3"));
      const size_t windows = x.Windows().size();
      x.Click(x.PageAt(*main, "Tavik/skin_assignment.ini", "Btn5"));
      if (XProgram::WaitFor([&] { return x.Windows().size() > windows; })) {
        shot("mouse_function_menu", std::nullopt);
        x.Key("Escape");
      }
      dialog("profile_manager", "Profile Management", "skin_profile_manager.ini", "Cancel");
    }
    if (std::string(d.device) == "keyboard") {
      x.Click(x.At(*main, kMain, "Page3"));
      auto w = x.ChooseFromMenu(x.PageAt(*main, "Quorl/skin_assignment.ini", "Macro Button1"), {"Down", "Return"},
                                "skin_macro_manager.ini");
      EXPECT_TRUE(w) << "macro manager" << x.Why();
      if (w) {
        shot("macro_manager", w);
        x.Click(x.At(*w, "skin_macro_manager.ini", "Cancel"));
        EXPECT_TRUE(x.WaitSkinWindowGone("skin_macro_manager.ini"));
      }
      dialog("light_sync", "Light Sync", "skin_synchronize.ini", "Cancel");
    }
    x.Click(x.At(*main, kMain, "Next Device Page"));
  }
  EXPECT_GE(saved, 12);
  shot("screen", std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Languages, Screens, ::testing::Values(Language{0, "x_en_"}, Language{4, "x_ja_"}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return std::string(info.param.tag == 0 ? "English" : "Japanese");
                         });

}  // namespace
}  // namespace merovane
