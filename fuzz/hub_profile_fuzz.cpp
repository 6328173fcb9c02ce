// The hub's profile record from arbitrary file contents: the reader's acceptance rule, the page's
// rules on whatever the record holds, and the sealing that must always leave it valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hub/brisel_profile.h"
#include "hub/hub_rules.h"

using namespace merovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool accepted = RecordValid(BriselProfile::kFormat, std::span<const uint8_t>(data, size));
  if (accepted && size != BriselProfile::kSize) std::abort();
  BriselProfile p;
  std::copy_n(data, std::min(size, BriselProfile::kSize), p.bytes.begin());
  (void)p.Name();
  (void)p.ProgramPath();
  (void)HubEffectOf(p.Field(brisel_block::kEffect));
  (void)HubSpeedSliderEnabled(p);
  (void)HubDirectionShown(p);
  (void)HubColoursEnabled(p);
  (void)HubLedIntensity(p.Field(brisel_block::kBrightness));
  SyncHubColourSelection(p);
  int32_t sel = p.SelectedColour();
  if (sel < 0 || sel > 6 || p.BasicColour(static_cast<size_t>(sel)) != p.EffectColour()) std::abort();
  SetHubColourComponent(p, size % 3, static_cast<int>(size) - 100);
  p.SealChecksums();
  if (!RecordValid(BriselProfile::kFormat, p.bytes) || !BriselBlockValid(p.Block())) std::abort();
  return 0;
}
