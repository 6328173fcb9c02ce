/*
 * Runs the Light Sync dialog on the editor form. A window object ties the Light Sync model to a
 * colour chooser whose user colours are read from a file and written back to it on every slot
 * change. It then hosts the skin dialog, which Setup fills with labels, sliders, latches, edits
 * and a colour panel. Clicks and edits go to the model or the chooser, and each one ends in Show,
 * which redraws every element from the model's record and the chooser's state. The close callback
 * tells the model whether to keep the result and frees the widgets Setup made; Run copies the
 * record out only when the dialog was confirmed.
 */
#include "ui/light_sync_window.h"

// Before any Qt header: Qt's "slots" keyword would otherwise eat a parameter name there.
#include "lighting/colour_chooser.h"

#include <QGuiApplication>
#include <QLineEdit>

#include "app/language.h"
#include "app/live_model.h"
#include "core/runtime.h"
#include "device/text_source.h"
#include "lighting/colour_chooser.h"
#include "lighting/user_colours.h"
#include "ui/center_edit.h"
#include "ui/colour_panel.h"
#include "ui/dialog_styles.h"
#include "ui/edit_window.h"
#include "ui/page_host.h"
#include "ui/skin_menu.h"
#include "ui/skin_names/light_sync.h"

namespace merovane {

namespace names = skin_names::light_sync;
namespace st = dialog_style;

namespace {

// Every swatch shows this value while the colour controls are off, so that no colour is drawn.
constexpr uint32_t kNoSwatch = kSkinNoColour;

// Element changes that draw only when something changes: the dialog is shown again after every
// click, and redrawing its hundred elements each time made opening it slow.
void Enable(TSkin& s, const std::string& name, bool on) {
  // A missing element is skipped. The setter is called only when the stored flag differs, so a
  // Show with nothing changed costs only the lookups.
  if (TSkinButton* e = s.FindElement(name); e && e->enabled != on) s.SetElementEnabled(name, on);
}
void Select(TSkin& s, const std::string& name, bool on) {
  if (TSkinButton* e = s.FindElement(name); e && e->selected != on) s.SetElementSelected(name, on);
}
void Visible(TSkin& s, const std::string& name, bool on) {
  if (TSkinButton* e = s.FindElement(name); e && e->visible != on) s.SetElementVisible(name, on);
}
void Slide(TSkin& s, const std::string& name, int position) {
  if (TSkinButton* e = s.FindElement(name); e && e->position != position) s.SetSliderPosition(name, position);
}
void Swatch(TSkin& s, const std::string& name, uint32_t colour) {
  // Only the colour is compared before the call, so giving the swatch its own colour again draws
  // nothing.
  if (TSkinButton* e = s.FindElement(name); e && e->colour != colour) s.SetSwatchColour(name, colour, -1, false);
}

// Holds the dialog's model and colour chooser for one run. The widgets made in Setup are raw
// pointers: the close callback in Run deletes them and sets them back to null, so that code
// reaching them later sees them gone.
class LightSyncWindow {
 public:
  // The chooser gets the saved user colours before anything else. From then on, a slot change
  // copies the first kLightSyncPaletteSize colours into the model's palette and writes every slot
  // back to the file at once.
  LightSyncWindow(TFormEdit& form, PageHost& host, LightSync& sync, Runtime& runtime, std::filesystem::path colourFile)
      : form_(form), host_(host), model_(sync), chooser_(runtime), colourFile_(std::move(colourFile)) {
    chooser_.SetSlots(LoadUserColours(colourFile_));
    chooser_.OnSlotsChanged = [this](const UserColours& colours) {
      for (int i = 0; i < kLightSyncPaletteSize; ++i) model_.SetPaletteColour(i, colours[static_cast<size_t>(i)]);
      SaveUserColours(colourFile_, colours);
    };
    // The model is bound to the chooser only after the chooser already holds the loaded slots.
    model_.BindChooser(&chooser_);
  }

