#pragma once
// The About box: the program's picture, its name and version, a word about
// its maker, who is logged in, and a close button.
#include <QDialog>

class QLabel;
class QPushButton;

namespace varnok::app {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // `operatorLine` says who is logged in; none when empty.
  explicit CAboutDlg(QWidget* parent = nullptr, const QString& operatorLine = {});

  QLabel* picture() const { return picture_; }
  QLabel* productText() const { return product_; }
  QLabel* makerText() const { return maker_; }
  QLabel* operatorText() const { return operator_; }
  QPushButton* closeButton() const { return close_; }

 private:
  QLabel* picture_;
  QLabel* product_;
  QLabel* maker_;
  QLabel* operator_;
  QPushButton* close_;
};

}  // namespace varnok::app
