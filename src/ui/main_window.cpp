#include "ui/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QMoveEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QWindow>

#include "core/wide_text.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "lighting/light_sync.h"
#include "ui/colour_panel.h"
#include "ui/skin_names/main_window.h"
#include "ui/message_box.h"
#include "ui/function_menu_popup.h"
#include "ui/model_pages.h"
#include "ui/tray_icon.h"
#include "update/firmware_version.h"

namespace merovane {
namespace names = skin_names::main_window;
namespace fs = std::filesystem;

namespace {

constexpr int kMaxControls = 256;
constexpr uint32_t kUpdateHintMs = 250;

QString FromU16(const std::u16string& s) { return QString::fromStdU16String(s); }

TSkinTextStyle Style(int size, uint32_t rgb, bool bold = true) {
  // The tables give colours as RGB; the skin engine keeps host form (red in the low byte).
  uint32_t host = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return TSkinTextStyle{size, static_cast<uint8_t>(bold ? kSkinBold : 0), host};
}

std::string SlashPath(std::string file) {
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

// A skin file name for a placeholder page: the model's picture folder and the page's subject.
std::string DefaultPageSkin(TClassDevice& model, int index) {
  std::string image = SlashPath(model.GetDeviceImageFile());
  std::string folder = image.substr(0, image.find('/') == std::string::npos ? 0 : image.find('/') + 1);
  switch (model.GetPageTitleText(index)) {
    case 87: return folder + "skin_performance.ini";
    case 88: return folder + "skin_backlight.ini";
    case 89: return folder + "skin_assignment.ini";
    default: return {};
  }
}

}  // namespace

void DebugNote(const char* text) {
  static const bool on = [] {
    const char* v = std::getenv("MEROVANE_DEBUG");
    return v && *v && std::string(v) != "0";
  }();
  if (on) std::fprintf(stderr, "merovane: %s\n", text);
}

MainWindow::MainWindow(Program& program, Language& language, const Folders& folders, SkinContext& context,
                       DesktopServices* desktop)
    : program_(program),
      catalogue_(program.Devices()),
      language_(language),
      folders_(folders),
      context_(context),
      desktop_(desktop) {
  // Task bars and window switchers name the window; the skin draws its own caption.
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setAttribute(Qt::WA_QuitOnClose, false);
  RegisterModelPages();
  // Languages: each item carries its tag; choosing one switches every text at once.
  for (const LanguageMenuItem& item : language_.MenuItems()) {
    QAction* a = languageMenu_.addAction(FromU16(item.caption));
    a->setData(item.tag);
    QFont f = a->font();
    f.setFamily(FromU16(item.fontName));
    a->setFont(f);
  }
  RunPopup = [](QMenu* menu, QPoint at, std::function<void(int)> chosen) {
    QAction* a = menu->exec(at);
    if (a && chosen) chosen(a->data().toInt());
  };
  MessageBox = [this](const std::string& file, const QString& message, const QString& title, const QString& remark) {
    MessageBoxEnv env{&context_, folders_.SkinFolder(), &language_, this};
    return merovane::ShowMessageBox(env, file, message, title, remark) == kMessageBoxOk ? 1 : 0;
  };
  AskProfileFile = [this](bool import, const QString& caption, const QString& filter, const QString& suggested) {
    // The user's own folder (the last one chosen, else Documents or home), never the folder where
    // the program keeps its profiles: those files are not the other end of an import or export.
    if (profileFolder_.isEmpty()) {
      profileFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      if (profileFolder_.isEmpty() || !QDir(profileFolder_).exists()) profileFolder_ = QDir::homePath();
    }
    const QString start = suggested.isEmpty() ? profileFolder_ : QDir(profileFolder_).filePath(suggested);
    QString file = import ? QFileDialog::getOpenFileName(this, caption, start, filter)
                          : QFileDialog::getSaveFileName(this, caption, start, filter);
    if (!file.isEmpty()) profileFolder_ = QFileInfo(file).absolutePath();
    return file;
  };
}

MainWindow::~MainWindow() { ReleaseSkins(); }

void MainWindow::SetTray(TrayIcon* tray) {
  tray_ = tray;
  if (!tray_) return;
  tray_->OnConfig = [this] { catalogue_.OpenMainWindow(true, false); };
  tray_->OnExit = [this] { CloseFinal(false); };
}

QString MainWindow::Text(int index) const { return FromU16(language_.GetText(index)); }

QString MainWindow::ElementText(const std::string& name) {
  if (!mainSkin_) return {};
  TSkinButton* e = mainSkin_->FindElement(name);
  return e ? e->caption : QString();
}

// ------------------------------------------------------------------ start-up

bool MainWindow::Initialise() {
  ReleaseSkins();
  mainSkin_ = TSkin::CreateSkin(context_, folders_.SkinFolder(), names::kFile, this,
                                [this](TSkin& skin, TSkinButton* e) { OnSkinClick(skin, e); }, 0, 0);
  if (!mainSkin_) return false;
  mainSkin_->SetMovable(true);
  // Centred on the screen the window starts on; the Mask gives the window its shape.
  QRect screen = ScreenRect();
  mainSkin_->PlaceWindow(screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1, true);

  if (TSkinButton* pos = mainSkin_->FindElement(names::kPagePos)) {
    pageOrigin_ = QPoint(pos->elementRect.left, pos->elementRect.top);
    mainSkin_->SetElementEnabled(names::kPagePos, false);
  }
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    program_.runtime().ProcessMessages();
    TClassDevice* m = catalogue_.Model(i);
    if (!m || !m->CreatePages(folders_.SkinFolder(), this, pageOrigin_.x(), pageOrigin_.y())) return false;
    EnsureDefaultPages(*m);
  }
  for (int i = 0; i < 4; ++i) tabNames_[static_cast<size_t>(i)] = names::kPages[static_cast<size_t>(i)];
  mainSkin_->MakeLatch({names::kPages[0], names::kPages[1], names::kPages[2], names::kPages[3]}, 1);
  mainSkin_->MakePictureArea(names::kDeviceImage, "");
  SetTextStyles();
  profileMenu_.clear();
  if (mainSkin_->FindElement(names::kProfileSelect)) {
    for (int p = 0; p < TClassDevice::kProfileCount; ++p) profileMenu_.addAction(QString())->setData(p);
  }
  mainSkin_->SetElementEnabled(names::kUpdateButton, false);
  // The firmware file place, its folder button and the progress bar of the header have nothing to
  // do while no update runs here (updates run in the update window): not shown, so that nothing
  // looks clickable that does nothing.
  mainSkin_->SetElementVisible({names::kUpdateFwProgressBar, names::kUpdatePathStr, names::kUpdateFwBrowse,
                                names::kUpdateFwLocalFileName},
                               false);
  catalogue_.CurrentDevice = 0;
  return true;
}

void MainWindow::EnsureDefaultPages(TClassDevice& model) {
  // Models whose page code is not there yet show their page skins as they are.
  if (std::any_of(model.Pages.begin(), model.Pages.end(), [](auto& p) { return p != nullptr; })) return;
  const PageTableEntry* table = nullptr;
  int count = std::min(model.GetPageTable(&table), TClassDevice::kPageCount);
  for (int i = 0; i < count; ++i) {
    std::string file = DefaultPageSkin(model, i);
    if (!file.empty()) model.Pages[static_cast<size_t>(i)] = CreatePageSkin(model, i, file);
  }
}

void MainWindow::ConnectModels() {
  LiveModel& live = program_.Live();
  editsHold_ = LiveModelTicket(&live, live.Hold([this](const ModelChange& wanted) { return EditsBlocking(wanted); }), true);
  modelFollow_ = LiveModelTicket(&live, live.Follow([this](const ModelChange& change) { FollowModelChange(change); }), false);
  // Light Sync's clock waits while the window is busy or a skin click is being handled.
  program_.Lighting().Busy = [this] {
    return program_.Update().FirmwareUpdateRunning || busyDepth_ > 0 || context_.clickHandlerDepth > 0;
  };
  program_.Switcher().AfterSwitch = [this](int device) { AfterProfileSwitch(device); };
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(m)) {
      mouse->SetWindowServices(this);
      mouse->SetDesktopServices(desktop_);
      mouse->SetCatalogueIndex(i);
    } else if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(m)) {
      keyboard->SetWindowServices(this);
      keyboard->SetDesktopServices(desktop_);
      keyboard->SetCatalogueIndex(i);
    } else if (auto* hub = dynamic_cast<TClassDeviceBrisel*>(m)) {
      hub->SetWindowServices(this);
    }
  }
}

