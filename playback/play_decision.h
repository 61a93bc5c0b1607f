#pragma once
// Whether the screen plays, decided in one place from what stands, with no window state.
//
// What stands at any moment:
// - the start-up's on/off decision: what plays before anybody has said a word.  It is not a
//   word of its own: a word said at any moment after the launch stands over it, also one
//   said before the start-up's decision was made or reached the board.
// - the latest word on playing: play or stop, and who said it (a change of the weekly
//   schedule's decision, a host's command, the board's screen command).  Words are ordered
//   by when they came, not by when the display got round to them: a host's by when the
//   display first saw its frame's bytes (its link read them, or counted them waiting unread
//   in the socket or port before that), also when they then waited (behind that host's board
//   command, a give-way, a nested wait, or its host's end); the board's by the time its frame
//   came (also when it is read inside a wait of a host frame's handler), the schedule's by
//   the time its edge fell, and a host's change of the schedule's settings by its frame's
//   place.  A word that must wait for the board before it is carried out (a power command,
//   the schedule's change) takes its place when it is decided (DecideWord) and stands when it
//   lands (LandWord) only if no word placed after it has landed first.  A host frame's place
//   is stamped on its bytes where they enter (DecideWords: the tick they were first seen, and
//   an order for each byte among the words of that tick, so the frames of one read keep the
//   order of their bytes and come before anything seen later), and is kept however long the
//   frame or its effect waits.
// - what the words set besides playing, each placed the same way (LandPlace): the window's
//   hide or show (a host's, the board's, the schedule's), the hide a host's word saved for
//   the next start, and the fill test.  A word that lands after a later one changes nothing
//   that later word set.
// - the latest word on the board's power (a host's power command, the schedule's change),
//   kept apart: a start or stop leaves the power as it was, and the start-up tells the board
//   the power that stands (PowerThatStands), in the byte of whoever said it.
// - the holds that keep the screen from playing while they last: each firmware upload from
//   its block 0 until it is stored, fails or is abandoned (one hold per upload, kept by its
//   connection's record under the id TakeFirmwareHold gives), and the fill test while it
//   shows its colour.
// The screen plays when what stands says play and no hold stands (ShouldPlay).  Events
// change only their own part; the owner then compares ShouldPlay with what plays and starts
// or stops playback only when the two differ.
#include <cstdint>
#include <set>

#include "core/word_place.h"

enum class PlayWordFrom : uint8_t {
  StartUp,   // nobody has said a word yet: the start-up's decision stands
  Schedule,  // the weekly on/off schedule's decision changed
  Host,      // a host's start, stop, power, screen or show-at-once command
  Board,     // the board's own screen hide or show
};

struct PlayDecision {
  // The start-up's decision: whether the screen plays while nobody has said a word.  Nothing
  // plays before it is made.
  bool startUpPlays = false;
  // The latest word, once one has landed (`placed` is then past {0, 0}).
  bool play = false;
  PlayWordFrom from = PlayWordFrom::StartUp;
  WordPlace placed{};
  // The latest word on the board's power, once one has landed: on or off, the byte the board
  // got for it (a host's byte as the host sent it, or the display's own, DisplayPowerByte),
  // and its place.
  bool powerOn = false;
  uint8_t powerByte = 0;
  WordPlace powerPlaced{};
  // Words decided so far (WordPlace::seq).
  uint64_t decided = 0;
  // The firmware uploads being stored, by the id each took; never 0.
  std::set<uint64_t> firmwareHolds;
  uint64_t lastHoldId = 0;
  // The fill test shows its colour (set by the fill command, ended by the next command but
  // power and fill; a power command ends it without taking the colour off the panel).
  bool FillTestActive = false;
  // The places of the latest words that set the window's hide or show, the hide saved for
  // the next start (a host's screen word), and the fill test; and of the latest host command
  // carried out (each ends a fill test placed before it, so a fill placed before it starts
  // none).
  WordPlace windowPlaced{};
  WordPlace savedHidePlaced{};
  // The place of the on/off times in force (a host's on/off-time command): times placed
  // before them that are carried out later change nothing.
  WordPlace onOffTimesPlaced{};
  WordPlace fillPlaced{};
  WordPlace commandPlaced{};
};

