/*
 * Opens choosers through the app's UI port and hands the picked path to the app. chooseSettingFile
 * looks its id up in a table whose row carries the chooser's texts and an accept function; that
 * function puts the path into the model, and saveSettings runs last. The help picture and the file
 * list are checked inside their accept functions, so a failed check throws past both the store and
 * the save and reaches the caller. The folder and crash report choosers need no table and pass
 * their path straight to the app.
 */
#include "launcher/ui/file_choosers.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/text.h"
#include "install/manifest.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/launch/user_png.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr wchar_t kCopyFolderTitle[] = L"Выберите папку игры для копии лаунчера";

void acceptHelpImage(App& app, const std::wstring& path)
{
    // A picture the game cannot show is refused before it is remembered.
    validateUserPng(fs::path(path));
    // The settings are JSON, whose strings are UTF-8, so the wide path is converted before it is
    // stored.
    app.model.settings["helpImage"] = wideToUtf8(path);
}

void acceptExecutable(App& app, const std::wstring& path)
{
    app.model.executable = path;
}

void acceptManifest(App& app, const std::wstring& path)
{
    // Both the JSON and the file list's own form are checked, so that a
    // broken file is reported now and not at the next install.
    (void)parseManifestText(readFileText(fs::path(path)));
    app.model.settings["manifestPath"] = wideToUtf8(path);
}

struct FileChoice {
    std::string_view id;
    const wchar_t* label;
    const wchar_t* pattern;
    const wchar_t* title;
    // Called only with a non-empty path; an exception from it refuses the file.
    void (*accept)(App& app, const std::wstring& path);
};

constexpr FileChoice kFileChoices[] = {
    {"helpimage", L"Изображения PNG", L"*.png", L"Изображение подсказки F1", acceptHelpImage},
    {"executable", L"Приложения Windows", L"*.exe", L"Исполняемый файл своего клиента", acceptExecutable},
    {"manifest", L"Список файлов JSON", L"*.json", L"Список файлов", acceptManifest},
};

}  // namespace

std::wstring chooseFileDialog(const App& app, const std::vector<FileFilter>& filter, const std::wstring& title)
{
    return app.ui().chooseFile(app.window, filter, title);
}

void chooseSettingFile(App& app, std::string_view id)
{
    for (const FileChoice& choice : kFileChoices) {
        if (choice.id != id) continue;
        const std::wstring path = chooseFileDialog(app, {{choice.label, choice.pattern}}, choice.title);
        if (path.empty()) return;
        choice.accept(app, path);
        app.saveSettings();
        return;
    }
}

void chooseLauncherCopyFolder(App& app)
{
    const std::wstring folder = app.ui().chooseFolder(app.window, kCopyFolderTitle);
    if (!folder.empty()) app.setGameFolder(folder);
}

void saveCrashReportDialog(App& app)
{
    // Without the failed session dialog, a report that is a JSON object and a run that is not
    // isolated, no chooser opens.
    if (app.dialog != kFailedSessionDialog || !app.sessionReport.is_object() || app.isolated) return;
    const std::wstring path = app.ui().chooseSaveFile(app.window, {{L"Отчёт о сбое (*.json)", L"*.json"}},
                                                      L"Сохранить отчёт об этом сбое на компьютере",
                                                      L"TREVALON-crash.json", L"json");
    if (path.empty()) return;
    if (!app.exportCrashReport(path))
        app.ui().messageBox(app.window, L"Выберите новое имя файла в доступной локальной папке.", L"TREVALON",
                            MB_ICONINFORMATION);
}

}  // namespace lc
