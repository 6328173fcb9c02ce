/*
 * Tests the framing and validation used between program instances. EncodeInstanceMessage and
 * InstanceMessageReader must round-trip frames however the byte stream is split, and a reader
 * stays broken after any bad header. IsValidInstanceRequest accepts only the guard together with
 * the codes each message kind allows. The hand-off request body must decode back to what was
 * encoded and refuse each malformed variant, and ParseCommandWords must match words exactly.
 */
#include <gtest/gtest.h>

#include "app/instance_message.h"

namespace merovane {
namespace {

// Builds a message from the given kind, both parameters and an optional payload.
InstanceMessage Message(uint16_t kind, uint32_t w, uint32_t l, std::vector<uint8_t> payload = {}) {
  InstanceMessage m;
  m.kind = kind;
  m.wParam = w;
  m.lParam = l;
  m.payload = std::move(payload);
  return m;
}

TEST(InstanceMessage, FramesSurviveAnySplitOfTheStream) {
  auto a = EncodeInstanceMessage(Message(kMessageShow, kInstanceCommonCode, kInstanceGuard));
  auto b = EncodeInstanceMessage(Message(2000, 7, 8, {1, 2, 3, 4, 5}));
  // A message without payload is exactly the header size, and its first byte holds 16, the length
  // counted after the length field.
  ASSERT_EQ(a.size(), kInstanceHeaderSize);
  EXPECT_EQ(a[0], 16);  // length of everything after the length field
  std::vector<uint8_t> stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
  // Every cut from 0 to the full length is tried, including an empty first or second feed, so
  // frames split inside a header or a payload must still be reassembled.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    InstanceMessageReader reader;
    ASSERT_TRUE(reader.Feed(stream.data(), cut));
    ASSERT_TRUE(reader.Feed(stream.data() + cut, stream.size() - cut));
    auto first = reader.Next();
    auto second = reader.Next();
    ASSERT_TRUE(first && second) << "cut at " << cut;
    EXPECT_EQ(first->kind, kMessageShow);
    EXPECT_EQ(first->wParam, kInstanceCommonCode);
    EXPECT_EQ(first->lParam, kInstanceGuard);
    EXPECT_TRUE(first->payload.empty());
    EXPECT_EQ(second->kind, 2000);
    EXPECT_EQ(second->payload, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // After both frames nothing is left over.
    EXPECT_FALSE(reader.Next());
  }
}

TEST(InstanceMessage, BrokenStreamsAreDroppedBeforeTheyGrow) {
  auto good = EncodeInstanceMessage(Message(kMessageEnd, kInstanceCommonCode, kInstanceGuard));
  // Each case overwrites one byte of a good header. The offsets assume the length sits in the
  // first four bytes, the magic starts at byte 4 and the version is at byte 8.
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"length below the fixed part", 0, 3},
      {"length above the limit", 3, 0x7F},
      {"wrong magic", 4, 'X'},
      {"unknown version", 8, 9},
  };
  for (const Case& c : cases) {
    auto bad = good;
    bad[c.offset] = c.value;
    InstanceMessageReader reader;
    EXPECT_FALSE(reader.Feed(bad.data(), bad.size())) << c.what;
    EXPECT_TRUE(reader.Broken()) << c.what;
    EXPECT_FALSE(reader.Next()) << c.what;
    // Once broken, the reader refuses even a good frame, so later data cannot bring a bad stream
    // back into step.
    EXPECT_FALSE(reader.Feed(good.data(), good.size())) << c.what;
  }
}

TEST(InstanceMessage, OnlyTheGuardAndTheExpectedCodesCount) {
  struct Case {
    uint16_t kind;
    uint32_t w, l;
    bool valid;
  } cases[] = {
      {kMessageEnd, kInstanceCommonCode, kInstanceGuard, true},
      {kMessageEnd, kInstanceDeleteCode, kInstanceGuard, true},
      {kMessageShow, kInstanceCommonCode, kInstanceGuard, true},
      {kMessageShow, kInstanceDeleteCode, kInstanceGuard, false},
      {kMessageEnd, kInstanceCommonCode, kInstanceGuard ^ 1, false},
      {kMessageShow, kInstanceCommonCode, 0, false},
      {kMessageEnd, 0, kInstanceGuard, false},
      {kMessageSwitchProfile, kInstanceCommonCode, kInstanceGuard, false},
  };
  // Show is valid only with the common code, while End is valid with the common or the delete
  // code. Any other guard, code or kind, such as profile switching, is invalid here.
  for (const Case& c : cases)
    EXPECT_EQ(IsValidInstanceRequest(Message(c.kind, c.w, c.l)), c.valid) << c.kind << " " << c.w << " " << c.l;
}