void MainWindow::ReleaseSkins() {
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (TClassDevice* m = catalogue_.Model(i)) m->FreePages();
  mainSkin_.reset();
}

void MainWindow::SetTextStyles() {
  TSkin& s = *mainSkin_;
  auto set = [&](const std::string& name, TSkinTextStyle a, TSkinTextStyle b, TSkinTextStyle c, TSkinTextStyle d) {
    TSkinButton* e = s.FindElement(name);
    if (!e) return;
    TSkinTextStyle styles[4] = {a, b, c, d};
    // The version captions hold two lines.
    bool wrap = e->wordWrap || name == names::kSwFwVersion || name == names::kSwVersion;
    s.SetTextStyle(name, e->caption, e->alignment, styles, wrap, !e->enabled, e->fitToText);
  };
  auto four = [&](const std::string& name, int size, uint32_t n, uint32_t h, uint32_t p, uint32_t d) {
    set(name, Style(size, n), Style(size, h), Style(size, p), Style(size, d));
  };
  auto one = [&](const std::string& name, int size, uint32_t c, bool bold = true) {
    set(name, Style(size, c, bold), Style(size, c, bold), Style(size, c, bold), Style(size, c, bold));
  };
  four(names::kLanguage, 10, 0x808080, 0xC0C0C0, 0x00FF00, 0x808080);
  for (const char* page : names::kPages) four(page, 14, 0x808080, 0xC0C0C0, 0x000000, 0x4B4B4B);
  for (const char* n : {names::kProfileSelect, names::kProfileManagement})
    four(n, 14, 0x808080, 0xC0C0C0, 0x00FF00, 0x4B4B4B);
  for (const char* n : {names::kDeviceCaption1, names::kDeviceCaption, names::kPageCaption}) one(n, 10, 0x808080);
  four(names::kDeviceSelectPopup, 14, 0xFFFFFF, 0xC0C0C0, 0x00FF00, 0xFFFFFF);
  for (const char* n : {names::kSwVersion, names::kHwVersion}) one(n, 10, 0xFFFFFF);
  // Two lines in a narrow place: "FW: (Virtual Device)" of a demo model fits its line whole.
  one(names::kSwFwVersion, 8, 0xFFFFFF);
  one(names::kNotSupportCaption, 14, 0xFFFF80);
  // Command buttons: the caption centred on the face and light, so that only a disabled one
  // (dark grey) reads as disabled.
  for (const char* n : {names::kOk, names::kApply, names::kCancel, names::kReset, names::kImport, names::kExport,
                        names::kResetDefault}) {
    if (TSkinButton* e = s.FindElement(n)) e->alignment = 0;
    four(n, 12, 0xE0E0E0, 0xFFFFFF, 0x000000, 0x4B4B4B);
  }
  four(names::kLightSync, 14, 0x808080, 0xC0C0C0, 0x000000, 0x4B4B4B);
  four(names::kUpdateButton, 14, 0x00FF00, 0xFFFFFF, 0x000000, 0x4B4B4B);
  one(names::kUpdateTool, 7, 0xFFFFFF, false);
  four(names::kWeb, 14, 0x808080, 0xC0C0C0, 0x00FF00, 0x808080);
}

