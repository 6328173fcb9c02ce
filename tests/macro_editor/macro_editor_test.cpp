// The macro editor window over the main window's rig: each role opened from the function menu of
// the emulated mouse, edited by clicks on its elements and by key events as the window receives
// them, and what it stores in the button's entry, in the macro library and in its file.
#include <cstring>
#include <fstream>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include "core/bytes.h"
#include "core/files.h"
#include "device/function_templates.h"
#include "dialogs/dialog_rig.h"
#include "macros/macro_file.h"
#include "ui/center_edit.h"
#include "ui/function_menu_popup.h"
#include "ui/macro_editor_window.h"
#include "ui/skin_names/macro_editor.h"
#include "ui/skin_names/message_box.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_widget.h"

namespace merovane::testing {
namespace {

namespace me = skin_names::macro_editor;
using M = MenuItem;
namespace fs = std::filesystem;

constexpr size_t kEntry = 5;  // the mouse button the tests assign

// Linux key codes of the keys the tests press.
constexpr uint16_t kKeyA = 30, kKeyB = 48, kKeyF5 = 63, kKeyLeftShift = 42, kKeyHanja = 123;

// Wraps the base dialog rig so that every menu and file dialog the editor opens is answered from
// queued values instead of waiting for a user. It starts the program, builds the macro editor
// window over it with an optional desktop keyboard capture, and replaces the window's popup and
// file-question hooks with recorders.
struct EditorRig : DialogRig {
  explicit EditorRig(KeyboardCapture* capture = nullptr) {
    started = Start();
    setup = CreateMacroEditorWindow(window, program, capture);
    // Logs the text of every action of each menu shown. If a choice is queued and the caller
    // passed a callback, the front choice is taken off the queue and handed over. Otherwise the
    // menu counts as dismissed and nothing is chosen.
    setup->RunPopup = [this](QMenu* menu, QPoint, std::function<void(int)> chosen) {
      menus.emplace_back();
      for (QAction* a : menu->actions()) menus.back().push_back(a->text());
      if (menuChoices.empty() || !chosen) return;
      const int c = menuChoices.front();
      menuChoices.erase(menuChoices.begin());
      chosen(c);
    };
    // Logs whether the window asked to save or to open, and the file name it proposed. The answer
    // is fileAnswer as it stands; the tests clear it to stand for a cancelled dialog.
    setup->AskMacroFile = [this](bool save, const QString&, const QString& proposal) {
      fileQuestions.push_back({save, proposal});
      return fileAnswer;
    };
  }

  // Opens the function menu on mouse button kEntry, chooses `item` and runs `act` on the window
  // that opens. True when the entry changed.
  bool Assign(M item, std::function<void(TFormSetup&)> act) {
    // Page 2 of the mouse is the skinned page whose buttons carry the assignment captions checked
    // later, so a missing page or skin ends the step with no change.
    auto* page = dynamic_cast<SkinPage*>(Mouse().Pages[2].get());
    EXPECT_TRUE(page && page->Skin());
    if (!page || !page->Skin()) return false;
    // The hook captures act by reference, so it is valid only while RunFunctionMenu runs. That is
    // why it is reset to null before Assign returns.
    setup->OnShown = [&](TFormSetup& s) {
      ++shown;
      act(s);
      // A window the test left open is cancelled.
      if (s.IsOpen()) s.Finish(kSetupCancelled);
    };
    // The function menu's answer is handed to the base rig as the item's numeric value before the
    // menu runs.
    popupChoice = static_cast<int>(item);
    const bool changed = RunFunctionMenu(window, Mouse(), kEntry, *page->Skin(), page->Picture(),
                                         skin_names::tavik_assignment::kButtons[kEntry], {});
    setup->OnShown = nullptr;
    return changed;
  }
  // Reads the stored entry afresh each call and returns it by value, so a copy taken before an
  // edit can be compared with one taken after.
  AssignmentEntry Entry() { return Mouse().Profile(-1).GetEntry(kEntry); }
  // A library with these macros (each of one key press and release), written to its file.
  void Library(std::initializer_list<std::u16string> names) {
    // Starts from a fresh library. Each macro gets a press word of key and a release word of
    // 0x4000 | key, with key starting at 0x04. For example, {Alpha, Beta} gives Alpha {0x0004,
    // 0x4004} and Beta {0x0005, 0x4005}.
    MacroLibrary& lib = program.Macros();
    lib.LoadMacroLibrary(true);
    uint16_t key = 0x04;
    for (const std::u16string& name : names) {
      const int i = lib.NewMacroEntry(name);
      const uint16_t words[] = {key, static_cast<uint16_t>(0x4000 | key)};
      // CommitEvents writes into the selected macro, so each new entry is selected before its
      // words go in.
      lib.Select(i);
      lib.CommitEvents(words, u"1");
      ++key;
    }
    lib.Select(-1);
    lib.SaveMacroLibrary();
  }
  // A file that is missing or larger than 1 MiB reads as an empty vector, so byte comparisons
  // still run rather than crash.
  std::vector<uint8_t> LibraryFile() {
    return ReadFileBytes(program.Macros().FilePath(), 1 << 20).value_or(std::vector<uint8_t>{});
  }

  // Result of Start; START_RIG refuses to go on when it is false.
  bool started = false;
  TFormSetup* setup = nullptr;
  // One list of action texts per menu shown, in order of showing.
  std::vector<std::vector<QString>> menus;
  // Queued popup answers, used front first; each menu shown takes at most one.
  std::vector<int> menuChoices;
  struct FileQuestion {
    bool save;
    QString proposal;
  };
  std::vector<FileQuestion> fileQuestions;
  QString fileAnswer;
  // Counts windows shown through Assign's hook, to prove that one menu choice opens exactly one
  // window.
  int shown = 0;
};

// A key as the window receives it from the desktop (X key code = Linux key code + 8).
void Key(QWidget* to, uint16_t linuxKey, bool release, ulong timeMs, bool autoRepeat = false) {
  // The Qt key is left unknown, so the window can only tell keys apart by the native scan code.
  // For example, kKeyA 30 becomes 38. The time stamp matters because recorded delays come from the
  // gaps between stamps.
  QKeyEvent ev(release ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
               linuxKey + kX11KeycodeOffset, 0, 0, QString(), autoRepeat);
  ev.setTimestamp(timeMs);
  QApplication::sendEvent(to, &ev);
}

// Typing into an edit replaces what it shows.
void Type(QLineEdit* edit, const QString& text) {
  // Being an ASSERT in a void function, a null edit ends this helper only, and the test is marked
  // failed.
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // Selecting all first makes the first typed character replace the old text, so the edit shows
  // exactly the text typed.
  edit->selectAll();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A character outside the basic plane arrives as one key event with both halves.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QKeyEvent ev(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, n));
    QApplication::sendEvent(edit, &ev);
    i += n - 1;
  }
}
// Sends a Qt key with no text, for keys such as Return and Escape that act on an edit rather than
// type into it.
void PressKey(QWidget* to, int qtKey) {
  QKeyEvent ev(QEvent::KeyPress, qtKey, Qt::NoModifier);
  QApplication::sendEvent(to, &ev);
}

