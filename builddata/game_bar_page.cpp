#include "builddata/game_bar_page.h"

namespace lc {

// PLACEHOLDER HOST. The deployment puts the store's real host here; the
// path is the app's own page. Names under the reserved ".invalid" domain
// never resolve.
BuildValue<std::wstring> gameBarStorePage{L"https://store.invalid/detail/9nzkpstsnw4p"};

}  // namespace lc
