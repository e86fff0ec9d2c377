// The settings dialog offscreen against a real settings file: what opening
// shows, the enabling rules, what saving writes and leaves alone, the
// refusals of fields the file cannot take, and the colour controls.
#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <functional>
#include <map>

#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/foreign_controls.h"
#include "settings/settings_texts.h"
#include "settings_fixture.h"
#include "support/pump.h"
#include "support/recording_foreign_controls.h"

namespace varnok::test {
namespace {

using namespace settings;  // the control ids

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class SettingsDlgTest : public SettingsFixture {};

// ---- Opening ----------------------------------------------------------------

struct OpenCase {
  const char* name;
  const char* key;    // of AUTOINPUT, replaced in the fixture
  const char* value;
  std::function<void(SettingsDlgTest&)> expect;
};

class OpenTest : public SettingsDlgTest, public ::testing::WithParamInterface<int> {};

TEST_F(SettingsDlgTest, OpeningShowsTheFileNotTheStoredSecrets) {
  WriteIni(FixtureIni());
  Open();
  EXPECT_EQ(dlg_->windowTitle(), Q("参数设置"));
  // The login fields show the mask, never the stored values.
  for (int id : {kIdServer, kIdUser, kIdCode}) {
    EXPECT_EQ(Edit(id)->text(), Q("*********")) << id;
    EXPECT_EQ(Edit(id)->echoMode(), QLineEdit::Password) << id;
    EXPECT_TRUE(Edit(id)->isEnabled()) << id;
  }
  EXPECT_EQ(Edit(kIdDBUser)->text(), Q("sa"));
  EXPECT_EQ(Edit(kIdDBPwd)->text(), Q("secret"));
  EXPECT_EQ(Combo(kIdTimeSpan)->currentIndex(), 1);
  EXPECT_EQ(Combo(kIdIDType)->currentIndex(), 1);
  EXPECT_EQ(Combo(kIdCardMode)->currentIndex(), 1);  // CardMode 1: "一卡一密"
  EXPECT_EQ(Combo(kIdCardMode)->currentText(), Q("一卡一密"));
  EXPECT_TRUE(Radio(kIdModeDb)->isChecked());
  EXPECT_TRUE(CheckBox(kIdNewFormat)->isChecked());
  EXPECT_TRUE(CheckBox(kIdNewFormat)->isEnabled());
  EXPECT_FALSE(Edit(kIdWebServiceUrl)->isEnabled());
  EXPECT_EQ(Edit(kIdWebServiceUrl)->text(), Q("http://127.0.0.1:8080/ws"));
  EXPECT_EQ(Edit(kIdDeputyExtend)->text(), Q("副卡"));
  EXPECT_EQ(Edit(kIdLeft)->text(), Q("10"));
  EXPECT_EQ(Edit(kIdUp)->text(), Q("20"));
  // The picks of HOOK: entry 0 shows its caption and "OK!", the others their names.
  EXPECT_EQ(LabelOf(kIdFirstButtonPick)->text(), Q("收费"));
  EXPECT_EQ(LabelOf(kIdFirstAmountPick)->text(), Q("OK!"));
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 1)->text(), Q("扣费按钮2"));
  EXPECT_EQ(LabelOf(kIdFirstAmountPick + 4)->text(), Q("金额输入5"));
  EXPECT_EQ(hookTargets_[0].EditId, 65538u);
}