// ------------------------------------------------------------------ header and pages

QString MainWindow::FirmwareText(TClassDevice& d) const {
  if (!d.IsConnected() && !program_.Update().FirmwareUpdateRunning) return QStringLiteral("(Virtual Device)");
  if (d.FirmwareVersion < 0) return QStringLiteral("---");
  return QString::fromStdString(FormatFirmwareVersion(static_cast<uint16_t>(d.FirmwareVersion)));
}

void MainWindow::RefreshHeader() {
  TClassDevice* d = Current();
  if (!mainSkin_ || !d) return;
  TSkin& s = *mainSkin_;
  int available = 0;
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (catalogue_.Model(i) && catalogue_.Model(i)->IsAvailable(true)) ++available;
  const QString firmware = FirmwareText(*d);
  const bool supported = d->FirmwareSupported != 0;
  s.SetElementText(names::kPageCaption, Text(d->GetPageTitleText(catalogue_.CurrentPage())));
  // The tab of the page about to be shown is the pressed one.
  for (int i = 0; i < 4; ++i) s.SetElementSelected(tabNames_[static_cast<size_t>(i)], i == d->LastPage);
  const QString name = FromU16(d->GetDisplayName());
  s.SetElementText(names::kDeviceCaption1, name);
  s.SetElementText(names::kDeviceCaption, name);
  s.SetElementText(names::kDeviceSelectPopup, name);
  if (TSkinButton* e = s.FindElement(names::kDeviceSelectPopup)) {
    // The normal look for supported firmware, red for firmware this program does not know.
    uint32_t colour = supported ? Style(14, 0xFFFFFF).colour : 0x0000FF;
    if (e->styles[kSkinStyleNormal].colour != colour) s.SetTextColour(names::kDeviceSelectPopup, colour, true);
  }
  s.SetElementText(names::kSwFwVersion, QStringLiteral("%1: %2\nFW: %3")
                                            .arg(catalogue_.DemoMode ? "DEMO-SW" : "SW", kProgramFileVersion, firmware));
  s.SetElementText(names::kHwVersion, QStringLiteral("FW: %1").arg(firmware));
  s.SetTextColour(names::kHwVersion, supported ? 0xFFFFFF : 0x0000FF, true);
  const bool several = available > 1;
  s.SetElementVisible({names::kNextDevicePage, names::kPrevDevicePage, names::kDeviceSelectPopup}, several);
  s.SetElementVisible(names::kLightSync, d->SupportsLightSync());
  RefreshUpdateTool();
  s.ShowPicture(names::kDeviceImage, folders_.SkinFolder(), SlashPath(d->GetDeviceImageFile()));
  s.SetElementText(names::kNotSupportCaption, supported ? QString() : Text(265));
  s.Present(false);
  if (!allShownNoted_ && isVisible() && available == catalogue_.DeviceCount) {
    allShownNoted_ = true;
    DebugNote("every device shown");
  }
}

void MainWindow::RefreshUpdateTool() {
  if (!mainSkin_) return;
  TSkin& s = *mainSkin_;
  TClassDevice* d = Current();
  const auto& pics = updateCount_ > 0 ? names::kUpdateToolCountPictures : names::kUpdateToolPictures;
  s.SetElementImages(names::kUpdateTool, folders_.SkinFolder(), pics[0], pics[1], pics[2], "", false);
  s.SetElementText(names::kUpdateTool, updateCount_ > 0 ? QString::number(updateCount_) : QString());
  s.SetElementHint(names::kUpdateTool, Text(253) + (updateCount_ > 0 && UpdateHint ? UpdateHint() : QString()), true,
                   false);
  s.SetElementVisible(names::kUpdateTool, updateCount_ > 0 || (d && d->IsConnected()));
  s.SetElementText(names::kUpdateButton, Text(209));
  s.SetElementEnabled(names::kUpdateButton, d && d->IsConnected() && d->UpdatePending);
}