// Event words of an assignment entry's block, for comparison with expected rows.
std::vector<uint16_t> Words(const AssignmentEntry& entry) { return BlockWords(EntryBlock(entry)); }
// Event words as the window's event list holds them at this moment, before or after Ok.
std::vector<uint16_t> RowWords(const TFormSetup& s) { return s.Events().Words(); }

// Every test opens with this: the skin check, a started rig, and a plugged Px2201 so that Mouse()
// has pages for Assign.
#define START_RIG(r)       \
  REQUIRE_SKIN_SET();      \
  ASSERT_TRUE((r).started); \
  (r).Plug(EmulatedModel::Px2201)

// ------------------------------------------------------------------ the four built kinds

TEST(MacroEditor, EachRoleFromTheFunctionMenuStoresExactlyItsBlock) {
  // All cases share one rig and one button, kEntry. The spare macro means the library ends with
  // two entries, Spare at 0 and Combo at 1.
  EditorRig r;
  START_RIG(r);
  r.Library({u"Spare"});
  struct Case {
    const char* name;
    M item;
    int role;
    std::function<void(EditorRig&, TFormSetup&)> edit;
    uint8_t kind, repeat;
    std::vector<uint16_t> words;
    std::u16string entryName;
    QString caption;  // what the assignment page shows on the button afterwards
  };
  const Case cases[] = {
      {"Ctrl+Shift+F5 shortcut", M::kHotKey, kRoleShortcut,
       [](EditorRig&, TFormSetup& s) {
         // Ctrl and Shift fill the first two of the five shortcut words, as 0x0100 and 0x0200. The
         // captured key comes last, and the two slots between them stay zero.
         s.Click(me::kCtrl);
         s.Click(me::kShift);
         Key(s.CaptureField(), kKeyF5, false, 100);
         Key(s.CaptureField(), kKeyF5, true, 150);
         EXPECT_EQ(s.CaptureField()->text(), QStringLiteral("F5"));
         s.Click(me::kOk);
       },
       kKindShortcut, 0, {0x0100, 0x0200, 0, 0, 0x003E}, u"", QStringLiteral("Ctrl+Shift+F5")},
      {"right-button fire, speed 10, 5 shots", M::kMouseBtnRepeat, kRoleFireButton,
       [](EditorRig& rig, TFormSetup& s) {
         // The button menu opened by kBtn is answered with index 1, the choice whose caption is
         // "RB Click". Speed 10 appears as 0xC00A, which is 0xC000 | 10, after both the press word
         // and the release word. Times 5 lands in the repeat byte.
         rig.menuChoices = {1};
         s.Click(me::kBtn);
         Type(s.SpeedEdit(), QStringLiteral("10"));
         Type(s.TimesEdit(), QStringLiteral("5"));
         s.Click(me::kOk);
       },
       kKindMouseFire, 5, {0x2002, 0xC00A, 0x6002, 0xC00A}, u"", QStringLiteral("RB Click")},
      {"key fire of A", M::kKeyboardRepeat, kRoleKeyFire,
       [](EditorRig&, TFormSetup& s) {
         // Speed 30 gives 0xC01E after the press and after the release. Times 0 is allowed here
         // and is stored as repeat 0.
         Key(s.CaptureField(), kKeyA, false, 100);
         Key(s.CaptureField(), kKeyA, true, 120);
         Type(s.SpeedEdit(), QStringLiteral("30"));
         Type(s.TimesEdit(), QStringLiteral("0"));
         s.Click(me::kOk);
       },
       kKindKeyFire, 0, {0x0004, 0xC01E, 0x4004, 0xC01E}, u"", QStringLiteral("A")},
      {"a macro of three rows", M::kMacroManagement, kRoleMacroManager,
       [](EditorRig&, TFormSetup& s) {
         // Return both names the new macro and closes the name edit. The A press and release 50 ms
         // apart record as press, 0xC032 (0xC000 | 50) and release, and the new macro's repeat
         // count is 1.
         s.Click(me::kNew);
         ASSERT_TRUE(s.NameEditOpen());
         Type(s.NameEdit(), QStringLiteral("Combo"));
         PressKey(s.NameEdit(), Qt::Key_Return);
         EXPECT_FALSE(s.NameEditOpen());
         s.Click(me::kRecordStart);
         ASSERT_TRUE(s.Recording());
         Key(&s, kKeyA, false, 1000);
         Key(&s, kKeyA, true, 1050);
         s.Click(me::kRecordStop);
         EXPECT_FALSE(s.Recording());
         s.Click(me::kOk);
       },
       kKindMacro, 1, {0x0004, 0xC032, 0x4004}, u"Combo", QStringLiteral("Combo")},
  };
  // Each case must both change the entry and show exactly one window; shown is compared against
  // its value before the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = r.shown;
    ASSERT_TRUE(r.Assign(c.item, [&](TFormSetup& s) {
      EXPECT_EQ(s.Role(), c.role);
      c.edit(r, s);
    }));
    EXPECT_EQ(r.shown, before + 1);
    const AssignmentEntry e = r.Entry();
    const AssignmentBlock b = EntryBlock(e);
    EXPECT_EQ(b[kBlockKindOffset], c.kind);
    EXPECT_EQ(b[kBlockRepeatOffset], c.repeat);
    EXPECT_EQ(b[kBlockCountOffset], c.words.size());
    EXPECT_EQ(Words(e), c.words);
    EXPECT_EQ(EntryName(e), c.entryName);
    auto* page = dynamic_cast<SkinPage*>(r.Mouse().Pages[2].get());
    ASSERT_TRUE(page && page->Skin());
    page->RefreshTexts();  // the rig opened the menu itself, past the page's own refresh
    const TSkinButton* button = page->Skin()->FindElement(skin_names::tavik_assignment::kButtons[kEntry]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->caption, c.caption);
    // The function code is the item's own.
    EXPECT_EQ(b[kBlockCodeOffset], BlockFunctionCode(*TemplateBlock(c.item)));
  }
  // The shortcut kept its modifier flags; the macro went into the library and its file.
  const MacroLibrary& lib = r.program.Macros();
  // Spare plus Combo; Combo's block in the library equals the block stored on the button.
  ASSERT_EQ(lib.Count(), 2);
  EXPECT_EQ(RecordName(lib.Entry(1)), u"Combo");
  EXPECT_EQ(RecordBlock(lib.Entry(1)), EntryBlock(r.Entry()));
  auto file = ParseMacroLibrary(r.LibraryFile());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->count, 2);
  // The entry written to the library file matches the one held in memory byte for byte.
  EXPECT_EQ(file->entries[1], lib.Entry(1));
}

