// The editor's macro manager face with the event list on it, over one selected library macro whose
// block every change rebuilds (as the editor window does), on the generated default skin set.
// Shared by the event list tests and its benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "app/app_settings.h"
#include "app/language.h"
#include "core/runtime.h"
#include "macros/event_list.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"
#include "skin/skin.h"
#include "support/temp_dir.h"
#include "ui/event_list_view.h"
#include "ui/skin_menu.h"
#include "ui/skin_names/macro_editor.h"
#include "ui/skin_scroll_bar.h"
#include "ui/skin_widget.h"

namespace merovane::testing {

// The folder comes from the MEROVANE_SKIN_DIR build definition; SkinSetPresent only checks for the
// macro manager skin file in it, so a test can skip before building a rig on a missing set.
inline std::filesystem::path SkinFolder() { return MEROVANE_SKIN_DIR; }
inline bool SkinSetPresent() {
  return std::filesystem::exists(SkinFolder() / skin_names::macro_editor::kMacroManagerFile);
}

// Starts from a zero-filled block, marks it as a macro, stores the word count cast to uint8_t,
// then places each word at its index through SetBlockEventWord.
inline AssignmentBlock BlockOf(const std::vector<uint16_t>& words) {
  AssignmentBlock b{};
  b[kBlockKindOffset] = kKindMacro;
  b[kBlockCountOffset] = static_cast<uint8_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) SetBlockEventWord(b, i, words[i]);
  return b;
}

// Rows of 1, 2, 3, ... ms.
inline std::vector<uint16_t> Delays(int n) {
  // An n of zero or less gives an empty list; Delays(3) holds DelayWord(1), DelayWord(2) and
  // DelayWord(3).
  std::vector<uint16_t> w;
  for (int i = 1; i <= n; ++i) w.push_back(DelayWord(static_cast<uint16_t>(i)));
  return w;
}

// Members are built in declaration order, and the initialiser list depends on it: dir comes before
// settings and library, which take its path; runtime comes before context; layout comes before
// list.
struct ListRig {
  explicit ListRig(int32_t languageTag = kLanguageEnglish)
      : settings(dir.path()),
        fonts({u"DejaVu Sans", u"Noto Sans CJK JP"}),
        language(settings, fonts, "C"),
        context(runtime),
        library(dir.path()),
        list(layout) {
    language.SetLanguage(languageTag);
    context.fontName = QString::fromStdU16String(language.FontName());
    SetScrollBarBitmap(SkinFolder() / kScrollBarBitmapFile);
    picture = new SkinWidget(&window);
    skin = TSkin::CreateSkin(context, SkinFolder(), skin_names::macro_editor::kMacroManagerFile, picture, {}, 0, 0);
    // Without a skin the rig stops here: view stays null, attached stays false and the window is
    // never shown, so every helper below that touches view needs a loaded skin.
    if (!skin) return;
    window.resize(skin->Canvas().size());
    library.LoadMacroLibrary(true);
    // Stored reads Entry(0), so the rig relies on this new macro being the library's first entry.
    library.Select(library.NewMacroEntry(u"m"));
    list.OnChanged = [this] {
      library.CommitEvents(list.Words(), u"1");
      ++changes;
    };
    view = new EventListView(list, language, &window);
    attached = view->Attach(*skin, picture, SkinFolder());
    view->SetState(true, false, true);
    view->OnActionsChanged = [this] { ++actionUpdates; };
    view->AskConfirm = [this](const QString& message) {
      questions.push_back(message);
      return confirm;
    };
    view->OnRecord = [this](int position) { recordAt.push_back(position); };
    // Stands in for the popup: it records each non-separator action's data and enabled state in
    // offered and returns the action whose data equals menuChoice, or null; with actions carrying
    // 2 and 5 and menuChoice 5, the second is returned.
    view->RunMenu = [this](SkinMenu& menu, const QPoint&) -> QAction* {
      offered.clear();
      QAction* chosen = nullptr;
      for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        offered.push_back({a->data().toInt(), a->isEnabled()});
        if (a->data().toInt() == menuChoice) chosen = a;
      }
      ++menus;
      return chosen;
    };
    window.show();
    // Handles the events that showing the window queued before the first test step.
    QApplication::processEvents();
  }
  // skin is declared after window, so it is destroyed first; without the delete below, the view, a
  // child of window, would outlive the skin until window itself is destroyed.
  ~ListRig() {
    // The view before the skin it draws from.
    delete view;
    view = nullptr;
  }

  void Fill(const std::vector<uint16_t>& words) {
    // Fill commits the words itself and then reloads the view, so the library, the list and the
    // shown rows agree before the test goes on.
    list.Fill(BlockOf(words));
    library.CommitEvents(list.Words(), u"1");
    view->Reload();
    QApplication::processEvents();
  }
  // Reads what the library holds, not the list, so it shows whether OnChanged committed an edit.
  std::vector<uint16_t> Stored() { return BlockWords(RecordBlock(library.Entry(0))); }
  std::vector<int> Selected() const { return list.SelectedRows(); }

  void Mouse(QEvent::Type type, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPoint at = view->RowRect(row).center();
    QWidget* target = view->viewport();
    // A release reports no button held; a press or a double click reports the clicked button as
    // held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, mods);
    QApplication::sendEvent(target, &e);
  }
  void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, row, Qt::LeftButton, mods);
    Mouse(QEvent::MouseButtonRelease, row, Qt::LeftButton, mods);
  }
  void RightClick(int row) {
    Mouse(QEvent::MouseButtonPress, row, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, row, Qt::RightButton);
  }
  // Press, release, double click, release is the order Qt delivers for a real double click.
  void DoubleClick(int row) {
    Click(row);
    Mouse(QEvent::MouseButtonDblClick, row, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, row, Qt::LeftButton);
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* to = nullptr) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to ? to : view, &e);
  }
  // Types into the open delay edit and presses Enter; false when no edit is shown.
  bool TypeDelay(const QString& text) {
    QLineEdit* edit = view->DelayEditor();
    if (!edit || !edit->isVisible()) return false;
    edit->setText(text);
    // The Return goes to the edit itself, not to the view.
    Key(Qt::Key_Return, Qt::NoModifier, edit);
    return true;
  }
  struct Item {
    int text;
    bool enabled;
  };
  // The pointer points into offered, which the next menu run clears, so it must be used before
  // another menu opens.
  const Item* OfferedItem(int text) const {
    for (const Item& i : offered)
      if (i.text == text) return &i;
    return nullptr;
  }

  TempDir dir;
  VirtualRuntime runtime;
  AppSettings settings;
  FixedFontCatalog fonts;
  Language language;
  SkinContext context;
  MacroLibrary library;
  TableOnlyLayout layout;
  EventList list;
  QWidget window;
  SkinWidget* picture = nullptr;
  std::unique_ptr<TSkin> skin;
  EventListView* view = nullptr;
  bool attached = false;
  int changes = 0, actionUpdates = 0, menus = 0;
  // The answer AskConfirm gives to every question.
  bool confirm = true;
  // The data value RunMenu picks; the default -1 leaves the menu unanswered unless an action
  // carries -1.
  int menuChoice = -1;
  std::vector<Item> offered;
  std::vector<QString> questions;
  std::vector<int> recordAt;
};

}  // namespace merovane::testing
