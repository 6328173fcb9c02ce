// What every model with five profile records does the same way: the records and their files,
// the active-profile setting, the program paths that automatic switching compares, import and
// export, and the queries the window and the function menu make of a profile (its name and
// program, a button's function, launch path and text). A model adds its protocol, its record
// layout and its pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "device/class_device.h"
#include "device/memory_protocol.h"
#include "device/profile_files.h"

namespace merovane {

template <class Record>
class ProfileModel : public TClassDevice {
 public:
  // `configFile` keeps the active profile; `profileExt` names the five files; the live LED
  // colours are read every `ledPollMs` while a page shows them.
  ProfileModel(DeviceHost& host, uint16_t vendorId, uint16_t productId, const char* configFile,
               const char* profileExt, uint32_t ledPollMs)
      : TClassDevice(host, vendorId, productId),
        profiles_(host.configDir, profileExt, host.storage),
        configFile_(configFile),
        ledPollMs_(ledPollMs) {}
  ~ProfileModel() override { StopLedPoll(); }

  // ---- the page's live LED colours ----
  bool LedPollRunning() const { return ledTimer_ != 0 && Host().runtime.TimerActive(ledTimer_); }
  void StartLedPoll() {
    if (LedPollRunning()) return;
    ledTimer_ = Host().runtime.StartTimer(ledPollMs_, true, [this] { LedPollTick(); });
  }
  void StopLedPoll() {
    if (ledTimer_) Host().runtime.StopTimer(ledTimer_);
    ledTimer_ = 0;
  }

  // ---- the window's Reload and Cancel ----
  // The files are read again and the active profile shown; a device that is not there (and not
  // virtual) only stops its LED reading.
  void Reload() override {
    if (!IsVirtual() && !IsConnected()) {
      StopLedPoll();
      return;
    }
    LoadProfiles(-1);
    SendCommand(kCmdGetStatus, 0, nullptr, 0);
    SelectProfile(ActiveProfile);
    StartLedPoll();
  }
  // Unsaved edits go: the files are read again (unless the window is closing) and the device
  // shows its own lighting again.
  void CancelEdits(bool closing) override {
    StopLedPoll();
    if (!closing) {
      LoadProfiles(-1);
      SelectProfile(ActiveProfile);
    }
    RestorePreview(closing);
  }

  // ---- records and files ----
  // Record `index` (−1 or out of range: the shown one).
  Record& Profile(int index) {
    int p = Resolve(index);
    if (p < 0 || p >= kProfileCount) p = CurrentProfile;
    return profiles_[static_cast<size_t>(p)];
  }
  std::filesystem::path ProfileFilePath(int profile) const { return profiles_.FilePath(profile); }
  void ResetProfile(int profile) { profiles_.Reset(profile); }  // −1 = all
  void LoadProfiles(int profile) {                               // −1 = all
    profiles_.Load(profile);
    UpdateProgramPaths();
    AfterProfilesLoaded();
  }
  // False when a file could not be written (the record keeps the edit in memory).
  bool SaveProfiles(int profile) {  // −1 = all
    bool ok = profiles_.Save(profile);
    UpdateProgramPaths();
    return ok;
  }
  // The paths automatic switching compares, taken from the records where they changed; a path
  // never fills its field to the last code unit, which stays the terminator.
  void UpdateProgramPaths() {
    for (int p = 0; p < kProfileCount; ++p) {
      std::u16string path = profiles_[static_cast<size_t>(p)].ProgramPath();
      if (path.size() > Record::kPathChars - 1) path.resize(Record::kPathChars - 1);
      if (ProgramPaths[static_cast<size_t>(p)].Str() != path) ProgramPaths[static_cast<size_t>(p)].Assign(path);
    }
  }
  // False when the setting could not be written (it holds in memory for this run).
  bool SetActiveProfile(int profile) {  // −1 = current
    int p = Resolve(profile);
    if (p < 0 || p >= kProfileCount) return false;
    ActiveProfile = p;
    return WriteActiveProfileSetting(ConfigPath(configFile_), p, Host().storage);
  }
  bool ImportProfile(int profile, const std::filesystem::path& path) {
    if (!profiles_.Import(Resolve(profile), path)) return false;
    UpdateProgramPaths();
    return true;
  }
  bool ExportProfile(int profile, const std::filesystem::path& path) {
    return profiles_.Export(Resolve(profile), path);
  }

