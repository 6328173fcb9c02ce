#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wide_text.h"
#include "device/assignment.h"
#include "device/function_menu.h"
#include "device/function_templates.h"

namespace merovane {
namespace {

using M = MenuItem;

AssignmentBlock Block(uint8_t kind, uint8_t code, uint8_t repeat, std::vector<uint16_t> words,
                      int storedCount = -1) {
  AssignmentBlock b{};
  b[0] = kind;
  b[1] = code;
  b[2] = repeat;
  b[3] = static_cast<uint8_t>(storedCount < 0 ? words.size() : static_cast<size_t>(storedCount));
  for (size_t i = 0; i < words.size(); ++i) SetBlockEventWord(b, i, words[i]);
  return b;
}

TEST(FunctionTemplates, EveryTemplateFoundFromItsOwnBlock) {
  size_t withTemplate = 0;
  for (const auto& row : FunctionMenuItems()) {
    auto block = TemplateBlock(row.item);
    if (!block) {
      // Only the submenu headers have no template.
      EXPECT_TRUE(row.item == M::kMacro || row.item == M::kMultiMedia || row.item == M::kProfile ||
                  row.item == M::kDpi || row.item == M::kReportRate || row.item == M::kWindow ||
                  row.item == M::kEditor)
          << MenuItemName(row.item);
      continue;
    }
    ++withTemplate;
    auto found = FindTemplate(*block);
    ASSERT_TRUE(found) << MenuItemName(row.item);
    // Any macro matches the first macro item.
    EXPECT_EQ(*found, row.item == M::kMacroManagement ? M::kMacroSelect : row.item) << MenuItemName(row.item);
    // Bytes after the counted words are zero, apart from the editors' placeholder word.
    size_t end = kBlockEventsOffset + 2 * BlockEventCount(*block);
    if (row.item == M::kMacroSelect || row.item == M::kKeyboardRepeat || row.item == M::kMouseBtnRepeat ||
        row.item == M::kHotKey) {
      EXPECT_EQ(BlockEventWord(*block, 0), 0xC00A);
      end += 2;
    }
    for (size_t i = end; i < block->size(); ++i) ASSERT_EQ((*block)[i], 0) << MenuItemName(row.item) << " byte " << i;
    // Captions name the function, except for the two macro items.
    if (row.item != M::kMacroSelect && row.item != M::kMacroManagement) {
      EXPECT_EQ(row.text, BlockFunctionCode(*block)) << MenuItemName(row.item);
    }
  }
  EXPECT_EQ(withTemplate, 65u);
}

TEST(FunctionTemplates, SampleBlocksByteForByte) {
  auto dbl = *TemplateBlock(M::kMouseBtnLDBClick);
  EXPECT_EQ(std::vector<uint8_t>(dbl.begin(), dbl.begin() + 12),
            (std::vector<uint8_t>{0x00, 0x10, 0x02, 0x04, 0x01, 0x20, 0x14, 0xC0, 0x01, 0x60, 0x14, 0xC0}));
  auto off = *TemplateBlock(M::kKeyDisabled);
  EXPECT_EQ(std::vector<uint8_t>(off.begin(), off.begin() + 6), (std::vector<uint8_t>{7, 0x4D, 1, 0, 0, 0}));
  auto search = *TemplateBlock(M::kSearch);
  EXPECT_EQ(BlockKind(search), kKindWindows);
  EXPECT_EQ(BlockEventWord(search, 1), 0x0009);
}

TEST(FunctionTemplates, SearchOrderIsSubmenusFirst) {
  const std::vector<std::string> expected = {
      "MacroSelect", "Macro", "MacroManagement", "AssignLaunch", "AssignString", "MediaCenter",
      "PreviousTrack", "NextTrack", "PlayPause", "Stop", "Mute", "VolInc", "VolDec", "MultiMedia",
      "ProfileCycle", "ProfileUp", "ProfileDown", "Profile", "DpiCycle", "DpiInc", "DpiDec", "Dpi",
      "ReportRateCycle", "ReportRateInc", "ReportRateDec", "ReportRate", "Calculator", "Email",
      "Favorites", "WebForward", "WebBackward", "WebStop", "MyComputer", "WebRefresh", "ACHome",
      "WebSearch", "Desktop", "Execute", "CloseWindow", "Max", "Min", "Window", "Cut", "Copy", "Paste",
      "Cancel", "Repeat", "SelectAll", "Search", "New", "Save", "Open", "Print", "Editor",
      "MouseBtnLeft", "MouseBtnRight", "MouseBtnMid", "MouseBtn4B", "MouseBtn5F", "MouseBtnLDBClick",
      "FireButton", "MouseBtnRepeat", "KeyboardRepeat", "HotKey", "ScrollUp", "ScrollDown", "TiltLeft",
      "TiltRight", "WindowsKey", "Shift", "OpenDriver", "KeyDisabled"};
  std::vector<std::string> actual;
  for (MenuItem item : TemplateSearchOrder()) actual.push_back(MenuItemName(item));
  EXPECT_EQ(actual, expected);
}

TEST(FunctionTemplates, RepairFunctionCode) {
  struct Case {
    const char* what;
    AssignmentBlock in;
    bool changed;
    AssignmentBlock out;
  };
  auto leftRepaired = Block(0, 0x0D, 0, {0x2001});
  auto macro = Block(0x88, 0, 3, {0x0004, 0xC064, 0x4004});
  auto macroRepaired = macro;
  macroRepaired[1] = 0x07;
  auto odd = Block(0, 0, 0, {0x2001, 0x2002});
  const Case cases[] = {
      {"left click without code", Block(0, 0, 0, {0x2001}), true, leftRepaired},
      {"no template matches", odd, true, *TemplateBlock(M::kKeyDisabled)},
      {"macro without code", macro, true, macroRepaired},
      {"code already stored", Block(0, 0x0E, 0, {0x2001}), false, Block(0, 0x0E, 0, {0x2001})},
      {"left click repeated differs", Block(0, 0, 1, {0x2001}), true, *TemplateBlock(M::kKeyDisabled)},
      {"launch entry 5 no template", Block(9, 0, 1, {0x3085}), true, *TemplateBlock(M::kKeyDisabled)},
  };
  for (const auto& c : cases) {
    AssignmentBlock b = c.in;
    EXPECT_EQ(RepairFunctionCode(b), c.changed) << c.what;
    EXPECT_EQ(b, c.out) << c.what;
  }
}

TEST(FunctionTemplates, CountByteBeyondTheBlock) {
  // The device says 200 words: only the 125 the block holds are read, and no template has them.
  AssignmentBlock b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xA5 ^ i);
  b[0] = kKindMouseAction;
  b[1] = 0;
  b[3] = 200;
  EXPECT_EQ(BlockEventCount(b), 125u);
  EXPECT_EQ(BlockEventWord(b, 125), 0);
  EXPECT_FALSE(FindTemplate(b));
  b[0] = kKindMacro | kRepeatUntilPressedBit;
  EXPECT_EQ(FindTemplate(b), M::kMacroSelect);
}

TEST(FunctionTemplates, HostRequests) {
  AssignmentEntry e{};
  SetEntryName(e, u"keep");
  ASSERT_TRUE(AssignHostRequest(e, M::kAssignLaunch, 5));
  AssignmentBlock b = EntryBlock(e);
  EXPECT_EQ(BlockEventWord(b, 0), 0x3085);
  EXPECT_EQ(BlockFunctionCode(b), 0x4C);
  EXPECT_EQ(EntryName(e), u"keep");
  EXPECT_EQ(DecodeHostRequest(0x85).request, HostRequest::kLaunchProgram);
  EXPECT_EQ(DecodeHostRequest(0x85).entry, 5);

  ASSERT_TRUE(AssignHostRequest(e, M::kAssignLaunch, 49));
  EXPECT_EQ(BlockEventWord(EntryBlock(e), 0), 0x30B1);
  ASSERT_TRUE(AssignHostRequest(e, M::kAssignString, 63));
  EXPECT_EQ(BlockEventWord(EntryBlock(e), 0), 0x30FF);
  EXPECT_EQ(DecodeHostRequest(0xFF).request, HostRequest::kSendString);
  EXPECT_EQ(DecodeHostRequest(0xFF).entry, 63);
  EXPECT_EQ(DecodeHostRequest(0xF1).request, HostRequest::kNone);
  EXPECT_EQ(DecodeHostRequest(0x07).request, HostRequest::kNone);

  // An index the device could not report back is refused, as is any other item.
  AssignmentEntry before = e;
  EXPECT_FALSE(AssignHostRequest(e, M::kAssignLaunch, 64));
  EXPECT_FALSE(AssignHostRequest(e, M::kAssignString, 49));  // would read as profile up (0xF1)
  EXPECT_FALSE(AssignHostRequest(e, M::kCopy, 1));
  EXPECT_EQ(e, before);
}

TEST(FunctionTemplates, AssignFromMenu) {
  AssignmentEntry e{};
  SetEntryName(e, u"My macro");
  SetEntryBlock(e, Block(kKindMacro, 0x07, 1, {0x0004, 0x4004}));
  ASSERT_TRUE(AssignFromMenu(e, M::kCopy));
  EXPECT_EQ(EntryBlock(e), *TemplateBlock(M::kCopy));
  EXPECT_EQ(EntryName(e), u"My macro");  // the host part stays
  AssignmentEntry before = e;
  for (M item : {M::kAssignLaunch, M::kAssignString, M::kHotKey, M::kMouseBtnRepeat, M::kKeyboardRepeat,
                 M::kMacroManagement, M::kMacroSelect, M::kWindow})
    EXPECT_FALSE(AssignFromMenu(e, item)) << MenuItemName(item);
  EXPECT_EQ(e, before);
}

TEST(FunctionTemplates, MacroEditorWorkingCopy) {
  AssignmentEntry fire{};
  SetEntryName(fire, u"Named");
  SetEntryBlock(fire, Block(kKindMouseFire, 0x12, 0, {0x2001, 0xC00A, 0x6001}));
  // Fire dialogs take over only the block.
  AssignmentEntry copy = MacroEditorWorkingCopy(fire, M::kMouseBtnRepeat);
  EXPECT_EQ(EntryName(copy), u"");
  EXPECT_EQ(EntryBlock(copy), EntryBlock(fire));
  // Another function's block starts from the item's template.
  copy = MacroEditorWorkingCopy(fire, M::kKeyboardRepeat);
  EXPECT_EQ(EntryBlock(copy), *TemplateBlock(M::kKeyboardRepeat));
  // The shortcut and macro dialogs take the whole entry.
  copy = MacroEditorWorkingCopy(fire, M::kHotKey);
  EXPECT_EQ(EntryName(copy), u"Named");
  EXPECT_EQ(EntryBlock(copy), *TemplateBlock(M::kHotKey));
  AssignmentEntry macro = fire;
  SetEntryBlock(macro, Block(kKindMacro, 0x07, 2, {0x0005}));
  EXPECT_EQ(MacroEditorWorkingCopy(macro, M::kMacroSelect), macro);
  EXPECT_EQ(DialogOf(M::kMacroSelect).mode, 4);
  EXPECT_STREQ(DialogOf(M::kAssignLaunch).skinFile, "skin_lanuch_program.ini");
}

TEST(FunctionMenu, ModelRule) {
  const ModelMenuOffers keyboard{};
  const ModelMenuOffers mouse{true, true, true, true};
  const ModelMenuOffers mouseNoDpi{true, false, true, false};
  struct Case {
    M item;
    bool keyboardShown, mouseShown, mouseNoDpiShown;
  };
  const Case cases[] = {
      {M::kMouseBtnLeft, false, true, true}, {M::kFireButton, false, true, true},
      {M::kMouseBtnRepeat, false, true, true}, {M::kDpi, false, true, false},
      {M::kDpiInc, false, true, false},      {M::kReportRate, false, true, true},
      {M::kReportRateCycle, false, true, true}, {M::kShift, false, true, false},
      {M::kCopy, true, true, true},          {M::kKeyboardRepeat, true, true, true},
      {M::kHotKey, true, true, true},        {M::kKeyDisabled, true, true, true},
      {M::kMacro, false, false, false},      {M::kMacroSelect, false, false, false},
      {M::kProfileUp, false, false, false},  {M::kExecute, false, false, false},
      {M::kPrint, false, false, false},      {M::kScrollUp, false, false, false},
      {M::kMacroManagement, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsMenuItemShown(c.item, keyboard), c.keyboardShown) << MenuItemName(c.item);
    EXPECT_EQ(IsMenuItemShown(c.item, mouse), c.mouseShown) << MenuItemName(c.item);
    EXPECT_EQ(IsMenuItemShown(c.item, mouseNoDpi), c.mouseNoDpiShown) << MenuItemName(c.item);
  }
}

class NumberTexts : public TextSource {
 public:
  std::u16string GetText(int index) const override { return Utf8ToUtf16("text " + std::to_string(index)); }
};

class NameDescriber : public MacroDescriber {
 public:
  std::u16string Describe(const AssignmentEntry& e) const override { return u"macro:" + EntryName(e); }
};

TEST(FunctionMenu, FunctionName) {
  NumberTexts texts;
  NameDescriber describer;
  struct Case {
    const char* what;
    AssignmentBlock block;
    std::u16string launch, send, expected;
  };
  const Case cases[] = {
      {"left click", *TemplateBlock(M::kMouseBtnLeft), u"", u"", u"text 13"},
      {"button off", *TemplateBlock(M::kKeyDisabled), u"", u"", u"text 77"},
      {"launch path", Block(9, 0x4C, 1, {0x3085}), u"/usr/bin/firefox", u"", u"firefox"},
      {"launch windows path", Block(9, 0x4C, 1, {0x3081}), u"C:\\Games\\run.exe", u"", u"run.exe"},
      {"launch empty", Block(9, 0x4C, 1, {0x3080}), u"", u"", u"text 76"},
      {"send string", Block(9, 0x65, 1, {0x30C2}), u"", u"gg wp", u"gg wp"},
      {"send empty", Block(9, 0x65, 1, {0x30C2}), u"/x", u"", u"text 101"},
      {"macro", Block(kKindMacro | kRepeatUntilPressedBit, 0x07, 0, {}), u"", u"", u"macro:N"},
      {"shortcut", *TemplateBlock(M::kHotKey), u"", u"", u"macro:N"},
      {"mouse fire", *TemplateBlock(M::kMouseBtnRepeat), u"", u"", u"macro:N"},
      {"key fire", *TemplateBlock(M::kKeyboardRepeat), u"", u"", u"macro:N"},
      {"unknown code", Block(7, 0xFE, 0, {}), u"", u"", u"text 254"},
  };
  for (const auto& c : cases) {
    AssignmentEntry e{};
    SetEntryName(e, u"N");
    SetEntryBlock(e, c.block);
    EXPECT_EQ(FunctionName(e, c.launch, c.send, texts, describer), c.expected) << c.what;
  }
}

TEST(EventWords, Fields) {
  EXPECT_EQ(PressWord(EventSource::kKeyboard, KeyboardPayload(kModifierCtrl, 0x06)), 0x0106);
  EXPECT_EQ(ReleaseWord(EventSource::kMouse, MousePayload(0, kMouseLeft)), 0x6001);
  EXPECT_EQ(PressWord(EventSource::kMouse, MousePayload(-1, 0)), 0x2F00);
  EXPECT_EQ(DelayWord(20), 0xC014);
  EXPECT_EQ(DelayWord(60000), 0xFFFF);
  EXPECT_EQ(WordWheel(0x2F00), -1);
  EXPECT_EQ(WordWheel(0x2100), 1);
  EXPECT_EQ(WordAction(0x403D), EventAction::kRelease);
  EXPECT_EQ(WordSource(0x10CD), EventSource::kConsumer);
  EXPECT_EQ(WordAction(0xC00A), EventAction::kDelay);
  EXPECT_EQ(WordDelayMs(0xC00A), 10);
  EXPECT_EQ(WordModifiers(0x0400), kModifierAlt);
  EXPECT_EQ(WordUsage(0x403D), 0x3D);
}

}  // namespace
}  // namespace merovane
