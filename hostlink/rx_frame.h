#pragma once
// Receive state of one link, kept between received chunks.  A reset zeroes it whole.
#include <cstdint>

constexpr int kFrameDataSize = 2070;

#pragma pack(push, 1)
struct _STRxFrame {
  uint8_t State;
  uint8_t FrameAddr;
  uint8_t FrameFlags;
  uint8_t FrameLenLow;
  uint8_t Spare;
  uint8_t FrameCmd;
  uint8_t Status;
  uint8_t FrameData[kFrameDataSize];
  uint8_t FrameCrc[2];  // low byte first
  uint8_t PendingDle;
  int32_t DataCount;
  int32_t TokenCount;
  int32_t CrcCount;
  int32_t StuffedCount;
};
#pragma pack(pop)

static_assert(sizeof(_STRxFrame) == 2096, "receive state is 2,096 bytes");