  // ---- the live model ----
  bool HasUnappliedEdits(int32_t profile) override {
    for (int p = 0; p < kProfileCount; ++p)
      if ((profile < 0 || profile == p) && profiles_.Edited(p, [this](Record& r) { DeriveShownFields(r); }))
        return true;
    return false;
  }
  void RefreshPages() override { RefreshPagesAfterImport(); }
  bool RepairProfileFiles() override { return profiles_.RepairFiles(); }
  // Record `profile` as its file holds it, without the window's unapplied edits.
  Record StoredProfile(int profile) { return profiles_.Stored(Resolve(profile)); }
  // Runs `read` while record `profile` holds its stored bytes, then gives the edits back: for
  // readers that reach the record through the model's queries. Nothing may change it meanwhile.
  template <class Read>
  void WithStoredProfile(int profile, Read&& read) {
    int p = Resolve(profile);
    if (p < 0 || p >= kProfileCount || !profiles_.Edited(p)) {
      read();
      return;
    }
    Record& live = profiles_[static_cast<size_t>(p)];
    Record edited = live;
    live = profiles_.Stored(p);
    read();
    live = edited;
  }
  // The files read once (the first reader loads them; later readers never reload under the views).
  void EnsureLoaded() {
    bool first = !profiles_.IsLoaded();
    profiles_.EnsureLoaded();
    if (first) {
      UpdateProgramPaths();
      AfterProfilesLoaded();
    }
  }

  // ---- the model's answers to the window ----
  bool IsForeignFile(const std::filesystem::path& path) override { return !profiles_.IsOwnFile(path); }
  bool TransferProfileFile(bool import, int32_t profile, const std::filesystem::path& path) override {
    if (import) {
      bool ok = ImportProfile(profile, path);
      if (ok) RefreshPagesAfterImport();
      return ok;
    }
    // A file that could not be written is a failed export: the caller tells the user.
    return ExportProfile(profile, path);
  }
  const uint8_t* GetAssignment(int32_t button, int32_t profile) override {
    if constexpr (kHasEntries) {
      Record* record = EntryRecord(button, profile);
      return record ? record->Entry(static_cast<size_t>(button)) : nullptr;
    }
    return nullptr;
  }
  const std::u16string* GetLaunchPath(int32_t button, int32_t* index, int32_t profile) override {
    if constexpr (kHasEntries)
      return EntryText(button, index, profile, [](Record& r, size_t e) { return r.LaunchPath(e); });
    return nullptr;
  }
  const std::u16string* GetSendString(int32_t button, int32_t* index, int32_t profile) override {
    if constexpr (kHasEntries)
      return EntryText(button, index, profile, [](Record& r, size_t e) { return r.SendString(e); });
    return nullptr;
  }
  std::optional<std::u16string> GetProfileRecord(int32_t profile, std::u16string* programPath) override {
    Record* record = profiles_.Loaded(Resolve(profile));
    if (!record) return std::nullopt;
    if (programPath) *programPath = record->ProgramPath();
    return record->Name();
  }

 protected:
  // Buttons or keys that carry a function, with their launch paths and texts (the hub has none).
  static constexpr bool kHasEntries = requires(Record& r) {
    Record::kEntryCount;
    r.Entry(size_t{0});
    r.LaunchPath(size_t{0});
    r.SendString(size_t{0});
  };

  int Resolve(int profile) const { return profile == -1 ? CurrentProfile : profile; }
  void EnsureProfilesLoaded() { profiles_.EnsureLoaded(); }
  void LoadOne(int p) { profiles_.LoadOne(p); }
  // The profiles were read again: what the model keeps from the active one follows.
  virtual void AfterProfilesLoaded() {}
  // An imported profile is shown at once.
  virtual void RefreshPagesAfterImport() {}
  // Fields the model derives from others when it shows a record (the selected colour that follows
  // the effect colour); showing a profile is not an edit of it.
  virtual void DeriveShownFields(Record& /*record*/) {}
  // One turn of the LED reading.
  virtual void LedPollTick() {}
  // The preview of unsaved edits ends (closing: the window goes away).
  virtual void RestorePreview(bool closing) { (void)closing; }
  // The pages are made once every record is read from its file.
  bool CreateProfilePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) {
    LoadProfiles(-1);
    return TClassDevice::CreatePages(skinFolder, owner, left, top);
  }

  ProfileStore<Record> profiles_;

 private:
  // A button's text (launch path or send-string), kept until the next query.
  template <class Text>
  const std::u16string* EntryText(int32_t button, int32_t* index, int32_t profile, Text text) {
    Record* record = EntryRecord(button, profile);
    if (!record) return nullptr;
    if (index) *index = button;
    textCache_ = text(*record, static_cast<size_t>(button));
    return &textCache_;
  }
  Record* EntryRecord(int32_t button, int32_t profile) {
    Record* record = profiles_.Loaded(Resolve(profile));
    if constexpr (kHasEntries)
      return record && button >= 0 && static_cast<size_t>(button) < Record::kEntryCount ? record : nullptr;
    return nullptr;
  }

  const char* configFile_;
  uint32_t ledPollMs_;
  Runtime::TimerId ledTimer_ = 0;
  std::u16string textCache_;
};

}  // namespace merovane
