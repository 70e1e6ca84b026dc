#pragma once
// The launcher's privacy policy: the text built into the program, shown by
// the privacy dialog, and the page where the project publishes it. The text
// is the operator's: a deployment may put its own wording here.
#include <string>

#include "builddata/build_value.h"

namespace lc {

// The policy document, UTF-8.
extern BuildValue<std::string> privacyPolicyDocument;

// The policy's page on the project's web site (builddata/launcher_api_hosts.h).
std::string privacyPolicyPageUrl();

}  // namespace lc
