// jxrlib, included so that it agrees with the library's own build.
#pragma once

// FreeImage.h defines _WINDOWS_ on every system, and jxrlib's guiddef.h then declares
// GUID with a 64-bit first field: a 24-byte GUID instead of the 16 bytes the library
// was built with. Pixel formats passed by value would reach the library garbled and
// every encode would fail, so jxrlib is included as if FreeImage were not there.
#ifdef _WINDOWS_
#undef _WINDOWS_
#define PICTAVON_FREEIMAGE_WINDOWS
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#include <JXRGlue.h>
#pragma GCC diagnostic pop
#ifdef PICTAVON_FREEIMAGE_WINDOWS
#define _WINDOWS_
#undef PICTAVON_FREEIMAGE_WINDOWS
#endif
// jxrlib's header defines min and max as macros; they must not leak into C++ code.
#undef min
#undef max

static_assert(sizeof(GUID) == 16, "jxrlib's GUID must have the layout the library was built with");
