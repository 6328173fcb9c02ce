/*
 * Connects lighting clients to the catalogue's devices. RefreshDevices turns each ready, supported
 * model into a Control. Handle decodes one packet, answers queries directly, and records wanted
 * colours, mode values, saves and profile loads on that Control. Schedule posts Pump to the
 * runtime, and each Pump makes one adapter exchange, then schedules itself again if more is
 * waiting. The shared alive_ flag and each Control's gone flag make queued runs do nothing once
 * the service or the device has gone. Controllers are addressed by their position in controllers_,
 * which follows catalogue order.
 */
#include "sdk_server/sdk_service.h"

#include <algorithm>

namespace merovane::sdk {

namespace {

// Whether a mode shows the controller's LED colours.
bool PerLed(const Mode& m) { return (m.flags & kModeHasPerLedColor) && m.colorMode == kColorModePerLed; }

// A client's values for a mode, kept within what the mode describes: speed, brightness and
// direction in their ranges, the colours only when their count fits.
Mode Within(const Mode& described, const Mode& asked) {
  // Starting from the described mode means any feature the mode's flags lack keeps the described
  // value, and the client's value for it is ignored.
  Mode m = described;
  // The bounds are ordered before clamping, so a reversed range still works: speedMin 10, speedMax
  // 2 and an asked 15 give clamp(15, 2, 10) = 10.
  auto range = [](uint32_t v, uint32_t a, uint32_t b) { return std::clamp(v, std::min(a, b), std::max(a, b)); };
  if (described.flags & kModeHasSpeed) m.speed = range(asked.speed, described.speedMin, described.speedMax);
  if (described.flags & kModeHasBrightness)
    m.brightness = range(asked.brightness, described.brightnessMin, described.brightnessMax);
  // Any direction value other than right becomes left.
  if (described.flags & kModeHasDirectionLR) m.direction = asked.direction == kDirectionRight ? kDirectionRight : kDirectionLeft;
  // Colours are taken only when their count lies in [colorsMin, colorsMax] and is not zero; with
  // colorsMin 1, colorsMax 2 and three colours asked, the described colours stay.
  if ((described.flags & kModeHasModeSpecificColor) && asked.colors.size() >= described.colorsMin &&
      asked.colors.size() <= described.colorsMax && !asked.colors.empty())
    m.colors = asked.colors;
  // Keeps the low 24 bits of every colour, the described ones included.
  for (uint32_t& c : m.colors) c &= 0xFFFFFFu;
  return m;
}

}  // namespace

SdkService::SdkService(Runtime& runtime, ModelList& models, Transport transport)
    : runtime_(runtime), models_(models), transport_(std::move(transport)) {
  // Reads the catalogue once so the list exists before the first request, then repeats every
  // kDeviceCheckMs.
  RefreshDevices();
  checkTimer_ = runtime_.StartTimer(kDeviceCheckMs, true, [this] { RefreshDevices(); });
}

SdkService::~SdkService() {
  *alive_ = false;
  runtime_.StopTimer(checkTimer_);
  for (auto& c : controllers_) c->gone = true;
}

void SdkService::Send(uint64_t connection, uint32_t device, uint32_t id, std::vector<uint8_t> payload) {
  // Without a send function, answers are silently dropped.
  if (transport_.send) transport_.send(connection, EncodePacket(device, id, payload));
}

// Handle ignores packets from a connection until it is opened here; opening again resets it to a
// version-0 client with no name.
void SdkService::Opened(uint64_t connection) { clients_[connection] = Client{}; }

void SdkService::Closed(uint64_t connection) { clients_.erase(connection); }

std::string SdkService::ClientName(uint64_t connection) const {
  auto it = clients_.find(connection);
  return it == clients_.end() ? std::string() : it->second.name;
}

uint32_t SdkService::ClientVersion(uint64_t connection) const {
  auto it = clients_.find(connection);
  return it == clients_.end() ? 0 : it->second.version;
}

// Rereads the adapter's description and drops everything clients set: colours, active mode and
// stored mode values.
void SdkService::ResetFromProfile(Control& c) {
  c.base = c.adapter->Describe();
  c.colours = c.base.colors;
  c.activeMode = c.base.activeMode;
  c.modeValues.clear();
}

// A device's identity is its model pointer plus AttachSerial, so a model reattached under a new
// serial gets a fresh Control. Kept Controls carry their pending work across refreshes.
void SdkService::RefreshDevices() {
  std::vector<ControlPtr> next;
  for (int i = 0; i < models_.ModelCount(); ++i) {
    TClassDevice* m = models_.Model(i);
    // A device is offered once it is read and its firmware is one we speak to.
    if (!m || !m->IsConnected() || !m->Ready || !m->FirmwareSupported) continue;
    auto same = std::find_if(controllers_.begin(), controllers_.end(), [&](const ControlPtr& c) {
      return c->model == m && c->attachSerial == m->AttachSerial;
    });
    if (same != controllers_.end()) {
      next.push_back(*same);
      continue;
    }
    auto adapter = MakeLightingAdapter(*m);
    if (!adapter) continue;
    auto c = std::make_shared<Control>();
    c->model = m;
    c->attachSerial = m->AttachSerial;
    c->adapter = std::move(adapter);
    ResetFromProfile(*c);
    next.push_back(std::move(c));
  }
  // Compares shared_ptr identity, so a change of order alone also counts as changed and is
  // announced.
  bool changed = next.size() != controllers_.size() || !std::equal(next.begin(), next.end(), controllers_.begin());
  if (!changed) return;
  for (auto& c : controllers_)
    if (std::find(next.begin(), next.end(), c) == next.end()) c->gone = true;
  controllers_ = std::move(next);
  // Clients that know the notice fetch the list again; older ones learn it from the count.
  for (auto& [connection, client] : clients_)
    if (client.version >= 1) Send(connection, 0, packet::kDeviceListUpdated);
}

SdkService::ControlPtr SdkService::ControlAt(uint32_t index) const {
  return index < controllers_.size() ? controllers_[index] : nullptr;
}

// Builds what clients see: per-LED colours only when their count matches the LEDs, and client-set
// values replacing the modes at valid indexes.
Controller SdkService::Described(Control& c) {
  Controller d = c.base;
  d.activeMode = c.activeMode;
  if (c.colours.size() == d.leds.size()) d.colors = c.colours;
  for (auto& [index, mode] : c.modeValues)
    if (index >= 0 && static_cast<size_t>(index) < d.modes.size()) d.modes[static_cast<size_t>(index)] = mode;
  return d;
}

void SdkService::Handle(uint64_t connection, const Packet& p) {
  auto clientIt = clients_.find(connection);
  if (clientIt == clients_.end()) return;
  Client& client = clientIt->second;
  // Refreshing before every request keeps the indexes a request uses in step with the catalogue;
  // this may also send the update notice.
  RefreshDevices();
  std::span<const uint8_t> data(p.payload);
  const uint32_t dev = p.header.device;
  switch (p.header.id) {
    case packet::kRequestProtocolVersion: {
      // The client's highest version, negotiated down to ours; a request without one is a
      // version-0 client's.
      uint32_t theirs = data.size() >= 4 ? data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24 : 0;
      client.version = std::min(theirs, kServerProtocolVersion);
      Send(connection, 0, packet::kRequestProtocolVersion, EncodeU32(kServerProtocolVersion));
      return;
    }
    case packet::kSetClientName: {
      auto name = DecodeNullText(data);
      // A name with no terminator is taken as the raw bytes.
      std::string n = name ? *name : std::string(data.begin(), data.end());
      if (n.size() > kMaxClientName) n.resize(kMaxClientName);
      client.name = n;
      return;
    }
    case packet::kRequestControllerCount:
      Send(connection, 0, packet::kRequestControllerCount, EncodeU32(static_cast<uint32_t>(controllers_.size())));
      return;
    case packet::kRequestControllerData: {
      // The version the answer is written in: the one the request names (at most ours), none for
      // a version-0 client.
      uint32_t version = data.size() >= 4 ? std::min<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                                   static_cast<uint32_t>(data[3]) << 24,
                                                               kServerProtocolVersion)
                                          : 0;
      ControlPtr c = ControlAt(dev);
      if (!c) {
        // An empty answer, so the client is not left waiting.
        Send(connection, dev, packet::kRequestControllerData);
        return;
      }
      Send(connection, dev, packet::kRequestControllerData, EncodeControllerData(Described(*c), version));
      return;
    }
    case packet::kRequestProfileList: {
      std::vector<std::string> names;
      // Slots are named "Profile 1" to "Profile 5", and only while at least one controller exists.
      if (!controllers_.empty())
        for (int i = 1; i <= kProfileSlots; ++i) names.push_back("Profile " + std::to_string(i));
      Send(connection, 0, packet::kRequestProfileList, EncodeProfileList(names));
      return;
    }
    case packet::kRequestLoadProfile:
      if (auto name = DecodeNullText(data)) LoadProfile(*name);
      return;
    case packet::kRequestPluginList:
      Send(connection, 0, packet::kRequestPluginList, EncodeProfileList({}));
      return;
    case packet::kUpdateLeds: {
      ControlPtr c = ControlAt(dev);
      auto colours = DecodeUpdateLeds(data);
      if (!c || !colours || colours->size() != c->colours.size()) return;
      size_t first = 0;
      while (first < colours->size() && (*colours)[first] == c->colours[first]) ++first;
      c->colours = std::move(*colours);
      ShowColours(c, first == c->colours.size() ? 0 : first);
      return;
    }
    case packet::kUpdateZoneLeds: {
      ControlPtr c = ControlAt(dev);
      auto zone = DecodeUpdateZoneLeds(data);
      if (!c || !zone) return;
      const Controller& d = c->base;
      if (zone->zone >= d.zones.size()) return;
      size_t start = 0;
      // A zone starts after all earlier zones: with zones of 4, 6 and 8 LEDs, zone 2 starts at 10.
      for (uint32_t z = 0; z < zone->zone; ++z) start += d.zones[z].ledsCount;
      if (zone->colors.size() != d.zones[zone->zone].ledsCount || start + zone->colors.size() > c->colours.size()) return;
      std::copy(zone->colors.begin(), zone->colors.end(), c->colours.begin() + static_cast<std::ptrdiff_t>(start));
      ShowColours(c, start);
      return;
    }
    case packet::kUpdateSingleLed: {
      ControlPtr c = ControlAt(dev);
      auto one = DecodeUpdateSingleLed(data);
      if (!c || !one || one->led < 0 || static_cast<size_t>(one->led) >= c->colours.size()) return;
      c->colours[static_cast<size_t>(one->led)] = one->color;
      ShowColours(c, static_cast<size_t>(one->led));
      return;
    }
    case packet::kSetCustomMode: {
      ControlPtr c = ControlAt(dev);
      if (!c) return;
      // Only records Direct; nothing is sent until colours arrive.
      c->activeMode = LightingAdapter::kDirectMode;
      return;
    }
    case packet::kUpdateMode:
    case packet::kSaveMode: {
      ControlPtr c = ControlAt(dev);
      if (!c) return;
      // SaveMode came with version 3; the mode's layout is the connection's version.
      HandleMode(client.version, c, data, p.header.id == packet::kSaveMode);
      return;
    }
    default:
      // Resizing fixed zones, saving and deleting profiles and anything unknown: nothing to do.
      return;
  }
}

