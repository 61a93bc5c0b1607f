#pragma once
// One schedule row: the 288-byte record held by the schedule table, schedule files and
// background lists.  Byte-packed and little-endian, so rows are read and written as is.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _STEffectPair {
  uint8_t EffectType;  // effect group 0..13, 255 = none
  uint8_t DirType;     // direction or variant
};

struct _STItem {
  int32_t Number;
  uint8_t Reserved4[9];
  uint8_t FileType;
  uint8_t DivFileType;
  char ContentName[100];  // code page 949, NUL-padded
  char DivContentName[100];
  int32_t DivMode;
  int32_t DivSize;
  _STEffectPair MainEnterEffect;
  _STEffectPair Div2EnterEffect;
  _STEffectPair MainLastEffect;
  _STEffectPair DivEnterEffect;
  _STEffectPair Div2LastEffect;
  _STEffectPair DivLastEffect;
  int32_t PageCount;
  int32_t ItemSpeed;
  int32_t StayTime;  // units of 500 ms
  int32_t DivSpeed;
  int32_t Reserved251;
  int32_t DivStayTime;
  int32_t Reserved259;
  int32_t RepeatTimes;  // 99 = endless
  int32_t LineCount;
  int32_t BGIndex;  // 1-based background row, 0 = none
  int32_t Reserved275;
  uint8_t ExtraBytes[9];
};
#pragma pack(pop)

static_assert(sizeof(_STItem) == 288, "schedule rows are 288 bytes");
static_assert(offsetof(_STItem, FileType) == 13);
static_assert(offsetof(_STItem, ContentName) == 15);
static_assert(offsetof(_STItem, DivMode) == 215);
static_assert(offsetof(_STItem, MainEnterEffect) == 223);
static_assert(offsetof(_STItem, DivLastEffect) == 233);
static_assert(offsetof(_STItem, PageCount) == 235);
static_assert(offsetof(_STItem, RepeatTimes) == 263);
static_assert(offsetof(_STItem, BGIndex) == 271);
static_assert(offsetof(_STItem, ExtraBytes) == 279);

constexpr int kScheduleRows = 1024;

// The kind of an item, the `FileType` byte of its row.  Kinds come in ranges; a value that
// is in no range shows nothing and ends the item.
enum class FileType : uint8_t {
  Image = 0,  // pre-rendered text pages: 0, 1 and 2
  MiddleText = 1,
  SmallText = 2,
  GraphicImage = 3,  // pictures: 3 and 5 to 19
  Video = 4,         // animation or video
  FirstSpare = 5,
  LastSpare = 19,
  FirstClock = 20,  // clock screens 20 to 24
  LastClock = 24,
  FirstMeasure = 25,  // measurement screens 25 to 49
  LastMeasure = 49,
  FirstMessage = 50,  // message pages 50 + m, m = 0 to 49 (the settings keep 0 to 9)
  LastMessage = 99,
  Environment = 100,  // the environment page, shown for its repeat count
};

constexpr bool operator==(uint8_t kind, FileType type) {
  return kind == static_cast<uint8_t>(type);
}
// A kind held in a wider integer must be checked for its range first.
bool operator==(int kind, FileType type) = delete;

constexpr bool IsMessagePage(uint8_t kind) {
  return kind >= static_cast<uint8_t>(FileType::FirstMessage) &&
         kind <= static_cast<uint8_t>(FileType::LastMessage);
}
// Message pages and the environment page: pages of text areas that are switched line by
// line from the page settings.
constexpr bool IsInfoPage(uint8_t kind) {
  return IsMessagePage(kind) || kind == FileType::Environment;
}
constexpr bool IsClockScreen(uint8_t kind) {
  return kind >= static_cast<uint8_t>(FileType::FirstClock) &&
         kind <= static_cast<uint8_t>(FileType::LastClock);
}
