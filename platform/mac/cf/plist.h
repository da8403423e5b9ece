// CF property lists (window descriptions, script error dictionaries) as the
// seam's plain values.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "platform/values.h"

namespace mac {

// CFBoolean -> boolean (tested before CFNumber: a distinct type that must
// stay a boolean); CFNumber -> integer when integral, real otherwise;
// CFString -> text; CFArray -> array; CFDictionary -> dictionary of its
// string-keyed entries; NULL and anything else (dates, data, values) -> none.
// Nesting deeper than a property list sensibly goes becomes none.
sys::Value plistValue(CFTypeRef value);

}  // namespace mac