void SdkService::ShowColours(const ControlPtr& c, size_t firstChanged) {
  // The adapter gets the full colour list plus the index of the first changed LED. Mode flags come
  // from base, not from client-set values.
  c->adapter->TakeColours(c->colours, firstChanged);
  // Colours are shown in the mode that shows them; in any other mode they bring Direct back.
  const Controller& d = c->base;
  if (c->activeMode < 0 || static_cast<size_t>(c->activeMode) >= d.modes.size() ||
      !PerLed(d.modes[static_cast<size_t>(c->activeMode)]))
    c->activeMode = LightingAdapter::kDirectMode;
  c->pending = true;
  Schedule(c);
}

// Validates the index against the described modes, clamps the client's values with Within, and
// remembers them as that mode's values. A save replaces any earlier save that was not yet sent.
void SdkService::HandleMode(uint32_t version, const ControlPtr& c, std::span<const uint8_t> payload, bool save) {
  auto req = DecodeModeRequest(payload, version);
  if (!req) return;
  Controller d = Described(*c);
  if (req->index < 0 || static_cast<size_t>(req->index) >= d.modes.size()) return;
  Mode m = Within(d.modes[static_cast<size_t>(req->index)], req->mode);
  c->modeValues[req->index] = m;
  c->activeMode = req->index;
  if (save) {
    c->pendingSave = std::make_pair(req->index, m);
  } else {
    c->pending = true;
  }
  Schedule(c);
}

