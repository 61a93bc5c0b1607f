#pragma once
// Module images: pictures stored as module pixel data, uploaded into Data/Image under any
// extension but ".jpg" and ".bmp".  Layout (little-endian):
//   0    32 bytes  _STImageHeader: Width (uint16 at 4) and Height (uint16 at 6) in pixels,
//                  ColorMode (uint8 at 8); the rest is not read
//   32             module pixel data in ColorMode, Height rows of Width pixels
// Only whole modules are drawn: (Height div 16) x 16 rows of (Width div 16) x 16 pixels read
// one after the other from byte 32, so a Width that is not a multiple of 16 reads as shorter
// rows and the rows below the last whole module are not drawn.
#include <QByteArray>
#include <cstdint>
#include <vector>

enum class ModuleImageStatus {
  Loaded,
  Unreadable,      // shorter than its header or than the pixels it draws
  ThreeColorPage,  // Message88: a two-colour picture on a full-colour screen
  FullColorPage,   // Message87: a full-colour picture on a two-colour screen
};

struct ModuleImage {
  ModuleImageStatus Status = ModuleImageStatus::Unreadable;
  int Width = 0;  // pixels, as in the header
  int Height = 0;
  int ColorMode = 0;
  std::vector<uint8_t> Data;  // every byte after the header
};

// Reads a module image held in memory for a screen of `programType`.  The colour type is
// checked before the length, as the picture is refused for its type whatever it holds.
ModuleImage ReadModuleImage(const QByteArray& file, int programType);