void MainWindow::RebuildPageTabs(TClassDevice& model) {
  if (!mainSkin_) return;
  TSkin& s = *mainSkin_;
  const PageTableEntry* table = nullptr;
  int count = model.GetPageTable(&table);
  for (int i = 0; i < 4; ++i) s.SetElementEnabled(tabNames_[static_cast<size_t>(i)], false);
  for (int i = 0; i < 4; ++i) {
    TSkinButton* e = s.FindElement(tabNames_[static_cast<size_t>(i)]);
    if (!e) continue;
    // A tab past the model's pages gets a name no click matches.
    std::string name = i < count ? std::string(names::kPages[static_cast<size_t>(i)])
                                 : "[Yor-Remove-Page-" + std::to_string(i) + "]";
    e->name = name;
    tabNames_[static_cast<size_t>(i)] = name;
    s.SetElementEnabled(name, i < count);
    s.SetElementText(name, i < count && table ? Text(table[i].tabText) : QString());
    // A tab the model has no page for is not shown at all: drawn disabled it looked like a page.
    s.SetElementVisible(name, i < count);
  }
}

void MainWindow::ShowCurrentPage(int index) {
  // The pages' edits only: a dialog open over the window keeps its own.
  for (QLineEdit* edit : findChildren<QLineEdit*>())
    if (edit->window() == this) edit->hide();
  TClassDevice* d = Current();
  if (!d || !mainSkin_) return;
  if (index < 0) index = catalogue_.CurrentPage();
  if (index < 0 || index > 3) return;
  d->ShowPage(index);
  for (int i = 0; i < 4; ++i) mainSkin_->SetElementSelected(tabNames_[static_cast<size_t>(i)], i == d->LastPage);
  mainSkin_->SetElementText(names::kPageCaption, Text(d->GetPageTitleText(d->LastPage)));
  mainSkin_->Present(false);
}

void MainWindow::UpdateProfileSelector() {
  TClassDevice* d = Current();
  if (!mainSkin_ || !d) return;
  const QList<QAction*> items = profileMenu_.actions();
  QString shown;
  for (int p = 0; p < items.size(); ++p) {
    // The menu would take a single "&" as a mnemonic.
    QString caption = Text(86) + QString::number(p + 1);
    items[p]->setText(QString(caption).replace("&", "&&"));
    if (p == d->CurrentProfile) {
      profileMenu_.setDefaultAction(items[p]);
      shown = caption;
    }
  }
  mainSkin_->SetElementText(names::kProfileSelect, shown);
  mainSkin_->Present(false);
}

void MainWindow::SetUpdateCount(int n) {
  if (hintTimer_) program_.runtime().StopTimer(hintTimer_);
  hintTimer_ = 0;
  updateCount_ = n;
  RefreshUpdateTool();
  if (mainSkin_) mainSkin_->Present(false);
  if (autoHintWanted_ && n > 0) {
    hintTimer_ = program_.runtime().StartTimer(kUpdateHintMs, true, [this] { OnHintTimer(); });
    QMetaObject::invokeMethod(this, [this] { catalogue_.OpenMainWindow(true, false); }, Qt::QueuedConnection);
  }
}

void MainWindow::OnHintTimer() {
  if (program_.Update().FirmwareUpdateRunning || QApplication::activePopupWidget() || QApplication::activeModalWidget() ||
      context_.modalDialogDepth > 0)
    return;
  if (!isVisible() || !IsForegroundWindow()) return;
  program_.runtime().StopTimer(hintTimer_);
  hintTimer_ = 0;
  if (updateCount_ > 0 && autoHintWanted_) {
    autoHintWanted_ = false;
    catalogue_.ShowFirstTime = false;
    if (OpenUpdateWindow) OpenUpdateWindow(false);
  }
}

// ------------------------------------------------------------------ commands

void MainWindow::OnSkinClick(TSkin& skin, TSkinButton* element) {
  if (!element || &skin != mainSkin_.get()) return;
  const std::string name = element->name;
  for (int i = 0; i < 4; ++i) {
    if (name == names::kPages[static_cast<size_t>(i)] && tabNames_[static_cast<size_t>(i)] == name) {
      ShowCurrentPage(i);
      return;
    }
  }
  for (size_t i = 0; i < names::kCommands.size(); ++i) {
    if (name == names::kCommands[i]) {
      RunCommand(static_cast<int>(i));
      return;
    }
  }
}

void MainWindow::RunCommand(int action) {
  TClassDevice* d = Current();
  switch (action) {
    case 0:  // Min
      showMinimized();
      break;
    case 1:  // Exit: hides to the tray
    case 4:  // Cancel: the close discards the edits
      close();
      break;
    case 2:  // Ok
      RunCommand(3);
      close();
      break;
    case 3:  // Apply
      for (int i = 0; i < catalogue_.DeviceCount; ++i)
        if (catalogue_.Model(i)) catalogue_.Model(i)->ApplyEdits(true);
      program_.Lighting().SendTickCounts(-1);
      break;
    case 5:  // Help
    case 6:  // Web
    case 7:  // Page Pos
      break;
    case 8:  // Language
      ShowMenuBelow(&languageMenu_, names::kLanguage, [this](int tag) { SetLanguage(tag); });
      break;
    case 9:
      catalogue_.PrevDevice();
      break;
    case 10:
      catalogue_.NextDevice();
      break;
    case 11:  // Profile Select
      if (!d) break;
      ShowMenuBelow(&profileMenu_, names::kProfileSelect, [this](int profile) {
        TClassDevice* m = Current();
        if (!m) return;
        m->SelectProfile(profile);
        UpdateProfileSelector();
        ShowCurrentPage(-1);
      });
      break;
    case 12:  // Profile Management
      if (OpenProfileManager) OpenProfileManager();
      break;
    case 13:  // Update Tool
      autoHintWanted_ = false;
      // With nothing offered the window opens on its local-file face, where a HEX file can be chosen.
      if (OpenUpdateWindow) OpenUpdateWindow(false);
      break;
    case 20:  // Update Button
      autoHintWanted_ = false;
      if (updateCount_ > 0 && OpenUpdateWindow) OpenUpdateWindow(true);
      break;
    case 14:  // Device Select Popup
      FillDeviceMenu();
      ShowMenuBelow(&deviceMenu_, names::kDeviceSelectPopup, [this](int index) {
        if (!catalogue_.SelectDevice(index, false)) catalogue_.NextDevice();
      });
      break;
    case 15:  // RESET DEFAULT
      if (!d) break;
      if (ShowMessageBox("skin_message.ini", Text(138), Text(90), Text(139)) == 1) {
        d->ResetProfileToDefaults();
        UpdateProfileSelector();
      }
      break;
    case 16:  // Reset
      for (int i = 0; i < catalogue_.DeviceCount; ++i)
        if (catalogue_.Model(i)) catalogue_.Model(i)->CancelEdits(false);
      catalogue_.SelectDevice(catalogue_.CurrentDevice, true);
      break;
    case 17:
      ImportExport(true);
      break;
    case 18:
      ImportExport(false);
      break;
    case 19:
      RunLightSync();
      break;
    default:
      break;
  }
}