const OpenCase kOpenCases[] = {
    {"TimeSpan700", "TimeSpan", "700", [](SettingsDlgTest& t) {
       EXPECT_EQ(t.Combo(kIdTimeSpan)->currentText(), Q("0.5秒"));
     }},
    {"TimeSpan3000", "TimeSpan", "3000", [](SettingsDlgTest& t) {
       EXPECT_EQ(t.Combo(kIdTimeSpan)->currentText(), Q("3秒"));
     }},
    {"IDTypeOutside", "IDType", "7", [](SettingsDlgTest& t) { EXPECT_EQ(t.Combo(kIdIDType)->currentIndex(), -1); }},
    {"IDTypeNegative", "IDType", "-1", [](SettingsDlgTest& t) { EXPECT_EQ(t.Combo(kIdIDType)->currentIndex(), -1); }},
    {"IDTypeLast", "IDType", "6", [](SettingsDlgTest& t) {
       EXPECT_EQ(t.Combo(kIdIDType)->currentText(), Q("射频卡序列号(16进制)"));
     }},
    {"CardModeEmpty", "CardMode", "", [](SettingsDlgTest& t) { EXPECT_EQ(t.Combo(kIdCardMode)->currentIndex(), 0); }},
    {"CardMode5", "CardMode", "5", [](SettingsDlgTest& t) { EXPECT_EQ(t.Combo(kIdCardMode)->currentIndex(), 0); }},
    {"CardModeNegative", "CardMode", "-1", [](SettingsDlgTest& t) {
       EXPECT_EQ(t.Combo(kIdCardMode)->currentIndex(), -1);
     }},
    {"LeftOutside", "LEFT", "101", [](SettingsDlgTest& t) { EXPECT_EQ(t.Edit(kIdLeft)->text(), Q("0")); }},
    {"UpNegative", "UP", "-3", [](SettingsDlgTest& t) { EXPECT_EQ(t.Edit(kIdUp)->text(), Q("0")); }},
    {"ModeWeb", "DBConfirm", "1", [](SettingsDlgTest& t) {
       EXPECT_TRUE(t.Radio(kIdModeWeb)->isChecked());
       EXPECT_TRUE(t.Edit(kIdWebServiceUrl)->isEnabled());
       EXPECT_FALSE(t.Edit(kIdDBServerName)->isEnabled());
       EXPECT_FALSE(t.CheckBox(kIdNewFormat)->isEnabled());
     }},
    // Both bits: the web service verifies (its bit wins), so that is shown.
    {"ModeWebAndDatabase", "DBConfirm", "3", [](SettingsDlgTest& t) {
       EXPECT_TRUE(t.Radio(kIdModeWeb)->isChecked());
       EXPECT_TRUE(t.Edit(kIdWebServiceUrl)->isEnabled());
       EXPECT_FALSE(t.Edit(kIdDBPwd)->isEnabled());
       EXPECT_FALSE(t.CheckBox(kIdNewFormat)->isChecked());
     }},
    {"ModeUnknownBitOnly", "DBConfirm", "8", [](SettingsDlgTest& t) {
       EXPECT_TRUE(t.Radio(kIdModeNone)->isChecked());
       EXPECT_FALSE(t.Edit(kIdWebServiceUrl)->isEnabled());
       EXPECT_FALSE(t.CheckBox(kIdNewFormat)->isChecked());
     }},
    {"ModeNegative", "DBConfirm", "-3", [](SettingsDlgTest& t) {
       EXPECT_TRUE(t.Radio(kIdModeNone)->isChecked());
       EXPECT_FALSE(t.CheckBox(kIdNewFormat)->isChecked());
     }},
    {"LoginOff", "LOGIN", "TRUE", [](SettingsDlgTest& t) {
       EXPECT_FALSE(t.CheckBox(kIdLogin)->isChecked());
       EXPECT_FALSE(t.Edit(kIdServer)->isEnabled());
       EXPECT_EQ(t.Edit(kIdCode)->text(), Q("*********"));
     }},
    {"HookOff", "USEHOOK", "false", [](SettingsDlgTest& t) {
       EXPECT_FALSE(t.CheckBox(kIdAutoHook)->isEnabled());
       EXPECT_FALSE(t.Edit(kIdTermID)->isEnabled());
       EXPECT_FALSE(t.LabelOf(kIdFirstButtonPick)->isEnabled());
       EXPECT_EQ(t.LabelOf(kIdFirstButtonPick)->text(), Q("收费"));  // the table loads whatever USEHOOK says
     }},
    {"ShowOff", "SHOW", "1", [](SettingsDlgTest& t) {
       EXPECT_FALSE(t.CheckBox(kIdShow)->isChecked());
       EXPECT_FALSE(t.Edit(kIdLeft)->isEnabled());
       EXPECT_FALSE(t.Edit(kIdUp)->isEnabled());
     }},
    {"PreSignOff", "AutoAddPreSign", "0", [](SettingsDlgTest& t) { EXPECT_FALSE(t.Edit(kIdPreSign)->isEnabled()); }},
    {"UnscrambledEmpty", "DBPWD", "", [](SettingsDlgTest& t) { EXPECT_EQ(t.Edit(kIdDBPwd)->text(), QString()); }},
};

TEST_P(OpenTest, Shows) {
  const OpenCase& c = kOpenCases[GetParam()];
  WriteIni(With(FixtureIni(), c.key, c.value));
  Open();
  c.expect(*this);
}
INSTANTIATE_TEST_SUITE_P(Cases, OpenTest, ::testing::Range(0, static_cast<int>(std::size(kOpenCases))),
                         [](const auto& info) { return std::string(kOpenCases[info.param].name); });