TEST(MacroEditor, ShortcutFlagsAndDescriptionsFollowTheFields) {
  EditorRig r;
  START_RIG(r);
  ASSERT_TRUE(r.Assign(M::kHotKey, [](TFormSetup& s) {
    s.Click(me::kCtrl);
    s.Click(me::kAlt);
    // Only a press reaches the field, with no release, and the key is still captured.
    Key(s.CaptureField(), kKeyF5, false, 10);
    s.Click(me::kOk);
  }));
  AssignmentEntry e = r.Entry();
  EXPECT_EQ(e[kRecordShortcutNoneOffset], 0);
  // Flag bytes 0 and 2 are set for the two modifiers clicked; byte 1 stays clear.
  EXPECT_EQ(e[kRecordShortcutFlagsOffset + 0], 1);
  EXPECT_EQ(e[kRecordShortcutFlagsOffset + 1], 0);
  EXPECT_EQ(e[kRecordShortcutFlagsOffset + 2], 1);
  TableOnlyLayout layout;
  EXPECT_EQ(DescribeEntry(kRoleShortcut, e, r.language, layout), u"Ctrl+Alt+F5");
  // Reopened, "None" clears and disables the modifiers; the key alone is stored.
  ASSERT_TRUE(r.Assign(M::kHotKey, [](TFormSetup& s) {
    // The reopened window shows the stored modifiers and key before anything is clicked.
    EXPECT_TRUE(s.Skin()->IsElementSelected(me::kCtrl));
    EXPECT_EQ(s.CaptureField()->text(), QStringLiteral("F5"));
    s.Click(me::kNone);
    EXPECT_FALSE(s.Skin()->IsElementSelected(me::kCtrl));
    EXPECT_FALSE(s.Skin()->FindElement(me::kCtrl)->enabled);
    s.Click(me::kOk);
  }));
  e = r.Entry();
  EXPECT_EQ(Words(e), (std::vector<uint16_t>{0, 0, 0, 0, 0x003E}));
  EXPECT_EQ(DescribeEntry(kRoleShortcut, e, r.language, layout), u"F5");
  // Nothing chosen at all: the window closes as cancelled and the entry stays.
  const AssignmentEntry before = r.Entry();
  // Ok with no key captured closes as cancelled, so Assign reports no change and the entry bytes
  // match the copy taken before.
  EXPECT_FALSE(r.Assign(M::kKeyboardRepeat, [](TFormSetup& s) { s.Click(me::kOk); }));
  EXPECT_EQ(r.Entry(), before);

  // The fire button's description names the chosen button.
  ASSERT_TRUE(r.Assign(M::kMouseBtnRepeat, [&r](TFormSetup& s) {
    // Answers the button menu with index 2; its description must equal language text 104.
    r.menuChoices = {2};
    s.Click(me::kBtn);
    s.Click(me::kOk);
  }));
  EXPECT_EQ(DescribeEntry(kRoleFireButton, r.Entry(), r.language, layout), r.language.GetText(104));
}

