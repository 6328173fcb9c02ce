// The emulated bootloaders. The mouse and the keyboard get a second interface (usage page 0x01FF,
// usage 1, report id 5, on the same bus number as their configuration interface) that speaks
// kind 1; the hub answers kind 3 on its own configuration interface through 135-byte feature
// reports. Both keep a 64 KiB flash whose code region starts at 0x8000. The restart command makes
// the device leave and come back under a new bus number, running the version its code header
// names; a code region whose header or header sum is not valid runs nothing, and the device then
// reports version 0 from its bootloader, so that the update can run again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/command_device.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_models.h"
#include "update/bootloader_keys.h"

namespace merovane {

// Faults a test can inject into a bootloader. Occurrences count from 1 since the device object
// was made.
struct BootFaults {
  struct Strike {
    uint8_t command = 0;
    int occurrence = 0;
  };
  int refuseKeyReport = 0;          // 1..9: that key report is refused whenever it is due
  bool failInit = false;            // init answers status 2
  Strike dropAnswer;                // that command gets no answer
  Strike corruptAnswer;             // that command's answer carries a bad checksum
  Strike wrongAddress;              // that command's answer names another address
  int wrongEchoPiece = 0;           // the n-th write echoes altered data
  int32_t verifyErrorAddress = -1;  // every read at this address answers status 3
  int unplugAtPiece = 0;            // the device leaves when the n-th write arrives
  int unplugAtRead = 0;             // the device leaves when the n-th read arrives
  bool neverReturn = false;         // after the restart the device never comes back
  bool leaveAfterKeys = false;      // the device takes the whole key sequence, then leaves for good
};

// The bootloader's command engine, shared by both families.
class EmulatedBootCore {
 public:
  // `bootAreaStart`: first address of the bootloader's own area above the code region.
  EmulatedBootCore(int kind, const std::string& identity, uint16_t version,
                   std::optional<BootKeySequence> keys, uint32_t bootAreaStart);

  // One key report (bytes 1-7); false when refused.
  bool Key(const uint8_t* bytes);

  struct Result {
    bool answer = true;
    uint8_t status = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
    bool corrupt = false;
    bool restart = false;
    bool unplug = false;
  };
  Result Command(uint8_t command, uint16_t address, const uint8_t* data, uint8_t length);

  // The version a device running this flash reports: the header's, when header and sum are valid.
  uint16_t RunningVersion() const;
  // A new session after the device came back: locked again, not initialised.
  void ResetSession();
  // Replaces the code region with a valid header of `version` and nothing else, as shipped.
  void InstallFactoryFirmware(uint16_t version);

  int Kind() const { return kind_; }
  std::array<uint8_t, 0x10000>& Flash() { return flash_; }
  BootFaults& Faults() { return faults_; }
  bool Unlocked() const { return keyIndex_ == kBootKeyReportCount; }
  int Count(uint8_t command) const { return counts_[command]; }
  uint32_t BootAreaStart() const { return bootAreaStart_; }

 private:
  bool Strikes(const BootFaults::Strike& s, uint8_t command) const {
    return s.occurrence > 0 && s.command == command && counts_[command] == s.occurrence;
  }

  int kind_;
  std::string identity_;
  std::optional<BootKeySequence> keys_;
  uint32_t bootAreaStart_;
  std::array<uint8_t, 0x10000> flash_{};
  BootFaults faults_;
  size_t keyIndex_ = 0;
  bool initialised_ = false;
  std::array<int, 256> counts_{};
};

class EmulatedFirmwareDevice;

// The kind-1 bootloader interface of a mouse or keyboard.
class EmulatedKind1Interface : public EmulatedDevice {
 public:
  EmulatedKind1Interface(EmulatedIdentity identity, EmulatedBootCore& core, EmulatedFirmwareDevice& owner)
      : EmulatedDevice(std::move(identity)), core_(core), owner_(owner) {}

 protected:
  void HandleOutput(const uint8_t* report, size_t size) override;
  bool HandleSetFeature(const uint8_t* buf, size_t size) override;

 private:
  EmulatedBootCore& core_;
  EmulatedFirmwareDevice& owner_;
};

// The hub's configuration interface: the whole hub while its firmware runs, and its kind-3
// bootloader reports at any time. An answer becomes readable two frames after its request (one to
// the device, one back). A hub whose code region holds no valid firmware (stuck in its
// bootloader) answers no lighting command.
class EmulatedKind3Hub : public EmulatedHub {
 public:
  static constexpr uint8_t kDataReportId = 5;
  static constexpr uint8_t kKeyReportId = 6;
  static constexpr uint32_t kAnswerFrames = 2;

  EmulatedKind3Hub(uint32_t busNumber, EmulatedBootCore& core, EmulatedFirmwareDevice& owner)
      : EmulatedHub(busNumber), core_(core), owner_(owner) {}

 protected:
  bool HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                     std::vector<uint8_t>& answer) override;
  bool HandleSetFeature(const uint8_t* buf, size_t size) override;
  bool HandleGetFeature(uint8_t* buf, size_t size) override;

 private:
  EmulatedBootCore& core_;
  EmulatedFirmwareDevice& owner_;
  std::vector<uint8_t> answer_;
  uint32_t readyTick_ = 0;
  bool answerReady_ = false;
};

// A mouse, keyboard or hub whose firmware can be updated: its configuration interface, for the
// mouse and keyboard its bootloader interface, and its flash.
class EmulatedFirmwareDevice {
 public:
  // `port`: the in-process bus or a program's hid socket.
  EmulatedFirmwareDevice(EmulatedPort& port, EmulatedModel model, uint32_t busNumber,
                         const BootloaderKeys& keys = LoadDefaultBootloaderKeys());
  ~EmulatedFirmwareDevice();

  void Plug();
  // Plugs the bootloader interface first and the configuration interface `gapMs` later, as a
  // host may enumerate a real device's two interfaces (mouse and keyboard; the hub plugs at once).
  void PlugBootloaderFirst(uint32_t gapMs);
  void Unplug();
  bool Plugged() const;

  // Leaves the device as an interrupted update would: its code region erased, so that it runs
  // only its bootloader. A mouse or keyboard then shows only its bootloader interface, a hub its
  // configuration interface reporting version 0, until an update writes a valid image. Call it
  // while the device is unplugged.
  void StickInBootloader();
  // A mouse or keyboard without valid firmware presents its bootloader interface alone (set by
  // StickInBootloader); otherwise its configuration interface reports version 0 beside it.
  bool BootloaderOnlyWhenBroken = false;
  // The interfaces plugged in now.
  bool ConfigPlugged() const;
  bool BootPlugged() const;

  // The configuration interface; the firmware version it reports follows the flash.
  CommandDevice& Config() { return *config_; }
  // The kind-1 bootloader interface (mouse and keyboard), or none.
  EmulatedDevice* BootInterface() { return boot_.get(); }
  EmulatedBootCore& Core() { return core_; }
  BootFaults& Faults() { return core_.Faults(); }
  uint32_t BusNumber() const { return busNumber_; }
  int Restarts() const { return restarts_; }
  // Time the device stays away after its restart.
  uint32_t ReenumerateMs = 1500;

  // Called by the interfaces.
  void RequestRestart();
  void RequestUnplug();

 private:
  EmulatedPort& bus_;
  uint32_t busNumber_;
  EmulatedBootCore core_;
  std::unique_ptr<CommandDevice> config_;
  std::unique_ptr<EmulatedKind1Interface> boot_;
  int restarts_ = 0;
  int plugs_ = 0;  // counts PlugBootloaderFirst, so that a late second interface knows its own plug
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace merovane