void MainWindow::FillDeviceMenu() {
  deviceMenu_.clear();
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (!m || !m->IsAvailable(false)) continue;
    deviceMenu_.addAction(FromU16(m->GetDisplayName()))->setData(i);
  }
}

void MainWindow::ShowMenuBelow(QMenu* menu, const std::string& element, std::function<void(int)> chosen) {
  if (mainSkin_) ShowPopupBelow(menu, *mainSkin_, this, element, std::move(chosen));
}

void MainWindow::ImportExport(bool import) {
  if (TClassDevice* d = Current()) ImportExportProfile(import, d->CurrentProfile);
}

bool MainWindow::ImportExportProfile(bool import, int profile) {
  TClassDevice* d = Current();
  if (!d || !AskProfileFile) return false;
  QString ext = QString::fromStdString(d->GetProfileFileExt());
  QString filter = QString::fromStdString(d->GetProfileFileCaption()) + " (*" + ext + ")";
  // An export suggests the profile's own name.
  QString suggested;
  if (!import) {
    if (auto name = d->GetProfileRecord(profile, nullptr); name && !name->empty()) {
      suggested = FromU16(*name);
      for (QChar& c : suggested)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0)) c = QLatin1Char('_');
      suggested += ext;
    }
  }
  QString file = AskProfileFile(import, Text(import ? 166 : 167), filter, suggested);
  // The click that closed the file dialog must not reach the skin.
  while (QGuiApplication::mouseButtons() & Qt::LeftButton) program_.runtime().ProcessMessages();
  if (file.isEmpty()) return false;
  if (!import && !file.endsWith(ext, Qt::CaseInsensitive)) file += ext;
  const fs::path path(file.toStdString());
  // A device's own profile files are never the other end of an import or export; the user, who
  // may just have agreed to replace one, is told that nothing was written.
  bool own = false;
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (TClassDevice* m = catalogue_.Model(i); m && !m->IsForeignFile(path)) own = true;
  if (own || !d->TransferProfileFile(import, profile, path)) {
    // A damaged file, another model's file or an unwritable place: nothing changed, and the user
    // is told instead of being left to guess.
    ShowMessageBox("skin_message_hint.ini", Text(import ? 227 : 225), Text(import ? 166 : 167),
                   QString::fromStdString(path.filename().string()));
    return false;
  }
  if (import) {
    AdoptImportedMacros(*d, profile, program_.Macros());
    catalogue_.SelectDevice(catalogue_.CurrentDevice, true);
  }
  return true;
}

QRect MainWindow::ElementScreenRect(const std::string& name) {
  TSkinButton* e = mainSkin_ ? mainSkin_->FindElement(name) : nullptr;
  if (!e) return {};
  return QRect(mapToGlobal(QPoint(e->elementRect.left, e->elementRect.top)),
               QSize(e->elementRect.Width(), e->elementRect.Height()));
}

void MainWindow::RunLightSync() {
  TClassDevice* d = Current();
  if (d && d->SupportsLightSync() && OpenLightSyncDialog) {
    LightSyncData record = program_.Lighting().Record();
    // The dialog stores and applies a confirmed record, gives the devices back otherwise, and
    // sends the tick counts either way.
    OpenLightSyncDialog(record);
    return;
  }
  program_.Lighting().SendTickCounts(-1);
}

// ------------------------------------------------------------------ language

void MainWindow::SetLanguage(int32_t tag) { language_.SetLanguage(tag, this); }

void MainWindow::ApplyLanguageFont(const std::u16string& fontName, int charset) {
  if (fontName.empty()) return;
  QFont f = font();
  f.setFamily(FromU16(fontName));
  f.setHintingPreference(QFont::PreferFullHinting);
  setFont(f);
  for (QMenu* m : {&profileMenu_, &deviceMenu_}) m->setFont(QFont(f.family(), 10));
  context_.fontName = f.family();
  context_.charset = charset;
  if (mainSkin_) mainSkin_->SetSkinFont(f.family(), charset, true);
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (catalogue_.Model(i)) catalogue_.Model(i)->SetPageFont(fontName, charset);
}

