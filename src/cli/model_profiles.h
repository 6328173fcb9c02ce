// The tool's view of one model's five profile records: every setting by name as the pages show
// it, changes by name checked with the pages' own rules, the assignment entries, and the ways a
// record reaches its file and the device.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/json.h"
#include "device/class_device.h"
#include "device/function_menu.h"

namespace merovane::cli {

// One setting as `profile show` prints it: its name, its JSON value and its text.
struct ShownSetting {
  std::string name;
  Json value;
  std::string text;
};

struct SetResult {
  enum class Outcome { kOk, kUsage, kRefused };
  Outcome outcome = Outcome::kOk;
  std::string message;                // why it was refused
  std::vector<std::string> warnings;  // values clamped or rounded
};

class ModelProfiles {
 public:
  virtual ~ModelProfiles() = default;

  virtual TClassDevice& Device() = 0;
  // Every record from its file the first time (damaged ones become defaults and are rewritten);
  // records already held are never read again, so the views' unapplied edits stay.
  virtual void EnsureLoaded() = 0;
  // The settings as stored (the window's unapplied edits left out).
  virtual std::vector<ShownSetting> Show(int profile) = 0;
  // The record's bytes, to put back when a change is refused halfway.
  virtual std::vector<uint8_t> Snapshot(int profile) = 0;
  virtual void Restore(int profile, const std::vector<uint8_t>& bytes) = 0;
  // The names `Set` takes, in the order `Show` prints them.
  virtual std::vector<std::string> SettableNames() const = 0;
  // Changes the record in memory only.
  virtual SetResult Set(int profile, const std::string& name, const std::string& value) = 0;

  // The model's write sequence for the current profile; true when every area it meant to write
  // was written. Every file is saved first.
  virtual bool WriteToDevice(bool makeActive, bool force) = 0;
  // The device area rebuilt from the record and the file written; nothing sent.
  virtual void Save(int profile) = 0;
  virtual void ResetRecord(int profile) = 0;
  virtual bool Import(int profile, const std::filesystem::path& path) = 0;
  virtual bool Export(int profile, const std::filesystem::path& path) = 0;

  // Assignment entries: 16 for the mouse (8..15 while Mouse FN is held), 4 macro keys for the
  // keyboard, none for the hub.
  virtual int EntryCount() const { return 0; }
  virtual std::string EntryWord() const { return "button"; }
  virtual AssignmentEntry GetEntry(int /*profile*/, int /*entry*/) { return {}; }
  virtual void SetEntry(int /*profile*/, int /*entry*/, const AssignmentEntry& /*value*/) {}
  virtual std::u16string LaunchPath(int /*profile*/, int /*entry*/) { return {}; }
  virtual void SetLaunchPath(int /*profile*/, int /*entry*/, const std::u16string& /*path*/) {}
  virtual std::u16string SendString(int /*profile*/, int /*entry*/) { return {}; }
  virtual void SetSendString(int /*profile*/, int /*entry*/, const std::u16string& /*text*/) {}
  // The page's rule for opening the function menu on an entry; false with the reason.
  virtual bool AssignAllowed(int /*profile*/, int /*entry*/, std::string* /*why*/) { return true; }
  virtual ModelMenuOffers Offers(int entry);

  // The function name of an entry as the assignment page shows it.
  std::string EntryFunctionName(int profile, int entry);
};

// The view of a catalogue model; none for an unknown model.
std::unique_ptr<ModelProfiles> ProfilesOf(TClassDevice& device);

// Colours as the tool writes and reads them: six hexadecimal digits red, green, blue ("FF0000" is
// red), optionally after "#".
std::string ColourText(uint32_t hostColour);
bool ParseColour(const std::string& text, uint32_t* hostColour);
// "on"/"off", "true"/"false", "1"/"0", "yes"/"no".
bool ParseOnOff(const std::string& text, bool* on);
// Letters and digits only, lower case: "Light trails" and "light-trails" compare equal. A text
// holding a control character gets a key that no name has.
std::string NameKey(const std::string& text);

// The English texts of the built-in language table.
const TextSource& EnglishTexts();
std::string EnglishText(int index);

}  // namespace merovane::cli
