/*
 * Builds the bar from tables of items, in the order of the calls in buildMenuBar. A row becomes
 * either a separator or an action whose choice passes its command to `send`. The actions are also
 * stored by command in `actions`, through which the caller can later enable or check them. The
 * connections hold their own copies of `send` and `opening`, so whatever those functions refer to
 * must live as long as the items do.
 */
#include "ui/menu_bar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "audio/commands.h"

namespace quellix {

namespace {

struct MenuItem {
  const char* text;  // nullptr: a separator
  uint32_t command;
  bool enabled;
  bool checkable;
};

QAction* addItem(QMenu* menu, const MenuItem& item, const std::function<void(uint32_t)>& send) {
  QAction* action = menu->addAction(QString::fromLatin1(item.text));
  action->setEnabled(item.enabled);
  // The check marks follow the transport's flags, set by the program only.
  if (item.checkable) action->setCheckable(true);
  const uint32_t command = item.command;
  QObject::connect(action, &QAction::triggered, action, [action, command, send, item] {
    // Qt has already flipped the mark when `triggered` arrives, so this flips it back: a click
    // takes an unchecked item to checked, and it is unchecked again before `send` runs.
    // setChecked() does not emit `triggered`, so the handler is not entered twice.
    if (item.checkable) action->setChecked(!action->isChecked());
    send(command);
  });
  return action;
}

void addMenu(QMenuBar* bar, const char* title, std::initializer_list<MenuItem> items,
             const std::function<void(uint32_t)>& send, const std::function<void()>& opening,
             std::map<uint32_t, QAction*>& actions) {
  QMenu* menu = bar->addMenu(QString::fromLatin1(title));
  QObject::connect(menu, &QMenu::aboutToShow, menu, opening);
  for (const MenuItem& item : items) {
    if (!item.text) {
      menu->addSeparator();
      continue;
    }
    // Separators never get this far, so their command 0 does not become a key. A command listed
    // twice would keep the later item.
    actions[item.command] = addItem(menu, item, send);
  }
}

}  // namespace

void buildMenuBar(QMenuBar* bar, const std::function<void(uint32_t)>& send,
                  const std::function<void()>& opening, std::map<uint32_t, QAction*>& actions) {
  addMenu(bar, "&File",
          {{"&Open...", CMD_OPEN, true, false},
           {"&Close", CMD_CLOSE, false, false},
           {"&Save...", CMD_SAVE, false, false},
           {nullptr, 0, false, false},
           {"Op&en Settings...", CMD_OPEN_SETTINGS, true, false},
           {"Sa&ve Settings...", CMD_SAVE_SETTINGS, true, false},
           {nullptr, 0, false, false},
           {"E&xit", CMD_EXIT, true, false}},
          send, opening, actions);
  // An item of the bar itself, not a menu.
  QAction* record = bar->addAction(QStringLiteral("&Record"));
  QObject::connect(record, &QAction::triggered, record, [send] { send(CMD_RECORD); });
  actions[CMD_RECORD] = record;
  addMenu(bar, "&Options",
          {{"Play &Looped", CMD_PLAY_LOOPED, true, true},
           {"Select I/O &Devices", CMD_SELECT_DEVICES, true, false},
           {"&Play-Thru Audio", CMD_PLAY_THRU, true, true},
           {"&Adaptive Restoration", CMD_ADAPTIVE_RESTORATION, true, true},
           {nullptr, 0, false, false},
           {"&Spectrum", CMD_SPECTRUM, true, true}},
          send, opening, actions);
  addMenu(bar, "&Help",
          {{"&Contents", CMD_CONTENTS, true, false},
           {nullptr, 0, false, false},
           {"&About Quellix...", CMD_ABOUT, true, false}},
          send, opening, actions);
}

}  // namespace quellix
