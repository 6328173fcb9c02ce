/*
 * Runs `firmware check` and `firmware update` through the program's FirmwareUpdater. Check
 * refreshes the update offers, builds both answer forms at once and lets Emit pick one. Update
 * parses its words and checks the device and the file. It then lends a TerminalUpdate to the
 * updater for one UpdateDeviceFirmware call and restores the previous interface afterwards.
 * TerminalUpdate answers the updater's questions from --yes or ctx.confirm, prints states and
 * progress, and records the states that decide success.
 */
#include "cli/firmware_commands.h"

#include "cli/device_words.h"
#include "cli/model_profiles.h"
#include "core/files.h"
#include "core/wide_text.h"
#include "update/firmware_update.h"
#include "update/firmware_version.h"

namespace merovane::cli {

namespace {

const char kFirmwareUsage[] = "firmware check | update DEVICE [--file HEX] [--yes] [--allow-older]";

// A negative version means unknown: empty text here, and null in JSON.
std::string Version(int32_t v) { return v < 0 ? "" : FormatFirmwareVersion(static_cast<uint16_t>(v)); }
Json VersionJson(int32_t v) { return v < 0 ? Json() : Json(Version(v)); }

int Check(CliContext& ctx) {
  Catalogue& c = ctx.program.Devices();
  // As the devices are now: a look the user asked for does not wait for a bootloader to settle.
  ctx.program.FirmwareUpdate().CheckForFirmwareUpdates(false);
  Json list = Json::Array();
  std::string text;
  for (int i = 0; i < c.DeviceCount; ++i) {
    TClassDevice& d = *c.Model(i);
    bool connected = d.IsConnected();
    Json j = Json::Object();
    j.Set("index", i);
    j.Set("name", DeviceName(d));
    j.Set("connected", connected);
    j.Set("firmwareVersion", connected ? VersionJson(d.FirmwareVersion) : Json());
    j.Set("supported", connected && d.FirmwareSupported != 0);
    // Written as "MIN..MAX" from the model's supported range.
    j.Set("supportedRange", Version(d.GetMinFirmwareVersion()) + ".." + Version(d.GetMaxFirmwareVersion()));
    j.Set("builtInImage", d.BuiltInFirmwareName.empty() ? Json() : Json(d.BuiltInFirmwareName));
    j.Set("builtInVersion", d.BuiltInFirmwareName.empty() ? Json() : VersionJson(d.BuiltInFirmwareVersion));
    j.Set("updateOffered", d.UpdatePending != 0);
    const bool inBootloader = ctx.program.FirmwareUpdate().InBootloader(d);
    j.Set("inBootloader", inBootloader);
    text += std::to_string(i) + "  " + DeviceName(d) + "  ";
    // Tested first so that a device showing only its bootloader gets the recovery hint instead of
    // "not connected".
    if (inBootloader) {
      text += "in its bootloader, no firmware runs (firmware update recovers it)";
    } else if (!connected) {
      text += "not connected";
    } else {
      text += "FW " + Version(d.FirmwareVersion) + (d.FirmwareSupported ? "" : " (unsupported: an update repairs it)");
    }
    text += "  built-in: " + (d.BuiltInFirmwareName.empty() ? std::string("none") : Version(d.BuiltInFirmwareVersion));
    if (d.UpdatePending) text += "  update offered";
    text += "\n";
    list.Push(std::move(j));
  }
  Emit(ctx, std::move(list), text);
  return kExitOk;
}

// The update window as the terminal shows it: the state texts as lines, the progress as a bar
// (on a terminal) or as lines of percentages.
class TerminalUpdate : public FirmwareUpdateUi, public UpdateStatusTarget {
 public:
  TerminalUpdate(CliContext& ctx, std::string file, bool yes) : ctx_(ctx), file_(std::move(file)), yes_(yes) {}

  // Returns the --file path when one was given, otherwise nullopt.
  std::optional<std::string> ChooseFirmwareFile(const FirmwareFileFilter&) override {
    if (file_.empty()) return std::nullopt;
    return file_;
  }
  int ShowMessageBox(const std::string& skin, int textIndex, const std::string& appendix,
                     const std::u16string& title) override {
    // Line breaks become spaces so the text fits on one terminal line or in one prompt.
    std::string text = EnglishText(textIndex) + appendix;
    for (auto& ch : text)
      if (ch == '\n') ch = ' ';
    // A question returns 1 for yes and 0 for no; with --yes it answers 1 without asking. Any other
    // box is kept as the error that Update reports, and is acknowledged with 1.
    if (skin == FirmwareUpdater::kQuestionSkin) {
      asked_ = true;
      if (yes_) return 1;
      return ctx_.confirm && ctx_.confirm(Utf16ToUtf8(title) + ": " + text) ? 1 : 0;
    }
    error_ = text;
    return 1;
  }
  // The terminal's question names both the running firmware and the image's:
  // "PX-2202: Are you sure to update the firmware? (FW: 0.95 → 1.00)".
  int AskUpdate(TClassDevice& device, const UpdateVersions& versions) override {
    asked_ = true;
    if (yes_) return 1;
    const std::string text = EnglishText(update_text::kConfirmUpdate) + " (FW: " + versions.Change() + ")";
    return ctx_.confirm && ctx_.confirm(Utf16ToUtf8(device.GetDisplayName()) + ": " + text) ? 1 : 0;
  }

