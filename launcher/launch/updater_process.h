#pragma once
// Background starts of the self-update chain: the launcher starting its
// updater's service, the service running the launcher installer and starting
// the updated launcher. None of them gets a console or inherits a handle.
#include <filesystem>
#include <string>

#include "launcher/launch/started_process.h"

namespace lc {

// Starts program with the command line "<quoted program> <arguments>" (the
// blank also when arguments is empty), CREATE_NO_WINDOW, the inherited
// environment, in workingFolder (empty: the program's own folder).
// Failure: WindowsError "Cannot start launcher update process (Windows <code>)".
StartedProcess startUpdaterProcess(const std::filesystem::path& program, const std::wstring& arguments,
                                   const std::filesystem::path& workingFolder = {});

}  // namespace lc
