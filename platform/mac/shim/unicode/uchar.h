// Compile-only declarations of the character-property calls of ICU's
// public C API that the macOS backend makes (the system's libicucore, whose
// names carry no version suffix), written from ICU's API reference for the
// Linux checks. Never on the include path of a macOS build.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t UChar32;
typedef int8_t UBool;

// The canonical combining class of the code point (0 for a starter).
uint8_t u_getCombiningClass(UChar32 c);
// Whether the code point has the White_Space property.
UBool u_isUWhiteSpace(UChar32 c);

// The binary properties asked for here, with ICU's values.
typedef enum UProperty { UCHAR_DEFAULT_IGNORABLE_CODE_POINT = 5 } UProperty;
UBool u_hasBinaryProperty(UChar32 c, UProperty which);

#ifdef __cplusplus
}
#endif