TEST(HandOffRequest, RoundTripsAndRefusesEveryMalformedBody) {
  HandOffRequest r;
  r.json = true;
  r.waitMs = 1500;
  r.configDir = "/home/u/.config/merovane";
  r.workDir = "/home/u/games";
  // The trailing empty word checks that empty words survive the round trip.
  r.words = {"profile", "set", "mouse", "dpi.2=1650", ""};
  auto body = EncodeHandOffRequest(r);
  auto back = DecodeHandOffRequest(body.data(), body.size());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->json);
  EXPECT_FALSE(back->terminal);
  EXPECT_EQ(back->waitMs, 1500);
  EXPECT_EQ(back->configDir, r.configDir);
  EXPECT_EQ(back->workDir, r.workDir);
  EXPECT_EQ(back->words, r.words);

  // Each case spoils one thing of the good body.
  auto with = [&](auto change) {
    HandOffRequest x = r;
    change(x);
    return EncodeHandOffRequest(x);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  } cases[] = {
      {"empty", {}},
      {"cut short", std::vector<uint8_t>(body.begin(), body.end() - 3)},
      {"bytes left over", [&] { auto b = body; b.push_back(0); return b; }()},
      {"unknown version", [&] { auto b = body; b[0] = 2; return b; }()},
      {"unknown flag", [&] { auto b = body; b[1] |= 0x80; return b; }()},
      {"wait below -1", [&] { auto b = body; b[2] = 0xFE; b[3] = b[4] = b[5] = 0xFF; return b; }()},
      {"more words than sent", [&] { auto b = body; b[6] += 1; return b; }()},
      {"no words", with([](HandOffRequest& x) { x.words.clear(); })},
      {"relative working folder", with([](HandOffRequest& x) { x.workDir = "games"; })},
      {"relative settings folder", with([](HandOffRequest& x) { x.configDir = "config"; })},
      {"a NUL inside a word", with([](HandOffRequest& x) { x.words[1] = std::string("se\0t", 4); })},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeHandOffRequest(c.body.data(), c.body.size())) << c.what;

  // Beyond the limits nothing is encoded at all, and a body past the size limit is refused even
  // when it would fit a frame.
  EXPECT_TRUE(with([](HandOffRequest& x) { x.words.assign(kMaxHandOffWords + 1, "w"); }).empty());
  EXPECT_TRUE(with([](HandOffRequest& x) { x.words[3] = std::string(kMaxHandOffString + 1, 'x'); }).empty());
  // Twenty words, each within the per-string limit, together exceed the body size limit, so
  // encoding yields nothing.
  EXPECT_TRUE(with([](HandOffRequest& x) { x.words.assign(20, std::string(kMaxHandOffString, 'x')); }).empty());
  std::vector<uint8_t> huge = body;
  // A good body padded past kMaxHandOffBody must be refused on its size alone.
  huge.resize(kMaxHandOffBody + 1, 'x');
  EXPECT_FALSE(DecodeHandOffRequest(huge.data(), huge.size()));
}

TEST(CommandWords, ExactWordsInAnyOrderDestroyDeleteOnlyWithDestroy) {
  struct Case {
    std::vector<std::string> args;
    CommandWords expected;
  } cases[] = {
      {{}, {}},
      {{"Hide", "Demo"}, {false, false, true, true, false}},
      {{"DestroyDelete"}, {false, false, false, false, false}},
      {{"DestroyDelete", "Destroy"}, {true, true, false, false, false}},
      {{"destroy", "HIDE", "Beta", "--x", "Demo "}, {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    CommandWords w = ParseCommandWords(c.args);
    EXPECT_EQ(w.destroy, c.expected.destroy);
    EXPECT_EQ(w.destroyDelete, c.expected.destroyDelete);
    EXPECT_EQ(w.hide, c.expected.hide);
    EXPECT_EQ(w.demo, c.expected.demo);
    EXPECT_EQ(w.beta, c.expected.beta);
  }
}

}  // namespace
}  // namespace merovane
