/*
 * Locates, reads and parses the client's graphics settings.
 */
#include "launcher/launch/graphics_settings_file.h"

#include <stdexcept>

#include "core/files.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

std::filesystem::path graphicsSettingsPath(const std::filesystem::path& gameFolder)
{
    return gameFolder / L"trevalon" / L"bnv_cr.json";
}

std::string readGraphicsSettingsText(const std::filesystem::path& path)
{
    // A file of exactly 1048576 bytes is still read.
    if (fileStatus(path).size > kMaxGraphicsSettingsSize)
        throw std::runtime_error("Файл настроек графики имеет недопустимый размер");
    return readFileText(path);
}

nlohmann::json parseJsonStrictly(const std::string& text)
{
    // The first false turns exceptions off, so callers must test the returned value with
    // is_discarded().
    return nlohmann::json::parse(text, nullptr, false, false);
}

}  // namespace lc