  // Both tickets are locals of Run. The hold's test returns an empty string to let a change
  // through, and a message to refuse it; it refuses changes of the Light Sync record, the profiles
  // or the active device. The follow redraws the icons whenever the devices change.
  bool Run(LightSyncData& record, LiveModel* live) {
    LiveModelTicket hold, follow;
    if (live) {
      hold = LiveModelTicket(live,
                             live->Hold([](const ModelChange& wanted) -> std::string {
                               if (wanted.subject != ModelSubject::kLightSync && wanted.subject != ModelSubject::kProfiles &&
                                   wanted.subject != ModelSubject::kActive)
                                 return {};
                               return "the Light Sync dialog is open in the window: close it (OK or Cancel) first";
                             }),
                             true);
      follow = LiveModelTicket(live,
                               live->Follow([this](const ModelChange& change) {
                                 if (change.subject == ModelSubject::kDevices) Show();
                               }),
                               false);
    }
    // The close callback passes true to model_.Close only for kEditConfirmed. It then frees the
    // three edits, the read-out, the panel and the bar, and nulls each pointer so that Show skips
    // them.
    const int result = form_.HostDialog(
        names::kFile, [this](TSkin& skin) { Setup(skin); },
        [this](int r) {
          // Ok stores, applies and sends the tick counts; anything else gives the devices back.
          model_.Close(r == kEditConfirmed);
          for (CenterEdit*& e : edits_) {
            delete e;
            e = nullptr;
          }
          delete rgbEdit_;
          rgbEdit_ = nullptr;
          delete panel_;
          panel_ = nullptr;
          delete bar_;
          bar_ = nullptr;
        },
        [this](TSkin&, TSkinButton* e) { OnClick(e); }, QRect());
    // If the model is still open after the dialog ends, it is closed without keeping, so the
    // devices get their own lighting back.
    if (model_.IsOpen()) model_.Close(false);
    // A dialog that is not confirmed leaves the caller's record untouched.
    if (result != kEditConfirmed) return false;
    record = model_.Record();
    return true;
  }

 private:
  QString Text(int i) const { return QString::fromStdU16String(host_.Texts().GetText(i)); }

