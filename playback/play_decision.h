#pragma once
// Whether the screen plays, decided in one place from what stands, with no window state.
//
// Two things stand at any moment:
// - the latest word on playing: play or stop, and who said it (the start-up's first on/off
//   decision, a change of the weekly schedule's decision, a host's command, the board's
//   screen command).  A later word replaces it whoever said it.  A word decided before the
//   board was asked and carried out once it answered (the schedule's) stands only when no
//   other word was said meanwhile: SayWordIfNoneSince.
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
  // Words said so far: what a decision taken earlier compares with when it is carried out.
  uint64_t words = 0;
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

inline void SayWord(PlayDecision& d, bool play, PlayWordFrom from) {
  d.play = play;
  d.from = from;
  ++d.words;
}

// The word of a decision taken when `words` was d.words: it stands only when no other word
// was said since (a host's stop while the board was asked for the schedule's power stays).
// Returns whether it was said.
inline bool SayWordIfNoneSince(PlayDecision& d, bool play, PlayWordFrom from, uint64_t words) {
  if (d.words != words) return false;
  SayWord(d, play, from);
  return true;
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
