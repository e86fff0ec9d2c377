#include "app/popup_menu.h"

#include <QAction>
#include <QSignalBlocker>

#include "res/strings.h"

namespace varnok::app {
namespace {

struct MenuItem {
  int id;
  const char* text;
  bool checkable;
  bool checkedInResource;
  bool separatorAfter;
};

constexpr MenuItem kMenuItems[] = {
    {res::kIdOutput, res::kMenuOutput, true, true, false},
    {res::kIdHide, res::kMenuHide, true, true, false},
    {res::kIdDeduction, res::kMenuDeduction, true, true, true},
    {res::kIdSwitchUser, res::kMenuSwitchUser, false, false, false},
    {res::kIdSettings, res::kMenuSettings, false, false, false},
    {res::kIdConnectDb, res::kMenuConnectDb, false, false, true},
    {res::kIdAbout, res::kMenuAbout, false, false, false},
    {res::kIdExit, res::kMenuExit, false, false, false},
};

}  // namespace

void CPopupMenu::Build(QObject* receiver, std::function<void(int id)> onCommand) {
  actions_.clear();
  checked_.clear();
  menu_ = std::make_unique<QMenu>();
  menu_->setBackgroundRole(QPalette::Window);
  for (const MenuItem& item : kMenuItems) {
    QAction* action = menu_->addAction(QString::fromUtf8(item.text));
    action->setCheckable(item.checkable);
    action->setChecked(item.checkedInResource);
    actions_[item.id] = action;
    checked_[item.id] = item.checkedInResource;
    const int id = item.id;
    QObject::connect(action, &QAction::triggered, receiver, [this, id, onCommand] {
      // Qt flips a checkable item by itself; the commands decide.
      SetChecked(id, checked_[id]);
      if (onCommand) onCommand(id);
    });
    if (item.separatorAfter) menu_->addSeparator();
  }
}

void CPopupMenu::Clear() {
  menu_.reset();
  actions_.clear();
  checked_.clear();
}

QAction* CPopupMenu::Action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

bool CPopupMenu::Checked(int id) const {
  auto it = checked_.find(id);
  return it != checked_.end() && it->second;
}

bool CPopupMenu::Enabled(int id) const {
  QAction* action = Action(id);
  return action && action->isEnabled();
}

void CPopupMenu::SetChecked(int id, bool checked) {
  auto it = checked_.find(id);
  if (it == checked_.end()) return;
  it->second = checked;
  if (QAction* action = Action(id)) {
    QSignalBlocker block(action);
    action->setChecked(checked);
  }
}

void CPopupMenu::SetEnabled(int id, bool enabled) {
  if (QAction* action = Action(id)) action->setEnabled(enabled);
}

void CPopupMenu::PopupAt(const QPoint& globalPos) {
  if (!menu_) return;
  // Bottom-aligned: the menu's bottom edge at the point.
  const QSize size = menu_->sizeHint();
  menu_->popup(QPoint(globalPos.x(), globalPos.y() - size.height()));
}

void CPopupMenu::Hide() {
  if (menu_) menu_->hide();
}

}  // namespace varnok::app