void MainWindow::ApplyTexts() {
  if (tray_) tray_->ApplyTexts();
  if (mainSkin_) {
    TSkin& s = *mainSkin_;
    s.SetElementText(names::kLanguage, Text(kTextLanguageName));
    s.SetElementText(names::kOk, Text(80));
    s.SetElementText(names::kApply, Text(81));
    s.SetElementText(names::kCancel, Text(82));
    s.SetElementText(names::kReset, Text(84));
    s.SetElementText(names::kResetDefault, Text(90));
    s.SetElementText(names::kImport, Text(166));
    s.SetElementText(names::kExport, Text(167));
    // "Light Sync" and "Profile Management" show pictures; their names are their hints.
    s.SetElementHint(names::kLightSync, Text(182), true, false);
    s.SetElementHint(names::kProfileManagement, Text(198), true, false);
    s.SetElementText(names::kSwVersion,
                     QStringLiteral("%1\n%2").arg(catalogue_.DemoMode ? "DEMO" : "", kProgramFileVersion));
    if (TClassDevice* d = Current()) RebuildPageTabs(*d);
  }
  UpdateProfileSelector();
  RefreshHeader();
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (catalogue_.Model(i)) catalogue_.Model(i)->RefreshTexts();
  if (mainSkin_) mainSkin_->Present(false);
}

// ------------------------------------------------------------------ window messages

bool MainWindow::HandleInstanceMessage(const InstanceMessage& message) {
  if (!IsValidInstanceRequest(message)) return false;
  if (message.kind == kMessageEnd) {
    CloseFinal(message.wParam == kInstanceDeleteCode);
    return true;
  }
  if (message.kind == kMessageShow) {
    if (!catalogue_.Initialised || !mainSkin_) return false;
    // Without a tray the window is the only way back to the program: show it even with no device.
    if (tray_ && !tray_->Available() && !catalogue_.AnyAvailable(false)) {
      ShowMainWindow();
      return true;
    }
    catalogue_.OpenMainWindow(true, false);
    return true;
  }
  return false;
}

void MainWindow::SwitchProfile(uint32_t wParam) { program_.Switcher().HandleSwitchMessage(wParam); }

void MainWindow::AfterProfileSwitch(int device) {
  if (TClassDevice* m = catalogue_.Model(device)) {
    const std::string note =
        "profile switched: device " + std::to_string(device) + " profile " + std::to_string(m->ActiveProfile);
    DebugNote(note.c_str());
  }
  if (device != catalogue_.CurrentDevice) return;
  UpdateProfileSelector();
  ShowCurrentPage(-1);
}

void MainWindow::RunHostFunction(uint32_t wParam, uint64_t lParam) {
  (void)lParam;
  if (!(wParam & 0x80)) return;
  int low = static_cast<int>(wParam & 0xFF);
  if (low >= 0xF0 && low <= 0xF3) return;
  int index = static_cast<int>((wParam >> 8) & 0xFF);
  TClassDevice* m = catalogue_.Model(index);
  if (!m) return;
  int button = static_cast<int>(wParam & 0x3F);
  int32_t found = -1;
  if (wParam & 0x40) {
    const std::u16string* text = m->GetSendString(button, &found, m->ActiveProfile);
    if (text && !text->empty() && desktop_) desktop_->TypeText(*text);
  } else {
    const std::u16string* path = m->GetLaunchPath(button, &found, m->ActiveProfile);
    if (path && !path->empty() && desktop_) desktop_->LaunchProgram(*path);
  }
}

void MainWindow::PostHostFunction(uint32_t wParam) {
  // Runs after the report that carried it, as a posted window message would.
  QMetaObject::invokeMethod(
      this, [this, wParam] { RunHostFunction(wParam, 0); }, Qt::QueuedConnection);
}

void MainWindow::NotifyWindowMoved() {
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (catalogue_.Model(i)) catalogue_.Model(i)->OnWindowMoved();
}

void MainWindow::MoveWindow(const QPoint& topLeft) {
  // The window system's own move works everywhere (Wayland included) and keeps the window
  // manager's snapping; where it is refused the skin's drag moves the window itself.
  if (systemMoving_) return;
  if (QWindow* w = windowHandle(); w && (QGuiApplication::mouseButtons() & Qt::LeftButton) && w->startSystemMove()) {
    systemMoving_ = true;
    return;
  }
  move(topLeft);
}

void MainWindow::WindowMoved() {
  if (!systemMoving_) NotifyWindowMoved();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  SkinWidget::moveEvent(event);
  if (systemMoving_) NotifyWindowMoved();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  systemMoving_ = false;
  SkinWidget::mouseReleaseEvent(event);
}

// ------------------------------------------------------------------ showing and closing

void MainWindow::ShowMainWindow() {
  if (isMinimized()) showNormal();
  show();
  if (mainSkin_) mainSkin_->Present(true);
  update();
  raise();
  activateWindow();
  DebugNote("window shown");
}

bool MainWindow::IsForegroundWindow() {
  // Offscreen and some window managers never report an active window; the window counts as in
  // front once it is shown there.
  if (QGuiApplication::platformName() == "offscreen") return isVisible();
  return isActiveWindow();
}

