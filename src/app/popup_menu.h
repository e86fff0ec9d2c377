#pragma once
// The main window's popup menu (menu 129): its items by command id and their
// check marks. Only the commands change a mark: Qt's own flip of a
// checkable item is undone before the command runs.
#include <QMenu>
#include <QPoint>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QObject;

namespace varnok::app {

class CPopupMenu {
 public:
  // Builds the items afresh, each checked as the resource has it; choosing
  // one runs `onCommand` with its id, in the context of `receiver`.
  void Build(QObject* receiver, std::function<void(int id)> onCommand);
  // Drops the menu and its items.
  void Clear();

  QMenu* Menu() const { return menu_.get(); }
  QAction* Action(int id) const;
  bool Checked(int id) const;
  bool Enabled(int id) const;
  void SetChecked(int id, bool checked);
  void SetEnabled(int id, bool enabled);

  // Opens the menu with its bottom-left corner at `globalPos`.
  void PopupAt(const QPoint& globalPos);
  void Hide();

 private:
  std::unique_ptr<QMenu> menu_;
  std::map<int, QAction*> actions_;
  std::map<int, bool> checked_;
};

}  // namespace varnok::app