// A word has landed since the launch: the start-up's decision no longer counts.
inline bool WordSaid(const PlayDecision& d) {
  return d.placed.seq != 0;
}

// A word that sets the window's hide or show has landed since the launch: the start's own
// showing (or hiding, by the saved hide) leaves the window as that word set it.
inline bool WindowWordLanded(const PlayDecision& d) {
  return d.windowPlaced.seq != 0;
}

// What stands says play: the latest word, or the start-up's decision before any.
inline bool StandingWordPlays(const PlayDecision& d) {
  return WordSaid(d) ? d.play : d.startUpPlays;
}

// The screen plays: what stands says play and nothing holds it.
inline bool ShouldPlay(const PlayDecision& d) {
  return StandingWordPlays(d) && d.firmwareHolds.empty() && !d.FillTestActive;
}

// A word that came at tick `at` (ms) is decided: its place, to land it with.
inline WordPlace DecideWord(PlayDecision& d, int64_t at) {
  return WordPlace{at, ++d.decided};
}

// `count` bytes seen at tick `at` (ms) take their places: the first byte's is returned, and
// byte k's is WordPlaceAfter(first, k).  A frame takes the place of the byte that ends it, so
// the frames of the bytes keep their order, and every place decided later comes after them.
inline WordPlace DecideWords(PlayDecision& d, int64_t at, uint64_t count) {
  const WordPlace first{at, d.decided + 1};
  d.decided += count > 0 ? count : 1;
  return first;
}

// The word placed at `place` lands: it becomes the latest unless a word placed after it
// landed first.  Returns whether it did.
inline bool LandWord(PlayDecision& d, bool play, PlayWordFrom from, WordPlace place) {
  if (place < d.placed) return false;
  d.play = play;
  d.from = from;
  d.placed = place;
  return true;
}

// A word placed at `place` sets what `latest` keeps the place of: unless a word placed after
// it set it first.  Returns whether it does (`latest` then holds `place`).
inline bool LandPlace(WordPlace& latest, WordPlace place) {
  if (place < latest) return false;
  latest = place;
  return true;
}

// The board's power byte of the display's own decisions (the start-up's, the schedule's):
// 0 on, 1 off.  A host's power command relays the host's own byte, in which non-zero is on.
inline uint8_t DisplayPowerByte(bool on) {
  return on ? 0 : 1;
}

// A word on the board's power: on or off, and the byte the board gets for it.
struct PowerWord {
  bool on = false;
  uint8_t byte = 0;
};

// A word on the board's power placed at `place`, told to the board in `word.byte`, lands,
// likewise for the power alone.
inline bool LandPowerWord(PlayDecision& d, PowerWord word, WordPlace place) {
  if (place < d.powerPlaced) return false;
  d.powerOn = word.on;
  d.powerByte = word.byte;
  d.powerPlaced = place;
  return true;
}

// What the board is to be told for the display's own decision `own` placed at `place` ({}
// for the start-up's, which comes before every word): a power word placed after it that has
// landed stands over it, and is told again as it was said (a host's word in the host's byte).
inline PowerWord PowerThatStands(const PlayDecision& d, PowerWord own, WordPlace place) {
  return place < d.powerPlaced ? PowerWord{d.powerOn, d.powerByte} : own;
}

// A word that came at `at` and is carried out at once.
inline void SayWord(PlayDecision& d, bool play, PlayWordFrom from, int64_t at) {
  LandWord(d, play, from, DecideWord(d, at));
}

// A new firmware upload's hold; the id to give back with ReleaseFirmwareHold.
inline uint64_t TakeFirmwareHold(PlayDecision& d) {
  const uint64_t id = ++d.lastHoldId;
  d.firmwareHolds.insert(id);
  return id;
}

// Gives back hold `id`; 0, or an id given back already, changes nothing.  Returns whether a
// hold ended.
inline bool ReleaseFirmwareHold(PlayDecision& d, uint64_t id) {
  return id != 0 && d.firmwareHolds.erase(id) > 0;
}
