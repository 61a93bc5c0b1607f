#pragma once
// Whether the screen plays, decided in one place from what stands, with no window state.
//
// Two things stand at any moment:
// - the latest word on playing: play or stop, and who said it (the start-up's first on/off
//   decision, a change of the weekly schedule's decision, a host's command, the board's
//   screen command).  Words are ordered by when they were decided: one that must wait for
//   the board before it is carried out (a host's power command, the schedule's change) takes
//   its place when it is decided (DecideWord) and stands when it lands (LandWord) only if no
//   word decided after it has landed first.
// - the holds that keep the screen from playing while they last: each firmware upload from
//   its block 0 until it is stored, fails or is abandoned (one hold per upload, kept by its
//   connection's record under the id TakeFirmwareHold gives), and the fill test while it
//   shows its colour.
// The screen plays when the latest word says play and no hold stands (ShouldPlay).  Events
// change only their own part; the owner then compares ShouldPlay with what plays and starts
// or stops playback only when the two differ.
#include <cstdint>
#include <set>

enum class PlayWordFrom : uint8_t {
  StartUp,   // nothing said yet, or the start-up's first on/off decision
  Schedule,  // the weekly on/off schedule's decision changed
  Host,      // a host's start, stop, power, screen or show-at-once command
  Board,     // the board's own screen hide or show
};

struct PlayDecision {
  // The latest word.  Before any, nothing plays: the start-up's decision comes first.
  bool play = false;
  PlayWordFrom from = PlayWordFrom::StartUp;
  // The place of the latest word in the order words were decided (0 before any), and the
  // places given so far.
  uint64_t placed = 0;
  uint64_t decided = 0;
  // The firmware uploads being stored, by the id each took; never 0.
  std::set<uint64_t> firmwareHolds;
  uint64_t lastHoldId = 0;
  // The fill test shows its colour (set by the fill command, ended by the next command but
  // power and fill; a power command ends it without taking the colour off the panel).
  bool FillTestActive = false;
};

// The screen plays: the latest word says play and nothing holds it.
inline bool ShouldPlay(const PlayDecision& d) {
  return d.play && d.firmwareHolds.empty() && !d.FillTestActive;
}

// A word is decided now: its place, to land it with later.
inline uint64_t DecideWord(PlayDecision& d) {
  return ++d.decided;
}

// The word decided at `place` lands: it becomes the latest unless a word decided after it
// landed first (a host's stop while the board was asked for the schedule's power stays).
// Returns whether it did.
inline bool LandWord(PlayDecision& d, bool play, PlayWordFrom from, uint64_t place) {
  if (place < d.placed) return false;
  d.play = play;
  d.from = from;
  d.placed = place;
  return true;
}

// A word decided and carried out at once.
inline void SayWord(PlayDecision& d, bool play, PlayWordFrom from) {
  LandWord(d, play, from, DecideWord(d));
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