TEST_F(SettingsDlgTest, AbsentColoursTakeTheLoadersDefaults) {
  WriteIni("[AUTOINPUT]\nSHOW=true\n");
  Open();
  EXPECT_EQ(dlg_->Color(0), 0xC08000u);  // Background
  EXPECT_EQ(dlg_->Color(5), 0xC8FAFAu);  // Normal
  EXPECT_EQ(dlg_->Color(6), 0xFFFF80u);  // Loss
}

// ---- Enabling rules ---------------------------------------------------------

TEST_F(SettingsDlgTest, ClicksEnableTheirFieldsAndMoveTheFocus) {
  WriteIni(With(With(With(FixtureIni(), "AutoAddPreSign", "0"), "SHOW", "false"), "AutoTriEnd", "0"));
  Open();
  const struct {
    int box;
    std::vector<int> fields;
  } rules[] = {{kIdAutoAddPreSign, {kIdPreSign}}, {kIdShow, {kIdLeft, kIdUp}}, {kIdAutoTriEnd, {kIdDeputyExtend}}};
  for (const auto& r : rules) {
    CheckBox(r.box)->click();
    for (int f : r.fields) EXPECT_TRUE(Edit(f)->isEnabled()) << r.box << " " << f;
    EXPECT_EQ(dlg_->focusWidget(), Edit(r.fields[0])) << r.box;
    CheckBox(r.box)->click();
    for (int f : r.fields) EXPECT_FALSE(Edit(f)->isEnabled()) << r.box << " " << f;
  }
  CheckBox(kIdLogin)->click();  // login off
  for (int f : {kIdServer, kIdUser, kIdCode}) EXPECT_FALSE(Edit(f)->isEnabled());
  CheckBox(kIdUseHook)->click();  // monitoring off
  EXPECT_FALSE(CheckBox(kIdAutoHook)->isEnabled());
  EXPECT_FALSE(LabelOf(kIdFirstAmountPick + 4)->isEnabled());
  Radio(kIdModeWeb)->click();  // web service: new format off but keeps its check
  EXPECT_TRUE(Edit(kIdWebServiceUrl)->isEnabled());
  EXPECT_FALSE(Edit(kIdDatabase)->isEnabled());
  EXPECT_FALSE(CheckBox(kIdNewFormat)->isEnabled());
  EXPECT_TRUE(CheckBox(kIdNewFormat)->isChecked());
  Radio(kIdModeDb)->click();
  EXPECT_FALSE(Edit(kIdWebServiceUrl)->isEnabled());
  EXPECT_TRUE(Edit(kIdDBUser)->isEnabled());
  EXPECT_TRUE(CheckBox(kIdNewFormat)->isEnabled());
}

// ---- Saving -----------------------------------------------------------------

TEST_F(SettingsDlgTest, OpenThenSaveLeavesAHandWrittenFileByteForByte) {
  WriteIni(FixtureIni());
  const std::string before = IniBytes();
  Open();
  ASSERT_TRUE(dlg_->Save());
  EXPECT_EQ(dlg_->result(), QDialog::Accepted);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(IniBytes(), before);
}

struct KeyValue {
  const char* section;
  const char* key;
  std::string value;
};
struct SaveCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> fixture;  // AUTOINPUT keys replaced
  std::function<void(SettingsDlgTest&)> change;
  std::vector<KeyValue> expect;  // after the save; every other line as it was
};

const char* A = config::kSectionAutoInput;

