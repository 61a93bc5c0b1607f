#pragma once
// Animation files (".ani", ".frm" in Data/Video): frames of module pixel data, shown one per
// tick as an item of their own or as an animated background.  Layout (little-endian):
//   0                       16 bytes  _STAniHeader
//   16                      Frames x frame size: the frames, one after the other
//   16 + Frames x size      256 bytes, ".ani" only: a _STPageHeader whose WidthModules,
//                           HeightModules and ColorMode are read
// Frame size by ColorMode: 2 Width x Height / 4 (integer division), 3 and 8 Width x Height,
// any other 3 x Width x Height.  A frame is drawn in whole modules from its first byte.
#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct _STAniHeader {
  uint8_t Reserved0[2];
  uint16_t Frames;
  uint16_t Width;   // pixels
  uint16_t Height;  // pixels
  uint8_t ColorMode;
  uint8_t Fps;  // frames per second; 0 has no interval of its own
  uint8_t Reserved10[6];
};
#pragma pack(pop)
static_assert(sizeof(_STAniHeader) == 16);

constexpr int kAniHeaderBytes = 16;
constexpr int kAniPageHeaderBytes = 256;

// Bytes of one frame of width x height pixels in `mode`.
int64_t AnimationFrameBytes(int mode, int width, int height);

struct AnimationFile {
  bool Readable = false;  // false: empty, shorter than its frames (and page header) or no frames
  _STAniHeader Header{};
  int32_t FrameBytes = 0;
  // Everything after the header (for ".ani" the trailing page header too).
  std::vector<uint8_t> Data;
  std::array<uint8_t, kAniPageHeaderBytes> PageHeader{};  // ".ani" only, as read
};

// Reads an animation file held in memory; `withPageHeader` for ".ani".  Every frame the
// header counts (and the page header of an ".ani") must lie inside the file.
AnimationFile ReadAnimationFile(const QByteArray& file, bool withPageHeader);