// Each pass adds Gamma and deletes Alpha while the window is open, then closes it by Cancel, by
// Exit or by the window manager (an empty name). Every way must bring back the entry, the library
// names and the file bytes.
TEST(MacroEditor, CancelLeavesEntryLibraryAndFileAsTheyWere) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha", u"Beta"});
  const AssignmentEntry entry = r.Entry();
  const std::vector<uint8_t> file = r.LibraryFile();
  // The library file has a fixed size, so a file of another size here would mean the library was
  // not written.
  ASSERT_EQ(file.size(), kMacroLibraryFileSize);
  for (const std::string& close : {std::string(me::kCancel), std::string(me::kExit), std::string()}) {
    SCOPED_TRACE(close.empty() ? "window manager" : close);
    EXPECT_FALSE(r.Assign(M::kMacroManagement, [&](TFormSetup& s) {
      // Answer 1 confirms the delete question, as the delete test shows 2 refusing it.
      r.boxAnswer = 1;
      s.Click(me::kNew);
      Type(s.NameEdit(), QStringLiteral("Gamma"));
      PressKey(s.NameEdit(), Qt::Key_Return);
      s.MacroList()->setCurrentRow(0);
      s.Click(me::kDelete);
      // One macro was added and one removed, so the count stays two while the window is open.
      EXPECT_EQ(r.program.Macros().Count(), 2);
      if (close.empty()) s.reject();
      else s.Click(close);
    }));
    EXPECT_EQ(r.Entry(), entry);
    EXPECT_EQ(r.LibraryFile(), file);
    EXPECT_EQ(r.program.Macros().Count(), 2);
    EXPECT_EQ(r.program.Macros().ListNames(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  }
  // The fire editors too.
  EXPECT_FALSE(r.Assign(M::kMouseBtnRepeat, [](TFormSetup& s) {
    // A changed speed is also dropped on Cancel.
    Type(s.SpeedEdit(), QStringLiteral("99"));
    s.Click(me::kCancel);
  }));
  EXPECT_EQ(r.Entry(), entry);
}

TEST(MacroEditor, MacroSelectionKeepsTheButtonsRepeatModeAndRefusesAnEmptyLibrary) {
  EditorRig r;
  START_RIG(r);
  AssignmentEntry entry = r.Entry();
  // An empty library: the select role refuses to open and reports cancelled without showing a
  // window.
  r.program.Macros().LoadMacroLibrary(true);
  r.setup->OnShown = [&r](TFormSetup&) { ++r.shown; };
  EXPECT_EQ(r.setup->OpenMacroEditor(me::kSelectMacroFile, kRoleMacroSelect, entry), kSetupCancelled);
  EXPECT_EQ(r.shown, 0);

  r.Library({u"Alpha", u"Beta"});
  entry = r.program.Macros().Entry(0);
  // The entry starts as Alpha with the while-held mode, which the window shows as kRepeatBreak
  // being selected.
  SetRecordRepeatMode(std::span<uint8_t, kMacroRecordSize>(entry), RepeatMode::kWhileHeld);
  r.setup->OnShown = [&r](TFormSetup& s) {
    ++r.shown;
    // The button's macro is the one chosen at first.
    EXPECT_EQ(r.program.Macros().Selected(), 0);
    EXPECT_TRUE(s.Skin()->IsElementSelected(me::kRepeatBreak));
    // Selecting a macro keeps the repeat mode chosen for the button.
    r.menuChoices = {1};
    s.Click(me::kMacroSelect);
    EXPECT_EQ(RecordName(s.Working()), u"Beta");
    EXPECT_TRUE(s.Skin()->IsElementSelected(me::kRepeatBreak));
    EXPECT_EQ(s.Skin()->FindElement(me::kMacroSelect)->caption, QStringLiteral("Beta"));
    s.Click(me::kOk);
  };
  // OpenMacroEditor writes the result back into the entry passed to it. While-held shows up as
  // repeat byte 0 in the block, and Beta's words come from Library: {0x0005, 0x4005}.
  ASSERT_EQ(r.setup->OpenMacroEditor(me::kSelectMacroFile, kRoleMacroSelect, entry), kSetupConfirmed);
  EXPECT_EQ(r.shown, 1);
  EXPECT_EQ(RecordName(entry), u"Beta");
  EXPECT_EQ(RecordRepeatMode(entry), RepeatMode::kWhileHeld);
  const AssignmentBlock b = EntryBlock(entry);
  EXPECT_EQ(b[kBlockKindOffset], kKindMacro);
  EXPECT_EQ(b[kBlockRepeatOffset], 0);  // while held
  EXPECT_EQ(BlockWords(b), (std::vector<uint16_t>{0x0005, 0x4005}));
}

// ------------------------------------------------------------------ edits and the library

TEST(MacroEditor, EditsKeepTheirRangesAtEveryChange) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha"});
  struct Case {
    M item;
    CenterEdit* (TFormSetup::*edit)() const;
    const char* typed;
    const char* shown;
  };
  // Values are clamped on every keystroke, not only on Ok. For example, typing "300" shows 3, then
  // 30, then 255. Manager times run 1–255, fixed delay 1–1000, fire speed 1–255, and fire times
  // allow 0.
  const Case cases[] = {
      {M::kMacroManagement, &TFormSetup::TimesEdit, "0", "1"},
      {M::kMacroManagement, &TFormSetup::TimesEdit, "300", "255"},
      {M::kMacroManagement, &TFormSetup::FixedDelayEdit, "5000", "1000"},
      {M::kMacroManagement, &TFormSetup::FixedDelayEdit, "0", "1"},
      {M::kMouseBtnRepeat, &TFormSetup::TimesEdit, "0", "0"},
      {M::kMouseBtnRepeat, &TFormSetup::SpeedEdit, "0", "1"},
      {M::kMouseBtnRepeat, &TFormSetup::SpeedEdit, "999", "255"},
      {M::kKeyboardRepeat, &TFormSetup::TimesEdit, "256", "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MenuItemName(c.item)) + " " + c.typed);
    // Each case ends in Cancel, so the result is ignored and the entry is left as it was.
    r.Assign(c.item, [&](TFormSetup& s) {
      if (c.item == M::kMacroManagement) s.MacroList()->setCurrentRow(0);
      CenterEdit* edit = (s.*c.edit)();
      ASSERT_NE(edit, nullptr);
      Type(edit, QString::fromLatin1(c.typed));
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
      s.Click(me::kCancel);
    });
  }
  // The values typed in the manager reach the record at once.
  ASSERT_TRUE(r.Assign(M::kMacroManagement, [](TFormSetup& s) {
    s.MacroList()->setCurrentRow(0);
    Type(s.FixedDelayEdit(), QStringLiteral("5000"));
    Type(s.TimesEdit(), QStringLiteral("7"));
    // The fixed delay is clamped to 1000 and already written into the working record before Ok.
    EXPECT_EQ(GetI32(s.Working().data() + kRecordFixedDelayOffset), 1000);
    s.Click(me::kOk);
  }));
  // Times 7 is stored both in the record's repeat count and in the block's repeat byte.
  EXPECT_EQ(r.Entry()[kRecordRepeatCountOffset], 7);
  EXPECT_EQ(EntryBlock(r.Entry())[kBlockRepeatOffset], 7);
}

TEST(MacroEditor, TypingAnExistingNameTurnsFuchsiaAndEnterSelectsThatMacro) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha", u"Beta"});
  r.Assign(M::kMacroManagement, [&r](TFormSetup& s) {
    const MacroLibrary& lib = r.program.Macros();
    s.Click(me::kNew);
    ASSERT_TRUE(s.NameEditOpen());
    // New adds an unnamed macro to the library at once, so the count is 3 while the name edit is
    // open.
    EXPECT_EQ(lib.Count(), 3);
    Type(s.NameEdit(), QStringLiteral("Alph"));
    // A prefix of an existing name keeps the normal colour; only the full name Alpha turns the
    // text fuchsia.
    EXPECT_NE(s.NameEdit()->palette().color(QPalette::Text), QColor(0xFF, 0x00, 0xFF));
    Type(s.NameEdit(), QStringLiteral("Alpha"));
    EXPECT_EQ(s.NameEdit()->palette().color(QPalette::Text), QColor(0xFF, 0x00, 0xFF));
    PressKey(s.NameEdit(), Qt::Key_Return);
    EXPECT_FALSE(s.NameEditOpen());
    // The unnamed new macro went again; Alpha is the one chosen.
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.Selected(), 0);
    EXPECT_EQ(RecordName(s.Working()), u"Alpha");
    EXPECT_EQ(RowWords(s), (std::vector<uint16_t>{0x0004, 0x4004}));

    // Escape on a new macro removes it and brings the previous choice back.
    s.MacroList()->setCurrentRow(1);
    s.Click(me::kNew);
    EXPECT_EQ(lib.Count(), 3);
    // Escape removes the new macro and puts back row 1, the selection made before New.
    PressKey(s.NameEdit(), Qt::Key_Escape);
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.Selected(), 1);
    // A name of 15 characters with a surrogate pair at its end stays whole.
    s.MacroList()->setCurrentRow(0);
    // The name is 11 units, then the pair, then Z, which makes 14. Typing XYZ on top gives 17
    // units, of which 15 are kept: the full name plus X.
    const QString longName = QStringLiteral("Thirteen-ch") + QString::fromUtf8("\xF0\x9F\x8E\xAE") + QStringLiteral("Z");
    ASSERT_EQ(longName.size(), 14);
    // The double-click signal is emitted directly; a double-click on a row opens the name edit to
    // rename it.
    emit s.MacroList()->itemDoubleClicked(s.MacroList()->item(0));
    ASSERT_TRUE(s.NameEditOpen());
    Type(s.NameEdit(), longName + QStringLiteral("XYZ"));
    PressKey(s.NameEdit(), Qt::Key_Return);
    EXPECT_EQ(QString::fromStdU16String(lib.ListNames()[0]), longName + QStringLiteral("X"));
    // A pair that would not fit whole is left out rather than cut in half.
    emit s.MacroList()->itemDoubleClicked(s.MacroList()->item(0));
    const QString fourteen = QStringLiteral("Fourteen-chars");
    ASSERT_EQ(fourteen.size(), 14);
    // 14 units plus a two-unit pair would be 16, over the 15 kept. The whole pair is dropped,
    // leaving the 14 units.
    Type(s.NameEdit(), fourteen + QString::fromUtf8("\xF0\x9F\x8E\xAE"));
    PressKey(s.NameEdit(), Qt::Key_Return);
    EXPECT_EQ(QString::fromStdU16String(lib.ListNames()[0]), fourteen);
  });
}

