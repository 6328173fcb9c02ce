// The device catalogue as the subsystems beside the models see it: the list of models to walk,
// and the device events they take part in (Light Sync, automatic profile switching, firmware
// update). The catalogue itself sits above them and implements the list; they never name it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace merovane {

class HidDevice;
class TClassDevice;

// The models in catalogue order; a slot may be empty.
class ModelList {
 public:
  virtual ~ModelList() = default;
  virtual int ModelCount() const = 0;
  virtual TClassDevice* Model(int index) const = 0;
};

// What the catalogue asks of the other subsystems after device events; headless users leave it out.
class CatalogueHooks {
 public:
  virtual ~CatalogueHooks() = default;
  virtual void SendTickCounts() {}
  virtual void SetProfileSwitchingWanted(bool /*wanted*/) {}
  // The update releases or re-acquires its bootloader interface after devices came or went.
  virtual void UpdateBootloaderDevice() {}
  virtual void RunFirmwareUpdateCheck() {}
  virtual void SetLightSyncDeviceKinds(int32_t /*mask*/) {}
  // Every input report also goes to the bootloader handlers.
  virtual void HandleBootReport(HidDevice& /*device*/, uint8_t /*reportId*/, const uint8_t* /*data*/,
                                size_t /*size*/) {}
};

// Several subsystems' hooks behind the catalogue's one seam: every call goes to each, in order.
class CatalogueHooksFan : public CatalogueHooks {
 public:
  void Add(CatalogueHooks* hooks) {
    if (hooks) hooks_.push_back(hooks);
  }
  void SendTickCounts() override {
    for (auto* h : hooks_) h->SendTickCounts();
  }
  void SetProfileSwitchingWanted(bool wanted) override {
    for (auto* h : hooks_) h->SetProfileSwitchingWanted(wanted);
  }
  void UpdateBootloaderDevice() override {
    for (auto* h : hooks_) h->UpdateBootloaderDevice();
  }
  void RunFirmwareUpdateCheck() override {
    for (auto* h : hooks_) h->RunFirmwareUpdateCheck();
  }
  void SetLightSyncDeviceKinds(int32_t mask) override {
    for (auto* h : hooks_) h->SetLightSyncDeviceKinds(mask);
  }
  void HandleBootReport(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) override {
    for (auto* h : hooks_) h->HandleBootReport(device, reportId, data, size);
  }

 private:
  std::vector<CatalogueHooks*> hooks_;
};

}  // namespace merovane
