// The device catalogue: one model object per supported model, created at start-up and kept until
// exit, in the fixed order keyboard, mouse, hub. It turns the HID controller's events into attach
// and detach of the models, decides which device the main window shows, and keeps the tray state.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/catalogue_hooks.h"
#include "device/class_device.h"

namespace merovane {

// What the catalogue asks of the main window and the tray icon; headless users leave it out.
class CatalogueView {
 public:
  virtual ~CatalogueView() = default;
  virtual void RebuildPageTabs(TClassDevice& /*model*/) {}
  virtual void RefreshProfileSelector() {}
  virtual void RefreshHeader() {}
  virtual bool IsWindowVisible() { return false; }
  // Make the window visible, repaint it, restore it and bring it to the foreground.
  virtual void ShowMainWindow() {}
  virtual bool IsForegroundWindow() { return true; }
  // Hide the main window to the tray.
  virtual void CloseMainWindow() {}
  // Forget the hover and pressed states of every skin.
  virtual void ResetSkinStates() {}
  // Available: tray icon with the normal icon and "Config" enabled. Not available: the unplugged
  // icon, "Config" disabled and the main window hidden.
  virtual void SetTrayState(bool /*available*/) {}
  // One of the fixed technical messages, shown in a plain English message box.
  virtual void ShowFatalMessage(const std::string& /*text*/) {}
};

class Catalogue : public ModelList {
 public:
  static constexpr int DEVICE_MAX_COUNT = 32;
  using ModelFactory = std::function<std::vector<std::unique_ptr<TClassDevice>>(DeviceHost&)>;

  explicit Catalogue(DeviceHost& host);
  ~Catalogue();

  void SetView(CatalogueView* view) { view_ = view ? view : &nullView_; }
  void SetHooks(CatalogueHooks* hooks) { hooks_ = hooks ? hooks : &nullHooks_; }
  // Replaces the three product models (tests use it to check the start-up limits).
  void SetModelFactory(ModelFactory factory) { factory_ = std::move(factory); }

  bool CreateCatalogue();
  void DestroyCatalogue();
  void HidCtrlDeviceChange();
  void HidCtrlDeviceData(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size);
  bool SelectDevice(int index, bool force);
  bool NextDevice();
  bool PrevDevice();
  void UpdateTrayState(int mode);
  // One of the fixed technical messages, through the view.
  void ShowFatalMessage(const std::string& text) { view_->ShowFatalMessage(text); }
  void OpenMainWindow(bool show, bool force);

  bool AnyAvailable(bool requireReady) const;
  bool AnyConnected() const;
  // OR of the kind bits of the available models that take part in Light Sync.
  int32_t AvailableLightSyncKinds() const;

  TClassDevice* Model(int index) const override;
  int ModelCount() const override { return DeviceCount; }
  TClassDevice* Current() const { return Model(CurrentDevice); }
  int CurrentProfile() const;
  int CurrentPage() const;

  std::array<std::unique_ptr<TClassDevice>, DEVICE_MAX_COUNT> DeviceCatalogue{};
  int DeviceCount = 0;
  int CurrentDevice = 0;
  bool DemoMode = false;
  bool Initialised = false;
  bool ShowFirstTime = true;
  // The tray's "Config" item: the main window may be opened only while it is enabled.
  bool ConfigEnabled = false;

 private:
  DeviceHost& host_;
  CatalogueView nullView_;
  CatalogueHooks nullHooks_;
  CatalogueView* view_ = &nullView_;
  CatalogueHooks* hooks_ = &nullHooks_;
  ModelFactory factory_;
  bool openingWindow_ = false;
  // The window was open when the last device went.
  bool showWhenBack_ = false;
};

}  // namespace merovane
