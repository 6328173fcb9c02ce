// Every dialog of the editor window in English and Japanese, as the user sees it: captions come
// from the current language and stay inside their elements.
#include <QFontMetrics>

#include "dialog_rig.h"
#include "ui/calibration_dialog.h"
#include "ui/dialog_wiring.h"
#include "ui/edit_window.h"
#include "ui/skin_names/light_sync.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/profile_manager.h"
#include "ui/skin_names/tavik_calibration.h"
#include "ui/skin_names/text_dialog.h"

namespace merovane::testing {
namespace {

// One dialog to capture: the shot's name, a function that opens it, and pairs of a skin element
// with the number of the language text its caption must show.
struct Face {
  const char* shot;
  std::function<void(DialogRig&, TFormEdit&)> open;  // opens the dialog (OnShown is set)
  std::vector<std::pair<const char*, int>> captions;  // element, language text
};

// A caption that would not fit its element at the size it is drawn.
bool Overflows(TSkin& skin, const TSkinButton& e, const QString& font) {
  // Empty captions and word-wrapped ones never count as overflowing; only single-line text is
  // measured.
  if (e.caption.isEmpty() || e.wordWrap) return false;
  QFont f(font);
  f.setPointSize(e.styles[0].size);
  f.setBold(e.styles[0].style & kSkinBold);
  // A 1x1 probe carrying the canvas's dots per metre makes QFontMetrics measure at the skin's
  // resolution, so the point size maps to the same pixels as when drawn.
  QImage probe(1, 1, QImage::Format_RGB888);
  probe.setDotsPerMeterX(skin.Canvas().dotsPerMeterX());
  probe.setDotsPerMeterY(skin.Canvas().dotsPerMeterY());
  // Four pixels of slack: in a text area 100 wide, an advance of 97 or more overflows.
  return QFontMetrics(f, &probe).horizontalAdvance(e.caption) > e.textArea.Width() - 4;
}

TEST(DialogScreenshots, EveryDialogInEnglishAndJapanese) {
  REQUIRE_SKIN_SET();
  namespace pm = skin_names::profile_manager;
  namespace ls = skin_names::light_sync;
  namespace cal = skin_names::tavik_calibration;
  namespace td = skin_names::text_dialog;
  // Each opener runs with OnShown already set, so every check happens inside that handler while
  // the dialog is up.
  const Face faces[] = {
      {"profile_manager", [](DialogRig& r, TFormEdit&) { r.Click(skin_names::main_window::kProfileManagement); },
       {{pm::kCaptionTitle, 198}, {pm::kCaptionProfilePath, 202}, {pm::kProfileApply, 81}, {pm::kImport, 166}}},
      {"text_dialog_launch",
       [](DialogRig& r, TFormEdit&) {
         std::u16string text = u"/usr/bin/env";
         r.window.EditTextDialog(td::kLaunchProgramFile, QString::fromStdU16String(r.language.GetText(76)),
                                 QString::fromStdU16String(r.language.GetText(169)),
                                 QString::fromStdU16String(r.language.GetText(178)), text);
       },
       {{td::kHintCaption, 169}, {td::kHint1Caption, 178}, {td::kOk, 80}}},
      {"text_dialog_string",
       [](DialogRig& r, TFormEdit&) {
         std::u16string text = u"gg wp";
         r.window.EditTextDialog(td::kSendStringFile, QString::fromStdU16String(r.language.GetText(101)),
                                 QString::fromStdU16String(r.language.GetText(170)), QString(), text);
       },
       {{td::kHintCaption, 170}}},
      {"light_sync", [](DialogRig& r, TFormEdit&) { r.Click(skin_names::main_window::kLightSync); },
       {{ls::kCaptionTitle, 182}, {ls::kLightEffectCaption, 110}, {ls::kCaptionUserDef, 109}, {ls::kOk, 83}}},
      {"calibration", [](DialogRig& r, TFormEdit&) { OpenCalibrationDialog(r.window, r.Mouse()); },
       {{cal::kTitle, 267}, {cal::kButtonStart, 268}, {cal::kButtonDefault, 269}, {cal::kCaptionDefault, 281}}},
  };
  // Each language gets a fresh rig with two mice plugged in, so no state is carried over from the
  // previous language.
  for (int32_t tag : {kLanguageEnglish, kLanguageJapanese}) {
    const std::string lang = tag == kLanguageEnglish ? "en" : "ja";
    SCOPED_TRACE(lang);
    DialogRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    r.Plug(EmulatedModel::Px2202);
    TFormEdit* edit = CreateEditWindow(r.window, r.program);
    // The language is set before any dialog opens, so every caption compared below comes from this
    // language's table.
    r.window.SetLanguage(tag);
    for (const Face& f : faces) {
      SCOPED_TRACE(f.shot);
      int shown = 0;
      // The handler is replaced for each face and reads f and lang by reference, so it always
      // works on the current face.
      edit->OnShown = [&](TFormEdit& e) {
        ++shown;
        // Shots are named as in dialog_light_sync_ja.
        SaveShot(e.grab().toImage(), std::string("dialog_") + f.shot + "_" + lang);
        for (auto& [element, text] : f.captions) {
          TSkinButton* b = e.Skin()->FindElement(element);
          ASSERT_NE(b, nullptr) << element;
          EXPECT_EQ(b->caption, QString::fromStdU16String(r.language.GetText(text))) << element;
        }
        // Only visible elements are measured; hidden ones may hold text that is never drawn.
        for (const TSkinButton& b : e.Skin()->Elements()) {
          if (b.visible) {
            EXPECT_FALSE(Overflows(*e.Skin(), b, r.context.fontName)) << b.name << ": " << b.caption.toStdString();
          }
        }
        // Cancelling closes the dialog without applying anything, before the next face opens.
        e.Finish(kEditCancelled);
      };
      f.open(r, *edit);
      // Exactly one showing proves the opener really opened its dialog.
      EXPECT_EQ(shown, 1);
    }
  }
}

}  // namespace
}  // namespace merovane::testing