std::vector<SaveCase> SaveCases() {
  return {
      // A value no item names shows as "0.5秒" and stays unless the operator
      // chooses an item.
      {"TimeSpan700KeptUnchanged", {{"TimeSpan", "700"}}, {}, {}},
      {"TimeSpan700Chosen05", {{"TimeSpan", "700"}}, [](SettingsDlgTest& t) {
         QTest::keyClick(t.Combo(kIdTimeSpan), Qt::Key_Down);
         QTest::keyClick(t.Combo(kIdTimeSpan), Qt::Key_Up);
       },
       {{A, "TimeSpan", "500"}}},
      {"LoginTypedOverOneField", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdUser)->setText(Q("新用户"));
         t.Edit(kIdCode)->clear();
       },
       {{A, "USER", ScrambledValue("新用户")}, {A, "CODE", ""}}},
      {"LoginOffLeavesTheThreeKeys", {}, [](SettingsDlgTest& t) {
         t.CheckBox(kIdLogin)->click();
         t.Edit(kIdServer)->setText(Q("other"));
       },
       {{A, "LOGIN", "false"}}},
      {"NoVerificationKeepsTheStoredKeys", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdDBServerName)->setText(Q("10.0.0.9"));
         t.Edit(kIdDBUser)->setText(Q("changed"));
         t.Radio(kIdModeNone)->click();
       },
       {{A, "DBConfirm", "4"}}},
      {"WebServiceWritesOnlyItsUrl", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdDBServerName)->setText(Q("10.0.0.9"));
         t.Radio(kIdModeWeb)->click();
         t.Edit(kIdWebServiceUrl)->setText(Q("http://127.0.0.1:9/x"));
       },
       {{A, "DBConfirm", "5"}, {A, "WebServiceUrl", "http://127.0.0.1:9/x"}}},
      {"DatabaseWritesItsKeysScrambled", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdDBServerName)->setText(Q("db.local"));
         t.Edit(kIdDBPwd)->setText(Q("新口令"));
         t.CheckBox(kIdNewFormat)->click();
       },
       {{A, "DBConfirm", "2"}, {A, "DBServerName", "db.local"}, {A, "DBPWD", ScrambledValue("新口令")}}},
      {"ShowOffLeavesLeftAndUp", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdLeft)->setText(Q("55"));
         t.CheckBox(kIdShow)->click();
       },
       {{A, "SHOW", "false"}}},
      // Not written, so not checked either.
      {"ShowOffIgnoresABadLeft", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdLeft)->setText(Q("-1"));
         t.CheckBox(kIdShow)->click();
       },
       {{A, "SHOW", "false"}}},
      {"ShowOnWritesLeftAndUp", {}, [](SettingsDlgTest& t) { t.Edit(kIdUp)->setText(Q("100")); }, {{A, "UP", "100"}}},
      {"HookOffLeavesHook", {}, [](SettingsDlgTest& t) {
         t.hookTargets_[1].EditId = 77;
         t.CheckBox(kIdUseHook)->click();
       },
       {{A, "USEHOOK", "false"}}},
      {"HookOnWritesTheTable", {}, [](SettingsDlgTest& t) { t.hookTargets_[1].EditId = 77; },
       {{config::kSectionHook, "Edit1", "77"}}},
      {"CardModeAllOne", {}, [](SettingsDlgTest& t) { t.Combo(kIdCardMode)->setCurrentIndex(2); },
       {{A, "CardMode", "0"}}},
      {"IDTypeOutsideKeptUnchanged", {{"IDType", "9"}}, {}, {}},
      {"RestoredColours", {}, [](SettingsDlgTest& t) { t.Button(kIdRestoreColors)->click(); },
       {{config::kSectionColor, "Normal", "250"},
        {config::kSectionColor, "Loss", "16711680"},
        {config::kSectionColor, "CardLoss", "16711680"},
        {config::kSectionColor, "NotExist", "65280"},
        {config::kSectionColor, "DBLoss", "16777088"},
        {config::kSectionColor, "Background", "12615680"}}},
      {"PickedColour", {}, [](SettingsDlgTest& t) {
         t.dlg_->SetColorPicker([](QWidget*, config::ColorRef initial, auto picked) {
           EXPECT_EQ(initial, 0xFFFF80u);  // the current DBLoss
           picked(config::Rgb(1, 2, 3));
         });
         t.Button(kIdDBLossButton)->click();
       },
       {{config::kSectionColor, "DBLoss", "197121"}}},
      {"PickerCancelled", {}, [](SettingsDlgTest& t) { t.Button(kIdBackgroundButton)->click(); }, {}},
      // The edit holds at most 20 code-page bytes, whole characters.
      {"PreSignCutAt20Bytes", {}, [](SettingsDlgTest& t) { t.Edit(kIdPreSign)->setText(Q("一二三四五六七八九十A")); },
       {{A, "PreSign", "一二三四五六七八九十"}}},
      {"TextsAsTyped", {}, [](SettingsDlgTest& t) {
         t.Edit(kIdPreSign)->setText(Q("前缀"));
         t.Edit(kIdAppID)->setText(Q("0x7"));
         t.Edit(kIdAddr0)->setText(Q("8"));
       },
       {{A, "PreSign", "前缀"}, {A, "AppID", "0x7"}, {A, "Addr0", "8"}}},
  };
}

class SaveTest : public SettingsDlgTest, public ::testing::WithParamInterface<int> {};