TEST(MacroEditor, NewDeleteAndCopyChangeTheLibraryAndAFullLibraryRefusesThem) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha"});
  r.Assign(M::kMacroManagement, [&r](TFormSetup& s) {
    const MacroLibrary& lib = r.program.Macros();
    s.MacroList()->setCurrentRow(0);
    // Copy appends a duplicate of the selected macro under an automatic Copy-00000 name, selects
    // it and opens the name edit for it.
    s.Click(me::kCopy);
    ASSERT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.ListNames()[1], u"Copy-00000");
    EXPECT_EQ(lib.Selected(), 1);
    EXPECT_TRUE(s.NameEditOpen());
    EXPECT_EQ(RecordBlock(lib.Entry(1)), RecordBlock(lib.Entry(0)));
    PressKey(s.NameEdit(), Qt::Key_Return);
    // New with a name that is free creates it under that name.
    s.Click(me::kNew);
    Type(s.NameEdit(), QStringLiteral("Fresh"));
    // With the name edit open, New does not create a second macro; Return then creates Fresh,
    // which has no rows.
    s.Click(me::kNew);  // a click on New keeps the edit open
    EXPECT_TRUE(s.NameEditOpen());
    PressKey(s.NameEdit(), Qt::Key_Return);
    ASSERT_EQ(lib.Count(), 3);
    EXPECT_EQ(lib.ListNames()[2], u"Fresh");
    EXPECT_EQ(RowWords(s), std::vector<uint16_t>{});
    // Delete asks first.
    r.boxAnswer = 2;
    s.Click(me::kDelete);
    EXPECT_EQ(lib.Count(), 3);
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes.back().file.toStdString(), std::string(skin_names::message_box::kQuestionFile));
    EXPECT_EQ(r.boxes.back().message, QString::fromStdU16String(r.language.GetText(141)));
    r.boxAnswer = 1;
    s.Click(me::kDelete);
    EXPECT_EQ(lib.ListNames(), (std::vector<std::u16string>{u"Alpha", u"Copy-00000"}));
    // Fresh was last, so the selection moves to the new last row rather than staying at index 2.
    EXPECT_EQ(lib.Selected(), 1);  // the last one, as the removed one was last
    s.Click(me::kOk);
  });
  // Ok saved the library with Alpha and Copy-00000.
  auto file = ParseMacroLibrary(r.LibraryFile());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->count, 2);

  // A full library: New, Import and Copy are unavailable.
  MacroLibrary& lib = r.program.Macros();
  // Fills the library to capacity with two-digit names: M01 for i = 1, M02 and so on. Every add
  // must succeed, and one more must fail with a negative index.
  for (int i = lib.Count(); i < kMacroLibraryCapacity; ++i) {
    std::u16string name = u"M";
    name += std::u16string(1, static_cast<char16_t>(u'0' + i / 10));
    name += std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    ASSERT_GE(lib.NewMacroEntry(name), 0);
  }
  EXPECT_LT(lib.NewMacroEntry(u"One too many"), 0);
  lib.SaveMacroLibrary();
  r.Assign(M::kMacroManagement, [](TFormSetup& s) {
    s.MacroList()->setCurrentRow(0);
    // With the library full, New, Import and Copy are disabled but Delete is not. The clicks that
    // follow must not add anything.
    for (const char* name : {me::kNew, me::kImportMacro, me::kCopy}) EXPECT_FALSE(s.Skin()->IsElementEnabled(name)) << name;
    EXPECT_TRUE(s.Skin()->IsElementEnabled(me::kDelete));
    s.Click(me::kNew);
    s.Click(me::kCopy);
  });
  EXPECT_EQ(lib.Count(), kMacroLibraryCapacity);
}

// ------------------------------------------------------------------ recording

