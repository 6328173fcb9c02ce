// Messages between two starts of the program on one desktop: the second start asks the running
// instance to show its window (1137) or to end (1135), and later tools hand it further requests
// the same way. A message is a small length-prefixed frame so that new kinds can be added
// without breaking older receivers.
//
// Frame (little-endian):
//   u32 length of everything after this field (16 + payload), at most kMaxInstanceFrame
//   u32 magic "MRVN"
//   u16 version (1)
//   u16 kind (the window message number: 1135, 1137, ...)
//   u32 wParam (the common code or the delete code)
//   u32 lParam (the guard)
//   payload bytes (kind-specific, may be empty)
// The receiver answers each frame with a frame of the same kind whose wParam is 1 when it was
// accepted and 0 when it was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merovane {

// Known to both sides; the receiver ignores a message whose guard or code differs.
inline constexpr uint32_t kInstanceCommonCode = 0x5A17C0DEu;
inline constexpr uint32_t kInstanceDeleteCode = 0x5A17DE1Eu;
inline constexpr uint32_t kInstanceGuard = 0x6D65726Fu;

inline constexpr uint16_t kMessageEnd = 1135;
inline constexpr uint16_t kMessageSwitchProfile = 1136;
inline constexpr uint16_t kMessageShow = 1137;
inline constexpr uint16_t kMessageHostFunction = 1138;
inline constexpr uint16_t kMessageWindowMoved = 1224;
// A command of merovane-cli run by the instance that owns the devices (see HandOffRequest).
inline constexpr uint16_t kMessageCommandLine = 1140;

inline constexpr uint32_t kInstanceMagic = 0x4E56524Du;  // "MRVN" as bytes
inline constexpr uint16_t kInstanceVersion = 1;
inline constexpr size_t kInstanceHeaderSize = 20;  // length field + fixed part
inline constexpr size_t kMaxInstanceFrame = 64 * 1024;

struct InstanceMessage {
  uint16_t kind = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> EncodeInstanceMessage(const InstanceMessage& message);

// Collects frames from a byte stream that may arrive in any pieces.
class InstanceMessageReader {
 public:
  // Appends bytes; false once the stream is broken (bad length, magic or version), after which
  // the connection should be dropped.
  bool Feed(const uint8_t* data, size_t size);
  // The next complete message, if any.
  std::optional<InstanceMessage> Next();
  bool Broken() const { return broken_; }

 private:
  std::vector<uint8_t> buffer_;
  bool broken_ = false;
};

// The receiver's check of an end or show request: the guard, and a code the kind expects
// (1135: common or delete code; 1137: common code). Other kinds are not accepted by this check.
bool IsValidInstanceRequest(const InstanceMessage& message);

// A merovane-cli command handed to the running instance (kind 1140, common code, guard). The
// instance answers with frames of the same kind and guard: pieces of the command's output in the
// order they were written (wParam kHandOffStdout / kHandOffStderr, the bytes as payload), then one
// closing frame: kHandOffDone with the exit status as a 4-byte payload, kHandOffOtherFolder with
// the instance's own configuration folder as payload (nothing was run), or kHandOffRefused
// (malformed request, nothing was run).
//
// While the command runs the instance also sends kHandOffWorking frames (no payload) now and then,
// so that a tool waiting for a slow device tells a working instance from one that stopped
// answering.
//
// Request payload (little-endian): u8 version (1), u8 flags (bit 0 JSON, bit 1 terminal, bit 2 a
// patience ends the body), i32 device wait in ms (-1: the default), u16 word count, then
// u16-length-prefixed UTF-8 strings: the configuration folder asked for (empty: the instance's
// own), the tool's working folder (absolute), then the words (the command and its arguments);
// with flag bit 2 last an i32: the tool's patience in ms (how long it waits for the next frame
// before it gives up).
inline constexpr uint32_t kHandOffRefused = 0;
inline constexpr uint32_t kHandOffDone = 1;
inline constexpr uint32_t kHandOffStdout = 2;
inline constexpr uint32_t kHandOffStderr = 3;
inline constexpr uint32_t kHandOffOtherFolder = 4;
inline constexpr uint32_t kHandOffWorking = 5;
// The tool's patience when a request does not say (an older tool): a minute.
inline constexpr int32_t kDefaultHandOffPatienceMs = 60000;
inline constexpr int32_t kMinHandOffPatienceMs = 200;
inline constexpr size_t kMaxHandOffString = 4096;
inline constexpr size_t kMaxHandOffWords = 256;
inline constexpr size_t kMaxHandOffBody = 48 * 1024;
// Output pieces are cut to this size so that each fits one frame.
inline constexpr size_t kHandOffPiece = 32 * 1024;

struct HandOffRequest {
  bool json = false;
  bool terminal = false;
  int32_t waitMs = -1;
  // How long the tool waits for the next frame before it gives up (kMinHandOffPatienceMs and up).
  int32_t patienceMs = kDefaultHandOffPatienceMs;
  std::string configDir;
  std::string workDir;
  std::vector<std::string> words;
};
// Empty when the request breaks a limit above (too many or too long words, a body too large).
std::vector<uint8_t> EncodeHandOffRequest(const HandOffRequest& request);
// The request, or nothing when the body is malformed: bad version or flags, a length past the
// end, bytes left over, a string with a NUL or too long, too many words, no words, a working
// folder that is not absolute, a configuration folder neither empty nor absolute, a patience
// below kMinHandOffPatienceMs.
std::optional<HandOffRequest> DecodeHandOffRequest(const uint8_t* data, size_t size);

// Command-line words of the desktop program: compared exactly, in any order, others ignored.
struct CommandWords {
  bool destroy = false;
  bool destroyDelete = false;  // only together with destroy
  bool hide = false;
  bool demo = false;
  bool beta = false;
};
CommandWords ParseCommandWords(const std::vector<std::string>& args);

}  // namespace merovane