void MainWindow::ResetSkinStates() {
  if (mainSkin_) mainSkin_->ResetHover();
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (!m) continue;
    for (auto& p : m->Pages)
      if (auto* page = dynamic_cast<SkinPage*>(p.get()); page && page->Skin()) page->Skin()->ResetHover();
  }
}

void MainWindow::SetTrayState(bool available) {
  if (tray_) tray_->SetAvailable(available);
  if (!available) hide();
}

void MainWindow::ShowFatalMessage(const std::string& text) {
  std::fprintf(stderr, "merovane: %s\n", text.c_str());
  if (QGuiApplication::platformName() != "offscreen")
    QMessageBox::critical(nullptr, QStringLiteral("Merovane"), QString::fromStdString(text));
}

void MainWindow::CloseFinal(bool deleteFiles) {
  if (deleteFiles) deleteOnExit_ = true;
  finalClose_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!finalClose_) {
    event->ignore();
    hide();
  } else {
    event->accept();
    hide();
  }
  for (int i = 0; i < catalogue_.DeviceCount; ++i)
    if (catalogue_.Model(i)) catalogue_.Model(i)->CancelEdits(finalClose_);
  if (finalClose_ && !closed_) {
    closed_ = true;
    if (OnFinalClose) QMetaObject::invokeMethod(this, [this] { OnFinalClose(); }, Qt::QueuedConnection);
  }
}

// ------------------------------------------------------------------ the live model

std::string MainWindow::EditsBlocking(const ModelChange& wanted) {
  if (wanted.subject != ModelSubject::kProfiles && wanted.subject != ModelSubject::kActive) return {};
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* m = catalogue_.Model(i);
    if (!m || (wanted.device && wanted.device != m)) continue;
    // Choosing the active profile changes what the window shows: any edit of the device counts.
    const int profile = wanted.subject == ModelSubject::kActive ? -1 : wanted.profile;
    if (!m->HasUnappliedEdits(profile)) continue;
    std::string which;
    for (int p = 0; p < TClassDevice::kProfileCount; ++p)
      if ((profile < 0 || profile == p) && m->HasUnappliedEdits(p))
        which += (which.empty() ? "" : ", ") + std::to_string(p);
    return "the window holds unapplied edits of " + Utf16ToUtf8(m->GetDisplayName()) + " profile " + which +
           ": Apply or Cancel them in the window first";
  }
  return {};
}

void MainWindow::FollowModelChange(const ModelChange& change) {
  if (change.origin == this) return;
  switch (change.subject) {
    case ModelSubject::kProfiles:
    case ModelSubject::kActive:
    case ModelSubject::kLightSync:
      // Nothing of these was held in the window (the change would have been refused), so the pages
      // take the records as they are now.
      for (int i = 0; i < catalogue_.DeviceCount; ++i)
        if (TClassDevice* m = catalogue_.Model(i); m && (!change.device || change.device == m)) m->RefreshPages();
      break;
    case ModelSubject::kMacros:
    case ModelSubject::kDevices:
      break;
  }
  if (!mainSkin_ || !Current()) return;
  UpdateProfileSelector();
  RefreshHeader();
  // The shown page again: button captions name the functions and macros as they are now.
  if (isVisible()) ShowCurrentPage(-1);
}

bool MainWindow::UserActionRunning() const {
  if (busyDepth_ > 0 || QGuiApplication::mouseButtons() != Qt::NoButton) return true;
  // A click that opened a dialog stays "running" until the dialog closes; the dialog itself then
  // says what it holds, and other views' commands are answered meanwhile.
  const bool dialogOpen = context_.modalDialogDepth > 0 || QApplication::activeModalWidget() != nullptr;
  return context_.clickHandlerDepth > 0 && !dialogOpen;
}

// ------------------------------------------------------------------ busy mode and window state

void MainWindow::EnterBusy() {
  if (busyDepth_++ > 0) return;
  // Automatic profile switching stands still while the window is busy.
  program_.Switcher().EnterBusy();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (tray_) tray_->SetEnabled(false);
  // Every control of the window goes with it; each keeps its own state, so the way out gives back
  // exactly what the pages set, including what they changed while the window was busy.
  setEnabled(false);
}

void MainWindow::LeaveBusy() {
  if (busyDepth_ <= 0) return;
  if (--busyDepth_ > 0) return;
  setEnabled(true);
  if (tray_) tray_->SetEnabled(true);
  QApplication::restoreOverrideCursor();
  program_.Switcher().LeaveBusy();
}

WindowState MainWindow::QueryWindowState(const TClassDevice& model) {
  WindowState s;
  s.visible = isVisible();
  s.minimised = isMinimized();
  s.foreground = IsForegroundWindow();
  s.busy = busyDepth_ > 0;
  s.popupMenuOpen = QApplication::activePopupWidget() != nullptr;
  s.pageClickRunning = context_.clickHandlerDepth > 0;
  s.primaryButtonHeld = QGuiApplication::mouseButtons() & Qt::LeftButton;
  s.isCurrentDevice = Current() == &model;
  return s;
}

// ------------------------------------------------------------------ page services

std::unique_ptr<PageView> MainWindow::CreatePageSkin(TClassDevice& model, int index, const std::string& skinFile) {
  std::unique_ptr<SkinPage> page;
  if (const PageFactory* factory = FindPageFactory(model.ProductId)) {
    page = (*factory)(*this, model, index, skinFile);
  } else {
    page = std::make_unique<SkinPage>(*this, model, index);
    if (!page->Build(skinFile)) page.reset();
  }
  return page;
}