TEST(MacroEditor, RecordingThroughTheWindowsKeyEventsGivesTheRowsOfEachDelayOption) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Rec"});
  // Shift then A: press Shift, press A, release A, release Shift, 10 ms apart.
  auto shiftThenA = [](TFormSetup& s) {
    Key(&s, kKeyLeftShift, false, 1000);
    Key(&s, kKeyA, false, 1010);
    Key(&s, kKeyA, true, 1020);
    Key(&s, kKeyLeftShift, true, 1030);
  };
  struct Case {
    const char* name;
    const char* option;
    std::function<void(TFormSetup&)> keys;
    std::vector<uint16_t> rows;
  };
  // Rows per option: off keeps only key rows; on adds the measured gap between rows; fixed puts
  // the typed 20 ms (0xC014) in every gap. A held key ignores its auto-repeats and records one
  // 2000 ms gap. A lone press of the language key records its press, a 0xC00A delay and its
  // release. An 8000 ms pause records as 5000. Equal time stamps give no delay row even with fixed
  // delay.
  const Case cases[] = {
      {"delays off", me::kDelayOff, shiftThenA, {0x00E1, 0x0004, 0x4004, 0x40E1}},
      {"delays on", me::kDelayOn, shiftThenA, {0x00E1, 0xC00A, 0x0004, 0xC00A, 0x4004, 0xC00A, 0x40E1}},
      {"fixed 20 ms", me::kDelayOnFixed, shiftThenA, {0x00E1, 0xC014, 0x0004, 0xC014, 0x4004, 0xC014, 0x40E1}},
      {"held key", me::kDelayOn,
       [](TFormSetup& s) {
         Key(&s, kKeyA, false, 0);
         for (ulong t = 500; t < 2000; t += 33) Key(&s, kKeyA, false, t, true);
         Key(&s, kKeyA, true, 2000);
       },
       {0x0004, 0xC000 | 2000, 0x4004}},
      {"language key", me::kDelayOn, [](TFormSetup& s) { Key(&s, kKeyHanja, false, 0); }, {0x0091, 0xC00A, 0x4091}},
      {"eight-second pause", me::kDelayOn,
       [](TFormSetup& s) {
         Key(&s, kKeyA, false, 0);
         Key(&s, kKeyA, true, 8000);
       },
       {0x0004, 0xC000 | 5000, 0x4004}},
      {"same time stamps with fixed delay", me::kDelayOnFixed,
       [](TFormSetup& s) {
         Key(&s, kKeyA, false, 40);
         Key(&s, kKeyA, true, 40);
       },
       {0x0004, 0x4004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.Assign(M::kMacroManagement, [&](TFormSetup& s) {
      s.MacroList()->setCurrentRow(0);
      s.Click(c.option);
      // Typed in every case, though only the fixed option puts it into the rows.
      Type(s.FixedDelayEdit(), QStringLiteral("20"));
      s.Click(me::kRecordStart);
      ASSERT_TRUE(s.Recording());
      // While recording, New and Start are disabled and only Stop is enabled, so the macro cannot
      // change under the recording.
      EXPECT_FALSE(s.Skin()->IsElementEnabled(me::kNew));
      EXPECT_FALSE(s.Skin()->IsElementEnabled(me::kRecordStart));
      EXPECT_TRUE(s.Skin()->IsElementEnabled(me::kRecordStop));
      c.keys(s);
      s.Click(me::kRecordStop);
      EXPECT_EQ(RowWords(s), c.rows);
      // The rows went into the library macro at once.
      EXPECT_EQ(BlockWords(RecordBlock(r.program.Macros().Entry(0))), c.rows);
      EXPECT_TRUE(s.Skin()->IsElementEnabled(me::kNew));
    });
  }
}

// The library starts empty, so Record needs a macro first.
TEST(MacroEditor, RecordingStopsAt125RowsAndNeedsASelectedMacro) {
  EditorRig r;
  START_RIG(r);
  r.program.Macros().LoadMacroLibrary(true);
  r.Assign(M::kMacroManagement, [&r](TFormSetup& s) {
    // With no macro selected, Record shows a notice with language text 140 and does not start.
    s.Click(me::kRecordStart);
    EXPECT_FALSE(s.Recording());
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].file.toStdString(), std::string(skin_names::message_box::kNoticeFile));
    EXPECT_EQ(r.boxes[0].message, QString::fromStdU16String(r.language.GetText(140)));
    // Keys typed while nothing records reach the window's controls, not a macro.
    Key(&s, kKeyA, false, 0);
    EXPECT_EQ(s.Events().Size(), 0u);

    s.Click(me::kNew);
    // Return on an empty name makes the editor choose New-00001.
    PressKey(s.NameEdit(), Qt::Key_Return);  // an empty name gets an automatic one
    EXPECT_EQ(r.program.Macros().ListNames()[0], u"New-00001");
    s.Click(me::kDelayOff);
    s.Click(me::kRecordStart);
    ASSERT_TRUE(s.Recording());
    const uint16_t keys[] = {kKeyA, kKeyB};
    ulong t = 0;
    // Seventy press/release pairs with delays off would make 140 rows. Recording stops by itself
    // once the event list holds kMaxEventRows.
    for (int i = 0; i < 70; ++i) {
      Key(&s, keys[i % 2], false, t += 5);
      Key(&s, keys[i % 2], true, t += 5);
    }
    EXPECT_FALSE(s.Recording());
    EXPECT_EQ(s.Events().Size(), kMaxEventRows);
    EXPECT_EQ(RecordBlock(r.program.Macros().Entry(0))[kBlockCountOffset], kMaxEventRows);
    // With 125 rows nothing more can be inserted.
    s.Events().Click(3);
    s.Click(me::kItemInsert);
    EXPECT_FALSE(s.InsertPageOpen());
    s.Click(me::kOk);
  });
  // Ok copies all rows to the button's block.
  EXPECT_EQ(EntryBlock(r.Entry())[kBlockCountOffset], kMaxEventRows);
}

// A keyboard capture of the desktop as the editor drives it.
struct FakeCapture : KeyboardCapture {
  bool Begin(uint64_t window, std::function<void(const CapturedKey&)> s) override {
    ++begins;
    lastWindow = window;
    sink = std::move(s);
    capturing = true;
    return true;
  }
  void End() override {
    capturing = false;
    sink = nullptr;
  }
  bool Capturing() const override { return capturing; }
  void Send(uint16_t linuxKey, bool release, uint32_t t) {
    auto scan = ScanCodeFromLinuxKey(linuxKey);
    // A key with no scan code, or a Send with no capture running, fails the test instead of
    // calling an empty sink.
    ASSERT_TRUE(scan);
    ASSERT_TRUE(sink);
    sink({0, scan->scanCode, t, (scan->extended ? kKeyFlagExtended : 0u) | (release ? kKeyFlagUp : 0u)});
  }
  std::function<void(const CapturedKey&)> sink;
  bool capturing = false;
  int begins = 0;
  uint64_t lastWindow = 0;
};

TEST(MacroEditor, TheDesktopCaptureHoldsTheKeyboardOnlyWhileRecordingOrCapturing) {
  FakeCapture capture;
  EditorRig r(&capture);
  START_RIG(r);
  r.Library({u"Rec"});
  // The window manager closes the window during a recording: it stops and the keyboard is free.
  EXPECT_FALSE(r.Assign(M::kMacroManagement, [&](TFormSetup& s) {
    // Opening the manager does not capture the keyboard; only Record does.
    EXPECT_FALSE(capture.capturing);
    s.MacroList()->setCurrentRow(0);
    s.Click(me::kDelayOff);
    s.Click(me::kRecordStart);
    ASSERT_TRUE(capture.capturing);
    EXPECT_NE(capture.lastWindow, 0u);
    capture.Send(kKeyB, false, 10);
    capture.Send(kKeyB, true, 20);
    // A key that still reaches the window is swallowed, not recorded twice.
    Key(&s, kKeyA, false, 30);
    EXPECT_EQ(RowWords(s), (std::vector<uint16_t>{0x0005, 0x4005}));
    // Rejecting during a recording ends both the recording and the capture. The library macro
    // keeps the rows Library gave it, not B.
    s.reject();
  }));
  EXPECT_FALSE(capture.capturing);
  EXPECT_FALSE(r.setup->Recording());
  EXPECT_EQ(BlockWords(RecordBlock(r.program.Macros().Entry(0))), (std::vector<uint16_t>{0x0004, 0x4004}));

  // The key fire editor captures while its field has the focus.
  ASSERT_TRUE(r.Assign(M::kKeyboardRepeat, [&](TFormSetup& s) {
    // The key fire editor captures as soon as it is shown, because its field has the focus. B
    // captured there is stored as 0x0005.
    EXPECT_TRUE(capture.capturing);
    capture.Send(kKeyB, false, 10);
    EXPECT_EQ(s.CaptureField()->text(), QStringLiteral("B"));
    s.Click(me::kOk);
  }));
  EXPECT_FALSE(capture.capturing);
  EXPECT_EQ(Words(r.Entry())[0], 0x0005);
}

// ------------------------------------------------------------------ insert page

