#pragma once
// A shell port for tests: it records every box, link, menu and chooser and
// answers at once, so no test can wait on a modal loop.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/app/app.h"
#include "launcher/app/ui_port.h"

namespace lc::testing {

struct RecordedBox {
    std::wstring text;
    std::wstring caption;
    UINT flags = 0;
};

// One menu as it was offered: each item's text, command id and whether it
// was greyed.
struct RecordedMenuItem {
    std::wstring text;
    UINT command = 0;
    bool greyed = false;
};

// One chooser as it was offered: its title and, for a file chooser, its
// type list.
struct RecordedChooser {
    std::wstring title;
    std::vector<FileFilter> filter;
};

class RecordingUiPort final : public UiPort {
public:
    std::vector<RecordedBox> boxes;
    std::vector<std::wstring> links;
    std::vector<std::vector<RecordedMenuItem>> menus;
    std::vector<RecordedChooser> fileChoosers;
    std::vector<RecordedChooser> folderChoosers;
    std::vector<RecordedChooser> saveChoosers;
    // The initial name each save chooser offered.
    std::vector<std::wstring> saveNames;
    int boxAnswer = IDOK;
    UINT menuAnswer = 0;
    // What the choosers answer: empty is the player's cancel.
    std::wstring fileAnswer;
    std::wstring folderAnswer;
    std::wstring saveAnswer;

    int messageBox(HWND, const std::wstring& text, const std::wstring& caption, UINT flags) override
    {
        boxes.push_back({text, caption, flags});
        return boxAnswer;
    }
    void openLink(HWND, const std::wstring& url) override { links.push_back(url); }
    UINT popupMenu(HWND, HMENU menu, POINT) override
    {
        std::vector<RecordedMenuItem> items;
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_ID | MIIM_STATE | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 255;
            if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
                items.push_back({text, info.wID, (info.fState & MFS_GRAYED) != 0});
        }
        menus.push_back(std::move(items));
        return menuAnswer;
    }
    std::wstring chooseFile(HWND, const std::vector<FileFilter>& filter, const std::wstring& title) override
    {
        fileChoosers.push_back({title, filter});
        return fileAnswer;
    }
    std::wstring chooseFolder(HWND, const std::wstring& title) override
    {
        folderChoosers.push_back({title, {}});
        return folderAnswer;
    }
    std::wstring chooseSaveFile(HWND, const std::vector<FileFilter>& filter, const std::wstring& title,
                                const std::wstring& initialName, const std::wstring&) override
    {
        saveChoosers.push_back({title, filter});
        saveNames.push_back(initialName);
        return saveAnswer;
    }
};

// Seams whose shell port is port and nothing else.
inline AppSeams recordingSeams(const std::shared_ptr<RecordingUiPort>& port)
{
    AppSeams seams;
    seams.ui = port;
    return seams;
}

}  // namespace lc::testing
