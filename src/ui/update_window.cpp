#include "ui/update_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include "ui/message_box.h"
#include "ui/skin_names/update_window.h"
#include "ui/skin_widget.h"
#include "update/firmware_version.h"

namespace merovane {

namespace names = skin_names::update_window;

namespace {

constexpr int kAlignLeft = -1;
constexpr int kAlignCentre = 0;

TSkinTextStyle Style(int size, uint32_t rgb, bool bold = true) {
  // Colours are written as RGB here; the skin engine keeps host form (red in the low byte).
  const uint32_t host = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return TSkinTextStyle{size, static_cast<uint8_t>(bold ? kSkinBold : 0), host};
}

// One look in every state; `label` keeps the element from ever being pressed.
void SetCaption(TSkin& skin, const std::string& name, const QString& text, int alignment, TSkinTextStyle style,
                bool label, bool wrap = false) {
  const TSkinTextStyle styles[4] = {style, style, style, style};
  skin.SetTextStyle(name, text, alignment, styles, wrap, label, false);
}

// The buttons' grey that lights up under the mouse and turns black when pressed.
void SetButton(TSkin& skin, const std::string& name, const QString& text, int size, uint32_t pressed = 0x000000) {
  const TSkinTextStyle styles[4] = {Style(size, 0x808080), Style(size, 0xC0C0C0), Style(size, pressed),
                                    Style(size, 0x4B4B4B)};
  TSkinButton* e = skin.FindElement(name);
  skin.SetTextStyle(name, text, kAlignCentre, styles, false, e && !e->enabled, false);
}

QString VersionText(int32_t version) {
  return version < 0 ? QStringLiteral("---")
                     : QString::fromStdString(FormatFirmwareVersion(static_cast<uint16_t>(version)));
}

}  // namespace

QString UpdateDeviceLine(TClassDevice& device) {
  return QString::fromStdU16String(device.GetDisplayName()) +
         QStringLiteral("(%1, V: %2)")
             .arg(QString::fromStdString(device.GetFirmwareFileCaption()), VersionText(device.BuiltInFirmwareVersion));
}

QString UpdateHintText(const ModelList& devices) {
  QString text;
  for (int i = 0; i < devices.ModelCount(); ++i) {
    TClassDevice* m = devices.Model(i);
    if (m && m->UpdatePending) text += QLatin1Char('\n') + UpdateDeviceLine(*m);
  }
  return text;
}

TFormUpdate::TFormUpdate(Program& program, const TextSource& texts, SkinContext& skins,
                         std::filesystem::path skinFolder, QWidget* owner, OwnerServices services)
    // A window of its own rather than a child of the main window: the main window goes busy
    // (every control of it disabled) while an update runs, and this window must stay alive.
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      program_(program),
      texts_(texts),
      skins_(skins),
      skinFolder_(std::move(skinFolder)),
      owner_(owner),
      services_(std::move(services)) {
  setWindowTitle(Text(kTextTitle));
  rows_.fill(-1);
  fileEdit_ = new QLineEdit(this);
  fileEdit_->setObjectName(QStringLiteral("EditLocalFirmwareName"));
  fileEdit_->setReadOnly(true);
  fileEdit_->setFrame(false);
  fileEdit_->setContextMenuPolicy(Qt::NoContextMenu);
  fileEdit_->hide();
}

TFormUpdate::~TFormUpdate() { Close(); }

QString TFormUpdate::Text(int index) const { return QString::fromStdU16String(texts_.GetText(index)); }

TClassDevice* TFormUpdate::CurrentDevice() const { return program_.Devices().Current(); }

QString TFormUpdate::ElementText(TSkin* face, const std::string& name) const {
  if (!face) return {};
  TSkinButton* e = face->FindElement(name);
  return e ? e->caption : QString();
}

// ------------------------------------------------------------------ opening and closing

bool TFormUpdate::ShowUpdateWindow(bool deviceMode, TClassDevice* recovery) {
  if (!Open(deviceMode, recovery)) return false;
  setWindowModality(Qt::ApplicationModal);
  exec();
  Close();
  return true;
}

bool TFormUpdate::Open(bool deviceMode, TClassDevice* recovery) {
  if (open_) return false;
  Runtime& rt = program_.runtime();
  deviceMode_ = deviceMode;
  if (startTimer_) rt.StopTimer(startTimer_);
  startTimer_ = 0;
  ++skins_.modalDialogDepth;
  fileEdit_->hide();
  // Automatic profile switching would select profiles on the device being updated.
  program_.Switcher().EnterBusy();

  auto handler = [this](TSkin& skin, TSkinButton* element) { OnClick(skin, element); };
  listPicture_ = new SkinWidget(this);
  listSkin_ = TSkin::CreateSkin(skins_, skinFolder_, names::kListFile, listPicture_, handler, 0, 0);
  progressPicture_ = new SkinWidget(this);
  if (listSkin_)
    progressSkin_ = TSkin::CreateSkin(skins_, skinFolder_, names::kProgressFile, progressPicture_, handler, 0, 0);
  if (!listSkin_ || !progressSkin_) {
    listSkin_.reset();
    progressSkin_.reset();
    delete listPicture_;
    delete progressPicture_;
    listPicture_ = progressPicture_ = nullptr;
    program_.Switcher().LeaveBusy();
    --skins_.modalDialogDepth;
    return false;
  }
  listSkin_->SetSkinFont(skins_.fontName, skins_.charset, false);
  progressSkin_->SetSkinFont(skins_.fontName, skins_.charset, false);

  bool anyPending = false;
  for (int i = 0; i < program_.Devices().DeviceCount; ++i)
    if (TClassDevice* m = program_.Devices().Model(i); m && m->UpdatePending) anyPending = true;
  progressOnly_ = deviceMode || !anyPending;

  FirmwareUpdater& updater = program_.FirmwareUpdate();
  previousUi_ = updater.CurrentUi();
  updater.SetUi(this);

  BuildListFace();
  BuildProgressFace();
  open_ = true;
  if (progressOnly_) ShowProgressFace();
  else ShowListFace();
  show();
  raise();
  activateWindow();
  if (deviceMode_) startTimer_ = rt.StartTimer(kStartDelayMs, false, [this] { OnStartTimer(); });
  // Every device that runs only its bootloader is explained, the one this opening is for first.
  if (recovery) QueueRecovery(*recovery);
  for (int i = 0; i < program_.Devices().DeviceCount; ++i)
    if (TClassDevice* m = program_.Devices().Model(i); m && m->UpdatePending && updater.InBootloader(*m))
      QueueRecovery(*m);
  return true;
}

void TFormUpdate::Close() {
  if (!open_) return;
  Runtime& rt = program_.runtime();
  if (startTimer_) rt.StopTimer(startTimer_);
  startTimer_ = 0;
  if (questionTimer_) rt.StopTimer(questionTimer_);
  questionTimer_ = 0;
  // A device not asked about keeps its offer (the update tool's number and the list's row).
  recoveryQueue_.clear();
  program_.FirmwareUpdate().SetUi(previousUi_);
  previousUi_ = nullptr;
  fileEdit_->hide();
  hide();
  // The skins go before the pictures they draw on.
  listSkin_.reset();
  progressSkin_.reset();
  delete listPicture_;
  delete progressPicture_;
  listPicture_ = progressPicture_ = nullptr;
  progressShown_ = false;
  open_ = false;
  program_.Switcher().LeaveBusy();
  --skins_.modalDialogDepth;
}

void TFormUpdate::reject() {
  if (Running()) return;
  QDialog::reject();
}

void TFormUpdate::closeEvent(QCloseEvent* event) {
  // An update half done would leave the device in its bootloader: the window stays.
  if (Running()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// ------------------------------------------------------------------ faces

void TFormUpdate::BuildListFace() {
  TSkin& s = *listSkin_;
  SetCaption(s, names::kCaptionTitle, Text(kTextTitle), kAlignCentre, Style(16, 0x000000), true);
  SetButton(s, names::kCancel, Text(kTextCancel), 10);
  SetButton(s, names::kUpdate, Text(kTextUpdate), 10);
  SetButton(s, names::kDownload, Text(kTextDownload), 10);
  const TSkinTextStyle rowStyles[4] = {Style(12, 0x808080), Style(12, 0xC0C0C0), Style(12, 0xFFFFFF),
                                       Style(12, 0x4B4B4B)};
  for (const char* row : names::kDeviceRows) {
    s.SetTextStyle(row, QString(), kAlignLeft, rowStyles, false, false, false);
    s.MakeLatch(row, -1, false);
    s.SetDrawWhenHidden(row, true);
  }
  FillRows();
  s.Redraw();
}

void TFormUpdate::FillRows() {
  TSkin& s = *listSkin_;
  rows_.fill(-1);
  for (const char* row : names::kDeviceRows) {
    s.SetElementVisible(row, false);
    s.SetElementSelected(row, false);
  }
  size_t next = 0;
  Catalogue& c = program_.Devices();
  for (int i = 0; i < c.DeviceCount && next < rows_.size(); ++i) {
    TClassDevice* m = c.Model(i);
    if (!m || !m->UpdatePending) continue;
    const char* row = names::kDeviceRows[next];
    s.SetElementText(row, UpdateDeviceLine(*m));
    s.SetElementVisible(row, true);
    s.SetElementSelected(row, !m->UpdateDeselected);
    rows_[next++] = i;
  }
  UpdateListButtons();
}

void TFormUpdate::UpdateListButtons() {
  bool chosen = false;
  Catalogue& c = program_.Devices();
  for (int i = 0; i < c.DeviceCount; ++i)
    if (TClassDevice* m = c.Model(i); m && m->UpdatePending && !m->UpdateDeselected) chosen = true;
  listSkin_->SetElementEnabled(names::kUpdate, chosen);
  // Nothing is downloaded: the program carries its images.
  listSkin_->SetElementEnabled(names::kDownload, false);
}

void TFormUpdate::BuildProgressFace() {
  TSkin& s = *progressSkin_;
  SetCaption(s, names::kCaptionTitle, QString(), kAlignCentre, Style(16, 0x000000), true);
  SetCaption(s, names::kCaptionPath, Text(kTextPath), kAlignLeft, Style(10, 0xFFFFFF), true);
  SetButton(s, names::kClose, Text(kTextClose), 10);
  SetCaption(s, names::kLocalFileName, QString(), kAlignLeft, Style(9, 0xFFFFFF), false);
  SetCaption(s, names::kProgressBar, QString(), kAlignCentre, Style(8, 0xFFFFFF, false), false);
  // The fill always comes from the Down picture (threshold 100), with the percentage on it.
  s.MakeProgress(names::kProgressBar, 0, 100, 0, 100, true, false);
  s.SetElementEnabled(names::kProgressBar, false);
  SetCaption(s, names::kCaptionState, QString(), kAlignLeft, Style(12, 0xFFFFFF), true);
  SetCaption(s, names::kCaptionDownloadFileName, QString(), kAlignCentre, Style(10, 0xFFFFFF), true);
  SetCaption(s, names::kCaptionHint, Text(kTextWarning), kAlignCentre, Style(14, 0xFF0000), true, true);
  s.SetDrawWhenHidden(names::kCaptionHint, true);
  s.SetElementVisible(names::kCaptionHint, true);
  s.Redraw();
}

void TFormUpdate::PlaceOverOwner(TSkin& face) {
  setFixedSize(face.Canvas().size());
  QRect over = owner_ ? owner_->frameGeometry() : QRect();
  if (over.isEmpty() || (owner_ && !owner_->isVisible())) {
    QScreen* screen = QGuiApplication::primaryScreen();
    over = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  }
  // Centred over the main window, shaped by the face's mask (white outside).
  face.PlaceWindow(over.left(), over.top(), over.right() + 1, over.bottom() + 1, true, 0xFFFFFF);
}

void TFormUpdate::ShowListFace() {
  fileEdit_->hide();
  progressShown_ = false;
  PlaceOverOwner(*listSkin_);
  listSkin_->BringPictureToFront();
  listPicture_->raise();
  listSkin_->Present(true);
}

void TFormUpdate::ShowProgressFace() {
  fileEdit_->hide();
  TSkin& s = *progressSkin_;
  progressShown_ = true;
  PlaceOverOwner(s);
  s.BringPictureToFront();
  progressPicture_->raise();
  s.SetElementText(names::kCaptionTitle, Text(kTextTitle));
  s.SetElementText(names::kCaptionDownloadFileName, QString());
  s.SetElementEnabled({names::kClose, names::kExit}, progressOnly_);
  s.SetElementEnabled(names::kBrowse, progressOnly_ && !deviceMode_);
  s.SetElementVisible(names::kCaptionHint, true);
  s.SetTextColour(names::kCaptionHint, Style(14, 0xFF0000).colour, true);

  // The read-only edit lies on "local file name", in its font and colours.
  fileEdit_->clear();
  if (TSkinButton* e = s.FindElement(names::kLocalFileName)) {
    QRect r(e->elementRect.left, e->elementRect.top, e->elementRect.Width(), e->elementRect.Height());
    QFont f(skins_.fontName);
    f.setPointSize(9);
    f.setBold(true);
    fileEdit_->setFont(f);
    const QImage& canvas = s.Canvas();
    const QPoint sample(r.left() + 2, r.center().y());
    QColor back = canvas.valid(sample) ? canvas.pixelColor(sample) : QColor(Qt::black);
    QPalette pal = fileEdit_->palette();
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::Text, Qt::white);
    fileEdit_->setPalette(pal);
    fileEdit_->setAutoFillBackground(true);
    // One line centred in the element.
    const int h = std::min(r.height(), QFontMetrics(f).height() + 4);
    fileEdit_->setGeometry(r.left() + 2, r.top() + (r.height() - h) / 2, r.width() - 4, h);
    fileEdit_->show();
    fileEdit_->raise();
  }
  s.Present(true);
  // Painted now, before the update's first exchange: the bar's later steps then only redraw
  // themselves.
  if (isVisible()) progressPicture_->repaint();
}

// ------------------------------------------------------------------ clicks

void TFormUpdate::OnClick(TSkin& skin, TSkinButton* element) {
  if (!element || !open_) return;
  const std::string& name = element->name;
  if (&skin == listSkin_.get()) {
    for (size_t i = 0; i < names::kDeviceRows.size(); ++i) {
      if (name != names::kDeviceRows[i]) continue;
      TClassDevice* m = rows_[i] >= 0 ? program_.Devices().Model(rows_[i]) : nullptr;
      if (m) m->UpdateDeselected = skin.IsElementSelected(name) ? 0 : 1;
      UpdateListButtons();
      return;
    }
    if (name == names::kUpdate) {
      RunUpdateLoop();
      return;
    }
  }
  if (&skin == progressSkin_.get() && name == names::kBrowse) {
    Browse();
    return;
  }
  if (name == names::kCancel || name == names::kExit || name == names::kClose) {
    if (!Running()) done(QDialog::Rejected);
  }
}

void TFormUpdate::RunUpdateLoop() {
  if (Running()) return;
  Catalogue& c = program_.Devices();
  bool chosen = false;
  for (int i = 0; i < c.DeviceCount; ++i)
    if (TClassDevice* m = c.Model(i); m && m->UpdatePending && !m->UpdateDeselected) chosen = true;
  if (!chosen) return;
  FirmwareUpdater& updater = program_.FirmwareUpdate();
  ShowProgressFace();
  updater.CheckForFirmwareUpdates();
  loopRunning_ = true;
  updater.UpdateLoopRunning = true;
  ++running_;
  for (int i = 0; i < c.DeviceCount; ++i) {
    TClassDevice* m = c.Model(i);
    if (!m || !m->UpdatePending || m->UpdateDeselected) continue;
    const bool builtIn = !m->BuiltInFirmwareName.empty();
    // A device the program carries no image for (the hub) is offered all the same; its update
    // takes a file the user chooses, and is asked for, rather than being skipped for ever.
    if (!builtIn && !m->SupportsFirmwareUpdate()) continue;
    trayLine_ = UpdateDeviceLine(*m);
    progressSkin_->SetElementText(names::kCaptionDownloadFileName, trayLine_);
    progressSkin_->Present();
    // The built-in image runs without a question, so an older one is refused; a file chosen by
    // hand is asked about.
    updater.UpdateDeviceFirmware(*m, this, !builtIn, builtIn, builtIn ? OlderImage::kRefuse : OlderImage::kAsk);
  }
  --running_;
  loopRunning_ = false;
  updater.UpdateLoopRunning = false;
  updater.CheckForFirmwareUpdates();
  progressSkin_->SetElementEnabled({names::kClose, names::kExit}, true);
  progressSkin_->Present();
  trayLine_.clear();
  if (services_.showTrayState) services_.showTrayState(QString());
  ScheduleQuestions();
}

int TFormUpdate::RunOne(TClassDevice& device, bool interactive, bool useBuiltIn, const QString& deviceLine,
                        OlderImage older) {
  TSkin& s = *progressSkin_;
  // Read from the element itself: a one-shot button is disarmed while its own click runs.
  const TSkinButton* browse = s.FindElement(names::kBrowse);
  const bool browseWas = browse && browse->enabled;
  s.SetElementEnabled({names::kClose, names::kExit, names::kBrowse}, false);
  s.SetElementText(names::kCaptionDownloadFileName, deviceLine);
  s.Present();
  trayLine_ = deviceLine;
  ++running_;
  int result = program_.FirmwareUpdate().UpdateDeviceFirmware(device, this, interactive, useBuiltIn, older);
  --running_;
  trayLine_.clear();
  if (services_.showTrayState) services_.showTrayState(QString());
  if (!progressSkin_) return result;
  s.SetElementEnabled({names::kClose, names::kExit}, true);
  s.SetElementEnabled(names::kBrowse, browseWas);
  s.Present();
  ScheduleQuestions();
  return result;
}

void TFormUpdate::Browse() {
  if (Running() || !progressOnly_) return;
  TClassDevice* d = CurrentDevice();
  if (!d || !d->SupportsFirmwareUpdate()) return;
  // A file chosen by hand may be older than what runs: asked about with both versions shown.
  RunOne(*d, false, false, QString::fromStdU16String(d->GetDisplayName()), OlderImage::kAsk);
}

void TFormUpdate::OnStartTimer() {
  Runtime& rt = program_.runtime();
  if (startTimer_) rt.StopTimer(startTimer_);
  startTimer_ = 0;
  if (rt.Terminating() || !progressSkin_ || Running()) return;
  TClassDevice* d = CurrentDevice();
  int result = FirmwareUpdater::kNoFile;
  if (d) {
    const QString line = QString::fromStdU16String(d->GetDisplayName()) +
                         QStringLiteral("(V: %1)").arg(VersionText(d->BuiltInFirmwareVersion));
    result = RunOne(*d, true, true, line, OlderImage::kAsk);
  }
  // No built-in image, a refused image or a declined question: nothing more to do here.
  if (result != FirmwareUpdater::kUpdateRan) done(QDialog::Rejected);
}

// ------------------------------------------------------------------ recovery

void TFormUpdate::OfferRecovery(TClassDevice& device) {
  // Found while the window is open (the update flow has already seen its bootloader stay alone):
  // it joins the questions, never dropped, and waits for an update that runs to end.
  QueueRecovery(device);
}

void TFormUpdate::QueueRecovery(TClassDevice& device) {
  if (!open_) return;
  if (std::find(recoveryQueue_.begin(), recoveryQueue_.end(), &device) == recoveryQueue_.end())
    recoveryQueue_.push_back(&device);
  if (!progressShown_ && !Running() && listSkin_) {
    FillRows();
    listSkin_->Present();
  }
  ScheduleQuestions();
}

void TFormUpdate::ScheduleQuestions() {
  if (!open_ || recoveryQueue_.empty() || questionTimer_) return;
  // Asked from the program's turn, outside the device event or the click that found the device.
  questionTimer_ = program_.runtime().StartTimer(0, false, [this] {
    questionTimer_ = 0;
    AskNextRecovery();
  });
}

void TFormUpdate::AskNextRecovery() {
  // An update running, a question on screen or the device-mode start still to come: the questions
  // wait; whatever ends then asks again.
  if (!open_ || Running() || asking_ || startTimer_) return;
  FirmwareUpdater& updater = program_.FirmwareUpdate();
  while (!recoveryQueue_.empty()) {
    TClassDevice* d = recoveryQueue_.front();
    recoveryQueue_.pop_front();
    // Back to running firmware meanwhile, or gone: nothing to ask.
    if (!updater.InBootloader(*d)) continue;
    QString message = Text(kTextUnsupported) + QLatin1Char('\n') + Text(update_text::kConfirmUpdate);
    if (!d->BuiltInFirmwareName.empty())
      message += QStringLiteral("\n\n(FW: %1)").arg(VersionText(d->BuiltInFirmwareVersion));
    const QString title = QString::fromStdU16String(d->GetDisplayName());
    asking_ = true;
    int answer = MessageBox ? MessageBox(FirmwareUpdater::kQuestionSkin, message, title, Text(kTextWarning))
                            : merovane::ShowMessageBox(MessageBoxEnv{&skins_, skinFolder_, &texts_, this},
                                                       FirmwareUpdater::kQuestionSkin, message, title,
                                                       Text(kTextWarning));
    asking_ = false;
    if (!open_) return;
    if (answer == kMessageBoxOk) {
      // The answer is about this device alone: the others keep their own question.
      RunRecovery(*d);
      return;
    }
    // Declined: the device keeps its row and its offer; the next one is asked.
  }
}

void TFormUpdate::RunRecovery(TClassDevice& device) {
  if (Running() || !progressSkin_) return;
  device.UpdatePending = 1;
  device.UpdateDeselected = 0;
  if (!progressShown_) {
    FillRows();
    ShowProgressFace();
  }
  // The hub has no image of its own: its recovery takes a file the user chooses, and asks about it.
  const bool builtIn = !device.BuiltInFirmwareName.empty();
  RunOne(device, !builtIn, builtIn, UpdateDeviceLine(device), OlderImage::kAsk);
}

// ------------------------------------------------------------------ status target

void TFormUpdate::ShowUpdateStatus(int textIndex) {
  if (!progressSkin_) return;
  // A pass that failed fills its bar to the end all the same; the bar goes back to where the
  // pass really stopped, so that a failure never looks finished.
  if (textIndex == update_text::kWriteFailed || textIndex == update_text::kVerifyFailed)
    progressSkin_->SetProgressPosition(names::kProgressBar, progressReached_);
  const QString text = Text(textIndex);
  progressSkin_->SetElementText(names::kCaptionState, text);
  progressSkin_->Present();
  if (services_.showTrayState && !trayLine_.isEmpty()) services_.showTrayState(trayLine_ + QLatin1Char('\n') + text);
}

void TFormUpdate::ProgressBegin(int minimum, int maximum, int position) {
  if (!progressSkin_) return;
  progressMin_ = minimum;
  progressMax_ = maximum;
  progressReached_ = position;
  progressSkin_->SetProgressRange(names::kProgressBar, minimum, maximum, position);
  if (OnProgressDrawn) OnProgressDrawn();
}

void TFormUpdate::ProgressSet(int position) {
  if (!progressSkin_) return;
  progressReached_ = position;
  if (OnProgressArrived) OnProgressArrived();
  progressSkin_->SetProgressPosition(names::kProgressBar, position);
  if (OnProgressDrawn) OnProgressDrawn();
}

void TFormUpdate::ProgressFinish() {
  if (!progressSkin_) return;
  // The step reached stays known: a failed pass ends here too.
  const int reached = progressReached_;
  ProgressSet(progressMax_);
  progressReached_ = reached;
}

// ------------------------------------------------------------------ the update flow's questions

std::optional<std::string> TFormUpdate::ChooseFirmwareFile(const FirmwareFileFilter& filter) {
  if (ChooseFile) return ChooseFile(filter);
  // "caption|mask": only the device's own firmware files, with either case of the extension.
  const QString spec = QString::fromStdString(filter.filter);
  const int bar = spec.indexOf(QLatin1Char('|'));
  const QString caption = bar < 0 ? spec : spec.left(bar);
  const QString mask = bar < 0 ? QStringLiteral("*") : spec.mid(bar + 1);
  const QString qtFilter = QStringLiteral("%1 (%2.hex %2.HEX)").arg(caption, mask);
  const QString chosen = QFileDialog::getOpenFileName(this, caption, QString(), qtFilter, nullptr, QFileDialog::ReadOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

int TFormUpdate::ShowMessageBox(const std::string& skinFile, int textIndex, const std::string& appendix,
                                const std::u16string& title) {
  const QString message = Text(textIndex) + QString::fromStdString(appendix);
  const QString t = QString::fromStdU16String(title);
  if (MessageBox) return MessageBox(skinFile, message, t, QString());
  return merovane::ShowMessageBox(MessageBoxEnv{&skins_, skinFolder_, &texts_, this}, skinFile, message, t);
}

void TFormUpdate::EnableFileEdit(bool enabled) { fileEdit_->setEnabled(enabled); }

void TFormUpdate::SetFileEditText(const std::u16string& text, bool caretAtEnd) {
  fileEdit_->setText(QString::fromStdU16String(text));
  if (caretAtEnd) {
    fileEdit_->deselect();
    fileEdit_->setCursorPosition(fileEdit_->text().size());
  }
}

bool TFormUpdate::DisableMainWindow() {
  if (busyEntered_) return false;
  busyEntered_ = true;
  if (services_.enterBusy) services_.enterBusy();
  return true;
}

void TFormUpdate::EnableMainWindow() {
  if (!busyEntered_) return;
  busyEntered_ = false;
  if (services_.leaveBusy) services_.leaveBusy();
}

void TFormUpdate::SetUpdateCount(int count) {
  if (services_.setUpdateCount) services_.setUpdateCount(count);
  else if (previousUi_) previousUi_->SetUpdateCount(count);
  // A device that arrived or left while the list is shown changes its rows.
  if (open_ && !progressShown_ && !Running() && listSkin_) {
    FillRows();
    listSkin_->Present();
  }
}

}  // namespace merovane