  // Runs once, when the dialog's skin has been loaded. It styles the captions, makes the controls,
  // builds the effect menu, places the edits and the colour panel, and then opens the model and
  // puts the chooser in custom mode, before the first Show draws everything.
  void Setup(TSkin& s) {
    const QString font = form_.Env().skins ? form_.Env().skins->fontName : QString();
    st::Title(s, names::kCaptionTitle, Text(182));
    st::Button(s, names::kOk, Text(83));
    st::Button(s, names::kCancel, Text(82));
    const std::pair<const char*, int> heads[] = {{names::kLightEffectCaption, 110}, {names::kLightSpeedCaption, 114},
                                                 {names::kLightBrightCaption, 111}, {names::kCaptionUserDef, 109},
                                                 {names::kCaptionCurrentColor, 115}};
    for (auto& [n, t] : heads) st::Label(s, n, Text(t), 9, true, 0xC0C0C0, false, -1, font);
    const std::pair<const char*, int> ends[] = {{names::kLightSpeedSlowCaption, 98},
                                                {names::kLightSpeedFastCaption, 99},
                                                {names::kLightBrightOffCaption, 112},
                                                {names::kLightBrightBrightCaption, 113}};
    for (auto& [n, t] : ends) st::Label(s, n, Text(t), 8, false, 0x808080, false, 0, font);
    st::Label(s, names::kRCaption, QStringLiteral("R:"), 10, true, 0xFF6060);
    st::Label(s, names::kGCaption, QStringLiteral("G:"), 10, true, 0x60FF60);
    st::Label(s, names::kBCaption, QStringLiteral("B:"), 10, true, 0x6080FF);
    // The speed and brightness sliders both run from 0 to 3, and OnClick hands their position
    // straight to the model.
    s.MakeSlider(names::kLightSpeedTrackBar, 0, 3, 0, false, true, false, 0, 0, 0, 0, false);
    s.MakeSlider(names::kLightBrightTrackBar, 0, 3, 0, false, true, false, 0, 0, 0, 0, false);
    // The colour bars run from 0 to 255, one per component, which matches the three-digit limit of
    // the edits.
    for (const char* bar : {names::kRed, names::kGreen, names::kBlue})
      s.MakeSlider(bar, 0, 255, 0, false, true, false, 0, 0, 0, 0, false);
    // Latch group 1 holds the RGB and single mode pair, and group 2 the standard and custom pair,
    // so only one of each pair is chosen. Each device icon (group -1) toggles on its own.
    s.MakeLatch({names::kLedRgbMode, names::kLedSingleMode}, 1);
    s.MakeLatch({names::kStandardColor, names::kCustomColor}, 2);
    for (const char* icon : names::kDeviceIcons) s.MakeLatch(icon, -1, false);
    s.MakeSwatch(names::kCurrentColor, false);
    for (const char* slot : names::kUserSlots) s.MakeSwatch(slot, false);
    // Effect menu, in the order of the effects.
    effectMenu_ = std::make_unique<SkinMenu>(&form_);
    // Each action's data is its effect index, 0 to 3, and ChooseEffect receives it as the tag.
    // Show clamps the effect it displays to 3 to match.
    for (int i = 0; i < 4; ++i) effectMenu_->addAction(Text(kLightSyncEffectTexts[i]))->setData(i);
    // Edits: red, green, blue (0..255, digits only) and the read-out of the colour.
    const char* editNames[] = {names::kRedEdit, names::kGreenEdit, names::kBlueEdit};
    // Text typed into an edit goes to the chooser together with its component. The chooser returns
    // the corrected text, which replaces the typed text only when the two differ. `bar` tells the
    // chooser whether the matching slider exists on this skin.
    for (int c = 0; c < 3; ++c) {
      CenterEdit* e = form_.PlaceEdit(editNames[c], true, 3);
      edits_[static_cast<size_t>(c)] = e;
      // A skin without this edit leaves a null in edits_, and Show skips it.
      if (!e) continue;
      const bool bar = s.FindElement(c == 0 ? names::kRed : c == 1 ? names::kGreen : names::kBlue) != nullptr;
      QObject::connect(e, &QLineEdit::textEdited, e, [this, c, e, bar](const QString& text) {
        const std::u16string shown = chooser_.EditChanged(static_cast<Component>(c), text.toStdU16String(), bar);
        if (QString::fromStdU16String(shown) != text) e->setText(QString::fromStdU16String(shown));
        Show();
      });
    }
    // The read-out is read-only and six characters wide; Show fills it from the chooser's text.
    rgbEdit_ = form_.PlaceEdit(names::kRgbEdit, false, 6);
    if (rgbEdit_) {
      rgbEdit_->setReadOnly(true);
      rgbEdit_->setAlignment(Qt::AlignCenter);
    }
    // The colour panel and its lightness bar on their places; a drag is handed over once it stops.
    panel_ = new ColourPanel(&form_);
    bar_ = new LightnessBar(&form_);
    const std::pair<QWidget*, const char*> places[] = {{panel_, names::kColorSelect}, {bar_, names::kColorSelectBar}};
    // A widget whose place the skin lacks is hidden, not deleted. Show still sets its colour and
    // whether it is enabled.
    for (auto& [w, place] : places) {
      const TSkinButton* e = s.FindElement(place);
      if (!e) {
        w->hide();
        continue;
      }
      w->setGeometry(e->elementRect.left, e->elementRect.top, e->elementRect.Width(), e->elementRect.Height());
      w->show();
      w->raise();
    }
    panel_->Link(bar_);
    // The panel and the bar report a picked colour through the same handler, which gives the
    // colour to the chooser and redraws.
    auto picked = [this](uint32_t colour) {
      chooser_.PanelChanged(colour);
      Show();
    };
    QObject::connect(panel_, &ColourPanel::ColourPicked, panel_, picked);
    QObject::connect(bar_, &LightnessBar::ColourPicked, bar_, picked);
    // The model is opened before the first Show, so that Show reads the open record. The chooser
    // starts in custom mode, with the panel selected rather than the grid.
    model_.Open();
    chooser_.SetCustomMode(true);
    Show();
  }

