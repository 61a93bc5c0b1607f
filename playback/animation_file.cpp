/*
 * Sizes one frame by colour mode and reads an animation file held in memory, checking that its
 * header, every frame the header counts and, when asked, the page header behind them all lie
 * inside the file.
 */
#include "playback/animation_file.h"

#include <cstring>

#include "playback/pixel_formats.h"

int64_t AnimationFrameBytes(int mode, int width, int height) {
  const int64_t pixels = int64_t{width} * height;
  if (mode == kColorModeTwoColour) return pixels / 4;
  if (IsEightBitMode(mode)) return pixels;
  return pixels * 3;
}

AnimationFile ReadAnimationFile(const QByteArray& file, bool withPageHeader) {
  AnimationFile r;
  if (file.size() < kAniHeaderBytes) return r;
  std::memcpy(&r.Header, file.constData(), sizeof r.Header);
  const int64_t frameBytes =
      AnimationFrameBytes(r.Header.ColorMode, r.Header.Width, r.Header.Height);
  // A zero width or height gives zero frame bytes; that or zero frames leaves Readable false.
  if (frameBytes <= 0 || r.Header.Frames == 0) return r;
  const int64_t frames = frameBytes * r.Header.Frames;
  const int64_t needed = kAniHeaderBytes + frames + (withPageHeader ? kAniPageHeaderBytes : 0);
  if (needed > file.size()) return r;
  r.FrameBytes = static_cast<int32_t>(frameBytes);
  // Data runs to the end of the file, so a page header and any bytes after it come along.
  r.Data.assign(file.constData() + kAniHeaderBytes, file.constData() + file.size());
  if (withPageHeader)
    std::memcpy(r.PageHeader.data(), file.constData() + kAniHeaderBytes + frames,
                kAniPageHeaderBytes);
  r.Readable = true;
  return r;
}