TEST_P(SaveTest, Writes) {
  const SaveCase c = SaveCases()[static_cast<std::size_t>(GetParam())];
  std::string ini = FixtureIni();
  for (auto [key, value] : c.fixture) ini = With(ini, key, value);
  WriteIni(ini);
  // What the file must hold afterwards: the fixture with the expected values.
  std::string expected = ini;
  for (const KeyValue& kv : c.expect) expected = With(expected, kv.key, kv.value);
  std::string expectedBytes;
  {
    WriteIni(expected);
    expectedBytes = IniBytes();
    WriteIni(ini);
  }
  Open();
  if (c.change) c.change(*this);
  ASSERT_TRUE(dlg_->Save());
  EXPECT_TRUE(Messages().empty());
  for (const KeyValue& kv : c.expect) EXPECT_EQ(Value(kv.section, kv.key), kv.value) << kv.key;
  EXPECT_EQ(IniBytes(), expectedBytes);
}
INSTANTIATE_TEST_SUITE_P(Cases, SaveTest, ::testing::Range(0, static_cast<int>(SaveCases().size())),
                         [](const auto& info) { return std::string(SaveCases()[info.param].name); });

TEST_F(SettingsDlgTest, CancelAfterPickingAColourWritesNothing) {
  WriteIni(FixtureIni());
  const std::string before = IniBytes();
  Open();
  dlg_->SetColorPicker([](QWidget*, config::ColorRef, auto picked) { picked(0x123456); });
  Button(kIdNormalButton)->click();
  EXPECT_EQ(dlg_->Color(5), 0x123456u);
  Button(kIdCancel)->click();
  EXPECT_EQ(dlg_->result(), QDialog::Rejected);
  EXPECT_EQ(IniBytes(), before);
}

// The colour dialog opens over the settings dialog and the button's handler
// returns; the colour is taken when it is chosen, and not when it is
// cancelled.
TEST_F(SettingsDlgTest, TheColourDialogOpensWithoutHoldingTheButtonsHandler) {
  WriteIni(FixtureIni());
  dlg_ = std::make_unique<settings::CSettingsDlg>(boxes_, hookTargets_);  // with its own colour dialog
  dlg_->show();
  const config::ColorRef before = dlg_->Color(5);
  auto picker = [] { return qobject_cast<QColorDialog*>(QApplication::activeModalWidget()); };
  Button(kIdNormalButton)->click();
  ASSERT_NE(picker(), nullptr);
  EXPECT_EQ(picker()->parentWidget(), dlg_.get());
  picker()->reject();
  EXPECT_EQ(dlg_->Color(5), before);
  EXPECT_TRUE(test::PumpUntil([&] { return picker() == nullptr; }));

  Button(kIdNormalButton)->click();
  ASSERT_NE(picker(), nullptr);
  picker()->setCurrentColor(QColor(0x56, 0x34, 0x12));
  picker()->accept();
  EXPECT_EQ(dlg_->Color(5), config::Rgb(0x56, 0x34, 0x12));
}

// ---- Refusals ---------------------------------------------------------------

struct RefuseCase {
  const char* name;
  std::function<void(SettingsDlgTest&)> change;
  const char* fieldName;  // object name of the field that gets the focus
  const char* named;      // what the message names
};

const RefuseCase kRefuseCases[] = {
    {"LeftAbove100", [](SettingsDlgTest& t) { t.Edit(kIdLeft)->setText(Q("101")); }, "edit1012", "向左"},
    {"UpNotANumber", [](SettingsDlgTest& t) { t.Edit(kIdUp)->setText(Q("1x")); }, "edit1010", "向上"},
    {"NoCardMode", [](SettingsDlgTest& t) { t.Combo(kIdCardMode)->setCurrentIndex(-1); }, "combo1102", "密钥方式"},
    {"OutsideTheCodePage", [](SettingsDlgTest& t) { t.Edit(kIdTermID)->setText(Q("3\xF0\x9F\x98\x80")); }, "edit1083",
     "收费终端编号"},
    {"LineBreak", [](SettingsDlgTest& t) { t.Edit(kIdDatabase)->setText(Q("card\nDBUSER=x")); }, "edit1037", "数据源名称"},
    {"LoginFieldOutsideTheCodePage", [](SettingsDlgTest& t) { t.Edit(kIdUser)->setText(Q("\xF0\x9F\x98\x80")); },
     "edit1085", "用户名称"},
};

