// The accessibility readers. A read that fails in any way gives none, the
// empty text or the empty list, never an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/frame.h"
#include "common/json_fwd.h"
#include "platform/accessibility.h"

namespace deck {

// The attribute's value, or none when the read fails.
sys::AXValue attr(const sys::AXElement& element, const std::string& name);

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

}  // namespace deck