TEST(MacroEditor, InsertPageRecordsAndInsertsDelaysAtTheCaretWithOkAndCancel) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Ins"});
  const std::vector<uint16_t> base{0x0004, 0x4004};
  // Selects the macro, puts the caret on row 0 and opens the insert page. While the page is open,
  // New and the loop times are disabled, and the page shows its record face with language text
  // 183.
  auto open = [&](TFormSetup& s) {
    s.MacroList()->setCurrentRow(0);
    ASSERT_EQ(RowWords(s), base);
    s.Events().Click(0);
    s.Click(me::kItemInsert);
    ASSERT_TRUE(s.InsertPageOpen());
    EXPECT_FALSE(s.InsertDelayFace());
    EXPECT_FALSE(s.Skin()->IsElementEnabled(me::kNew));
    EXPECT_FALSE(s.Skin()->IsElementEnabled(me::kLoopTimes));
    EXPECT_EQ(s.Skin()->FindElement(me::kCaptionInsertOption)->caption, QString::fromStdU16String(r.language.GetText(183)));
  };
  // The page closes, and its delay face appears, only after queued events run, so the checks wait
  // three rounds of events.
  auto settle = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "record, Ok" : "record, Cancel");
    r.Assign(M::kMacroManagement, [&](TFormSetup& s) {
      open(s);
      // Kept to prove that the delay option clicked on the insert page does not change the macro's
      // own options.
      const uint8_t macroOptions = s.Working()[kRecordOptionsOffset];
      s.ClickInsertPage(me::kDelayOff);
      // Ok stays disabled until something has been recorded on the page.
      EXPECT_FALSE(s.InsertSkin()->IsElementEnabled(me::kOk));
      s.ClickInsertPage(me::kStartRecord);
      ASSERT_TRUE(s.Recording());
      EXPECT_EQ(s.InsertSkin()->FindElement(me::kStartRecord)->caption, QString::fromStdU16String(r.language.GetText(195)));
      Key(&s, kKeyB, false, 100);
      Key(&s, kKeyB, true, 180);
      s.ClickInsertPage(me::kStartRecord);
      EXPECT_FALSE(s.Recording());
      EXPECT_TRUE(s.InsertSkin()->IsElementEnabled(me::kOk));
      // The recorded rows are inserted after the caret row and are visible before Ok. Cancel takes
      // them out of both the view and the library macro.
      EXPECT_EQ(RowWords(s), (std::vector<uint16_t>{0x0004, 0x0005, 0x4005, 0x4004}));
      s.ClickInsertPage(ok ? me::kOk : me::kCancel);
      settle();
      EXPECT_FALSE(s.InsertPageOpen());
      const std::vector<uint16_t> expected = ok ? std::vector<uint16_t>{0x0004, 0x0005, 0x4005, 0x4004} : base;
      EXPECT_EQ(RowWords(s), expected);
      EXPECT_EQ(BlockWords(RecordBlock(r.program.Macros().Entry(0))), expected);
      // The macro keeps its own options.
      EXPECT_EQ(s.Working()[kRecordOptionsOffset], macroOptions);
      EXPECT_TRUE(s.Skin()->IsElementEnabled(me::kNew));
    });
  }
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "delay, Ok" : "delay, Cancel");
    r.Assign(M::kMacroManagement, [&](TFormSetup& s) {
      open(s);
      // Menu index 2 switches the page to its delay face. The delay edit starts at 20, and 300
      // becomes 0xC000 | 300 before row 0.
      r.menuChoices = {2};  // INSERT DELAY BEFORE
      s.ClickInsertPage(me::kInsertModeSelect);
      settle();
      ASSERT_TRUE(s.InsertDelayFace());
      ASSERT_NE(s.InsertDelayEdit(), nullptr);
      EXPECT_EQ(s.InsertDelayEdit()->text(), QStringLiteral("20"));
      Type(s.InsertDelayEdit(), QStringLiteral("300"));
      s.ClickInsertPage(ok ? me::kOk : me::kCancel);
      settle();
      EXPECT_FALSE(s.InsertPageOpen());
      const std::vector<uint16_t> expected = ok ? std::vector<uint16_t>{0xC000 | 300, 0x0004, 0x4004} : base;
      EXPECT_EQ(RowWords(s), expected);
      EXPECT_EQ(BlockWords(RecordBlock(r.program.Macros().Entry(0))), expected);
    });
  }
}

TEST(MacroEditor, EventListButtonsRebuildTheBlockAfterEveryChange) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"List"});
  r.Assign(M::kMacroManagement, [&r](TFormSetup& s) {
    s.MacroList()->setCurrentRow(0);
    const MacroLibrary& lib = r.program.Macros();
    auto stored = [&] { return BlockWords(RecordBlock(lib.Entry(0))); };
    // Each button rewrites the library block at once. Insert Delay puts 0xC014 before the caret
    // row 1. Up and Down move the selected row, and the selection follows it, so Delete then
    // removes the release row.
    s.Events().Click(1);
    s.Click(me::kInsertDelay);
    EXPECT_EQ(stored(), (std::vector<uint16_t>{0x0004, 0xC014, 0x4004}));
    s.Events().Click(2);
    s.Click(me::kItemUp);
    EXPECT_EQ(stored(), (std::vector<uint16_t>{0x0004, 0x4004, 0xC014}));
    s.Click(me::kItemDown);
    EXPECT_EQ(stored(), (std::vector<uint16_t>{0x0004, 0xC014, 0x4004}));
    s.Click(me::kItemDelete);
    EXPECT_EQ(stored(), (std::vector<uint16_t>{0x0004, 0xC014}));
    // Delete All asks with language text 180 and, once confirmed, leaves no rows.
    r.boxAnswer = 1;
    s.Click(me::kItemDeleteAll);
    EXPECT_EQ(r.boxes.back().message, QString::fromStdU16String(r.language.GetText(180)));
    EXPECT_EQ(stored(), std::vector<uint16_t>{});
  });
}

// ------------------------------------------------------------------ macro files

