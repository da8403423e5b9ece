// The accessibility readers. A read that fails in any way gives none, the
// empty text or the empty list, never an error.
//
// What a read here promises, and what the programs' own readers add:
//
// - These readers: one request per attribute (a frame is two), made
//   whenever they are called, each waiting at most for the element's
//   messaging time-out (its own, the one of the element it was read through,
//   or else the process's global one, which each program sets first: 0.25 s
//   in deckwatch, 2 s in deckthreads). No budget over several reads: a
//   search of a hundred elements of an application that does not answer
//   takes a hundred time-outs. Every answer is noted (noteAccess) and
//   nothing else is done with it. For the tools that read whole trees
//   (decksim-inspect, deckmac-probe's recording) and as the base of the
//   readers below.
// - deckwatch's sample readers (readAttr, readRole, readChildren,
//   readFrame in deckwatch/snapshot.cpp): these readers under the budget
//   of one accessibility sample, four time-outs (1 s) from its start. Once
//   it is spent they make no request at all, give what a failed read gives
//   and mark the sample cut short, so that no "ax" line goes out for it; a
//   read begun before the end may still take its whole time-out. Outside a
//   sample they read as these do.
// - deckthreads' run readers (readOrEnd, readManyOrEnd, childrenOrEnd,
//   writeOrEnd, pressOrEnd in deckthreads/search.cpp): their own requests,
//   not these readers, under
//   the run's budget of 20 s from its start, checked before each request:
//   once it is spent the run ends there with "PowerPoint is not
//   responding" instead of returning, and an answer refusing access
//   (-25211) ends it too. Each request is counted for the diagnostics, and
//   `readOrEnd` can hand the caller the platform's answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/frame.h"
#include "common/json_fwd.h"
#include "platform/axtypes.h"

namespace deck {

// The attribute's value, or none when the read fails: one request
// (AXUIElementCopyAttributeValue), the answer noted.
sys::AXValue attr(const sys::AXElement& element, const std::string& name);

// Several attributes of one element in one request: each value, none where
// that attribute's read failed; nothing at all when the request itself
// failed (the element has gone, no answer in time, no access), which is
// noted as every answer is.
std::optional<std::vector<sys::AXValue>> attrs(const sys::AXElement& element, std::span<const char* const> names);

// The value's text, or the empty text when it holds anything else (none
// included): how both programs read a text attribute.
std::string textOf(const sys::AXValue& value);

// "AXRole" as text, or the empty text.
std::string role(const sys::AXElement& element);

// The value's elements when it is a list of elements, otherwise nothing (one
// item that is not an element spoils the whole list): for a caller that must
// tell a list that could not be read from an empty one.
std::optional<std::vector<sys::AXElement>> elementList(const sys::AXValue& value);

// The attribute's value when it is a list of elements, otherwise the empty
// list, as `elementList` takes it.
std::vector<sys::AXElement> elements(const sys::AXElement& element, const std::string& name);

// "AXChildren" as `elements` reads it.
std::vector<sys::AXElement> children(const sys::AXElement& element);

// "AXPosition" and "AXSize" as a frame, all or nothing.
std::optional<Frame> frame(const sys::AXElement& element);
// A position and a size value as a frame, all or nothing: both geometry of
// their kind, every number finite.
std::optional<Frame> frameOf(const sys::AXValue& position, const sys::AXValue& size);

// A frame as the JSON object {"x","y","w","h"}.
Json frameJson(const Frame& f);
// The same, written into a text that is being written.
void writeFrame(JsonText& out, const Frame& f);

// Whether the last answer noted refused this process access (-25211). Any
// request may answer so, also while AXIsProcessTrusted still says yes (it
// lags after access is toggled, the program re-signed or the host
// updated), so that answer, not the query, is what tells. Every read
// through these readers is noted; a success clears it, and so does
// forgetAccess.
void noteAccess(int code);
bool accessRefused();
void forgetAccess();

// The platform's answer to the last request noted: whether it gave up
// waiting for the application (-25204), for the diagnostics' "not
// answering".
bool lastAnswerTimedOut();

// How many answers have been noted so far that the application gave (any
// but giving up on it and refused access): whether a stretch of requests
// was answered at all.
long answersNoted();

}  // namespace deck
