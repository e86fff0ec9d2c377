#pragma once
// A private settings folder and autostart folder per test, and a settings
// file written by hand in the code page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_dlg.h"
#include "settings/settings_ids.h"
#include "support/recording_boxes.h"
#include "support/temp_dir.h"

namespace varnok::test {

// The scrambled form of a text, as the file holds it.
std::string ScrambledValue(const std::string& plain);

// Every key the dialog writes, in a form it would write them itself.
std::string FixtureIni();

class SettingsFixture : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path IniFile() const { return dir_ / "sys" / "ZaviVU.Ini"; }
  std::filesystem::path AutostartDirPath() const { return dir_ / "cfg" / "autostart"; }
  // Writes the file (UTF-8 text, stored in the code page, CR LF line ends).
  void WriteIni(const std::string& utf8);
  // The file with one value replaced (the key's line must be in it).
  static std::string With(std::string ini, const std::string& key, const std::string& value);
  std::string IniBytes() const;
  std::string Value(const char* section, const char* key) const;

  // A dialog on the current file, shown, with recorders for its messages.
  settings::CSettingsDlg& Open();

  // The controls by their ids (settings/settings_ids.h).
  template <typename T>
  T* Find(const QString& name) {
    T* w = dlg_->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QCheckBox* CheckBox(int id) { return Find<QCheckBox>(settings::CheckName(id)); }
  QLineEdit* Edit(int id) { return Find<QLineEdit>(settings::EditName(id)); }
  QComboBox* Combo(int id) { return Find<QComboBox>(settings::ComboName(id)); }
  QRadioButton* Radio(int id) { return Find<QRadioButton>(settings::RadioName(id)); }
  QLabel* LabelOf(int id) { return Find<QLabel>(settings::LabelName(id)); }
  QPushButton* Button(int id) { return Find<QPushButton>(settings::ButtonName(id)); }

  TempDir dir_;
  // The texts of the dialog's boxes so far.
  std::vector<QString> Messages() const;

  platform::RecordingBoxes boxes_;
  // The watched buttons the dialog loads, picks and saves.
  config::HookTargetTable hookTargets_{};
  std::unique_ptr<settings::CSettingsDlg> dlg_;
  std::vector<std::string> savedEnv_;
};

}  // namespace varnok::test
