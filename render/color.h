#pragma once
// Colour text of documents and screens, and the one error of every failed
// graphics call.
#include <d2d1.h>

namespace lc {

// "#RRGGBB" or "#AARRGGBB" (the '#' optional) read as one hexadecimal number
// the way wcstoul reads it; alpha is taken only from exactly eight characters.
// Null or empty text is transparent black. Never fails.
D2D1_COLOR_F parseColor(const wchar_t* text);

// Returns when hr is not negative, else throws "Windows graphics error <hr>".
void checkGraphics(HRESULT hr);

}  // namespace lc