  void ShowUpdateStatus(int textIndex) override {
    // Closes an open bar first so the state starts on its own line. The state is recorded even in
    // JSON mode, where nothing is printed.
    EndBar();
    states_.push_back(textIndex);
    if (!ctx_.json) std::fprintf(ctx_.out, "%s\n", EnglishText(textIndex).c_str());
    std::fflush(ctx_.out);
  }
  void ProgressBegin(int minimum, int maximum, int position) override {
    min_ = minimum;
    max_ = maximum;
    // Resetting lastPercent_ makes the first position print even if it repeats an earlier
    // percentage.
    lastPercent_ = -1;
    ProgressSet(position);
  }
  void ProgressSet(int position) override {
    // An empty or inverted range prints nothing. The 64-bit product keeps the sum from
    // overflowing: min 0, max 200 and position 50 give 25%, drawn as 10 '#' out of 40.
    if (ctx_.json || max_ <= min_) return;
    int percent = static_cast<int>(100LL * (position - min_) / (max_ - min_));
    // Only a change of a whole percent is printed.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (ctx_.terminal) {
      int filled = percent * 40 / 100;
      // \r moves back to the start of the line, so each step redraws the same bar.
      std::fprintf(ctx_.out, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(40 - filled), ' ').c_str(), percent);
      barOpen_ = true;
    } else {
      std::fprintf(ctx_.out, "progress %d%%\n", percent);
    }
    std::fflush(ctx_.out);
  }
  // Draws the position at max, so a finished run shows 100%.
  void ProgressFinish() override { ProgressSet(max_); }

  // Ends the bar's line once; later calls do nothing until another bar is drawn.
  void EndBar() {
    if (barOpen_) std::fputc('\n', ctx_.out);
    barOpen_ = false;
  }
  const std::vector<int>& States() const { return states_; }
  const std::string& Error() const { return error_; }
  bool Asked() const { return asked_; }

 private:
  CliContext& ctx_;
  std::string file_;
  bool yes_;
  bool asked_ = false;
  std::string error_;
  std::vector<int> states_;
  int min_ = 0, max_ = 0, lastPercent_ = -1;
  bool barOpen_ = false;
};

