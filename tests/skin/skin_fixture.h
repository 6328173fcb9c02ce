// Test skins painted in code: every state image is one flat colour (with a few marked pixels where
// a test needs them), so each pixel rule can be checked exactly.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "core/runtime.h"
#include "skin/skin.h"
#include "skin/skin_image.h"

namespace merovane::test {

// Host-form colours of the state images (red in the low byte).
inline constexpr uint32_t kNormalColour = 0x302010;
inline constexpr uint32_t kOverColour = 0x00C000;
inline constexpr uint32_t kDownColour = 0xC00000;
inline constexpr uint32_t kDisableColour = 0x808080;
inline constexpr uint32_t kHideColour = 0x0000C0;

inline QImage FlatImage(int w, int h, uint32_t colour) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  return image;
}

inline void SaveBmp(const QImage& image, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder per test under the system's temporary folder.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("merovane_skin_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Records what the skin asks of the window system; the test sets foreground, cursor and keys.
class FakeView : public SkinView {
 public:
  void ShowCanvas(const QImage& canvas, const QRect& r) override {
    shown = canvas.copy();
    changed = r;
    ++presents;
  }
  void PlacePicture(const QPoint& p, const QSize& s) override {
    pictureAt = p;
    pictureSize = s;
  }
  void RaisePicture() override { ++raised; }
  void SetHandCursor(bool on) override { hand = on; }
  void ShowHint(const QString& text, const QPoint& anchor, bool below) override {
    hintText = text;
    hintAnchor = anchor;
    hintBelow = below;
    hintVisible = true;
    ++hintsShown;
  }
  void CancelHint() override { hintVisible = false; }
  bool HintVisible() const override { return hintVisible; }
  QPoint CursorPos() const override { return cursor; }
  QPoint PictureToScreen(const QPoint& p) const override { return p + window.topLeft(); }
  QRect ScreenRect() const override { return screen; }
  QRect WindowRect() const override { return window; }
  void MoveWindow(const QPoint& p) override { window.moveTopLeft(p); }
  void WindowMoved() override { ++movedNotes; }
  void SetWindowShape(const QRegion* s) override {
    hasShape = s != nullptr;
    shape = s ? *s : QRegion();
  }
  bool IsForeground() const override { return foreground; }
  bool PointerOverPicture() const override { return overPicture; }
  bool LeftButtonDown() const override { return leftDown; }
  bool CtrlDown() const override { return ctrl; }
  void ShowSelection(const QRect* r) override {
    selectionShown = r != nullptr;
    if (r) selection = *r;
  }

  QImage shown;
  QRect changed;
  int presents = 0, raised = 0, hintsShown = 0, movedNotes = 0;
  QPoint pictureAt;
  QSize pictureSize;
  bool hand = false;
  QString hintText;
  QPoint hintAnchor;
  bool hintBelow = false, hintVisible = false;
  QPoint cursor;
  QRect screen{0, 0, 1600, 1200};
  QRect window{100, 400, 200, 100};
  bool hasShape = false;
  QRegion shape;
  bool foreground = true, overPicture = true, leftDown = false, ctrl = false;
  bool selectionShown = false;
  QRect selection;
};

// Writes a skin of flat state images (200 x 100 unless told) with the given element lines.
struct SkinFiles {
  explicit SkinFiles(const std::filesystem::path& folder, int w = 200, int h = 100) : folder(folder), w(w), h(h) {}

  void WriteImages(bool withOverDown = true, bool withDisableHide = true) {
    QImage normal = FlatImage(w, h, kNormalColour);
    if (paintNormal) paintNormal(normal);
    SaveBmp(normal, folder / "normal.bmp");
    if (withOverDown) {
      SaveBmp(FlatImage(w, h, kOverColour), folder / "over.bmp");
      SaveBmp(FlatImage(w, h, kDownColour), folder / "down.bmp");
    }
    if (withDisableHide) {
      SaveBmp(FlatImage(w, h, kDisableColour), folder / "disable.bmp");
      SaveBmp(FlatImage(w, h, kHideColour), folder / "hide.bmp");
    }
  }

  void WriteDefinition(const std::vector<std::string>& lines, const std::string& extraScreen = {}) {
    std::string text = "[SCREEN]\nNormal=normal.bmp\nOver=over.bmp\nDown=down.bmp\nDisable=disable.bmp\nHide=hide.bmp\n";
    text += extraScreen;
    text += "[BUTTONPOS]\n";
    int i = 0;
    for (const auto& l : lines) text += "b" + std::to_string(i++) + "=" + l + "\n";
    WriteText(folder / "skin_test.ini", text);
  }

  std::filesystem::path folder;
  int w, h;
  std::function<void(QImage&)> paintNormal;
};

inline uint32_t Pixel(const QImage& image, int x, int y) { return PixelColour(image, x, y); }

// Saves a picture of a test surface under the build folder, for people looking at failures.
inline void Screenshot(const QImage& image, const std::string& name) {
  std::filesystem::path dir = MEROVANE_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  image.save(QString::fromStdString((dir / (name + ".png")).string()), "PNG");
}

// A skin ready for mouse tests: images written, the skin created on a fake view.
class SkinTest : public ::testing::Test {
 protected:
  SkinTest() : files(temp.Path()), context(runtime) {}

  TSkin& Create(const std::vector<std::string>& lines, const std::string& extraScreen = {}) {
    files.WriteImages();
    files.WriteDefinition(lines, extraScreen);
    skin = TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view,
                             [this](TSkin&, TSkinButton* e) { OnClick(e); }, 0, 0);
    EXPECT_NE(skin, nullptr);
    return *skin;
  }

  virtual void OnClick(TSkinButton* e) {
    clicks.push_back(e ? e->name : std::string("<none>"));
    if (duringClick) duringClick(e);
  }

  // One full click at a point: move there, press, release.
  void ClickAt(int x, int y) {
    skin->HandleMouse(x, y, false, true);
    skin->HandleMouse(x, y, true, true);
    skin->HandleMouse(x, y, false, true);
  }

  uint32_t CanvasAt(int x, int y) const { return Pixel(skin->Canvas(), x, y); }

  TempFolder temp;
  SkinFiles files;
  VirtualRuntime runtime;
  SkinContext context;
  FakeView view;
  std::unique_ptr<TSkin> skin;
  std::vector<std::string> clicks;
  std::function<void(TSkinButton*)> duringClick;
};

}  // namespace merovane::test
