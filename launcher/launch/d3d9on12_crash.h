#pragma once
// The known start-up crash of the Direct3D 9 on 12 layer: the client's crash
// log shows an access violation within the first seconds, in the Direct3D 12
// core under the layer, reached from the client's own module. After it the
// next start in that folder switches to DXVK.
#include <string_view>

namespace lc {

// The text is the crash log's bytes as written (UTF-8 or the ANSI code page).
bool isD3d9On12StartupCrash(std::string_view text);

}  // namespace lc
