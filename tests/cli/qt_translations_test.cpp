#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

#include "app/qt_translations.h"

namespace {

// The program's message boxes have one standard OK button: with Qt's own
// translations loaded, a Chinese desktop reads "确定" on it.
TEST(QtTranslations, AChineseDesktopShowsChineseButtons) {
  ASSERT_TRUE(varnok::app::LoadQtTranslations(*QCoreApplication::instance()));
  QMessageBox box(QMessageBox::Information, "Varnok", "x", QMessageBox::Ok);
  ASSERT_NE(box.button(QMessageBox::Ok), nullptr);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&').toStdString(), "确定");
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(), "取消");
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The desktop's language, as a Chinese session sets it.
  setenv("LANGUAGE", "zh_CN", 1);
  setenv("LANG", "zh_CN.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
