// CMenu: a menu as data (items, separators, popups), shown as a window's menu bar or as a
// popup such as the emulated system menu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_template.h"

class QMenu;
class QMenuBar;
class QWidget;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Replaces the items with the template's; FALSE for a null template.
    BOOL LoadMenu(const MenuTemplate* pTemplate);
    // Appends a text item (MF_STRING) sending nIDNewItem, or a separator (MF_SEPARATOR).
    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const std::string& text = std::string());
    // Appends a popup that takes over pPopup's items.
    BOOL AppendPopup(const std::string& text, std::unique_ptr<CMenu> pPopup);
    void RemoveAll() { m_items.clear(); }
    // Gives the item with command nID a new text; FALSE when there is none.
    BOOL ModifyMenuText(UINT nID, const std::string& text);

    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    // The command of the item at nPos: 0 for a separator, 0xFFFFFFFF for a popup or no item.
    UINT GetMenuItemID(int nPos) const;
    // The flags the item at nPos was appended with; 0xFFFFFFFF for no item.
    UINT GetMenuState(int nPos) const;
    std::string GetMenuString(int nPos) const;
    CMenu* GetSubMenu(int nPos) const;

    // For the platform layer: fills a Qt menu or menu bar with the items. Choosing an item
    // calls onCommand with its command number.
    using CommandSink = std::function<void(UINT)>;
    void FillMenu(QMenu* pMenu, const CommandSink& onCommand) const;
    void FillMenuBar(QMenuBar* pBar, const CommandSink& onCommand) const;

private:
    struct Item {
        UINT nFlags = MF_STRING;
        UINT nID = 0;
        std::string text;
        std::unique_ptr<CMenu> pPopup;
    };
    void AppendTemplateItems(const MenuItemTemplate* items, int nItems);

    std::vector<Item> m_items;
};