  // Elements that are hidden or disabled are ignored. Named controls go to the model or the
  // chooser; any other name is checked against the device icons, the user slots and the standard
  // cells. Every path ends in Show.
  void OnClick(TSkinButton* e) {
    if (!e || !e->visible || !e->enabled) return;
    TSkin& s = *form_.Skin();
    const std::string& n = e->name;
    if (n == names::kLightEffectSelect) {
      // The tag is the data of the chosen action, set in Setup to a value from 0 to 3.
      host_.ShowPopupBelow(effectMenu_.get(), s, form_.Picture(), n, [this](int tag) { model_.ChooseEffect(tag); });
    } else if (n == names::kLightSpeedTrackBar) {
      model_.SetSpeed(e->position);
    } else if (n == names::kLightBrightTrackBar) {
      model_.SetBrightness(e->position);
    } else if (n == names::kLedRgbMode || n == names::kLedSingleMode) {
      model_.SetColourMode(n == names::kLedRgbMode);
    } else if (n == names::kRed || n == names::kGreen || n == names::kBlue) {
      chooser_.MoveBar(n == names::kRed ? Component::kRed : n == names::kGreen ? Component::kGreen : Component::kBlue,
                       e->position);
    } else if (n == names::kAppendToUser) {
      chooser_.AppendToUser();
    } else if (n == names::kStandardColor || n == names::kCustomColor) {
      chooser_.SetCustomMode(n == names::kCustomColor);
    } else {
      for (int k = 0; k < kLightSyncKindCount; ++k)
        if (n == names::kDeviceIcons[static_cast<size_t>(k)]) model_.ClickDeviceIcon(k);
      for (int j = 0; j < kShownUserSlots; ++j)
        if (n == names::kUserSlots[static_cast<size_t>(j)])
          chooser_.ClickSlot(j, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
      for (size_t i = 0; i < names::kStandardCells.size(); ++i) {
        // A cell does nothing while the chooser's grid is disabled.
        if (n != names::kStandardCells[i] || !chooser_.GridEnabled()) continue;
        // A cell stands for the colour its picture shows.
        const QImage& face = s.StateImage(0);
        const QPoint mid((e->elementRect.left + e->elementRect.right) / 2, (e->elementRect.top + e->elementRect.bottom) / 2);
        if (face.valid(mid)) {
          const QColor c = face.pixelColor(mid);
          chooser_.SetColour(static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
                             static_cast<uint32_t>(c.blue()) << 16);
        }
        chooser_.ClickGrid(static_cast<int>(i));
      }
    }
    Show();
  }

  // Every element from the record and the chooser.
  void Show() {
    // Sets every element on each call, but through the setters that act only on a change, so it
    // can run after every click, edit or device change. With no skin it does nothing.
    TSkin* sp = form_.Skin();
    if (!sp) return;
    TSkin& s = *sp;
    const LightSyncData& r = model_.Record();
    // The record's effect is clamped to 3, the last of the four texts, so an effect beyond the
    // menu shows as the last one.
    st::Label(s, names::kLightEffectSelect, Text(kLightSyncEffectTexts[std::min<int>(r.Effect(), 3)]), 10, true,
              0xE0E0E0);
    Slide(s, names::kLightSpeedTrackBar, r.Speed());
    Slide(s, names::kLightBrightTrackBar, r.Brightness());
    // Only the speed slider's enabled state comes from the model; the brightness slider stays
    // enabled.
    Enable(s, names::kLightSpeedTrackBar, model_.SpeedBarEnabled());
    Select(s, names::kLedRgbMode, r.ColourMode() == 1);
    Select(s, names::kLedSingleMode, r.ColourMode() == 0);
    for (int k = 0; k < kLightSyncKindCount; ++k) {
      const std::string icon = names::kDeviceIcons[static_cast<size_t>(k)];
      Visible(s, icon, model_.IconShown(k));
      Select(s, icon, model_.IconChecked(k));
    }
    // The colour controls only in single colour mode and not for the colourful cycle.
    const bool colours = model_.ColourControlsEnabled();
    // The components come from the chooser's current colour, not from the record, so the bars,
    // edits, read-outs and swatch all follow the colour being chosen.
    const uint32_t current = chooser_.Current();
    const int parts[3] = {ColourComponent(current, Component::kRed), ColourComponent(current, Component::kGreen),
                          ColourComponent(current, Component::kBlue)};
    const char* bars[] = {names::kRed, names::kGreen, names::kBlue};
    const char* readOuts[] = {names::kRedCaption, names::kGreenCaption, names::kBlueCaption};
    for (int c = 0; c < 3; ++c) {
      Slide(s, bars[c], parts[c]);
      // The bars and the edits need both the model's colour controls and the chooser's own bar
      // state.
      Enable(s, bars[c], colours && chooser_.BarsEnabled());
      st::Label(s, readOuts[c], QString::number(parts[c]), 10, true, colours ? 0xC0C0C0 : 0x4B4B4B, false, 0);
      if (CenterEdit* e = edits_[static_cast<size_t>(c)]) {
        // The edit being typed in keeps what the user typed (already corrected).
        if (!e->hasFocus() && e->text() != QString::number(parts[c])) {
          // The blocker silences the edit's signals while its text is replaced from code.
          const QSignalBlocker block(e);
          e->setText(QString::number(parts[c]));
        }
        e->setEnabled(colours && chooser_.BarsEnabled());
      }
    }
    if (rgbEdit_) {
      rgbEdit_->setText(QString::fromStdU16String(chooser_.RgbEditText()));
      rgbEdit_->setEnabled(colours);
    }
    Swatch(s, names::kCurrentColor, colours ? current : kNoSwatch);
    // The panel and the bar take input only in custom mode, and only while the colour controls are
    // on.
    const bool panelOn = colours && chooser_.CustomMode();
    for (QWidget* w : {static_cast<QWidget*>(panel_), static_cast<QWidget*>(bar_)})
      if (w) w->setEnabled(panelOn);
    // The panel shows the colour chosen elsewhere; one it reported itself stays as it is.
    if (panel_ && panel_->Colour() != current) panel_->SetColour(current);
    if (bar_ && bar_->Colour() != current) bar_->SetColour(current);
    Enable(s, names::kStandardColor, colours);
    Enable(s, names::kCustomColor, colours);
    Select(s, names::kCustomColor, chooser_.CustomMode());
    Select(s, names::kStandardColor, !chooser_.CustomMode());
    // A cell is drawn selected only in standard mode, and only when it is the chooser's standard
    // index.
    for (size_t i = 0; i < names::kStandardCells.size(); ++i) {
      Enable(s, names::kStandardCells[i], colours && chooser_.GridEnabled());
      Select(s, names::kStandardCells[i], !chooser_.CustomMode() && chooser_.StandardIndex() == int(i));
    }
    for (int j = 0; j < kShownUserSlots; ++j) {
      const std::string slot = names::kUserSlots[static_cast<size_t>(j)];
      // While the colour controls are off the palette shows no colour.
      Swatch(s, slot, colours ? chooser_.ShownSlotColour(j) : kNoSwatch);
      Enable(s, slot, colours);
      Select(s, slot, colours && chooser_.SelectedSlot() == j);
    }
    Enable(s, names::kAppendToUser, colours && chooser_.AppendEnabled());
    // A single Present after all the changes puts them on screen together.
    s.Present(false);
  }

  TFormEdit& form_;
  PageHost& host_;
  LightSyncDialog model_;
  ColourChooser chooser_;
  std::filesystem::path colourFile_;
  std::unique_ptr<SkinMenu> effectMenu_;
  std::array<CenterEdit*, 3> edits_{};
  CenterEdit* rgbEdit_ = nullptr;
  ColourPanel* panel_ = nullptr;
  LightnessBar* bar_ = nullptr;
};

}  // namespace

// Refuses to start while the form already hosts a dialog. The window, with its chooser and the
// callbacks that capture it, lives only for this call; the user colours file is configDir /
// kUserColoursFile.
bool RunLightSyncDialog(TFormEdit& form, PageHost& host, LightSync& sync, Runtime& runtime,
                        const std::filesystem::path& configDir, LightSyncData& record, LiveModel* live) {
  if (form.IsOpen()) return false;
  LightSyncWindow window(form, host, sync, runtime, configDir / kUserColoursFile);
  return window.Run(record, live);
}

}  // namespace merovane
