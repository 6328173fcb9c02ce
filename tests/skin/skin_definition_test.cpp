#include <gtest/gtest.h>

#include <jpeglib.h>

#include "skin/skin_definition.h"
#include "skin/skin_image.h"
#include "skin_fixture.h"

namespace merovane::test {
namespace {

struct LineCase {
  const char* text;
  bool accepted;
  const char* name;
  const char* flags;
  int x, y, w, h, p5, p6, p7, p8;
};

TEST(SkinElementLine, ReadsNameFlagsAndNumbersLikeTheScanPattern) {
  const LineCase cases[] = {
      {"Apply,ONCE,10,20,80,24", true, "Apply", "ONCE,", 10, 20, 80, 24, -32768, -32768, -1, -1},
      // no flags: the digits follow the first comma, nothing is read
      {"Apply,10,20,80,24", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      {"Tab1,X,0,0,100,30,10,-10", true, "Tab1", "X,", 0, 0, 100, 30, 10, -10, -1, -1},
      {"Tab2,X,0,0,100,30,10", true, "Tab2", "X,", 0, 0, 100, 30, 10, -32768, -1, -1},
      {"Text,X,0,0,100,30,10,5,50,20", true, "Text", "X,", 0, 0, 100, 30, 10, 5, 50, 20},
      // a minus sign in front of x belongs to the flags
      {"Neg,X,-5,7,10,10", true, "Neg", "X,-", 5, 7, 10, 10, -32768, -32768, -1, -1},
      {"Sp,A B ,1, 2, 3, 4", true, "Sp", "A B ,", 1, 2, 3, 4, -32768, -32768, -1, -1},
      {"Zero,X,1,2,0,5", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      {"NegH,X,1,2,5,-5", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      {"Short,X,1,2,3", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      {",X,1,2,3,4", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      {"NoComma", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0},
      // numbers stop at the first piece that does not fit the pattern
      {"Stop,X,1,2,3,4 ,9", true, "Stop", "X,", 1, 2, 3, 4, -32768, -32768, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto line = ParseSkinElementLine(c.text);
    ASSERT_EQ(line.has_value(), c.accepted);
    if (!line) continue;
    EXPECT_EQ(line->name, c.name);
    EXPECT_EQ(line->flags, c.flags);
    EXPECT_EQ((std::vector<int>{line->x, line->y, line->w, line->h, line->p5, line->p6, line->p7, line->p8}),
              (std::vector<int>{c.x, c.y, c.w, c.h, c.p5, c.p6, c.p7, c.p8}));
  }
  EXPECT_TRUE(ParseSkinElementLine("Apply,ONCE,10,20,80,24")->OneShot());
  EXPECT_TRUE(ParseSkinElementLine("Apply,X,ONCE,10,20,80,24")->OneShot());
  EXPECT_FALSE(ParseSkinElementLine("Apply,ONCE10,20,80,24")->OneShot());
}

TEST(SkinElementLine, OverlongFieldsSkipTheLineAndHugeNumbersSaturate) {
  std::string name259(259, 'n'), name260(260, 'n');
  EXPECT_TRUE(ParseSkinElementLine(name259 + ",X,1,1,1,1"));
  EXPECT_FALSE(ParseSkinElementLine(name260 + ",X,1,1,1,1"));
  EXPECT_TRUE(ParseSkinElementLine("A," + std::string(259, 'f') + "1,1,1,1"));
  EXPECT_FALSE(ParseSkinElementLine("A," + std::string(260, 'f') + "1,1,1,1"));
  auto big = ParseSkinElementLine("A,X,99999999999999999999,1,1,1,-99999999999999999");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->x, INT32_MAX);
  EXPECT_EQ(big->p5, INT32_MIN);
}

TEST(SkinDefinitionFile, ReadsScreenKeysWithoutCaseAndElementsInFileOrder) {
  const char* text =
      "; a comment\n"
      "[other]\nNormal=wrong.bmp\n"
      "[screen]\r\n normal = face.bmp \r\nOVER=\"over face.bmp\"\nMask=shape.bmp\nOffsetX=7\noffsety=-3\n"
      "Normal=second.bmp\n"
      "[ButtonPos]\nz=Zeta,X,1,1,5,5\n;q=Skipped,X,1,1,5,5\na=Alpha,X,2,2,5,5\nbad=Bad,1,1,5,5\nm=Zeta,ONCE,3,3,5,5\n"
      "[SCREEN]\nDown=ignored.bmp\n";
  SkinDefinition def = ParseSkinDefinition(text);
  EXPECT_EQ(def.normal, "face.bmp");
  EXPECT_EQ(def.over, "over face.bmp");
  EXPECT_EQ(def.down, "");
  EXPECT_EQ(def.mask, "shape.bmp");
  EXPECT_EQ(def.offsetX, 7);
  EXPECT_EQ(def.offsetY, -3);
  ASSERT_EQ(def.elements.size(), 3u);
  EXPECT_EQ(def.elements[0].name, "Zeta");
  EXPECT_EQ(def.elements[1].name, "Alpha");
  EXPECT_EQ(def.elements[2].name, "Zeta");
  EXPECT_TRUE(def.elements[2].OneShot());
}

// A definition padded with many keys the engine does not know, before and among the ones it
// reads: the first occurrence of each known key still wins, whatever its case.
TEST(SkinDefinitionFile, ManyUnknownKeysLeaveTheFirstOfEachKnownKey) {
  std::string text = "[SCREEN]\n";
  for (int i = 0; i < 30000; ++i) text += "Key" + std::to_string(i) + "=x\n";
  text += "NORMAL=face.bmp\nOffsetY=4\n";
  for (int i = 0; i < 30000; ++i) text += "normal=late" + std::to_string(i) + ".bmp\noffsety=9\n";
  text += "[BUTTONPOS]\n";
  for (int i = 0; i < 30000; ++i) text += "e=E" + std::to_string(i) + ",X,1,1,5,5\n";
  SkinDefinition def = ParseSkinDefinition(text);
  EXPECT_EQ(def.normal, "face.bmp");
  EXPECT_EQ(def.offsetY, 4);
  ASSERT_EQ(def.elements.size(), 30000u);
  EXPECT_EQ(def.elements.back().name, "E29999");
}

// A definition file beyond the size any skin needs is refused whole, with the reason, instead of
// being read cut off (or read for minutes).
TEST_F(SkinTest, ADefinitionLargerThanTheCapIsRefusedWithAMessage) {
  std::vector<std::string> said;
  context.report = [&](const std::string& problem) { said.push_back(problem); };
  files.WriteImages();
  std::string padding;
  while (padding.size() <= kMaxSkinDefinitionBytes) padding += "; padding padding padding padding padding\n";
  files.WriteDefinition({"Alpha,X,1,1,5,5"}, padding);
  std::string why;
  EXPECT_FALSE(ReadSkinDefinition(temp.Path() / "skin_test.ini", &why));
  EXPECT_NE(why.find("larger than 4096 KiB"), std::string::npos) << why;
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "skin_test.ini", &view, {}, 0, 0), nullptr);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("skin_test.ini: larger than 4096 KiB"), std::string::npos) << said[0];
  // Just under the cap it is read.
  files.WriteDefinition({"Alpha,X,1,1,5,5"}, padding.substr(0, kMaxSkinDefinitionBytes - 200));
  EXPECT_TRUE(ReadSkinDefinition(temp.Path() / "skin_test.ini"));
  // A missing file is not a problem to report: optional skins are looked for that way.
  EXPECT_EQ(TSkin::CreateSkin(context, temp.Path(), "no_such_skin.ini", &view, {}, 0, 0), nullptr);
  EXPECT_EQ(said.size(), 1u);
}

// JPEG bytes of a flat picture, written with the system's encoder.
std::vector<uint8_t> EncodeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

TEST(SkinImages, LoadBitmapsAndJpegsAs24BitCutToTheLargestSize) {
  TempFolder temp;
  QImage paletted(40, 30, QImage::Format_Indexed8);
  paletted.setColorTable({qRgb(1, 2, 3), qRgb(250, 100, 50)});
  paletted.fill(1);
  SaveBmp(paletted, temp.Path() / "pal.bmp");
  auto jpeg = EncodeJpeg(40, 30, 200, 40, 40);
  WriteText(temp.Path() / "pic.JPEG", std::string(jpeg.begin(), jpeg.end()));

  QImage bmp = LoadSkinImage(temp.Path() / "pal.bmp");
  ASSERT_FALSE(bmp.isNull());
  EXPECT_EQ(bmp.format(), QImage::Format_RGB888);
  EXPECT_EQ(PixelColour(bmp, 39, 29), 0x3264FAu);
  QImage cut = LoadSkinImage(temp.Path() / "pal.bmp", 25, 0);
  EXPECT_EQ(cut.size(), QSize(25, 30));

  QImage jpg = LoadSkinImage(temp.Path() / "pic.JPEG", 16, 8);
  ASSERT_FALSE(jpg.isNull());
  EXPECT_EQ(jpg.format(), QImage::Format_RGB888);
  EXPECT_EQ(jpg.size(), QSize(16, 8));
  uint32_t c = PixelColour(jpg, 3, 3);
  EXPECT_NEAR(static_cast<int>(c & 0xFF), 200, 3);
  EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 40, 3);

  // JPEG content under a bitmap name is read as a bitmap and fails; so do garbage and empty files.
  WriteText(temp.Path() / "pic.bmp", std::string(jpeg.begin(), jpeg.end()));
  WriteText(temp.Path() / "junk.jpg", "not a picture at all");
  WriteText(temp.Path() / "empty.bmp", "");
  EXPECT_TRUE(LoadSkinImage(temp.Path() / "pic.bmp").isNull());
  EXPECT_TRUE(LoadSkinImage(temp.Path() / "junk.jpg").isNull());
  EXPECT_TRUE(LoadSkinImage(temp.Path() / "empty.bmp").isNull());
  EXPECT_TRUE(LoadSkinImage(temp.Path() / "missing.bmp").isNull());
  EXPECT_TRUE(LoadSkinImage(temp.Path()).isNull());
  // A truncated JPEG does not crash and still gives what was decodable or nothing.
  std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  (void)DecodeSkinImage(half, true);
}

}  // namespace
}  // namespace merovane::test
