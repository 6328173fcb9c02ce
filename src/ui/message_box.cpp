#include "ui/message_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "ui/skin_widget.h"

namespace merovane {

namespace {

TSkinTextStyle Style(int size, bool bold, uint32_t rgb) {
  // Colours are written as RGB here and stored in host form (red in the low byte).
  const uint32_t host = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return TSkinTextStyle{size, uint8_t(bold ? kSkinBold : 0), host};
}

// The largest size from `style.size` down to 7 points at which the text, broken at words, fits
// its element: long messages and Japanese texts stay whole in a skin made for short English ones.
TSkinTextStyle FitWrapped(TSkin& skin, const std::string& name, const QString& text, const QString& fontName,
                          TSkinTextStyle style) {
  const TSkinButton* e = skin.FindElement(name);
  if (!e || text.isEmpty()) return style;
  const QRect area(0, 0, e->textArea.Width(), e->textArea.Height());
  // Measured on a picture of the skin's resolution, as the caption will be drawn.
  QImage probe(1, 1, QImage::Format_RGB888);
  probe.setDotsPerMeterX(skin.Canvas().dotsPerMeterX());
  probe.setDotsPerMeterY(skin.Canvas().dotsPerMeterY());
  for (; style.size > 7; --style.size) {
    QFont f(fontName);
    f.setPointSize(style.size);
    f.setBold(style.style & kSkinBold);
    const QRect need = QFontMetrics(f, &probe).boundingRect(area, Qt::TextWordWrap | Qt::AlignHCenter, text);
    if (need.width() <= area.width() && need.height() <= area.height()) break;
  }
  return style;
}

void SetCaption(TSkin& skin, const std::string& name, const QString& text, TSkinTextStyle normal, bool wrap) {
  const TSkinTextStyle styles[4] = {normal, normal, normal, normal};
  // Captions are not buttons: they keep their look under the mouse.
  skin.SetTextStyle(name, text, 0, styles, wrap, false, false);
}

void SetButton(TSkin& skin, const std::string& name, const QString& text) {
  const TSkinTextStyle styles[4] = {Style(11, true, 0x808080), Style(11, true, 0xC0C0C0), Style(11, true, 0x000000),
                                    Style(11, true, 0x4B4B4B)};
  skin.SetTextStyle(name, text, 0, styles, false, false, false);
}

}  // namespace

SkinMessageBox::SkinMessageBox(const MessageBoxEnv& env, const std::string& skinFile, const QString& message,
                               const QString& title, const QString& remark)
    : QDialog(env.owner, Qt::Dialog | Qt::FramelessWindowHint), env_(env) {
  setWindowTitle(title.isEmpty() ? Text(kTextWarning, "Warning!") : title);
  if (!env_.skins) return;
  picture_ = new SkinWidget(this);
  skin_ = TSkin::CreateSkin(*env_.skins, env_.skinFolder, skinFile, picture_,
                            [this](TSkin&, TSkinButton* e) { OnClick(e); }, 0, 0);
  if (!skin_) return;
  setFixedSize(skin_->Canvas().size());
  SetCaption(*skin_, kCaptionTitle, windowTitle(), Style(11, true, 0xFFFFFF), false);
  const QString font = env_.skins->fontName;
  SetCaption(*skin_, kCaptionMessage, message, FitWrapped(*skin_, kCaptionMessage, message, font, Style(10, false, 0xC0C0C0)),
             true);
  SetCaption(*skin_, kCaptionRemark, remark, FitWrapped(*skin_, kCaptionRemark, remark, font, Style(9, false, 0x808080)),
             true);
  SetButton(*skin_, kOk, Text(kTextOk, "OK"));
  SetButton(*skin_, kCancel, Text(kTextCancel, "CANCEL"));
  skin_->Present(true);
}

SkinMessageBox::~SkinMessageBox() {
  // The skin goes before its picture, which the dialog deletes with its children.
  skin_.reset();
}

QString SkinMessageBox::Text(int index, const char* english) const {
  if (env_.texts) {
    std::u16string t = env_.texts->GetText(index);
    if (!t.empty()) return QString::fromStdU16String(t);
  }
  return QString::fromLatin1(english);
}

bool SkinMessageBox::CanConfirm() const {
  const TSkinButton* ok = skin_ ? skin_->FindElement(kOk) : nullptr;
  return ok && ok->visible && ok->enabled;
}

void SkinMessageBox::OnClick(TSkinButton* element) {
  if (!element) return;
  if (element->name == kOk) done(kMessageBoxOk);
  else if (element->name == kCancel || element->name == kExit) done(kMessageBoxCancel);
}

void SkinMessageBox::reject() { done(kMessageBoxCancel); }

void SkinMessageBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A notice without "Ok" is dismissed by Enter too, but can only ever answer "cancelled".
      done(CanConfirm() ? kMessageBoxOk : kMessageBoxCancel);
      return;
    case Qt::Key_Escape:
      done(kMessageBoxCancel);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void SkinMessageBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (skin_) skin_->ResetHover();
  raise();
  activateWindow();
}

int SkinMessageBox::Run() {
  if (!skin_) return kMessageBoxCancel;
  QRect over;
  if (env_.owner) over = env_.owner->window()->frameGeometry();
  if (over.isEmpty()) {
    QScreen* s = QGuiApplication::primaryScreen();
    over = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  }
  // Centred over the owner, pulled back onto the screen, shaped by the skin's mask (white outside).
  skin_->PlaceWindow(over.left(), over.top(), over.right() + 1, over.bottom() + 1, true, 0xFFFFFF);
  setWindowModality(Qt::ApplicationModal);
  ++env_.skins->modalDialogDepth;
  const int result = exec();
  --env_.skins->modalDialogDepth;
  skin_->ResetHover();
  return result == kMessageBoxOk ? kMessageBoxOk : kMessageBoxCancel;
}

int ShowMessageBox(const MessageBoxEnv& env, const std::string& skinFile, const QString& message,
                   const QString& title, const QString& remark) {
  SkinMessageBox box(env, skinFile, message, title, remark);
  return box.Run();
}

}  // namespace merovane
