/*
 * Builds the text and JSON forms of the device list from the catalogue. Both forms read each model
 * through RowOf into a Row, so they report the same fields in catalogue index order. The JSON is
 * built by hand, and JsonString quotes each text value.
 */
#include "cli/device_list.h"

#include <cstdio>

#include "core/wide_text.h"
#include "update/firmware_version.h"

namespace merovane {
namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Row {
  int index;
  std::string name;
  bool connected;
  bool isVirtual;
  int firmware;  // -1 when unknown
  bool supported;
  bool ready;
  bool pendingEdits;  // the window holds edits of its profiles that are not applied yet
};

// Expects catalogue.Model(i) to be non-null for every index below DeviceCount.
Row RowOf(const Catalogue& catalogue, int i) {
  TClassDevice* m = catalogue.Model(i);
  Row r{i, Utf16ToUtf8(m->GetDisplayName()), m->IsConnected(), m->IsVirtual(), m->FirmwareVersion,
        m->FirmwareSupported != 0, m->Ready != 0, m->HasUnappliedEdits(-1)};
  return r;
}

}  // namespace

std::string FormatDeviceListText(const Catalogue& catalogue) {
  std::string out;
  for (int i = 0; i < catalogue.DeviceCount; ++i) {
    Row r = RowOf(catalogue, i);
    char line[256];
    std::string state;
    if (r.connected) {
      state = "connected  FW " + FormatFirmwareVersion(static_cast<uint16_t>(r.firmware)) +
              (r.supported ? "  supported" : "  unsupported") + (r.ready ? "  ready" : "  not ready");
    } else if (r.isVirtual) {
      state = std::string("virtual device") + (r.ready ? "  ready" : "  not ready");
    } else {
      state = "not connected";
    }
    // The name is padded to eight columns, as in "1  PX-2201  connected  FW ...". snprintf cuts
    // any line longer than 255 bytes.
    std::snprintf(line, sizeof line, "%d  %-8s %s\n", r.index, r.name.c_str(), state.c_str());
    out += line;
  }
  return out;
}

std::string FormatDeviceListJson(const Catalogue& catalogue) {
  std::string out = "[";
  for (int i = 0; i < catalogue.DeviceCount; ++i) {
    Row r = RowOf(catalogue, i);
    if (i) out += ",";
    // "supported" is true only for a device that is connected or virtual. "firmwareVersion" is
    // null when the version is -1.
    out += "\n  {\"index\": " + std::to_string(r.index) + ", \"name\": " + JsonString(r.name) +
           ", \"connected\": " + (r.connected ? "true" : "false") +
           ", \"virtual\": " + (r.isVirtual ? "true" : "false") + ", \"firmwareVersion\": " +
           (r.firmware >= 0 ? JsonString(FormatFirmwareVersion(static_cast<uint16_t>(r.firmware))) : "null") +
           ", \"supported\": " + ((r.connected || r.isVirtual) && r.supported ? "true" : "false") +
           ", \"ready\": " + (r.ready ? "true" : "false") +
           ", \"pendingEdits\": " + (r.pendingEdits ? "true" : "false") + "}";
  }
  // An empty catalogue gives "[]" with no line break inside it.
  out += catalogue.DeviceCount ? "\n]\n" : "]\n";
  return out;
}

}  // namespace merovane
