/*
 * Checks a module image's colour type against the screen, then its length against the whole-module
 * pixels it draws, keeping every byte after the header only when both pass.
 */
#include "playback/module_image.h"

#include "playback/content_file.h"
#include "playback/pixel_formats.h"

namespace {
constexpr int kHeaderBytes = 32;
}

ModuleImage ReadModuleImage(const QByteArray& file, int programType) {
  ModuleImage r;
  if (file.size() < kHeaderBytes) return r;
  r.Width = ReadU16(file, 4);
  r.Height = ReadU16(file, 6);
  r.ColorMode = static_cast<uint8_t>(file[8]);
  if (r.ColorMode == kColorModeTwoColour && programType != kColorModeTwoColour) {
    r.Status = ModuleImageStatus::ThreeColorPage;
    return r;
  }
  if (r.ColorMode != kColorModeTwoColour && programType == kColorModeTwoColour) {
    r.Status = ModuleImageStatus::FullColorPage;
    return r;
  }
  const size_t drawn = ModuleDataSize(r.ColorMode, r.Width / 16 * 16, r.Height / 16 * 16);
  const size_t data = static_cast<size_t>(file.size() - kHeaderBytes);
  if (data < drawn) return r;
  r.Data.assign(file.constData() + kHeaderBytes, file.constData() + file.size());
  r.Status = ModuleImageStatus::Loaded;
  return r;
}
