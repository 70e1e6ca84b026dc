// Writes a runnable copy of the built launcher with the fixture's
// configuration into the folder given on the command line:
//   lc_fixture_copy.exe <folder>
// tools/run.sh --isolated-fixture then starts <folder>\TrevalonLauncher.exe.
#include <windows.h>

#include <cstdio>
#include <exception>

#include "core/com_apartment.h"
#include "core/text.h"
#include "launcher/endtoend/launcher_copy.h"
#include "testing/temp_folder.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: lc_fixture_copy <folder>\n", stderr);
        return 2;
    }
    try {
        const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
        const auto program = lc::endtoend::writeLauncherCopy(lc::testing::programFolder(), argv[1]);
        std::printf("%s\n", lc::wideToUtf8(program.wstring()).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lc_fixture_copy: %s\n", error.what());
        return 1;
    }
}
