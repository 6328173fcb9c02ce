/*
 * Connects each model's page skins to one shared page set and to the native controls, menus and
 * timers those pages need. RegisterPageSet installs a factory, keyed by product id, that finds or
 * creates the model's ModelPages through a map of weak pointers, so pages built by that factory
 * share one set that lives while any of them holds it. Each SkinPage builds its skin on a hidden
 * picture and reports being built, shown, clicked, re-captioned and destroyed to the set. The set
 * forwards these to the derived class's hooks and keeps a per-page list of controls that it places
 * and tab-orders whenever the page shows. ColourBlock shows seven swatches, RGB sliders, edits and
 * the colour panel for the selected colour, and reports user changes through its handlers.
 */
#include "ui/model_pages.h"

#include <algorithm>
#include <map>

#include <QMenu>

#include "app/language.h"
#include "ui/colour_panel.h"
#include "ui/skin_names/backlight_common.h"
#include "ui/skin_widget.h"

namespace merovane {

namespace {

// Turns every backslash into a slash, so `dir\page` and `dir/page` name the same skin file.
std::string SlashPath(std::string file) {
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

// A function-local static is built on first use, so a registration from another translation unit
// does not depend on static initialisation order.
std::map<int32_t, PageFactory>& Factories() {
  static std::map<int32_t, PageFactory> factories;
  return factories;
}

// The set of each model while any of its pages lives.
std::map<const TClassDevice*, std::weak_ptr<ModelPages>>& LiveSets() {
  // Holds weak pointers, so this map never keeps a set alive; an entry whose set has died locks to
  // null and is replaced.
  static std::map<const TClassDevice*, std::weak_ptr<ModelPages>> sets;
  return sets;
}

}  // namespace

// ------------------------------------------------------------------ one page skin

SkinPage::SkinPage(PageHost& host, TClassDevice& model, int index, std::shared_ptr<ModelPages> set)
    : host_(host), model_(model), index_(index), set_(std::move(set)) {}

// The set is told first so that it drops this page's pointer and control records before the
// picture, which owns those controls, is deleted; the skin goes before the picture it draws into.
SkinPage::~SkinPage() {
  if (set_) set_->PageGone(index_);
  skin_.reset();
  delete picture_;
}

// The click lambda captures this, which holds because skin_ belongs to the page and is reset in
// the destructor. The set hears of the page only on success, so PageBuilt always gets a non-null
// skin.
bool SkinPage::Build(const std::string& skinFile) {
  picture_ = new SkinWidget(host_.PageParent());
  picture_->hide();
  QPoint o = host_.PageOrigin();
  skin_ = TSkin::CreateSkin(host_.Context(), host_.SkinFolder(), SlashPath(skinFile), picture_,
                            [this](TSkin& s, TSkinButton* e) { OnClick(s, e); }, o.x(), o.y());
  if (!skin_) {
    delete picture_;
    picture_ = nullptr;
    return false;
  }
  if (set_) set_->PageBuilt(index_, this);
  return true;
}

// Does nothing when Build failed or never ran; the set places the controls only after the picture
// is visible.
void SkinPage::Show() {
  if (!picture_) return;
  picture_->show();
  picture_->raise();
  if (skin_) skin_->Present(true);
  if (set_) set_->PageShown(index_);
}

void SkinPage::Hide() {
  if (picture_) picture_->hide();
}

bool SkinPage::Visible() const { return picture_ && picture_->isVisible(); }

void SkinPage::SetFont(const std::u16string& family, int charset) {
  if (skin_) skin_->SetSkinFont(QString::fromStdU16String(family), charset, true);
}

void SkinPage::RefreshTexts() {
  if (set_) set_->PageTextsChanged(index_);
}

void SkinPage::OnClick(TSkin& skin, TSkinButton* element) {
  if (set_) set_->PageClicked(index_, skin, element);
}

// Registering the same product id again replaces the earlier factory.
void RegisterPageFactory(int32_t productId, PageFactory factory) { Factories()[productId] = std::move(factory); }

// Returns a pointer into the registry rather than a copy; null for an unregistered product.
const PageFactory* FindPageFactory(int32_t productId) {
  auto it = Factories().find(productId);
  return it == Factories().end() ? nullptr : &it->second;
}

// The page gets the set before Build, so the set exists when PageBuilt calls SetUp. If Build
// fails, the page is destroyed, its destructor calls PageGone, and a set held only by that page
// dies with it.
void RegisterPageSet(int32_t productId, PageSetMaker make) {
  RegisterPageFactory(productId, [make = std::move(make)](PageHost& host, TClassDevice& model, int index,
                                                          const std::string& skinFile) -> std::unique_ptr<SkinPage> {
    // For a model not yet in the map, operator[] inserts an empty weak pointer, whose lock gives
    // null.
    std::shared_ptr<ModelPages> set = LiveSets()[&model].lock();
    if (!set) {
      set = make(host, model);
      LiveSets()[&model] = set;
    }
    auto page = std::make_unique<SkinPage>(host, model, index, set);
    if (!page->Build(skinFile)) return nullptr;
    return page;
  });
}

// ------------------------------------------------------------------ the set

ModelPages::ModelPages(PageHost& host, TClassDevice& model) : host_(host), model_(model) {}

// Stopping every pending timer keeps callbacks that capture this from running after destruction.
// The entry is erased only when it holds no live set, so an entry that already points at a newer
// set for the same model stays.
ModelPages::~ModelPages() {
  for (auto& [slot, id] : timers_)
    if (id) host_.runtime().StopTimer(id);
  auto it = LiveSets().find(&model_);
  if (it != LiveSets().end() && it->second.expired()) LiveSets().erase(it);
}

// Out-of-range indexes and pages not built yet, or already gone, give null.
TSkin* ModelPages::Skin(int page) const {
  if (page < 0 || page >= TClassDevice::kPageCount || !pages_[static_cast<size_t>(page)]) return nullptr;
  return pages_[static_cast<size_t>(page)]->Skin();
}

QWidget* ModelPages::Picture(int page) const {
  if (page < 0 || page >= TClassDevice::kPageCount || !pages_[static_cast<size_t>(page)]) return nullptr;
  return pages_[static_cast<size_t>(page)]->Picture();
}

bool ModelPages::Shown(int page) const {
  QWidget* p = Picture(page);
  return p && p->isVisible();
}

// The page is not range-checked here and must be a valid index. Its pointer is stored first so
// that Skin and Picture, and with them NumberEdit and ColourPicker, work inside SetUp.
void ModelPages::PageBuilt(int page, SkinPage* skinPage) {
  pages_[static_cast<size_t>(page)] = skinPage;
  TSkin& skin = *skinPage->Skin();
  SetUp(page, skin);
  RefreshTexts(page, skin);
  Refresh(page, skin);
}

// Nothing is deleted here; the records are dropped so that Want and PlaceControls never reach
// widgets about to die with the picture.
void ModelPages::PageGone(int page) {
  pages_[static_cast<size_t>(page)] = nullptr;
  // The controls die with the page's picture.
  std::erase_if(controls_, [page](const Control& c) { return c.page == page; });
}

// Controls are placed before OnShown, so the hook sees them in position.
void ModelPages::PageShown(int page) {
  ShowControls(page);
  OnShown(page);
}

// A click that hit no element arrives as null and is ignored.
void ModelPages::PageClicked(int page, TSkin& skin, TSkinButton* element) {
  if (element) OnClick(page, skin, element->name);
}

// Controls are placed again because new captions may change the font that AttachControl applies.
void ModelPages::PageTextsChanged(int page) {
  if (TSkin* s = Skin(page)) {
    RefreshTexts(page, *s);
    PlaceControls(page);
    s->Present(false);
  }
}

// Pages that do not exist are skipped.
void ModelPages::RefreshAll() {
  for (int p = 0; p < TClassDevice::kPageCount; ++p)
    if (TSkin* s = Skin(p)) Refresh(p, *s);
}

QString ModelPages::Text(int index) const { return QString::fromStdU16String(host_.Texts().GetText(index)); }

void ModelPages::Caption(TSkin& skin, const char* element, int textIndex) {
  skin.SetElementText(element, Text(textIndex));
}

void ModelPages::LightingCaptions(TSkin& s) {
  namespace lc = skin_names::backlight_common;
  Caption(s, lc::kBacklightEffectCaption, 110);
  Caption(s, lc::kSpeedCaption, 114);
  Caption(s, lc::kBrightnessCaption, 111);
  Caption(s, lc::kBasicColorCaption, 109);
  Caption(s, lc::kColorPreviewCaption, 115);
  Caption(s, lc::kSpeedFastCaption, 99);
  Caption(s, lc::kSpeedSlowCaption, 98);
  Caption(s, lc::kBrightnessDimCaption, 112);
  Caption(s, lc::kBrightnessBrightCaption, 113);
  // These three labels are literal and the same in every language.
  s.SetElementText(lc::kColorPreviewRCaption, QStringLiteral("R:"));
  s.SetElementText(lc::kColorPreviewGCaption, QStringLiteral("G:"));
  s.SetElementText(lc::kColorPreviewBCaption, QStringLiteral("B:"));
}

// The thumb starts at minimum; the remaining arguments are fixed for every slider made here.
void ModelPages::MakeSlider(TSkin& skin, const char* element, int minimum, int maximum) {
  skin.MakeSlider(element, minimum, maximum, minimum, false, true, false, 0, 0, 0, 0, false);
}

// Null when the page has no picture or the host creates no edit. Records are appended in creation
// order, which ShowControls uses as the tab order.
QLineEdit* ModelPages::NumberEdit(int page, const char* element, int maxLength) {
  QWidget* picture = Picture(page);
  if (!picture) return nullptr;
  QLineEdit* edit = host_.CreateNumberEdit(picture, maxLength);
  if (!edit) return nullptr;
  edit->setAlignment(Qt::AlignCenter);
  controls_.push_back({page, edit, element, true});
  return edit;
}

QLineEdit* ModelPages::TextEdit(int page, const char* element, int maxLength) {
  QWidget* picture = Picture(page);
  if (!picture) return nullptr;
  QLineEdit* edit = host_.CreateTextEdit(picture, false, maxLength);
  if (!edit) return nullptr;
  controls_.push_back({page, edit, element, true});
  return edit;
}

// Only the controls the host actually created are recorded; with no picture an empty set of
// controls comes back.
ColourPickerControls ModelPages::ColourPicker(int page, const char* panel, const char* bar, const char* red,
                                              const char* green, const char* blue) {
  QWidget* picture = Picture(page);
  if (!picture) return {};
  ColourPickerControls c = host_.CreateColourPicker(picture);
  if (c.panel) controls_.push_back({page, c.panel, panel, true});
  if (c.lightness) controls_.push_back({page, c.lightness, bar, true});
  for (auto [edit, element] : {std::pair{c.red, red}, std::pair{c.green, green}, std::pair{c.blue, blue}}) {
    if (!edit) continue;
    edit->setAlignment(Qt::AlignCenter);
    controls_.push_back({page, edit, element, true});
  }
  return c;
}

// A wanted control shows only while its page is shown; otherwise it stays hidden until
// ShowControls places it.
void ModelPages::Want(QWidget* control, bool wanted) {
  for (Control& c : controls_) {
    if (c.widget != control) continue;
    c.wanted = wanted;
    control->setVisible(wanted && Shown(c.page));
  }
}

// For an element at (40,10), the background is sampled at (42,12). A missing element gives a
// default point, and AttachControl hides the control. Unwanted controls are hidden again because
// AttachControl shows them in front.
void ModelPages::PlaceControls(int page) {
  TSkin* skin = Skin(page);
  QWidget* picture = Picture(page);
  if (!skin || !picture) return;
  for (const Control& c : controls_) {
    if (c.page != page) continue;
    TSkinButton* e = skin->FindElement(c.element);
    // The edit's background is the skin's colour just inside the element's corner.
    QPoint background = e ? QPoint(e->elementRect.left + 2, e->elementRect.top + 2) : QPoint();
    host_.AttachControl(c.widget, *skin, picture, c.element, background);
    if (!c.wanted) c.widget->hide();
  }
}

// Unwanted controls are left out of the chain: with edits A, B (unwanted) and C, Tab goes from A
// to C.
void ModelPages::ShowControls(int page) {
  PlaceControls(page);
  // Tab runs through the page's edits in the order the page created them.
  QWidget* previous = nullptr;
  for (const Control& c : controls_) {
    if (c.page != page) continue;
    if (previous && c.wanted) QWidget::setTabOrder(previous, c.widget);
    if (c.wanted) previous = c.widget;
  }
}

// One menu is created on first use, with that page's picture as owner, and is cleared and refilled
// for every popup.
void ModelPages::PopupBelow(int page, const char* element, const std::vector<std::pair<QString, int>>& items,
                            int checked, std::function<void(int)> chosen) {
  TSkin* skin = Skin(page);
  if (!skin) return;
  if (!menu_) menu_ = host_.CreatePopupMenu(Picture(page));
  if (!menu_) return;
  menu_->clear();
  for (const auto& [text, tag] : items) {
    QAction* a = menu_->addAction(text);
    a->setData(tag);
    a->setCheckable(true);
    a->setChecked(tag == checked);
  }
  host_.ShowPopupBelow(menu_, *skin, Picture(page), element, std::move(chosen));
}

// Stopping first makes a repeated start replace the running timer. The callback clears its slot
// before calling fired, so fired may start the same slot again.
void ModelPages::StartOneShot(int slot, uint32_t ms, std::function<void()> fired) {
  StopOneShot(slot);
  timers_[slot] = host_.runtime().StartTimer(ms, false, [this, slot, fired = std::move(fired)] {
    timers_[slot] = 0;
    fired();
  });
}

void ModelPages::StopOneShot(int slot) {
  auto it = timers_.find(slot);
  if (it == timers_.end() || !it->second) return;
  host_.runtime().StopTimer(it->second);
  it->second = 0;
}

// Pending needs a recorded id that the runtime still reports as active.
bool ModelPages::OneShotPending(int slot) const {
  auto it = timers_.find(slot);
  return it != timers_.end() && it->second && host_.runtime().TimerActive(it->second);
}

// ------------------------------------------------------------------ colour block

namespace {
namespace bc {
constexpr const char* kSwatches[] = {"Basic Color1", "Basic Color2", "Basic Color3", "Basic Color4",
                                     "Basic Color5", "Basic Color6", "Basic Color7"};
constexpr const char* kSliders[] = {"Color Preview R", "Color Preview G", "Color Preview B"};
constexpr const char* kEdits[] = {"Color Preview Edit R", "Color Preview Edit G", "Color Preview Edit B"};
constexpr char kPreview[] = "Color Preview";
constexpr char kPanel[] = "Color Select Panel";
constexpr char kBar[] = "Color Select Panel1";
// Every swatch latch uses this one group, so the seven swatches act as a radio group.
constexpr int kSwatchGroup = 7;
}  // namespace bc

// Byte c of the colour, with c = 0 the lowest byte (red slider): for 0x00AABBCC, c = 0 gives 204
// and c = 2 gives 170.
int Component(uint32_t colour, int c) { return static_cast<int>((colour >> (8 * c)) & 0xFF); }
// Clears byte c, then inserts the clamped value: 0x00112233 with c = 1 and value 300 gives
// 0x0011FF33.
uint32_t WithComponent(uint32_t colour, int c, int value) {
  uint32_t shift = 8u * static_cast<uint32_t>(c);
  return (colour & ~(0xFFu << shift)) | (static_cast<uint32_t>(std::clamp(value, 0, 255)) << shift);
}
}  // namespace

// Keeps the skin so that a typed value can move its slider. Each edit connection uses the edit as
// context, so it ends when the edit dies. Panel and bar picks are ignored while showing_ is set.
void ColourBlock::SetUp(ModelPages& pages, int page, TSkin& skin) {
  pages_ = &pages;
  skin_ = &skin;
  for (const char* s : bc::kSwatches) {
    skin.MakeLatch(s, bc::kSwatchGroup, false);
    skin.MakeSwatch(s, false);
  }
  skin.MakeSwatch(bc::kPreview, false);
  for (const char* s : bc::kSliders) ModelPages::MakeSlider(skin, s, 0, 255);
  picker_ = pages.ColourPicker(page, bc::kPanel, bc::kBar, bc::kEdits[0], bc::kEdits[1], bc::kEdits[2]);
  QLineEdit* edits[3] = {picker_.red, picker_.green, picker_.blue};
  for (int c = 0; c < 3; ++c) {
    if (!edits[c]) continue;
    QObject::connect(edits[c], &QLineEdit::textEdited, edits[c], [this, c] { EditChanged(c); });
  }
  if (picker_.panel) {
    QObject::connect(picker_.panel, &ColourPanel::ColourPicked, picker_.panel, [this](uint32_t colour) {
      if (!showing_ && handlers_.colourChanged) handlers_.colourChanged(colour, true);
    });
  }
  if (picker_.lightness) {
    QObject::connect(picker_.lightness, &LightnessBar::ColourPicked, picker_.lightness, [this](uint32_t colour) {
      if (!showing_ && handlers_.colourChanged) handlers_.colourChanged(colour, true);
    });
  }
}

// showing_ stays true for the whole call, so the ColourPicked signal raised by SetColour is not
// reported as a user change. An out-of-range selection falls back to swatch 0; without colour,
// sliders and edits show 0 and no swatch is selected.
void ColourBlock::Show(TSkin& skin, const std::array<uint32_t, 7>& colours, int selected, bool enabled,
                       bool withColour) {
  showing_ = true;
  if (selected < 0 || selected >= 7) selected = 0;
  for (int i = 0; i < 7; ++i) {
    const char* s = bc::kSwatches[i];
    if (withColour) skin.SetSwatchColour(s, colours[static_cast<size_t>(i)], 100, false);
    else skin.SetSwatchColour(s, kSkinNoColour, 100, false);
    skin.SetElementSelected(s, withColour && i == selected);
    skin.SetElementEnabled(s, enabled);
  }
  colour_ = colours[static_cast<size_t>(selected)];
  skin.SetSwatchColour(bc::kPreview, withColour ? colour_ : kSkinNoColour, 100, false);
  QLineEdit* edits[3] = {picker_.red, picker_.green, picker_.blue};
  for (int c = 0; c < 3; ++c) {
    skin.SetSliderPosition(bc::kSliders[c], withColour ? Component(colour_, c) : 0);
    skin.SetElementEnabled(bc::kSliders[c], enabled);
    if (!edits[c]) continue;
    QString text = QString::number(withColour ? Component(colour_, c) : 0);
    // The edit being typed in keeps its text (an empty edit stays empty while it counts as 0).
    if (!(edits[c]->hasFocus() && edits[c]->text().toInt() == text.toInt())) edits[c]->setText(text);
    edits[c]->setEnabled(enabled);
  }
  if (picker_.panel) {
    picker_.panel->SetColour(colour_);
    picker_.panel->setEnabled(enabled);
  }
  if (picker_.lightness) picker_.lightness->setEnabled(enabled);
  showing_ = false;
}

// A slider click reads the position the skin has already set. True is returned even when no
// handler is set.
bool ColourBlock::OnClick(TSkin& skin, const std::string& element) {
  for (int i = 0; i < 7; ++i) {
    if (element != bc::kSwatches[i]) continue;
    if (handlers_.swatchChosen) handlers_.swatchChosen(i);
    return true;
  }
  for (int c = 0; c < 3; ++c) {
    if (element != bc::kSliders[c]) continue;
    if (TSkinButton* e = skin.FindElement(element)) SetComponent(c, e->position);
    return true;
  }
  return false;
}

void ColourBlock::EditChanged(int component) {
  QLineEdit* edits[3] = {picker_.red, picker_.green, picker_.blue};
  QLineEdit* edit = edits[component];
  bool ok = false;
  int v = edit->text().toInt(&ok);
  // Outside 0..255 the edit shows the nearest end; empty or unreadable text counts as 0.
  if (!ok) v = 0;
  if (v > 255) {
    v = 255;
    edit->setText(QStringLiteral("255"));
  }
  // The slider follows the typed value before the colour is reported.
  if (skin_) skin_->SetSliderPosition(bc::kSliders[component], v);
  SetComponent(component, v);
}

// An unchanged value reports nothing; edits and sliders always report fromPanel as false.
void ColourBlock::SetComponent(int component, int value) {
  uint32_t colour = WithComponent(colour_, component, value);
  if (colour == colour_) return;
  colour_ = colour;
  if (handlers_.colourChanged) handlers_.colourChanged(colour, false);
}

}  // namespace merovane
