// Any bytes as the glyph file and its font directory, through every glyph drawing: narrow
// and wide glyphs, user glyphs and composed Hangul syllables, at sizes and places the input
// chooses.  Nothing is read past the file or drawn past the picture.
//   bytes 0-56   the font directory
//   bytes 57-68  four draws of 3 bytes: kind and size (byte 0), the code (bytes 1-2)
//   then the glyph file
#include <QImage>
#include <array>
#include <cstring>

#include "fuzz_support.h"
#include "platform/file_cache.h"
#include "playback/bitmap_glyphs.h"

namespace {
constexpr size_t kDirectory = 57;
constexpr size_t kDraws = 4;
constexpr size_t kHead = kDirectory + 3 * kDraws;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  fuzz::ProcessFolder("glyph_file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString& folder = fuzz::ProcessFolder("glyph_file");
  if (size < kHead || folder.isEmpty()) return 0;
  GlyphSource source;
  source.glyphFilePath = (folder + "/nfont_00.fnt").toStdString();
  std::memcpy(source.directory.data(), data, kDirectory);
  if (!fuzz::WriteInput(source.glyphFilePath, data + kHead, size - kHead)) return 0;
  ForgetCachedFile(source.glyphFilePath);

  QImage target(96, 64, QImage::Format_RGB32);
  target.fill(Qt::black);
  for (size_t i = 0; i < kDraws; ++i) {
    const uint8_t* draw = data + kDirectory + 3 * i;
    const int32_t s = (draw[0] >> 2) % 8 - 1;  // -1 draws nothing
    const uint16_t code = static_cast<uint16_t>(draw[1] | draw[2] << 8);
    const int32_t x = static_cast<int32_t>(i) * 24 - 8, y = static_cast<int32_t>(i % 2) * 20 - 4;
    switch (draw[0] & 3) {
      case 0:
        DrawAsciiGlyph(source, target, code & 0xFF, s, 0x0000FF, 0x000000, x, y);
        break;
      case 1:
        DrawWideGlyph(source, target, code, 1, s, 0x00FF00, 0x101010, x, y);
        break;
      case 2:
        DrawWideGlyph(source, target, code, 2, s, 0xFFFFFF, 0x000000, x, y);
        break;
      default:
        DrawJohabSyllable(source, target, code, s, 0x00FFFF, 0x000000, x, y);
        break;
    }
  }
  return 0;
}