class RefuseTest : public SettingsDlgTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefuseTest, NamesTheFieldAndSavesNothing) {
  const RefuseCase& c = kRefuseCases[GetParam()];
  WriteIni(With(FixtureIni(), "AutoStart", "1"));
  const std::string before = IniBytes();
  Open();
  CheckBox(kIdAutoStart)->click();  // would remove the autostart entry and write AutoStart
  c.change(*this);
  EXPECT_FALSE(dlg_->Save());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(Messages()[0].contains(Q(c.named))) << Messages()[0].toStdString();
  ASSERT_NE(dlg_->focusWidget(), nullptr);
  EXPECT_EQ(dlg_->focusWidget()->objectName(), Q(c.fieldName));
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(IniBytes(), before);
}
INSTANTIATE_TEST_SUITE_P(Cases, RefuseTest, ::testing::Range(0, static_cast<int>(std::size(kRefuseCases))),
                         [](const auto& info) { return std::string(kRefuseCases[info.param].name); });

// The login fields are stored scrambled: the file gives back 1020 code-page
// bytes of them, so a longer text is refused with a box instead of coming
// back different.
TEST_F(SettingsDlgTest, LoginFieldsAreTakenUpTo1020CodePageBytes) {
  QString atLimit;
  for (int i = 0; i < 510; ++i) atLimit += Q("密");
  const struct {
    int id;
    const char* key;
    const char* name;
  } fields[] = {{kIdServer, "SERVER", "服务器名称"}, {kIdUser, "USER", "用户名称"}, {kIdCode, "CODE", "用户口令"}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.key);
    for (const QString& past : {atLimit + Q("a"), Q("a") + atLimit}) {
      WriteIni(FixtureIni());
      const std::string before = IniBytes();
      Open();
      boxes_.Clear();
      Edit(f.id)->setText(past);
      EXPECT_FALSE(dlg_->Save());
      ASSERT_EQ(Messages().size(), 1u);
      for (const char* says : {f.name, "1020", "1021"})
        EXPECT_TRUE(Messages()[0].contains(Q(says))) << Messages()[0].toStdString();
      EXPECT_EQ(dlg_->focusWidget(), Edit(f.id));
      EXPECT_EQ(IniBytes(), before);
    }
    Edit(f.id)->setText(atLimit);
    ASSERT_TRUE(dlg_->Save());
    std::string back;
    ASSERT_EQ(config::UnscrambleText(config::IniRead(config::kSectionAutoInput, f.key), back), 0);
    EXPECT_EQ(QString::fromStdString(back), atLimit);
  }
}

// ---- Look -------------------------------------------------------------------

TEST_F(SettingsDlgTest, FixedSizeThatFitsASmallScreen) {
  WriteIni(FixtureIni());
  Open();
  EXPECT_EQ(dlg_->minimumSize(), dlg_->maximumSize());
  EXPECT_EQ(dlg_->font().pixelSize(), 12);
  // 1366 x 768 less a panel.
  EXPECT_LE(dlg_->width(), 1366);
  EXPECT_LE(dlg_->height(), 728);
  // Every text fits its control at that size.
  for (QCheckBox* box : dlg_->findChildren<QCheckBox*>())
    EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
  for (QLabel* label : dlg_->findChildren<QLabel*>())
    EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
}

TEST_F(SettingsDlgTest, BackgroundPreviewsDrawTheirColourAsTextOnTheGreyDialog) {
  WriteIni(With(FixtureIni(), "DBConfirm", "0"));
  Open();
  Button(kIdRestoreColors)->click();
  const QColor grey(240, 240, 240);
  for (std::size_t i = 0; i < 5; ++i) {
    const settings::ColorRow& row = settings::kColorRows[i];
    QLabel* preview = LabelOf(row.labelId);
    EXPECT_EQ(preview->text(), Q(row.preview));
    const QImage img = preview->grab().toImage();
    const QColor want = QColor(config::RedOf(row.restore), config::GreenOf(row.restore), config::BlueOf(row.restore));
    // Grey behind; the glyphs' strongest pixels in the colour (their edges
    // are blended with the grey), and most of the label left grey.
    int drawn = 0, worst = 0;
    QColor strongest = grey;
    auto distance = [](const QColor& a, const QColor& b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor px = img.pixelColor(x, y);
        if (px == grey) continue;
        ++drawn;
        const int d = distance(px, grey);
        if (d > worst) {
          worst = d;
          strongest = px;
        }
      }
    EXPECT_EQ(img.pixelColor(0, 0), grey) << row.key;
    EXPECT_GT(drawn, 20) << row.key;
    EXPECT_LT(drawn, img.width() * img.height() / 2) << row.key;
    EXPECT_LT(distance(strongest, want), 60) << row.key << " " << strongest.name().toStdString();
  }
  // Ordinary labels blue.
  EXPECT_EQ(CheckBox(kIdAutoStart)->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

// WCAG contrast of two colours, from 1 (the same) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto linear = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
  };
  const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
  return x > y ? x / y : y / x;
}

