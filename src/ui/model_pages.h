// What every model's pages share, once: the page skins of one model built together and kept as a
// set, clicks routed to the set with their page, native controls (number edits, colour pickers)
// living on a page's picture so that they come and go with it, captions by language index,
// sliders, latches and swatches made from elements, popup menus under elements, the one-shot
// preview timer, re-captioning on a language change and refreshing when a page is shown. A model's
// page file derives from ModelPages and holds only its own elements and rules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QString>

#include "ui/page_host.h"

namespace merovane {

class ModelPages : public std::enable_shared_from_this<ModelPages> {
 public:
  ModelPages(PageHost& host, TClassDevice& model);
  virtual ~ModelPages();
  ModelPages(const ModelPages&) = delete;
  ModelPages& operator=(const ModelPages&) = delete;

  // ---- what the page skins report
  void PageBuilt(int page, SkinPage* skinPage);
  void PageGone(int page);
  void PageShown(int page);
  void PageClicked(int page, TSkin& skin, TSkinButton* element);
  void PageTextsChanged(int page);

  TClassDevice& Model() { return model_; }
  TSkin* Skin(int page) const;
  QWidget* Picture(int page) const;
  bool Shown(int page) const;

 protected:
  // ---- the model's page file fills these in
  // The page's skin was built: make its sliders, latches and swatches, create its native controls.
  virtual void SetUp(int page, TSkin& skin) = 0;
  // Captions after a language change (and once after SetUp).
  virtual void RefreshTexts(int page, TSkin& skin) = 0;
  // Every element of the page from the shown profile (after SetUp and whenever the model asks).
  virtual void Refresh(int page, TSkin& skin) = 0;
  virtual void OnClick(int page, TSkin& skin, const std::string& element) = 0;
  // The page has just been shown (its native controls are back).
  virtual void OnShown(int page) { (void)page; }

  // ---- helpers
  QString Text(int index) const;
  void Caption(TSkin& skin, const char* element, int textIndex);
  // The captions every lighting page has: effect, speed and brightness with their slider ends,
  // basic colours, preview and its "R:", "G:", "B:".
  void LightingCaptions(TSkin& skin);
  // Runs f on the page's skin when it exists.
  template <class F>
  void WithSkin(int page, F&& f) {
    if (TSkin* s = Skin(page)) f(*s);
  }
  // Every page that exists, built or not yet refreshed.
  void RefreshAll();

  // A slider over the element's track with a thumb, positions minimum..maximum.
  static void MakeSlider(TSkin& skin, const char* element, int minimum, int maximum);

  // Native controls on a page: owned by the page's picture, so they are hidden with it; `wanted`
  // says whether they show while the page shows. Tab moves through a page's edits in the order
  // they were created.
  QLineEdit* NumberEdit(int page, const char* element, int maxLength);
  // A free text edit (any keys), otherwise as NumberEdit.
  QLineEdit* TextEdit(int page, const char* element, int maxLength);
  ColourPickerControls ColourPicker(int page, const char* panel, const char* bar, const char* red,
                                    const char* green, const char* blue);
  void Want(QWidget* control, bool wanted);
  // Places the page's controls again (after a font change or a window move).
  void PlaceControls(int page);
  friend class ColourBlock;

  // The popup menu under an element, its items (text, tag) with the one whose tag is `checked`
  // marked; `chosen` gets the tag.
  void PopupBelow(int page, const char* element, const std::vector<std::pair<QString, int>>& items, int checked,
                  std::function<void(int tag)> chosen);

  // One-shot timers by slot number; starting one again restarts it.
  void StartOneShot(int slot, uint32_t ms, std::function<void()> fired);
  void StopOneShot(int slot);
  bool OneShotPending(int slot) const;

  PageHost& host_;
  TClassDevice& model_;

 private:
  struct Control {
    int page;
    QWidget* widget;
    std::string element;
    bool wanted;
  };
  void ShowControls(int page);

  std::array<SkinPage*, TClassDevice::kPageCount> pages_{};
  std::vector<Control> controls_;
  std::map<int, Runtime::TimerId> timers_;
  QMenu* menu_ = nullptr;
};

// The colour block the lighting pages share: seven basic colour swatches in one radio group, the
// "Color Preview" swatch, red/green/blue sliders (0..255) with their number edits, and the colour
// panel with its lightness bar. The model's page keeps the colours in its record; the block shows
// them and reports what the user did.
class ColourBlock {
 public:
  struct Handlers {
    std::function<void(int index)> swatchChosen;
    // A slider, an edit or the panel gave the selected colour a new value.
    std::function<void(uint32_t colour, bool fromPanel)> colourChanged;
  };
  void SetUp(ModelPages& pages, int page, TSkin& skin);
  void SetHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
  // `enabled`: the block takes input; `withColour`: false shows empty swatches with none checked
  // (the effect takes no colour).
  void Show(TSkin& skin, const std::array<uint32_t, 7>& colours, int selected, bool enabled, bool withColour);
  // True when the element was one of the block's.
  bool OnClick(TSkin& skin, const std::string& element);
  const ColourPickerControls& Picker() const { return picker_; }

  // The selected basic colour (the first when the selection is out of range) and the effect
  // colour take `colour`.
  template <class Record>
  static void TakeSelectedColour(Record& record, uint32_t colour) {
    int sel = record.SelectedColour();
    if (sel < 0 || sel >= static_cast<int>(Record::kBasicColourCount)) sel = 0;
    record.SetBasicColour(static_cast<size_t>(sel), colour);
    record.SetEffectColour(colour);
  }

 private:
  void EditChanged(int component);
  void SetComponent(int component, int value);

  Handlers handlers_;
  ModelPages* pages_ = nullptr;
  TSkin* skin_ = nullptr;
  ColourPickerControls picker_;
  uint32_t colour_ = 0;
  bool showing_ = false;
};

// The factory that builds a model's pages as one set of `Set` (constructed from (PageHost&,
// Model&)); the set lives while any of its pages does.
using PageSetMaker = std::function<std::shared_ptr<ModelPages>(PageHost& host, TClassDevice& model)>;
void RegisterPageSet(int32_t productId, PageSetMaker make);

template <class Set, class Model>
void RegisterPageSet() {
  RegisterPageSet(Model::kProductId, [](PageHost& host, TClassDevice& model) -> std::shared_ptr<ModelPages> {
    return std::make_shared<Set>(host, static_cast<Model&>(model));
  });
}

// Each model's page file registers its set here; the window calls it once before building pages.
void RegisterMousePages();
void RegisterHubPages();
void RegisterKeyboardPages();
inline void RegisterModelPages() {
  RegisterMousePages();
  RegisterHubPages();
  RegisterKeyboardPages();
}

}  // namespace merovane
