#include "app/about_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "res/strings.h"
#include "varnok_version.h"

namespace varnok::app {

CAboutDlg::CAboutDlg(QWidget* parent, const QString& operatorLine) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 ") + QString::fromUtf8(res::kProductName));
  picture_ = new QLabel(this);
  picture_->setPixmap(QPixmap(QString::fromLatin1(res::kBitmap110)));
  picture_->setAlignment(Qt::AlignCenter);
  product_ = new QLabel(QString::fromUtf8(res::kAboutProduct) + QStringLiteral("\n版本 ") + QStringLiteral(VARNOK_VERSION), this);
  maker_ = new QLabel(QString::fromUtf8(res::kAboutMaker), this);
  operator_ = new QLabel(operatorLine, this);
  operator_->setTextFormat(Qt::PlainText);  // a staff code is the operator's own typing
  operator_->setVisible(!operatorLine.isEmpty());
  close_ = new QPushButton(QString::fromUtf8(res::kAboutClose), this);
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->addWidget(picture_, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(product_, 0, 1);
  grid->addWidget(maker_, 1, 1);
  grid->addWidget(operator_, 2, 1);
  grid->addWidget(close_, 0, 2, Qt::AlignTop);
  setFixedSize(sizeHint());
}

}  // namespace varnok::app
