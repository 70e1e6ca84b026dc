#pragma once
// lc::WinHttpHandle is an instance of the owner family.
#include "core/unique_resource.h"
