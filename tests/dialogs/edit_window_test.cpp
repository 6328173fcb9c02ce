// The editor window: the profile manager and its hand-over to the device's profile records and
// files, the text dialog behind the launch and send-string items, the program file rule, and
// profile import and export from the main window.
#include <fstream>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>

#include "core/files.h"
#include "core/wide_text.h"
#include "dialog_rig.h"
#include "ui/dialog_wiring.h"
#include "ui/edit_window.h"
#include "ui/function_menu_popup.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/profile_manager.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_widget.h"

namespace merovane::testing {
namespace {

namespace pm = skin_names::profile_manager;
namespace fs = std::filesystem;

// Builds only a key press, with no release, and delivers it straight to the widget through the
// event system. The widget's key handler therefore runs before this returns, so a test can check
// the result on the next line.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Sets the whole text in one step and then presses `key`, which is Return unless the caller passes
// another key. The edit's commit or revert handling then runs on that text. A null edit fails the
// calling test through ASSERT_NE and returns before anything is typed.
void Type(QLineEdit* edit, const QString& text, int key = Qt::Key_Return) {
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
  Key(edit, key);
}

// Reads the file as raw bytes from start to end. If the file cannot be opened, the stream yields
// nothing and the vector comes back empty.
std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Test rig built on DialogRig that creates the editor window for the rig's window and program. It
// also replaces the program-file question with a fixed answer, so no real file chooser ever opens.
struct EditRig : DialogRig {
  EditRig() {
    edit = CreateEditWindow(window, program);
    // The prompt text is ignored. The hook returns `programFile` as it stands when the dialog
    // asks, not when the rig is built, so a test can change it between cases.
    edit->AskProgramFile = [this](const QString&) { return programFile; };
  }
  // Runs `act` on the dialog once it is shown; the act closes it.
  void OnShown(std::function<void(TFormEdit&)> act) {
    // Captures `act` by value and the rig through `this`, so the handler must not outlive the rig.
    // Each show raises `shown`, which the tests use to prove that the dialog opened exactly once.
    edit->OnShown = [act, this](TFormEdit& e) {
      ++shown;
      act(e);
      // A dialog the act left open is cancelled, so that no test hangs.
      if (e.IsOpen()) e.Finish(kEditCancelled);
    };
  }
  // Set once in the constructor. The tests read the dialog's state through it after the modal run
  // has returned.
  TFormEdit* edit = nullptr;
  QString programFile;
  // Counts dialog shows, including those in earlier cases of the same rig.
  int shown = 0;
};

// ------------------------------------------------------------------ texts at their limits

TEST(EditTexts, NamesAndPathsAreCutAtTheirLimitsNeverInsideASurrogatePair) {
  // A code point beyond the basic plane, so UTF-16 stores it as a high and a low surrogate. The
  // cases below place it right at the limit.
  const std::u16string pair = u"\U0001F3AE";  // two code units
  struct Case {
    const char* name;
    std::u16string in;
    size_t limit;
    std::u16string out;
  };
  // Traces: 19 'c' plus the pair would be 21 units, which is over 20, so the pair goes whole and
  // 19 letters stay. 18 'd' plus the pair is exactly 20, so the pair stays and 'e' is cut. In the
  // control case the explicit length 8 keeps the embedded zero in the input; tab, newline, zero
  // and DEL are all dropped, leaving four letters.
  const Case cases[] = {
      {"exactly at the limit", std::u16string(20, u'a'), 20, std::u16string(20, u'a')},
      {"past the limit", std::u16string(25, u'b'), 20, std::u16string(20, u'b')},
      {"a pair across the limit", std::u16string(19, u'c') + pair, 20, std::u16string(19, u'c')},
      {"a pair just inside", std::u16string(18, u'd') + pair + u"e", 20, std::u16string(18, u'd') + pair},
      {"right-to-left text is kept", u"\u05E9\u05DC\u05D5\u05DD \u202Eabc", 20, u"\u05E9\u05DC\u05D5\u05DD \u202Eabc"},
      {"control characters go", std::u16string(u"a\tb\nc\0d\x7F", 8), 20, u"abcd"},
      {"a path past 520", std::u16string(530, u'/'), 520, std::u16string(520, u'/')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same cutting rule serves both names and paths; only the limit differs.
    EXPECT_EQ(CutEditText(c.in, c.limit), c.out);
  }
}

TEST(EditTexts, ProfileSetFieldsKeepTheirTerminators) {
  // A fresh set, so every profile other than the ones written below starts empty.
  ProfileSet set;
  set.SetCurrent(3);
  // A 20-unit name fits exactly. The 600-unit path is cut to kProfilePathLimit, which the size
  // check below confirms.
  set.SetName(4, std::u16string(20, u'N'));
  set.SetPath(4, std::u16string(600, u'P'));
  EXPECT_EQ(set.Current(), 3);
  EXPECT_EQ(set.Name(4), std::u16string(20, u'N'));
  EXPECT_EQ(set.Path(4).size(), kProfilePathLimit);
  // A name of 20 characters ends with its zero in the last two bytes of its 42-byte field.
  const size_t name = ProfileSet::kNamesOffset + 4 * ProfileSet::kNameBytes;
  // The 20th unit starts at byte 19 * 2 = 38. Finding 'N' there shows that each unit takes two
  // bytes with the low byte first.
  EXPECT_EQ(set.bytes[name + 38], 'N');
  EXPECT_EQ(set.bytes[name + 40], 0);
  EXPECT_EQ(set.bytes[name + 41], 0);
  // Paths follow the same layout. A path cut to 520 units has its last unit at 519 * 2 = 1038, and
  // its terminator starts at 520 * 2 = 1040.
  const size_t path = ProfileSet::kPathsOffset + 4 * ProfileSet::kPathBytes;
  EXPECT_EQ(set.bytes[path + 1038], 'P');
  EXPECT_EQ(set.bytes[path + 1040], 0);
  // Other profiles are untouched.
  EXPECT_TRUE(set.Name(3).empty());
}

// ------------------------------------------------------------------ profile manager

TEST(ProfileManager, RenamesSetsAPathAndSelectsTheChosenProfileOnOk) {
  REQUIRE_SKIN_SET();
  EditRig r;
  ASSERT_TRUE(r.Start());
  // The emulated mouse gives the profile manager a device whose profile records and files it
  // edits.
  r.Plug(EmulatedModel::Px2201);
  // Stays -1 if the dialog never runs. Otherwise it holds the modal depth seen while the dialog is
  // open.
  int modalDepth = -1;
  // Inside the dialog, renaming profile 0 updates its list caption at once. Clicking profile 2
  // makes it current in the working copy. A path and an over-long name are then typed for profile
  // 2 before OK.
  r.OnShown([&](TFormEdit& e) {
    modalDepth = r.context.modalDialogDepth;
    // Profile switching is paused for as long as the dialog is open.
    EXPECT_FALSE(r.program.Switcher().Active());
    Type(e.NameEdit(), QStringLiteral("Sniper"));
    EXPECT_EQ(e.Skin()->FindElement(pm::kProfiles[0])->caption, "Sniper");
    e.Click(pm::kProfiles[2]);
    EXPECT_EQ(e.EditedProfiles().Current(), 2);
    Type(e.PathEdit(), QStringLiteral("/usr/bin/env"));
    // Thirty characters, of which only the first twenty reach the device.
    Type(e.NameEdit(), QStringLiteral("A name much longer than twenty"));
    SaveShot(e.grab().toImage(), "profile_manager_en");
    e.Click(pm::kOk);
  });
  // Runs the dialog modally. The OnShown handler runs inside this call, so every check after it
  // sees the dialog already closed.
  r.Click(skin_names::main_window::kProfileManagement);
  ASSERT_EQ(r.shown, 1);
  // The depth is one while the dialog is open and back to zero afterwards.
  EXPECT_EQ(modalDepth, 1);
  EXPECT_EQ(r.context.modalDialogDepth, 0);
  EXPECT_FALSE(r.edit->IsOpen());
  TClassDeviceTavik& m = r.Mouse();
  EXPECT_EQ(m.Profile(0).Name(), u"Sniper");
  // "A name much longer than twenty" cut to 20 units gives "A name much longer t".
  EXPECT_EQ(m.Profile(2).Name(), u"A name much longer t");
  EXPECT_EQ(m.Profile(2).ProgramPath(), u"/usr/bin/env");
  // The path is held both in the profile record and in the model's ProgramPaths, and OK updates
  // both.
  EXPECT_EQ(m.ProgramPaths[2].Str(), u"/usr/bin/env");
  EXPECT_EQ(m.CurrentProfile, 2);
  // The names and paths are in the profile files.
  TavikProfile onDisk;
  // Reads the saved record back with its format check. This proves OK also wrote profiles 0 and 2
  // to their files, not only to memory.
  ASSERT_TRUE(ReadRecordFile(m.ProfileFilePath(0), TavikProfile::kFormat, onDisk.bytes));
  EXPECT_EQ(onDisk.Name(), u"Sniper");
  ASSERT_TRUE(ReadRecordFile(m.ProfileFilePath(2), TavikProfile::kFormat, onDisk.bytes));
  EXPECT_EQ(onDisk.ProgramPath(), u"/usr/bin/env");
}

TEST(ProfileManager, CancelKeepsNothingButASetAppliedBeforeStays) {
  REQUIRE_SKIN_SET();
  EditRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  // Profile 1's stored name before the dialog opens.
  const std::u16string name1 = r.Mouse().Profile(1).Name();
  r.OnShown([&](TFormEdit& e) {
    Type(e.NameEdit(), QStringLiteral("Kept"));
    // Apply commits the working copy while the dialog stays open, so a later Cancel cannot take it
    // back.
    e.Click(pm::kProfileApply);
    // Applied at once, the dialog still open.
    EXPECT_TRUE(e.IsOpen());
    EXPECT_EQ(r.Mouse().Profile(0).Name(), u"Kept");
    // Everything typed after this exists only in the working copy.
    e.Click(pm::kProfiles[1]);
    // The page shown again behind the dialog leaves the dialog's edits alone.
    EXPECT_TRUE(e.NameEdit()->isVisible());
    Type(e.NameEdit(), QStringLiteral("Dropped"));
    Type(e.PathEdit(), QStringLiteral("/bin/true"));
    EXPECT_EQ(e.EditedProfiles().Name(1), u"Dropped");
    e.Click(pm::kCancel);
  });
  r.Click(skin_names::main_window::kProfileManagement);
  ASSERT_EQ(r.shown, 1);
  EXPECT_EQ(r.Mouse().Profile(0).Name(), u"Kept");
  EXPECT_EQ(r.Mouse().Profile(1).Name(), name1);
  EXPECT_TRUE(r.Mouse().Profile(1).ProgramPath().empty());
  // After the dialog, the switcher runs again, unless switching was not wanted at all.
  EXPECT_TRUE(r.program.Switcher().Active() || !r.program.Switcher().Wanted());
}

TEST(ProfileManager, EscapeAndRightClickBringTheStoredTextBackAndCloseCountsAsCancel) {
  REQUIRE_SKIN_SET();
  EditRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  r.OnShown([&](TFormEdit& e) {
    // Return commits this path, which makes it the stored text that Escape later brings back.
    Type(e.PathEdit(), QStringLiteral("/usr/bin/stored"));
    // Escape replaces the typed text with the stored one.
    Type(e.PathEdit(), QStringLiteral("/typed/then/escaped"), Qt::Key_Escape);
    EXPECT_EQ(e.PathEdit()->text(), "/usr/bin/stored");
    // Escape in an edit does not close the dialog.
    EXPECT_TRUE(e.IsOpen());
    // setText without a key leaves the name uncommitted. The right click on the dialog's picture
    // then restores the profile's stored name.
    e.NameEdit()->setText(QStringLiteral("typed"));
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(e.Picture(), &right);
    EXPECT_EQ(e.NameEdit()->text(), QString::fromStdU16String(r.Mouse().Profile(0).Name()));
    // The window manager's close button.
    e.reject();
  });
  r.Click(skin_names::main_window::kProfileManagement);
  ASSERT_EQ(r.shown, 1);
  // Closing through reject drops even the path committed with Return, as Cancel does.
  EXPECT_TRUE(r.Mouse().Profile(0).ProgramPath().empty());
}

TEST(ProfileManager, ProgramFileDialogTakesOnlyWhatCanRun) {
  REQUIRE_SKIN_SET();
  EditRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  // Every test file lives in the rig's own directory.
  const fs::path dir = r.dir.path();
  const fs::path text = dir / "notes.txt";
  std::ofstream(text) << "not a program";
  const fs::path script = dir / "game.sh";
  std::ofstream(script) << "#!/bin/sh\n";
  // Gives the script its execute bits. The text file gets none, so it is refused.
  fs::permissions(script, fs::perms::owner_all);
  const fs::path entry = dir / "game.desktop";
  // The Exec line used is the one in the [Desktop Entry] group, not in the earlier action group.
  // Only the command is kept, stored as its full path, without its arguments or %U.
  std::ofstream(entry) << "[Desktop Action x]\nExec=nothing\n[Desktop Entry]\nName=Game\nExec=sh -c true %U\n";
  const fs::path broken = dir / "broken.desktop";
  // A desktop entry whose command cannot be found is refused, like a file that cannot run.
  std::ofstream(broken) << "[Desktop Entry]\nExec=no-such-program-anywhere\n";
  struct Case {
    fs::path file;
    bool accepted;
    std::u16string stored;
  };
  // Expected text for the desktop entry, resolved through the same executable search.
  const std::u16string sh = QStandardPaths::findExecutable("sh").toStdU16String();
  // Refused: plain text, a missing path, a directory and the broken entry. Accepted: the script as
  // its own path and the entry as its command.
  const Case cases[] = {{text, false, {}},
                        {dir / "missing", false, {}},
                        {dir, false, {}},
                        {script, true, script.u16string()},
                        {entry, true, sh},
                        {broken, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    // Clears message boxes from the previous case, so each case counts only its own.
    r.boxes.clear();
    r.programFile = QString::fromStdString(c.file.string());
    // Stays "unchanged" if the handler never reaches the read below.
    std::u16string stored = u"unchanged";
    r.OnShown([&](TFormEdit& e) {
      // Commits a known path first, so that a refused file visibly leaves it in place.
      Type(e.PathEdit(), QStringLiteral("unchanged"));
      // The browse button asks the rig's programFile hook. A file that can run is written into the
      // working copy's path.
      e.Click(pm::kBrowser);
      stored = e.EditedProfiles().Path(0);
      // Cancel keeps every case away from the device.
      e.Click(pm::kCancel);
    });
    r.Click(skin_names::main_window::kProfileManagement);
    EXPECT_EQ(stored, c.accepted ? c.stored : u"unchanged");
    // A file that cannot run is said so.
    EXPECT_EQ(r.boxes.size(), c.accepted ? 0u : 1u);
  }
}

// ------------------------------------------------------------------ text dialog

TEST(TextDialog, LaunchAndSendStringStoreTheirTextAndTheHostRequest) {
  REQUIRE_SKIN_SET();
  EditRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  // Page 2 of the mouse is its assignment page, and the menu opens under that page's skin.
  auto* page = dynamic_cast<SkinPage*>(r.Mouse().Pages[2].get());
  ASSERT_TRUE(page && page->Skin());
  const std::string element = skin_names::tavik_assignment::kButtons[4];
  struct Case {
    const char* name;
    MenuItem item;
    QString typed;
    bool confirm;
    bool changes;
  };
  // A confirmed empty edit changes nothing, and neither does Cancel. Confirmed non-empty text
  // changes the entry and stores that text.
  const Case cases[] = {
      {"launch confirmed", MenuItem::kAssignLaunch, "/usr/bin/env", true, true},
      {"empty edit confirmed", MenuItem::kAssignString, "", true, false},
      {"text cancelled", MenuItem::kAssignString, "never", false, false},
      {"text confirmed", MenuItem::kAssignString, QString::fromUtf8("gg \xD7\xA9 wp"), true, true},
  };
  int shots = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Snapshots of the entry and both of its texts, compared afterwards whenever nothing should
    // change.
    const AssignmentEntry before = r.Mouse().Profile(-1).GetEntry(4);
    const std::u16string launchBefore = r.Mouse().Profile(-1).LaunchPath(4);
    const std::u16string textBefore = r.Mouse().Profile(-1).SendString(4);
    QString title;
    r.OnShown([&](TFormEdit& e) {
      // The dialog's title shows the chosen item's caption, which is checked against the language
      // table below.
      title = e.Skin()->FindElement("Caption Title")->caption;
      e.PathEdit()->setText(c.typed);
      // Only the first two dialogs are saved as screenshots: the launch case, then the first
      // string case.
      if (shots++ < 2) SaveShot(e.grab().toImage(), std::string("text_dialog_") + (c.item == MenuItem::kAssignLaunch ? "launch" : "string") + "_en");
      e.Click(c.confirm ? "Ok" : "Cancel");
    });
    // The rig's popup answers with this tag, so the item is chosen without a user.
    r.popupChoice = static_cast<int>(c.item);
    const bool changed = RunFunctionMenu(r.window, r.Mouse(), 4, *page->Skin(), page->Picture(), element, {});
    EXPECT_EQ(changed, c.changes);
    EXPECT_EQ(title, QString::fromStdU16String(r.language.GetText(FunctionMenuItemOf(c.item).text)));
    const AssignmentEntry after = r.Mouse().Profile(-1).GetEntry(4);
    if (!c.changes) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(r.Mouse().Profile(-1).LaunchPath(4), launchBefore);
      EXPECT_EQ(r.Mouse().Profile(-1).SendString(4), textBefore);
      continue;
    }
    // The expected entry is the old one with the item's host request applied by the same helper.
    // The test therefore checks that the menu did that and nothing else.
    AssignmentEntry expected = before;
    ASSERT_TRUE(AssignHostRequest(expected, c.item, 4));
    EXPECT_EQ(after, expected);
    // A launch item keeps its text as the launch path, and a string item as the send string.
    const std::u16string stored = c.item == MenuItem::kAssignLaunch ? r.Mouse().Profile(-1).LaunchPath(4)
                                                                    : r.Mouse().Profile(-1).SendString(4);
    EXPECT_EQ(stored, c.typed.toStdU16String());
  }
}

// ------------------------------------------------------------------ import and export

TEST(ProfileFiles, ExportIsByteExactImportEqualsItAndABadFileChangesNothing) {
  REQUIRE_SKIN_SET();
  EditRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  TClassDeviceTavik& m = r.Mouse();
  // Something to tell the profiles apart.
  m.Profile(0).SetName(u"Exported");
  // Saves to disk, because the export copies the profile file and must see the new name.
  m.SaveProfiles(0);
  QString answer, suggested;
  // Replaces the file dialog. It records the suggested name and returns whatever `answer` holds at
  // call time.
  r.window.AskProfileFile = [&](bool, const QString&, const QString&, const QString& name) {
    suggested = name;
    return answer;
  };
  // Given without an extension; the export appends ".Tavik".
  const fs::path out = r.dir.path() / "shared" / "game";
  fs::create_directories(out.parent_path());
  answer = QString::fromStdString(out.string());
  // false exports and true imports; the second argument is the profile index.
  ASSERT_TRUE(r.window.ImportExportProfile(false, 0));
  EXPECT_EQ(suggested, QStringLiteral("Exported.Tavik")) << "an export proposes the profile's name";
  const fs::path written = out.string() + ".Tavik";
  EXPECT_EQ(Bytes(written), Bytes(m.ProfileFilePath(0)));

  // One of the program's own profile files (the dialog's "replace?" already agreed to) is not
  // written over, and the user is told so.
  const std::vector<uint8_t> own = Bytes(m.ProfileFilePath(1));
  // Pointing the export at the program's own file for profile 1 fails and leaves that file
  // unchanged, with one message box.
  answer = QString::fromStdString(m.ProfileFilePath(1).string());
  EXPECT_FALSE(r.window.ImportExportProfile(false, 0));
  EXPECT_EQ(Bytes(m.ProfileFilePath(1)), own);
  EXPECT_EQ(r.boxes.size(), 1u);
  r.boxes.clear();

  answer = QString::fromStdString(written.string());
  // Importing the exported file into profile 1 makes its record equal to profile 0's, with no
  // message.
  ASSERT_TRUE(r.window.ImportExportProfile(true, 1));
  EXPECT_EQ(m.Profile(1).bytes, m.Profile(0).bytes);
  EXPECT_TRUE(r.boxes.empty());

  // A damaged file, a short one and another model's profile change nothing and say so.
  std::vector<uint8_t> damaged = Bytes(written);
  // Flipping bits in one byte damages the file, so the import's record check must refuse it.
  damaged[100] ^= 0x5A;
  const fs::path bad = r.dir.path() / "bad.Tavik";
  const fs::path shortFile = r.dir.path() / "short.Tavik";
  // The test never writes this path.
  const fs::path keyboard = r.dir.path() / "Default1.Quorl";
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), long(damaged.size()));
  // Only the first 1000 bytes, so the file is shorter than a record.
  std::ofstream(shortFile, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), 1000);
  const auto before = m.Profile(2).bytes;
  for (const fs::path& p : {bad, shortFile, keyboard}) {
    SCOPED_TRACE(p.string());
    r.boxes.clear();
    answer = QString::fromStdString(p.string());
    // Each import fails and leaves profile 2's record unchanged.
    EXPECT_FALSE(r.window.ImportExportProfile(true, 2));
    EXPECT_EQ(m.Profile(2).bytes, before);
    // The keyboard's own profile file is never the other end of an import; like a bad file, the
    // user is told that nothing was read.
    ASSERT_EQ(r.boxes.size(), 1u);
    // Every failure shows the same text from the language table.
    EXPECT_EQ(r.boxes[0].message, QString::fromStdU16String(r.language.GetText(227)));
  }
  // The profile manager imports into its own current profile and shows what came in.
  answer = QString::fromStdString(written.string());
  std::u16string shownName;
  r.OnShown([&](TFormEdit& e) {
    // Profile 3 becomes the import target. The import reaches the device's profile at once, so the
    // later Cancel does not undo it.
    e.Click(pm::kProfiles[3]);
    e.Click(pm::kImport);
    shownName = e.NameEdit()->text().toStdU16String();
    EXPECT_EQ(e.EditedProfiles().Current(), 3);
    e.Click(pm::kCancel);
  });
  r.Click(skin_names::main_window::kProfileManagement);
  EXPECT_EQ(shownName, u"Exported");
  EXPECT_EQ(m.Profile(3).Name(), u"Exported");
}

}  // namespace
}  // namespace merovane::testing
