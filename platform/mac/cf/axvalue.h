// Every conversion between accessibility attribute values (CF objects) and
// the seam's AXValue, in one place.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include "platform/accessibility.h"
#include "platform/mac/cf/cfref.h"

namespace mac {

// An element handed out by the backend: retained, with `timeout` set on the
// platform object and recorded (0: none set, the process-wide default holds).
sys::AXElement element(CFRef<AXUIElementRef> ref, float timeout);

// A value read through an element whose time-out is `timeout` (the value is
// lent; elements in it are retained and get that time-out). CFString ->
// text, CFBoolean -> boolean (before CFNumber), CFNumber -> number, CFArray
// -> list, AXUIElement -> element, AXValue point/size -> Point/Size; other
// AXValue types and everything else -> none.
sys::AXValue axValue(CFTypeRef value, float timeout);

// One entry of a several-attribute read (lent): the attribute's value, or,
// where the platform put an AXError value or kCFNull in its place, that
// error or "no value".
sys::AXAttributeResult attributeResult(CFTypeRef entry, float timeout);

// The CF object for a value to set (+1); empty for none and for text that is
// not valid UTF-8.
CFRef<CFTypeRef> cfValue(const sys::AXValue& value);

}  // namespace mac