// The five text colours under "信息窗口字体颜色设置": each label shows its
// colour and its name can be read on it, whatever colour is chosen. Measured
// on the label's picture: its background is the colour, and the text's
// colour on it has a contrast of at least 4.5 to 1.
TEST_F(SettingsDlgTest, TextColourPreviewsCanBeReadWhateverColourIsChosen) {
  WriteIni(FixtureIni());
  Open();
  const QColor colours[] = {
      {250, 250, 200}, {128, 255, 255}, {250, 0, 0},     {0, 0, 255},     {0, 255, 0},   {255, 255, 255},
      {0, 0, 0},       {240, 240, 240}, {118, 118, 118}, {119, 119, 119}, {0, 128, 192}, {255, 255, 0},
  };
  for (const QColor& colour : colours) {
    dlg_->SetColorPicker([&](QWidget*, config::ColorRef, auto picked) {
      picked(config::Rgb(colour.red(), colour.green(), colour.blue()));
    });
    for (std::size_t i = 5; i < settings::kColorRows.size(); ++i) {
      const settings::ColorRow& row = settings::kColorRows[i];
      SCOPED_TRACE(std::string(row.key) + " " + colour.name().toStdString());
      Button(row.buttonId)->click();
      QLabel* preview = LabelOf(row.labelId);
      EXPECT_EQ(preview->text(), Q(row.preview));
      const QImage img = preview->grab().toImage().copy(preview->contentsRect());
      std::map<QRgb, int> count;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++count[img.pixel(x, y)];
      const auto most = std::max_element(count.begin(), count.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      const QColor behind = QColor::fromRgb(most->first);
      EXPECT_EQ(behind, colour) << "the swatch shows " << behind.name().toStdString();
      // The text's colour: the one standing out most among those drawn on
      // several pixels (the glyphs' edges are blended with the swatch).
      QColor text = behind;
      int glyphs = 0;
      for (const auto& [px, n] : count) {
        if (px == most->first) continue;
        glyphs += n;
        if (n >= 5 && Contrast(QColor::fromRgb(px), behind) > Contrast(text, behind)) text = QColor::fromRgb(px);
      }
      EXPECT_GE(glyphs, 40) << "the name is drawn";
      EXPECT_GE(Contrast(text, behind), 4.5) << text.name().toStdString() << " on " << behind.name().toStdString();
    }
  }
}

// The ten pick fields are equally wide, whatever they show.
TEST_F(SettingsDlgTest, PickFieldsAreAllAsWide) {
  WriteIni(FixtureIni());
  Open();
  const int width = LabelOf(kIdFirstButtonPick)->width();
  EXPECT_GE(width, LabelOf(kIdFirstAmountPick + 4)->fontMetrics().horizontalAdvance(Q("金额输入5")));
  for (int id = kIdFirstButtonPick; id <= kIdFirstAmountPick + 4; ++id) EXPECT_EQ(LabelOf(id)->width(), width) << id;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(LabelOf(kIdFirstButtonPick + i)->x(), LabelOf(kIdFirstAmountPick + i)->x())
        << "pair " << i + 1 << " one above the other";
}

// ---- Drag-pick --------------------------------------------------------------

class DragPickTest : public SettingsDlgTest {
 protected:
  void SetUp() override {
    SettingsDlgTest::SetUp();
    WriteIni(FixtureIni());
    Open();
    dlg_->SetForeignControls(&controls_);
    dlg_->move(0, 0);
    // Two controls of another program, to the right of the dialog.
    const int x = dlg_->frameGeometry().right() + 50;
    charge_ = {x, 100, 80, 30, Control(4242, "收费")};
    amount_ = {x, 200, 80, 30, Control(4343, "12.50")};
    controls_.placed = {charge_, amount_};
  }
  static platform::ForeignControl Control(uint32_t id, const char* text) {
    platform::ForeignControl c;
    c.id = id;
    c.text = text;
    return c;
  }
  // Presses on the field (or the dialog point) and releases at the screen point.
  void Drag(QWidget* from, const QPoint& to) {
    QTest::mousePress(from, Qt::LeftButton, {}, from->rect().center());
    QTest::mouseRelease(dlg_.get(), Qt::LeftButton, {}, dlg_->mapFromGlobal(to));
  }
  static QPoint Centre(const platform::RecordingForeignControls::Placed& p) {
    return {p.x + p.width / 2, p.y + p.height / 2};
  }

  platform::RecordingForeignControls controls_;
  platform::RecordingForeignControls::Placed charge_, amount_;
};

TEST_F(DragPickTest, AButtonAndItsAmountFieldGoIntoTheEntryAtOnce) {
  Drag(LabelOf(kIdFirstButtonPick + 1), Centre(charge_));  // "扣费按钮2"
  const config::HookTarget& entry = hookTargets_[1];
  EXPECT_EQ(entry.ButtonId, 4242u);
  EXPECT_STREQ(entry.ButtonCaption, "\xCA\xD5\xB7\xD1");  // 收费 in GBK
  EXPECT_EQ(entry.EditId, 0u);
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 1)->text(), Q("收费"));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

  Drag(LabelOf(kIdFirstAmountPick + 1), Centre(amount_));  // "金额输入2"
  EXPECT_EQ(entry.EditId, 4343u);
  EXPECT_EQ(entry.ButtonId, 4242u);
  EXPECT_EQ(LabelOf(kIdFirstAmountPick + 1)->text(), Q("12.50"));

  // Saved, the entry is in the file; reopened, the amount field says "OK!".
  ASSERT_TRUE(dlg_->Save());
  EXPECT_EQ(Value("HOOK", "ButtonID1"), "4242");
  EXPECT_EQ(Value("HOOK", "Button1"), "收费");
  EXPECT_EQ(Value("HOOK", "Edit1"), "4343");
  Open();
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 1)->text(), Q("收费"));
  EXPECT_EQ(LabelOf(kIdFirstAmountPick + 1)->text(), Q("OK!"));
}

