// What the main window offers the page code of the models: the page area, the skin context and
// texts, native controls placed on skin elements, popup menus under elements, message boxes and
// the busy state. A model's page class derives from SkinPage and registers a factory for its
// model; a model without one shows its page skins as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QMenu>
#include <QPoint>
#include <QWidget>

#include "device/class_device.h"
#include "device/model_services.h"
#include "skin/skin.h"
#include "ui/skin_widget.h"

class QLineEdit;

namespace merovane {

class ColourPanel;
class Language;
class LightnessBar;
class ModelPages;
class PageHost;

// A colour panel with a lightness bar (linked) and three numeric edits for red, green and blue.
struct ColourPickerControls {
  ColourPanel* panel = nullptr;
  LightnessBar* lightness = nullptr;
  QLineEdit* red = nullptr;
  QLineEdit* green = nullptr;
  QLineEdit* blue = nullptr;
};

class PageHost {
 public:
  virtual ~PageHost() = default;

  virtual QWidget* PageParent() = 0;
  virtual QPoint PageOrigin() const = 0;
  virtual SkinContext& Context() = 0;
  virtual const Language& Texts() const = 0;
  virtual std::filesystem::path SkinFolder() const = 0;
  virtual DeviceWindowServices& WindowServices() = 0;
  virtual Runtime& runtime() = 0;

  // Native controls, at most 256 of each kind, created hidden and owned by `owner` (the window
  // when null).
  virtual QMenu* CreatePopupMenu(QWidget* owner = nullptr) = 0;
  virtual QLineEdit* CreateTextEdit(QWidget* owner, bool readOnly, int maxLength) = 0;
  // Digits and control keys only.
  virtual QLineEdit* CreateNumberEdit(QWidget* owner, int maxLength) = 0;
  virtual Runtime::TimerId CreateTimer(uint32_t intervalMs, bool enabled, std::function<void()> handler) = 0;
  virtual ColourPickerControls CreateColourPicker(QWidget* owner) = 0;

  // Places `control` on the element's rectangle of `skin` (whose picture is `picture`), with the
  // window's font at the element's size and style, the element's text colour and the background
  // sampled from the skin picture at `backgroundAt` (skin coordinates), shown in front. A
  // single-line edit is centred vertically. False (and the control hidden) when the element does
  // not exist.
  virtual bool AttachControl(QWidget* control, TSkin& skin, QWidget* picture, const std::string& element,
                             QPoint backgroundAt) = 0;

  // A menu whose top-left corner is one pixel right of the element's bottom-left corner; the
  // chosen item's tag (its data) goes to `chosen`.
  virtual void ShowPopupBelow(QMenu* menu, TSkin& skin, QWidget* picture, const std::string& element,
                              std::function<void(int tag)> chosen) = 0;

  // The skinned message box: 1 for confirmation.
  virtual int ShowMessageBox(const std::string& skinFile, const QString& message, const QString& title,
                             const QString& remark) = 0;
};

// One page of a model: a page skin presented by a child picture in the page area. A page of a
// model with page code belongs to its model's page set, which handles its clicks.
class SkinPage : public PageView {
 public:
  SkinPage(PageHost& host, TClassDevice& model, int index, std::shared_ptr<ModelPages> set = nullptr);
  ~SkinPage() override;

  // Builds the skin from `skinFile` (relative to the skin folder; either slash). False when the
  // file or its pictures are missing.
  bool Build(const std::string& skinFile);

  void Show() override;
  void Hide() override;
  void SetFont(const std::u16string& family, int charset) override;
  void RefreshTexts() override;

  TSkin* Skin() const { return skin_.get(); }
  SkinWidget* Picture() const { return picture_; }
  bool Visible() const;

 protected:
  // Clicks on the page's elements; the model's page class handles them.
  virtual void OnClick(TSkin& skin, TSkinButton* element);

  PageHost& host_;
  TClassDevice& model_;
  int index_;

 private:
  SkinWidget* picture_ = nullptr;
  std::unique_ptr<TSkin> skin_;
  std::shared_ptr<ModelPages> set_;
};

// Builds the pages of one model; registered by the model's page code.
using PageFactory = std::function<std::unique_ptr<SkinPage>(PageHost& host, TClassDevice& model, int index,
                                                             const std::string& skinFile)>;
void RegisterPageFactory(int32_t productId, PageFactory factory);
const PageFactory* FindPageFactory(int32_t productId);

}  // namespace merovane
