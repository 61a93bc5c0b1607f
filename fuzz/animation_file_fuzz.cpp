// Any bytes as an animation file, read as ".frm" and as ".ani" (with the trailing page
// header): a readable file holds every frame its header counts, and the page header of an
// ".ani" lies inside it.
#include <cstdlib>

#include "playback/animation_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (bool withPageHeader : {false, true}) {
    const AnimationFile ani = ReadAnimationFile(file, withPageHeader);
    if (!ani.Readable) continue;
    const int64_t frames = static_cast<int64_t>(ani.Header.Frames) * ani.FrameBytes;
    Check(ani.Header.Frames > 0 && ani.FrameBytes > 0);
    Check(ani.FrameBytes ==
          AnimationFrameBytes(ani.Header.ColorMode, ani.Header.Width, ani.Header.Height));
    Check(frames + (withPageHeader ? kAniPageHeaderBytes : 0) <=
          static_cast<int64_t>(ani.Data.size()));
    Check(static_cast<int64_t>(ani.Data.size()) + kAniHeaderBytes == file.size());
  }
  return 0;
}
