/*
 * Scans the withdrawn list for the digest and throws on the first match, so a normal return means
 * no row matched.
 */
#include "install/withdrawn_file_check.h"

#include <string>

#include "builddata/withdrawn_files.h"
#include "core/transfer_errors.h"

namespace lc {

void checkWithdrawnFile(std::string_view sha256, std::string_view name)
{
    // Digests compare exactly, letter case included; an empty list lets every file through.
    for (const auto& row : withdrawnFiles.get()) {
        if (row.sha256 == sha256) {
            throw WithdrawnGameFileError("Обнаружен отозванный файл " + std::string(name) +
                                         ". Не запускайте игру. Отключите компьютер от сети и обратитесь в "
                                         "поддержку с другого устройства.");
        }
    }
}

}  // namespace lc