TEST(MacroEditor, ExportThenImportGivesTheSameRecordAndABadFileChangesNothing) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha"});
  const fs::path file = r.dir.path() / "alpha.macro";
  r.Assign(M::kMacroManagement, [&](TFormSetup& s) {
    const MacroLibrary& lib = r.program.Macros();
    s.MacroList()->setCurrentRow(0);
    r.fileAnswer = QString::fromStdString(file.string());
    s.Click(me::kExportMacro);
    // Export asks one save question, proposing the macro's name, and writes a file of
    // kMacroFileSize bytes.
    ASSERT_EQ(r.fileQuestions.size(), 1u);
    EXPECT_TRUE(r.fileQuestions[0].save);
    EXPECT_EQ(r.fileQuestions[0].proposal, QStringLiteral("Alpha"));
    auto bytes = ReadFileBytes(file, 1000);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), kMacroFileSize);

    // Importing a file whose name already exists adds it as Alpha#1, selects it and shows its
    // rows.
    s.Click(me::kImportMacro);
    ASSERT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.ListNames()[1], u"Alpha#1");
    EXPECT_EQ(lib.Selected(), 1);
    EXPECT_EQ(RecordBlock(lib.Entry(1)), RecordBlock(lib.Entry(0)));
    EXPECT_EQ(RowWords(s), (std::vector<uint16_t>{0x0004, 0x4004}));

    // Damaged, truncated and oversized files are refused without a change.
    struct Bad {
      const char* name;
      std::vector<uint8_t> bytes;
    };
    // A flipped bit at byte 50, a file one byte short and a file one byte long must each leave the
    // library image as it was.
    std::vector<uint8_t> damaged = *bytes;
    damaged[50] ^= 0x01;
    std::vector<uint8_t> truncated(bytes->begin(), bytes->end() - 1);
    std::vector<uint8_t> oversized = *bytes;
    oversized.push_back(0);
    for (const Bad& b : {Bad{"damaged", damaged}, Bad{"truncated", truncated}, Bad{"303 bytes", oversized}}) {
      SCOPED_TRACE(b.name);
      const fs::path bad = r.dir.path() / (std::string(b.name) + ".macro");
      ASSERT_TRUE(WriteFileAtomic(bad, b.bytes));
      const MacroLibraryImage before = lib.Image();
      r.fileAnswer = QString::fromStdString(bad.string());
      s.Click(me::kImportMacro);
      EXPECT_EQ(lib.Image().count, before.count);
      EXPECT_EQ(lib.Image().entries, before.entries);
    }
    // A cancelled dialog does nothing either.
    r.fileAnswer.clear();
    s.Click(me::kImportMacro);
    EXPECT_EQ(lib.Count(), 2);
    s.Click(me::kOk);
  });
  // After Ok the saved file holds Alpha and Alpha#1.
  auto saved = ParseMacroLibrary(r.LibraryFile());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count, 2);
}

// ------------------------------------------------------------------ adoption and unplugging

TEST(MacroEditor, AnOpenManagerFollowsALibraryAdoptionAndAnUnplugDoesNotHurt) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha", u"Beta"});
  r.Assign(M::kMacroManagement, [&r](TFormSetup& s) {
    s.MacroList()->setCurrentRow(1);
    // A profile import brings a macro of its own while the window is open.
    AssignmentEntry imported = NewMacroRecord();
    SetRecordName(std::span<uint8_t, kMacroRecordSize>(imported), u"Imported");
    AssignmentBlock b = EmptyMacroBlock();
    b[kBlockCountOffset] = 1;
    SetBlockEventWord(b, 0, 0x0007);
    SetEntryBlock(imported, b);
    r.program.Macros().AdoptImportedMacro(std::span<uint8_t, kMacroRecordSize>(imported));
    EXPECT_EQ(s.MacroList()->count(), 3);
    EXPECT_EQ(s.MacroList()->item(2)->text(), QStringLiteral("Imported"));
    EXPECT_EQ(r.program.Macros().Selected(), 1);
    EXPECT_EQ(RecordName(s.Working()), u"Beta");
  });

  // The mouse goes while its fire editor is open: the window still closes normally and the
  // choice stays in the profile until the mouse is back.
  ASSERT_TRUE(r.Assign(M::kMouseBtnRepeat, [&r](TFormSetup& s) {
    // Unplugging while the fire editor is open: Ok still reports a change, and speed 12 is stored
    // as 0xC00C in word 1.
    r.Unplug(EmulatedModel::Px2201);
    Type(s.SpeedEdit(), QStringLiteral("12"));
    s.Click(me::kOk);
  }));
  EXPECT_EQ(Words(r.Entry())[1], 0xC00C);
}

// ------------------------------------------------------------------ screenshots

TEST(MacroEditor, ScreenshotsOfEveryRoleAndTheInsertPagesInEnglishAndJapanese) {
  EditorRig r;
  START_RIG(r);
  r.Library({u"Alpha", u"Beta", u"Gamma"});
  // Each role is saved in both languages, and the manager also shows its insert record and insert
  // delay faces.
  for (int32_t tag : {kLanguageEnglish, kLanguageJapanese}) {
    r.window.SetLanguage(tag);
    const std::string lang = tag == kLanguageEnglish ? "en" : "ja";
    struct Shot {
      M item;
      const char* name;
    };
    for (const Shot& shot : {Shot{M::kHotKey, "shortcut"}, Shot{M::kMouseBtnRepeat, "fire_button"},
                             Shot{M::kKeyboardRepeat, "fire_keyboard"}, Shot{M::kMacroManagement, "macro_manager"}}) {
      r.Assign(shot.item, [&](TFormSetup& s) {
        if (shot.item == M::kHotKey) {
          s.Click(me::kCtrl);
          Key(s.CaptureField(), kKeyF5, false, 10);
        }
        if (shot.item == M::kKeyboardRepeat) Key(s.CaptureField(), kKeyA, false, 10);
        if (shot.item == M::kMacroManagement) s.MacroList()->setCurrentRow(1);
        QApplication::processEvents();
        SaveShot(s.grab().toImage(), "macro_editor_" + std::string(shot.name) + "_" + lang);
        // The title is the role's own text.
        EXPECT_FALSE(s.Skin()->FindElement(me::kCaptionTitle)->caption.isEmpty());
        // Only the manager has the event list and insert page, so the other roles stop here.
        if (shot.item != M::kMacroManagement) return;
        s.Events().Click(0);
        s.Click(me::kItemInsert);
        QApplication::processEvents();
        SaveShot(s.grab().toImage(), "macro_editor_insert_record_" + lang);
        r.menuChoices = {3};
        s.ClickInsertPage(me::kInsertModeSelect);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        SaveShot(s.grab().toImage(), "macro_editor_insert_delay_" + lang);
      });
    }
    // The select role is opened with a new record and answered with menu index 0. It is then
    // closed as cancelled, so nothing is stored.
    AssignmentEntry entry = NewMacroRecord();
    r.setup->OnShown = [&](TFormSetup& s) {
      r.menuChoices = {0};
      s.Click(me::kMacroSelect);
      QApplication::processEvents();
      SaveShot(s.grab().toImage(), "macro_editor_select_macro_" + lang);
      s.Finish(kSetupCancelled);
    };
    r.setup->OpenMacroEditor(me::kSelectMacroFile, kRoleMacroSelect, entry);
    r.setup->OnShown = nullptr;
  }
}

}  // namespace
}  // namespace merovane::testing
