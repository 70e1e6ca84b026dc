/*
 * The search looks for the first byte outside the set; npos means none.
 */
#include "launcher/config/server_host.h"

namespace lc {

bool hasOnlyServerHostCharacters(std::string_view host)
{
    return host.find_first_not_of(kServerHostCharacters) == std::string_view::npos;
}

}  // namespace lc
