/*
 * Keeps a menu as a tree of items, each popup item owning its submenu, and builds Qt menus from it
 * on request. Templates and single appends feed the same item list, which the position-based
 * getters read. The fill methods walk the tree recursively and wire each command to the caller's
 * sink; the Qt objects are a snapshot, so later changes to the items need another fill.
 */
#include "platform/menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/codepage.h"

namespace {
// All bits are set, so a state equal to this value also passes any MF_ flag test; compare against
// it before testing single flags.
constexpr UINT kNoItem = 0xFFFFFFFF;

QString MenuText(const std::string& text) {
    return DecodeAnsi(text);
}
} // namespace

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

BOOL CMenu::LoadMenu(const MenuTemplate* pTemplate) {
    if (pTemplate == nullptr) {
        return FALSE;
    }
    // Destroys the old submenus too, so pointers obtained earlier from GetSubMenu become invalid.
    m_items.clear();
    AppendTemplateItems(pTemplate->items, pTemplate->nItems);
    return TRUE;
}

void CMenu::AppendTemplateItems(const MenuItemTemplate* items, int nItems) {
    for (int i = 0; i < nItems; ++i) {
        const MenuItemTemplate& t = items[i];
        if (t.nFlags & MF_POPUP) {
            auto popup = std::make_unique<CMenu>();
            // The submenu is filled before it is handed over, because AppendPopup takes ownership
            // and leaves the local pointer null.
            popup->AppendTemplateItems(t.popup, t.nPopupItems);
            AppendPopup(t.text != nullptr ? t.text : "", std::move(popup));
        } else {
            AppendMenu(t.nFlags, t.nID, t.text != nullptr ? t.text : "");
        }
    }
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const std::string& text) {
    if (nFlags & MF_POPUP) {
        return FALSE; // popups come with their items: AppendPopup
    }
    Item item;
    item.nFlags = nFlags;
    item.nID = (nFlags & MF_SEPARATOR) ? 0 : nIDNewItem;
    item.text = (nFlags & MF_SEPARATOR) ? std::string() : text;
    m_items.push_back(std::move(item));
    return TRUE;
}

BOOL CMenu::AppendPopup(const std::string& text, std::unique_ptr<CMenu> pPopup) {
    if (pPopup == nullptr) {
        return FALSE;
    }
    Item item;
    item.nFlags = MF_POPUP;
    item.text = text;
    item.pPopup = std::move(pPopup);
    m_items.push_back(std::move(item));
    return TRUE;
}

BOOL CMenu::ModifyMenuText(UINT nID, const std::string& text) {
    for (Item& item : m_items) {
        // Popups and separators store the ID 0, so without these checks a search for 0 could
        // rename one of them. The search covers this menu's own items, not its submenus, and stops
        // at the first match.
        if (item.pPopup == nullptr && (item.nFlags & MF_SEPARATOR) == 0 && item.nID == nID) {
            item.text = text;
            return TRUE;
        }
    }
    return FALSE;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount() || m_items[nPos].pPopup != nullptr) {
        return kNoItem;
    }
    return m_items[nPos].nID;
}

UINT CMenu::GetMenuState(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount()) {
        return kNoItem;
    }
    return m_items[nPos].nFlags;
}

std::string CMenu::GetMenuString(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount()) {
        return std::string();
    }
    return m_items[nPos].text;
}

// The result is still owned by this menu; it is null for a plain item as well as for a position
// out of range.
CMenu* CMenu::GetSubMenu(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount()) {
        return nullptr;
    }
    return m_items[nPos].pPopup.get();
}

// Adds to what pMenu already holds, without clearing it first.
void CMenu::FillMenu(QMenu* pMenu, const CommandSink& onCommand) const {
    for (const Item& item : m_items) {
        if (item.nFlags & MF_SEPARATOR) {
            pMenu->addSeparator();
        } else if (item.pPopup != nullptr) {
            QMenu* sub = pMenu->addMenu(MenuText(item.text));
            item.pPopup->FillMenu(sub, onCommand);
        } else {
            QAction* action = pMenu->addAction(MenuText(item.text));
            action->setEnabled((item.nFlags & MF_GRAYED) == 0);
            action->setData(item.nID);
            // The lambda captures the number and a copy of the sink, not the item, so it stays
            // valid when m_items changes or is cleared.
            const UINT id = item.nID;
            QObject::connect(action, &QAction::triggered, pMenu,
                             [onCommand, id] { onCommand(id); });
        }
    }
}

void CMenu::FillMenuBar(QMenuBar* pBar, const CommandSink& onCommand) const {
    // Clearing first lets the same bar be filled again after the menu changed, without doubling
    // its entries.
    pBar->clear();
    for (const Item& item : m_items) {
        if (item.nFlags & MF_SEPARATOR) {
            pBar->addSeparator();
        } else if (item.pPopup != nullptr) {
            QMenu* sub = pBar->addMenu(MenuText(item.text));
            item.pPopup->FillMenu(sub, onCommand);
        } else {
            QAction* action = pBar->addAction(MenuText(item.text));
            action->setData(item.nID);
            const UINT id = item.nID;
            QObject::connect(action, &QAction::triggered, pBar, [onCommand, id] { onCommand(id); });
        }
    }
}
