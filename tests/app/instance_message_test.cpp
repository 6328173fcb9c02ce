#include <gtest/gtest.h>

#include "app/instance_message.h"

namespace merovane {
namespace {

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
  ASSERT_EQ(a.size(), kInstanceHeaderSize);
  EXPECT_EQ(a[0], 16);  // length of everything after the length field
  std::vector<uint8_t> stream = a;
  stream.insert(stream.end(), b.begin(), b.end());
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
    EXPECT_FALSE(reader.Next());
  }
}

TEST(InstanceMessage, BrokenStreamsAreDroppedBeforeTheyGrow) {
  auto good = EncodeInstanceMessage(Message(kMessageEnd, kInstanceCommonCode, kInstanceGuard));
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
  for (const Case& c : cases)
    EXPECT_EQ(IsValidInstanceRequest(Message(c.kind, c.w, c.l)), c.valid) << c.kind << " " << c.w << " " << c.l;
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
