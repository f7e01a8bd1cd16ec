#pragma once
// The window's menu bar: File, the Record item, Options and Help, each item
// sending its command identifier.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QMenuBar;

namespace quellix {

// Fills `bar`; `send` gets the command of a chosen item, `opening` runs each
// time one of the menus is about to open. `actions` maps every command to
// its item.
void buildMenuBar(QMenuBar* bar, const std::function<void(uint32_t)>& send,
                  const std::function<void()>& opening, std::map<uint32_t, QAction*>& actions);

}  // namespace quellix