int Update(CliContext& ctx, const std::vector<std::string>& a) {
  const std::string usage = "firmware update DEVICE [--file HEX] [--yes] [--allow-older]";
  std::string deviceWord, file;
  bool yes = false, allowOlder = false;
  // A lone "-" is not treated as an option; it is taken as the device word.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--yes" || a[i] == "-y") yes = true;
    else if (a[i] == "--allow-older") allowOlder = true;
    else if (a[i] == "--file") {
      // --file must be followed by a non-empty word, which is taken as the file name even if it
      // starts with a dash.
      if (i + 1 >= a.size() || a[i + 1].empty()) return UsageError(ctx, "--file needs a HEX file", usage);
      file = a[++i];
    } else if (a[i].size() > 1 && a[i][0] == '-') return UsageError(ctx, "unknown option " + a[i], usage);
    else if (deviceWord.empty()) deviceWord = a[i];
    else return UsageError(ctx, "unexpected argument " + a[i], usage);
  }
  if (deviceWord.empty()) return UsageError(ctx, "firmware update takes a device", usage);
  std::string message;
  TClassDevice* d = FindDevice(ctx.program.Devices(), deviceWord, &message);
  if (!d) return UsageError(ctx, message, usage);
  if (!d->SupportsFirmwareUpdate()) return Fail(ctx, DeviceName(*d) + " has no firmware update");
  bool useBuiltIn = file.empty();
  if (useBuiltIn && d->BuiltInFirmwareName.empty())
    return UsageError(ctx, DeviceName(*d) + " has no built-in firmware image; give one with --file", usage);
  // A device whose firmware is unsupported or broken still shows its configuration interface
  // (version 0 from its bootloader) and is updated the same way; one that shows only its
  // bootloader interface is updated through it. Either is its recovery.
  const bool inBootloader = ctx.program.FirmwareUpdate().InBootloader(*d);
  if (!d->IsConnected() && !inBootloader) return Fail(ctx, DeviceName(*d) + " is not connected");
  // A relative file name is resolved against ctx.workDir. chosen stays empty for the built-in
  // image, which makes ChooseFirmwareFile return nullopt.
  std::string chosen = file.empty() ? file : CommandFile(ctx, file).string();
  if (!file.empty())
    if (std::string problem = UserFileReadProblem(chosen); !problem.empty())
      return Fail(ctx, "cannot read the firmware file " + file + ": " + problem + "; nothing was sent");

  // -1 when the device is not connected, so previousVersion is null in the answer.
  int32_t before = d->IsConnected() ? d->FirmwareVersion : -1;
  TerminalUpdate ui(ctx, chosen, yes);
  FirmwareUpdater& updater = ctx.program.FirmwareUpdate();
  // In the tray program the update window's own link comes back afterwards, however the update
  // ends (an exception included): the tray keeps running after the command, and must not keep
  // this command's terminal as its update window.
  struct LendUi {
    FirmwareUpdater& updater;
    FirmwareUpdateUi* previous;
    bool lent = true;
    // Runs once: the lent flag makes the later destructor call do nothing after an explicit
    // GiveBack.
    void GiveBack() {
      if (!lent) return;
      lent = false;
      updater.UpdateLoopRunning = false;
      updater.SetUi(previous);
    }
    ~LendUi() { GiveBack(); }
  } lend{updater, updater.CurrentUi()};
  // lend has already saved the current interface, so SetUi can replace it here. The destructor
  // restores it on any exit from this point, an exception included.
  updater.SetUi(&ui);
  updater.UpdateLoopRunning = true;
  // An older image is written only with --allow-older, and then asked about like any other.
  int result = updater.UpdateDeviceFirmware(*d, &ui, true, useBuiltIn, allowOlder ? OlderImage::kAsk : OlderImage::kRefuse);
  // Given back before the wait below, so the earlier interface is in place again while device
  // events run.
  lend.GiveBack();
  ui.EndBar();
  // The device comes back under a new bus number; let the models read it again.
  if (result == FirmwareUpdater::kUpdateRan) ctx.runUntil([&] { return d->IsAvailable(true); }, 5000);
  // The offer follows what the device runs now (in the tray program, its badge too).
  updater.CheckForFirmwareUpdates();

  // Success is read only from the last state shown. An update that ran but ended on any other
  // state counts as failed.
  bool succeeded = !ui.States().empty() && ui.States().back() == update_text::kUpdateSucceeded;
  Json j = Json::Object();
  j.Set("device", DeviceName(*d));
  j.Set("file", useBuiltIn ? d->BuiltInFirmwareName : file);
  j.Set("builtIn", useBuiltIn);
  j.Set("previousVersion", VersionJson(before));
  // True only when the device started in its bootloader and the update ended in success.
  j.Set("recovered", inBootloader && succeeded);
  j.Set("firmwareVersion", d->IsConnected() ? VersionJson(d->FirmwareVersion) : Json());
  Json states = Json::Array();
  for (int s : ui.States()) states.Push(EnglishText(s));
  j.Set("states", std::move(states));
  j.Set("succeeded", succeeded);
  // Refusals are told apart in this order: an older image, then an error box the updater showed,
  // and otherwise a question answered no.
  if (result == FirmwareUpdater::kRefused) {
    if (updater.LastRefusal() == UpdateRefusal::kOlder) {
      const UpdateVersions& v = updater.LastVersions();
      return Fail(ctx, "the image " + Version(v.image) + " is older than the running firmware " + Version(v.running) +
                           " (" + v.Change() + "); nothing was sent (give --allow-older to install it)");
    }
    if (!ui.Error().empty()) return Fail(ctx, ui.Error() + " (" + (useBuiltIn ? d->BuiltInFirmwareName : file) + "); nothing was sent");
    return Fail(ctx, "the update was not confirmed (give --yes); nothing was sent");
  }
  // Any result other than refused or ran is reported as no firmware file.
  if (result != FirmwareUpdater::kUpdateRan) return Fail(ctx, "no firmware file; nothing was sent");
  if (!succeeded) {
    // In JSON mode the record with its states goes to stdout before the failure message goes to
    // stderr.
    if (ctx.json) Emit(ctx, j, "");
    return Fail(ctx, "the update failed: " + (ui.States().empty() ? std::string("no answer") : EnglishText(ui.States().back())));
  }
  Emit(ctx, std::move(j),
       DeviceName(*d) + " now runs firmware " + (d->IsConnected() ? Version(d->FirmwareVersion) : std::string("?")) + "\n");
  return kExitOk;
}

}  // namespace

// Dispatches on the first argument. `check` takes no further words; `update` receives the words
// after it.
int RunFirmwareCommand(CliContext& ctx, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(ctx, "firmware needs check or update", kFirmwareUsage);
  if (args[0] == "check") {
    if (args.size() != 1) return UsageError(ctx, "firmware check takes no arguments", kFirmwareUsage);
    return Check(ctx);
  }
  if (args[0] == "update") return Update(ctx, std::vector<std::string>(args.begin() + 1, args.end()));
  return UsageError(ctx, "unknown firmware command " + args[0], kFirmwareUsage);
}

}  // namespace merovane::cli
