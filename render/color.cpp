#include "render/color.h"

#include <cwchar>
#include <string>

#include "core/win_error.h"

namespace lc {

D2D1_COLOR_F parseColor(const wchar_t* text)
{
    if (!text || !*text) return D2D1::ColorF(0, 0, 0, 0);
    std::wstring digits = text;
    if (digits.front() == L'#') digits.erase(0, 1);
    // wcstoul's own rules are part of the format: white space, a sign and 0x
    // are accepted, reading stops at the first non-digit, overflow saturates.
    // unsigned long is 32 bits on Windows, so saturation gives 0xFFFFFFFF.
    const unsigned long value = std::wcstoul(digits.c_str(), nullptr, 16);
    const auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    const float alpha = digits.size() == 8 ? channel(24) : 1.0f;
    return D2D1::ColorF(channel(16), channel(8), channel(0), alpha);
}

void checkGraphics(HRESULT hr)
{
    checkHr(hr);
}

}  // namespace lc