TEST_F(DragPickTest, ALongCaptionEndsInAnEllipsisInItsFieldOnly) {
  const int width = LabelOf(kIdFirstButtonPick + 2)->width();
  const std::string caption = "收费并打印收据（含会员折扣）";
  controls_.placed.push_back({charge_.x, 300, 80, 30, Control(4444, caption.c_str())});
  Drag(LabelOf(kIdFirstButtonPick + 2), {charge_.x + 40, 315});
  EXPECT_EQ(hookTargets_[2].ButtonId, 4444u);
  std::string stored;  // the whole caption in the table
  ASSERT_TRUE(platform::FromCodePage(hookTargets_[2].ButtonCaption, stored));
  EXPECT_EQ(stored, caption);
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 2)->width(), width);
  EXPECT_TRUE(LabelOf(kIdFirstButtonPick + 2)->text().endsWith(QChar(0x2026)))
      << LabelOf(kIdFirstButtonPick + 2)->text().toStdString();
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 2)->toolTip(), Q(caption.c_str()));
}

TEST_F(DragPickTest, PicksStayInMemoryAfterCancelButNotInTheFile) {
  const std::string before = IniBytes();
  Drag(LabelOf(kIdFirstButtonPick + 4), Centre(charge_));  // "扣费按钮5"
  dlg_->reject();
  EXPECT_EQ(hookTargets_[4].ButtonId, 4242u);
  EXPECT_EQ(IniBytes(), before);
}

TEST_F(DragPickTest, ReleasesThatTakeNothing) {
  const config::HookTargetTable before = hookTargets_;
  auto same = [&] {
    return std::memcmp(&before, &hookTargets_, sizeof before) == 0;
  };
  // A press elsewhere in the dialog, released over the button.
  Drag(LabelOf(kIdBackgroundPreview), Centre(charge_));
  EXPECT_TRUE(same());
  // A release over the desktop (no control there).
  Drag(LabelOf(kIdFirstButtonPick + 2), {charge_.x, 600});
  EXPECT_TRUE(same());
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 2)->text(), Q("扣费按钮3"));
  // A release over the dialog itself, even where another program's control
  // lies underneath.
  controls_.placed.push_back({0, 0, 2000, 2000, Control(99, "under")});
  Drag(LabelOf(kIdFirstButtonPick + 2), LabelOf(kIdFirstAmountPick)->mapToGlobal(QPoint(2, 2)));
  EXPECT_TRUE(same());
  // Fields are dead while monitoring is off.
  CheckBox(kIdUseHook)->click();
  Drag(LabelOf(kIdFirstButtonPick + 2), Centre(charge_));
  EXPECT_TRUE(same());
  EXPECT_EQ(LabelOf(kIdFirstButtonPick + 2)->text(), Q("扣费按钮3"));
}

}  // namespace
}  // namespace varnok::test