void SdkService::LoadProfile(const std::string& name) {
  // Maps "Profile N" to slot N-1 on every controller; any other name is ignored.
  for (int i = 1; i <= kProfileSlots; ++i)
    if (name == "Profile " + std::to_string(i)) {
      for (auto& c : controllers_) {
        c->pendingLoad = i - 1;
        Schedule(c);
      }
      return;
    }
}

void SdkService::Schedule(const ControlPtr& c, uint32_t delayMs) {
  // The scheduled flag keeps at most one run queued per Control.
  if (c->scheduled || c->gone) return;
  c->scheduled = true;
  std::weak_ptr<bool> alive = alive_;
  auto run = [this, alive, c] {
    // When the service has gone, scheduled stays set, so the Control is never run again.
    if (alive.expired() || !*alive.lock()) return;
    c->scheduled = false;
    Pump(c);
  };
  // A delay uses a one-shot timer; otherwise the run is posted for the runtime's next turn.
  if (delayMs) runtime_.StartTimer(delayMs, false, run);
  else runtime_.Post(run);
}

void SdkService::Pump(const ControlPtr& c) {
  // One exchange per turn: a frame that ends with more waiting schedules the next, so that
  // devices take turns and a request arriving meanwhile only updates what the next one shows.
  if (c->gone || c->sending) return;
  // Priority order: a profile load first, then a save, then showing colours or the mode.
  if (!c->pending && !c->pendingSave && !c->pendingLoad) return;
  if (!c->adapter->CanSend()) {
    // Tries again after kRetryMs without losing the pending work.
    Schedule(c, kRetryMs);
    return;
  }
  TClassDevice& d = *c->model;
  c->sending = true;
  std::string why;
  if (c->pendingLoad) {
    int profile = *c->pendingLoad;
    c->pendingLoad.reset();
    // A load the gate refuses is dropped, not retried.
    if (!changeGate || changeGate(d, profile, &why)) {
      bool ok = c->adapter->LoadProfile(profile);
      // The Control may have been marked gone during LoadProfile; only a present one is reset.
      if (!c->gone) {
        ResetFromProfile(*c);
        c->pending = false;
      }
      if (ok) {
        d.SelectProfile(d.ActiveProfile);
        if (onProfileChanged) onProfileChanged(d);
      }
    }
  } else if (c->pendingSave) {
    auto [index, mode] = *c->pendingSave;
    c->pendingSave.reset();
    if (!changeGate || changeGate(d, d.ActiveProfile, &why)) {
      bool ok = c->adapter->SaveMode(index, mode, c->colours);
      c->pending = false;  // the device shows what it stored
      if (ok) {
        d.SelectProfile(d.ActiveProfile);
        if (onProfileChanged) onProfileChanged(d);
      }
    }
  } else {
    c->pending = false;
    // The adapter gets a copy, so later requests cannot change the frame it is sending.
    std::vector<uint32_t> colours = c->colours;
    int index = c->activeMode;
    if (index == LightingAdapter::kDirectMode) {
      c->adapter->PreviewDirect(colours);
    } else {
      auto values = c->modeValues.find(index);
      // A mode index outside the base modes sends nothing, yet still counts as a frame.
      if (index >= 0 && static_cast<size_t>(index) < c->base.modes.size())
        c->adapter->PreviewMode(index, values != c->modeValues.end() ? values->second : c->base.modes[static_cast<size_t>(index)],
                                colours);
    }
  }
  // Counts every exchange taken, including one the gate refused.
  ++framesSent_;
  c->sending = false;
  // Work that arrived during the exchange gets another turn.
  if (c->pending || c->pendingSave || c->pendingLoad) Schedule(c);
}

}  // namespace merovane::sdk