QMenu* MainWindow::CreatePopupMenu(QWidget* owner) {
  if (menus_ >= kMaxControls) return nullptr;
  ++menus_;
  return new SkinMenu(owner ? owner : this);
}

QLineEdit* MainWindow::CreateTextEdit(QWidget* owner, bool readOnly, int maxLength) {
  if (edits_ >= kMaxControls) return nullptr;
  ++edits_;
  auto* edit = new QLineEdit(owner ? owner : this);
  edit->setFrame(false);
  edit->setReadOnly(readOnly);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  edit->hide();
  return edit;
}

QLineEdit* MainWindow::CreateNumberEdit(QWidget* owner, int maxLength) {
  if (numberEdits_ >= kMaxControls) return nullptr;
  ++numberEdits_;
  auto* edit = new QLineEdit(owner ? owner : this);
  edit->setFrame(false);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  edit->hide();
  return edit;
}

Runtime::TimerId MainWindow::CreateTimer(uint32_t intervalMs, bool enabled, std::function<void()> handler) {
  if (timers_ >= kMaxControls || !enabled) return 0;
  ++timers_;
  return program_.runtime().StartTimer(intervalMs, true, std::move(handler));
}

ColourPickerControls MainWindow::CreateColourPicker(QWidget* owner) {
  ColourPickerControls c;
  if (pickers_ >= kMaxControls) return c;
  ++pickers_;
  QWidget* parent = owner ? owner : this;
  c.panel = new ColourPanel(parent);
  c.lightness = new LightnessBar(parent);
  c.panel->Link(c.lightness);
  c.red = CreateNumberEdit(parent, 3);
  c.green = CreateNumberEdit(parent, 3);
  c.blue = CreateNumberEdit(parent, 3);
  // Values outside 0..255 become the nearest end as they are typed.
  for (QLineEdit* e : {c.red, c.green, c.blue}) {
    if (!e) continue;
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      if (!t.isEmpty() && t.toInt() > 255) e->setText(QStringLiteral("255"));
    });
  }
  c.panel->hide();
  c.lightness->hide();
  return c;
}

bool MainWindow::AttachControl(QWidget* control, TSkin& skin, QWidget* picture, const std::string& element,
                               QPoint backgroundAt) {
  if (!control) return false;
  TSkinButton* e = skin.FindElement(element);
  if (!e) {
    control->hide();
    return false;
  }
  QWidget* parent = control->parentWidget() ? control->parentWidget() : this;
  QPoint origin = picture ? picture->mapTo(window(), QPoint(0, 0)) : QPoint(0, 0);
  QPoint parentOrigin = parent == window() ? QPoint(0, 0) : parent->mapTo(window(), QPoint(0, 0));
  QRect r(e->elementRect.left, e->elementRect.top, e->elementRect.Width(), e->elementRect.Height());
  r.translate(origin - parentOrigin);
  const TSkinTextStyle& st = e->styles[kSkinStyleNormal];
  QFont f(font().family());
  f.setPointSize(std::max(1, st.size));
  f.setBold(st.style & kSkinBold);
  f.setItalic(st.style & kSkinItalic);
  control->setFont(f);
  QImage canvas = skin.Canvas();
  QColor back = canvas.valid(backgroundAt) ? canvas.pixelColor(backgroundAt) : QColor(Qt::black);
  QColor text(st.colour & 0xFF, (st.colour >> 8) & 0xFF, (st.colour >> 16) & 0xFF);
  QPalette pal = control->palette();
  pal.setColor(QPalette::Base, back);
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::WindowText, text);
  // A disabled control (the R/G/B boxes while the effect has no colour) reads as disabled: its
  // text half way to the background.
  const QColor dim((text.red() + back.red()) / 2, (text.green() + back.green()) / 2, (text.blue() + back.blue()) / 2);
  pal.setColor(QPalette::Disabled, QPalette::Text, dim);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, dim);
  control->setPalette(pal);
  control->setAutoFillBackground(true);
  if (qobject_cast<QLineEdit*>(control)) {
    // One line of text centred in the element, measured on letters with ascenders and descenders.
    int h = QFontMetrics(f).boundingRect(QStringLiteral("jqglih")).height() + 2;
    if (h < r.height()) r = QRect(r.left(), r.top() + (r.height() - h) / 2, r.width(), h);
  }
  control->setGeometry(r);
  control->show();
  control->raise();
  return true;
}

void MainWindow::ShowPopupBelow(QMenu* menu, TSkin& skin, QWidget* picture, const std::string& element,
                                std::function<void(int)> chosen) {
  TSkinButton* e = skin.FindElement(element);
  if (!menu || !e) return;
  QWidget* at = picture ? picture : this;
  QPoint p = at->mapToGlobal(QPoint(e->elementRect.left + 1, e->elementRect.bottom));
  if (auto* skinned = dynamic_cast<SkinMenu*>(menu)) skinned->SetMinimumItemSize(std::max(0, e->elementRect.Width() - 19), 19);
  else SkinExistingMenu(menu);
  if (RunPopup) RunPopup(menu, p, std::move(chosen));
}

int MainWindow::ShowMessageBox(const std::string& skinFile, const QString& message, const QString& title,
                               const QString& remark) {
  return MessageBox ? MessageBox(skinFile, message, title, remark) : 0;
}

}  // namespace merovane
