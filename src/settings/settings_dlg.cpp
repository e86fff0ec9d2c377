#include "settings/settings_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "display/display_font.h"
#include "login/byte_limit.h"
#include "platform/codepage.h"
#include "settings/autostart.h"
#include "settings/settings_texts.h"

namespace varnok::settings {

const std::array<ColorRow, kColorCount> kColorRows = {{
    {"Background", 1046, 1040, "显示正常客户信息", 0xC08000},
    {"BGLoss", 1057, 1058, "显示挂失客户信息", 0xC08000},
    {"BGCardLoss", 1051, 1054, "显示卡挂失客户信息", 0xC08000},
    {"BGDBLoss", 1052, 1055, "显示库挂失客户信息", 0xC08000},
    {"BGNotExist", 1053, 1056, "显示不存在客户信息", 0xC08000},
    {"Normal", 1042, 1041, "显示正常客户信息", 0x0000FA},
    {"Loss", 1059, 1060, "显示挂失客户信息", 0xFF0000},
    {"CardLoss", 1044, 1047, "显示卡挂失客户信息", 0xFF0000},
    {"DBLoss", 1043, 1048, "显示库挂失客户信息", 0xFFFF80},
    {"NotExist", 1045, 1049, "显示客户不存在信息", 0x00FF00},
}};

namespace {

using config::ColorRef;
using config::IniRead;
using config::kSectionAutoInput;
using config::kSectionColor;
using config::ParseIniInt;

constexpr int kPreSignMaxBytes = 20;
constexpr int kDBServerNameMaxBytes = 100;
constexpr int kDBCredentialMaxBytes = 255;
constexpr int kSysIDMaxChars = 6;
constexpr uint32_t kDialogBackground = 0xF0F0F0;
constexpr uint32_t kDialogText = 0xFF0000;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromStd(const std::string& s) { return QString::fromStdString(s); }
std::string ToStd(const QString& s) { return s.toStdString(); }

std::string Auto(const char* key) { return IniRead(kSectionAutoInput, key); }
bool Bool01(const char* key) {
  const std::string v = Auto(key);
  return !v.empty() && v != "0";
}
bool BoolTrue(const char* key) { return Auto(key) == "true"; }

// A write that leaves the file alone when it already holds the value: a save
// that changes nothing rewrites nothing.
void Put(std::string_view section, std::string_view key, const std::string& value) {
  if (IniRead(section, key) != value) config::IniWrite(section, key, value);
}
void PutAuto(std::string_view key, const std::string& value) { Put(kSectionAutoInput, key, value); }
std::string Decimal(int64_t v) { return std::to_string(v); }

std::string Unscrambled(const char* key) {
  std::string plain;
  if (config::UnscrambleText(Auto(key), plain) != 0) return {};
  return plain;
}
std::string Scrambled(const QString& text) {
  std::string out;
  if (config::ScrambleText(ToStd(text), out) != 0) return {};
  return out;
}

QCheckBox* Check(QWidget* parent, int id, const char* text) {
  auto* box = new QCheckBox(Text(text), parent);
  box->setObjectName(QStringLiteral("check%1").arg(id));
  return box;
}
QLineEdit* Edit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("edit%1").arg(id));
  return edit;
}
QLineEdit* DigitsEdit(QWidget* parent, int id) {
  QLineEdit* edit = Edit(parent, id);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}
QComboBox* Combo(QWidget* parent, int id, std::initializer_list<const char*> items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QStringLiteral("combo%1").arg(id));
  for (const char* item : items) combo->addItem(Text(item));
  return combo;
}
QLabel* Label(QWidget* parent, const char* text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(Text(text), parent);
  if (buddy) label->setBuddy(buddy);
  return label;
}
// A field with its label to the left: the label at (row, column), the field
// in the next column.
void AddLabelled(QGridLayout* g, QWidget* parent, const char* text, QWidget* field, int row, int column) {
  g->addWidget(Label(parent, text, field), row, column);
  g->addWidget(field, row, column + 1);
}
QColor ToQColor(uint32_t c) { return display::ToQColor(c); }

// WCAG relative luminance of a colour, 0 (black) to 1 (white).
double Luminance(ColorRef c) {
  auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(config::RedOf(c)) + 0.7152 * linear(config::GreenOf(c)) + 0.0722 * linear(config::BlueOf(c));
}

// Black or white, whichever contrasts more with `c`: at least 4.58 to 1 for
// every colour.
ColorRef ReadableOn(ColorRef c) {
  const double l = Luminance(c);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? config::Rgb(0, 0, 0) : config::Rgb(255, 255, 255);
}

// The field's own label, without the colon, for the messages.
QString NameOf(const char* label) {
  QString name = Text(label);
  while (name.endsWith(QChar(0xFF1A)) || name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

bool StorableText(const QString& text) {
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0))) return false;
  return platform::CodePageLength(ToStd(text)) >= 0;
}

// Integer form the dialog framework accepts: blanks, an optional sign, digits.
std::optional<long> ParseInteger(const QString& text) {
  bool ok = false;
  const long v = text.trimmed().toLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(kCaption));
  setModal(true);
  setFont(display::DisplayFont());
  executable_ = ToStd(QCoreApplication::applicationFilePath());
  workingDir_ = ToStd(QDir::currentPath());
  for (std::size_t i = 0; i < colors_.size(); ++i) colors_[i] = kColorRows[i].restore;

  // The top group.
  auto* top = new QGroupBox(this);
  autoStart_ = Check(top, 1011, kAutoStart);
  autoStartInput_ = Check(top, 1016, kAutoStartInput);
  inputOnDBFail_ = Check(top, 1065, kInputOnDBFail);
  displayPhoto_ = Check(top, 1061, kDisplayPhoto);
  displayHospInfo_ = Check(top, 1064, kDisplayHospInfo);
  autoHook_ = Check(top, 1017, kAutoHook);
  {
    auto* g = new QGridLayout(top);
    g->addWidget(autoStart_, 0, 0);
    g->addWidget(autoStartInput_, 0, 1);
    g->addWidget(inputOnDBFail_, 1, 0);
    g->addWidget(displayPhoto_, 1, 1);
    g->addWidget(displayHospInfo_, 2, 0);
    g->addWidget(autoHook_, 2, 1);
  }

  // The second group.
  auto* second = new QGroupBox(this);
  appId_ = Edit(second, 1103);
  timeSpan_ = Combo(second, 1028, {kTimeSpanItems[0], kTimeSpanItems[1], kTimeSpanItems[2], kTimeSpanItems[3],
                                   kTimeSpanItems[4]});
  idType_ = Combo(second, 1031, {kIDTypeItems[0], kIDTypeItems[1], kIDTypeItems[2], kIDTypeItems[3],
                                 kIDTypeItems[4], kIDTypeItems[5], kIDTypeItems[6]});
  sysId_ = DigitsEdit(second, 1087);
  sysId_->setMaxLength(kSysIDMaxChars);
  {
    auto* g = new QGridLayout(second);
    AddLabelled(g, second, kAppID, appId_, 0, 0);
    AddLabelled(g, second, kSysID, sysId_, 0, 2);
    AddLabelled(g, second, kTimeSpan, timeSpan_, 1, 0);
    AddLabelled(g, second, kIDType, idType_, 1, 2);
  }

  // "客户信息".
  auto* customer = new QGroupBox(Text(kGroupCustomer), this);
  show_ = Check(customer, 1009, kShow);
  left_ = Edit(customer, 1012);
  up_ = Edit(customer, 1010);
  left_->setMaximumWidth(48);
  up_->setMaximumWidth(48);
  {
    auto* g = new QGridLayout(customer);
    g->addWidget(show_, 0, 0, 1, 2);
    g->addWidget(Label(customer, kPositionNote), 0, 2, 1, 2);
    AddLabelled(g, customer, kLeft, left_, 1, 0);
    g->addWidget(Label(customer, kUp, up_), 1, 2, Qt::AlignRight);
    g->addWidget(up_, 1, 3);
  }

  // "操作员登录设置".
  auto* loginGroup = new QGroupBox(Text(kGroupLogin), this);
  login_ = Check(loginGroup, 1013, kLogin);
  server_ = Edit(loginGroup, 1086);
  user_ = Edit(loginGroup, 1085);
  code_ = Edit(loginGroup, 1084);
  for (QLineEdit* e : {server_, user_, code_}) e->setEchoMode(QLineEdit::Password);
  {
    auto* g = new QGridLayout(loginGroup);
    g->addWidget(login_, 0, 0);
    AddLabelled(g, loginGroup, kServer, server_, 1, 0);
    AddLabelled(g, loginGroup, kUser, user_, 2, 0);
    AddLabelled(g, loginGroup, kCode, code_, 3, 0);
  }

  // "扣款软件监控设置".
  auto* monitor = new QGroupBox(Text(kGroupMonitor), this);
  useHook_ = Check(monitor, 1039, kUseHook);
  termId_ = Edit(monitor, 1083);
  {
    auto* g = new QGridLayout(monitor);
    g->addWidget(useHook_, 0, 0, 1, 2);
    g->addWidget(Label(monitor, kTermID, termId_), 0, 2, 1, 2, Qt::AlignRight);
    g->addWidget(termId_, 0, 4);
    // The ten fields in a grid of their own, all as wide as the widest
    // name: the column of the terminal number does not widen the fifth pair.
    auto* pickGrid = new QGridLayout;
    int width = 0;
    for (int i = 0; i < 10; ++i) {
      const bool amount = i >= 5;
      auto* pick = new QLabel(Text(amount ? kPickAmount : kPickButton).arg(i % 5 + 1), monitor);
      pick->setObjectName(QStringLiteral("label%1").arg(1090 + i));
      pick->setFrameStyle(QFrame::Box | QFrame::Plain);
      pick->setAlignment(Qt::AlignCenter);
      pick->setFixedHeight(pick->fontMetrics().height() + 10);
      width = std::max(width, pick->fontMetrics().horizontalAdvance(pick->text()) + 10);
      picks_[static_cast<std::size_t>(i)] = pick;
      pickGrid->addWidget(pick, amount ? 1 : 0, i % 5);
    }
    for (QLabel* pick : picks_) pick->setFixedWidth(width);
    g->addLayout(pickGrid, 1, 0, 1, 5, Qt::AlignLeft);
  }

  // "用户卡信息验证".
  auto* verify = new QGroupBox(Text(kGroupVerify), this);
  modeGroup_ = new QButtonGroup(this);
  const char* modeTexts[] = {kModeNone, kModeWeb, kModeDb};
  for (int i = 0; i < 3; ++i) {
    modes_[static_cast<std::size_t>(i)] = new QRadioButton(Text(modeTexts[i]), verify);
    modes_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("radio%1").arg(1005 + i));
    modeGroup_->addButton(modes_[static_cast<std::size_t>(i)], i);
  }
  newFormat_ = Check(verify, 1008, kNewFormat);
  webUrl_ = Edit(verify, 1033);
  dbServer_ = Edit(verify, 1030);
  database_ = Edit(verify, 1037);
  dbUser_ = Edit(verify, 1038);
  dbPwd_ = Edit(verify, 1062);
  login::LimitToCodePageBytes(dbServer_, kDBServerNameMaxBytes);
  login::LimitToCodePageBytes(dbUser_, kDBCredentialMaxBytes);
  login::LimitToCodePageBytes(dbPwd_, kDBCredentialMaxBytes);
  dbUser_->setEchoMode(QLineEdit::Password);
  dbPwd_->setEchoMode(QLineEdit::Password);
  {
    auto* g = new QGridLayout(verify);
    auto* radios = new QHBoxLayout;
    for (QRadioButton* r : modes_) radios->addWidget(r);
    radios->addWidget(newFormat_);
    g->addLayout(radios, 0, 0, 1, 2);
    AddLabelled(g, verify, kWebServiceUrl, webUrl_, 1, 0);
    AddLabelled(g, verify, kDBServerName, dbServer_, 2, 0);
    AddLabelled(g, verify, kDatabase, database_, 3, 0);
    AddLabelled(g, verify, kDBUser, dbUser_, 4, 0);
    AddLabelled(g, verify, kDBPwd, dbPwd_, 5, 0);
  }

  // The two colour groups.
  auto* backGroup = new QGroupBox(Text(kGroupBackground), this);
  auto* textGroup = new QGroupBox(Text(kGroupText), this);
  auto* backGrid = new QGridLayout(backGroup);
  auto* textGrid = new QGridLayout(textGroup);
  for (int i = 0; i < kColorCount; ++i) {
    const ColorRow& row = kColorRows[static_cast<std::size_t>(i)];
    const bool background = i < 5;
    QGroupBox* group = background ? backGroup : textGroup;
    auto* preview = new QLabel(Text(row.preview), group);
    preview->setObjectName(QStringLiteral("label%1").arg(row.labelId));
    if (!background) {
      // A text colour is shown as a swatch with the name on it in black or
      // white, whichever reads better: drawn in the colour itself on the grey
      // dialog, a light colour could not be read.
      preview->setAutoFillBackground(true);
      preview->setFrameStyle(QFrame::Box | QFrame::Plain);
      preview->setMargin(2);
      preview->setIndent(4);
      // Bold, so that the strokes are drawn whole and not only blended in:
      // on a mid-grey swatch black and white reach barely 4.6 to 1.
      QFont bold = preview->font();
      bold.setBold(true);
      preview->setFont(bold);
    }
    auto* button = new QPushButton(Text(background ? kBackgroundButton : kTextButton), group);
    button->setObjectName(QStringLiteral("button%1").arg(row.buttonId));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, i] { PickColor(i); });
    previews_[static_cast<std::size_t>(i)] = preview;
    QGridLayout* grid = background ? backGrid : textGrid;
    grid->addWidget(preview, i % 5, 0);
    grid->addWidget(button, i % 5, 1);
  }
  restore_ = new QPushButton(Text(kRestoreColors), this);
  restore_->setObjectName(QStringLiteral("button1050"));
  restore_->setAutoDefault(false);
  connect(restore_, &QPushButton::clicked, this, &CSettingsDlg::RestoreColors);

  // "杂项".
  auto* misc = new QGroupBox(Text(kGroupMisc), this);
  autoAddEnter_ = Check(misc, 1015, kAutoAddEnter);
  autoAddPreSign_ = Check(misc, 1034, kAutoAddPreSign);
  preSign_ = Edit(misc, 1035);
  login::LimitToCodePageBytes(preSign_, kPreSignMaxBytes);
  autoTriEnd_ = Check(misc, 1063, kAutoTriEnd);
  deputyExtend_ = Edit(misc, 1066);
  addr0_ = DigitsEdit(misc, 1003);
  addr1_ = DigitsEdit(misc, 1014);
  addr2_ = DigitsEdit(misc, 1004);
  cardMode_ = Combo(misc, 1102, {kCardModeItems[0], kCardModeItems[1], kCardModeItems[2]});
  rvsSn_ = Check(misc, 1002, kRvsSn);
  for (QLineEdit* e : {addr0_, addr1_, addr2_}) e->setMaximumWidth(64);
  {
    auto* g = new QGridLayout(misc);
    g->addWidget(autoAddEnter_, 0, 0, 1, 2);
    g->addWidget(rvsSn_, 0, 2);
    g->addWidget(cardMode_, 0, 3);
    g->addWidget(autoAddPreSign_, 1, 0);
    g->addWidget(preSign_, 1, 1);
    g->addWidget(autoTriEnd_, 1, 2);
    g->addWidget(deputyExtend_, 1, 3);
    AddLabelled(g, misc, kAddr0, addr0_, 2, 0);
    AddLabelled(g, misc, kAddr1, addr1_, 2, 2);
    AddLabelled(g, misc, kAddr2, addr2_, 3, 0);
  }

  save_ = new QPushButton(Text(kSave), this);
  save_->setObjectName(QStringLiteral("button1"));
  save_->setDefault(true);
  cancel_ = new QPushButton(Text(kCancel), this);
  cancel_->setObjectName(QStringLiteral("button2"));
  cancel_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  auto* leftColumn = new QVBoxLayout;
  leftColumn->addWidget(top);
  leftColumn->addWidget(second);
  leftColumn->addWidget(monitor);
  leftColumn->addWidget(misc);
  leftColumn->addStretch(1);
  auto* rightColumn = new QVBoxLayout;
  rightColumn->addWidget(customer);
  rightColumn->addWidget(loginGroup);
  rightColumn->addWidget(verify);
  rightColumn->addStretch(1);
  grid->addLayout(leftColumn, 0, 0, 4, 1);
  grid->addLayout(rightColumn, 0, 1, 4, 1);
  auto* colours = new QHBoxLayout;
  colours->addWidget(backGroup);
  colours->addWidget(textGroup);
  grid->addLayout(colours, 4, 0, 1, 2);
  auto* restoreRow = new QHBoxLayout;
  restoreRow->addStretch(1);
  restoreRow->addWidget(restore_);
  restoreRow->addStretch(1);
  grid->addLayout(restoreRow, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  grid->addLayout(buttons, 6, 0, 1, 2);
  grid->setVerticalSpacing(4);

  // Light grey behind blue texts; edits keep the system's colours.
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Window, ToQColor(kDialogBackground));
    pal.setColor(group, QPalette::WindowText, ToQColor(kDialogText));
    pal.setColor(group, QPalette::ButtonText, ToQColor(kDialogText));
  }
  setPalette(pal);
  setAutoFillBackground(true);

  connect(autoAddPreSign_, &QCheckBox::clicked, this, [this] { UpdatePreSign(true); });
  connect(show_, &QCheckBox::clicked, this, [this] { UpdateShow(true); });
  connect(autoTriEnd_, &QCheckBox::clicked, this, [this] { UpdateTriEnd(true); });
  connect(login_, &QCheckBox::clicked, this, &CSettingsDlg::UpdateLogin);
  connect(useHook_, &QCheckBox::clicked, this, &CSettingsDlg::UpdateHook);
  for (QRadioButton* r : modes_) connect(r, &QRadioButton::clicked, this, &CSettingsDlg::UpdateVerification);
  for (QComboBox* combo : {timeSpan_, idType_, cardMode_})
    connect(combo, &QComboBox::activated, this, [this, combo] { chosen_.push_back(combo); });

  pickColor_ = [](QWidget* owner, ColorRef initial) -> std::optional<ColorRef> {
    QColorDialog picker(ToQColor(initial), owner);
    picker.setOption(QColorDialog::DontUseNativeDialog);
    if (picker.exec() != QDialog::Accepted) return std::nullopt;
    const QColor c = picker.selectedColor();
    return config::Rgb(c.red(), c.green(), c.blue());
  };
  showMessage_ = [](QWidget* owner, const QString& text) {
    QMessageBox::warning(owner, Text(kMsgCaption), text);
  };

  OnInitDialog();

  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void CSettingsDlg::SetAutostartCommand(std::string executable, std::string workingDir) {
  executable_ = std::move(executable);
  workingDir_ = std::move(workingDir);
}

void CSettingsDlg::OnInitDialog() {
  // 1. The session starts the program when the entry is there, whoever put
  // it there (AutoStart only records the dialog's last choice).
  autoStart_->setChecked(AutostartEntryExists());
  autoAddEnter_->setChecked(Bool01("AutoAddEnter"));
  displayPhoto_->setChecked(Bool01("DisplayPhoto"));
  inputOnDBFail_->setChecked(Bool01("InputOnDBFail"));
  displayHospInfo_->setChecked(Bool01("DisplayHospInfo"));
  // 2., 3.
  autoAddPreSign_->setChecked(Bool01("AutoAddPreSign"));
  UpdatePreSign(false);
  preSign_->setText(FromStd(Auto("PreSign")));
  autoTriEnd_->setChecked(Bool01("AutoTriEnd"));
  UpdateTriEnd(false);
  deputyExtend_->setText(FromStd(Auto("DeputyExtend")));
  // 4.
  autoStartInput_->setChecked(Bool01("AutoStartInput"));
  // 5.
  const int32_t span = ParseIniInt(Auto("TimeSpan"));
  int spanIndex = 0;
  for (int i = 1; i < 5; ++i)
    if (span == kTimeSpanValues[i]) spanIndex = i;
  timeSpan_->setCurrentIndex(spanIndex);
  // 6. The stored login values are never shown.
  login_->setChecked(BoolTrue("LOGIN"));
  for (QLineEdit* e : {server_, user_, code_}) e->setText(Text(kHiddenLogin));
  UpdateLogin();
  // 7., 8.
  dbServer_->setText(FromStd(Auto("DBServerName")));
  database_->setText(FromStd(Auto("Database")));
  dbUser_->setText(FromStd(Unscrambled("DBUSER")));
  dbPwd_->setText(FromStd(Unscrambled("DBPWD")));
  const std::string url = Auto("WebServiceUrl");
  if (!url.empty()) webUrl_->setText(FromStd(url));
  // 9. The mode that verifies: the web service's bit wins over the
  // database's (a value holding both connects the database but asks the web
  // service). Values below 1 verify nothing, as the loader reads them.
  const int32_t confirm = ParseIniInt(Auto("DBConfirm"));
  openedConfirm_ = confirm < 1 ? 0 : static_cast<uint32_t>(confirm);
  newFormat_->setChecked(openedConfirm_ & config::kConfirmCurrentSchema);
  openedMode_ = (openedConfirm_ & config::kConfirmWeb) ? 1 : (openedConfirm_ & config::kConfirmDb) ? 2 : 0;
  modes_[static_cast<std::size_t>(openedMode_)]->setChecked(true);
  UpdateVerification();
  // 10. (RegCode has no field: the dialog leaves it alone.)
  sysId_->setText(FromStd(Auto("SysID")));
  appId_->setText(FromStd(Auto("AppID")));
  const int32_t idType = ParseIniInt(Auto("IDType"));
  idType_->setCurrentIndex(idType >= 0 && idType < idType_->count() ? idType : -1);
  // 11.
  useHook_->setChecked(BoolTrue("USEHOOK"));
  autoHook_->setChecked(Bool01("AutoHook"));
  UpdateHook();
  // 12. The picks of the table, whatever USEHOOK says.
  config::HookTargetTable& targets = config::Process().HookTargets;
  config::LoadHookTargets(targets);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const config::HookTarget& t = targets[i];
    if (t.ButtonId != 0) {
      const std::size_t len = strnlen(t.ButtonCaption, sizeof t.ButtonCaption);
      ShowPick(static_cast<int>(i),
               FromStd(platform::FromCodePageTruncated(std::string_view(t.ButtonCaption, len), len)));
    }
    if (t.EditId != 0) ShowPick(static_cast<int>(i + 5), Text(kPickedAmount));
  }
  // 13.
  termId_->setText(FromStd(Auto("TermID")));
  // 14.
  show_->setChecked(BoolTrue("SHOW"));
  UpdateShow(false);
  for (auto [edit, key] : {std::pair{left_, "LEFT"}, std::pair{up_, "UP"}}) {
    const int32_t v = ParseIniInt(Auto(key));
    edit->setText(QString::number(v < 0 || v > 100 ? 0 : v));
  }
  // 15.
  addr0_->setText(FromStd(Auto("Addr0")));
  addr2_->setText(FromStd(Auto("Addr2")));
  addr1_->setText(FromStd(Auto("Addr1")));
  // 16. A stored mode that names no item leaves the list without a selection.
  const std::string mode = Auto("CardMode");
  const int modeIndex = mode.empty() ? 0 : 2 - ParseIniInt(mode) % 3;
  cardMode_->setCurrentIndex(modeIndex >= 0 && modeIndex < 3 ? modeIndex : -1);
  // 17.
  rvsSn_->setChecked(BoolTrue("RvsSn"));
  // 18. Absent keys take the loader's defaults.
  const config::StatusColors def;
  const ColorRef defaults[kColorCount] = {def.Background, def.BGLoss, def.BGCardLoss, def.BGDBLoss, def.BGNotExist,
                                          def.Normal,     def.Loss,   def.CardLoss,   def.DBLoss,   def.NotExist};
  for (int i = 0; i < kColorCount; ++i) {
    const std::string v = IniRead(kSectionColor, kColorRows[static_cast<std::size_t>(i)].key);
    colors_[static_cast<std::size_t>(i)] = v.empty() ? defaults[i] : static_cast<ColorRef>(ParseIniInt(v));
    ShowColor(i);
  }
  RememberOpened();
}

namespace {

QString StateOf(const QWidget* control) {
  if (auto* box = qobject_cast<const QCheckBox*>(control)) return box->isChecked() ? QStringLiteral("1") : QString();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return QString::number(combo->currentIndex());
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  return {};
}

}  // namespace

void CSettingsDlg::RememberOpened() {
  opened_.clear();
  chosen_.clear();
  for (const QWidget* control : findChildren<QWidget*>())
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QComboBox*>(control) ||
        qobject_cast<const QLineEdit*>(control))
      opened_.emplace_back(control, StateOf(control));
  openedColors_ = colors_;
}

bool CSettingsDlg::Changed(const QWidget* control) const {
  if (std::find(chosen_.begin(), chosen_.end(), control) != chosen_.end()) return true;
  for (const auto& [w, state] : opened_)
    if (w == control) return StateOf(control) != state;
  return true;
}

void CSettingsDlg::Write01(const char* key, const QCheckBox* box) const {
  if (Changed(box)) PutAuto(key, box->isChecked() ? "1" : "0");
}

void CSettingsDlg::WriteTrue(const char* key, const QCheckBox* box) const {
  if (Changed(box)) PutAuto(key, box->isChecked() ? "true" : "false");
}

void CSettingsDlg::WriteText(const char* key, const QLineEdit* edit) const {
  if (Changed(edit)) PutAuto(key, ToStd(edit->text()));
}

void CSettingsDlg::UpdatePreSign(bool moveFocus) {
  preSign_->setEnabled(autoAddPreSign_->isChecked());
  if (moveFocus && autoAddPreSign_->isChecked()) preSign_->setFocus();
}

void CSettingsDlg::UpdateShow(bool moveFocus) {
  left_->setEnabled(show_->isChecked());
  up_->setEnabled(show_->isChecked());
  if (moveFocus && show_->isChecked()) left_->setFocus();
}

void CSettingsDlg::UpdateTriEnd(bool moveFocus) {
  deputyExtend_->setEnabled(autoTriEnd_->isChecked());
  if (moveFocus && autoTriEnd_->isChecked()) deputyExtend_->setFocus();
}

void CSettingsDlg::UpdateLogin() {
  for (QLineEdit* e : {server_, user_, code_}) e->setEnabled(login_->isChecked());
}

void CSettingsDlg::UpdateHook() {
  const bool on = useHook_->isChecked();
  autoHook_->setEnabled(on);
  termId_->setEnabled(on);
  for (QLabel* pick : picks_) pick->setEnabled(on);
}

int CSettingsDlg::Mode() const { return modeGroup_->checkedId() < 0 ? 0 : modeGroup_->checkedId(); }

void CSettingsDlg::UpdateVerification() {
  int mode = modeGroup_->checkedId();
  if (mode != 1 && mode != 2) {
    mode = 0;
    modes_[0]->setChecked(true);
  }
  webUrl_->setEnabled(mode == 1);
  for (QLineEdit* e : {dbServer_, database_, dbUser_, dbPwd_}) e->setEnabled(mode == 2);
  newFormat_->setEnabled(mode == 2);
}

void CSettingsDlg::ShowColor(int row) {
  QLabel* preview = previews_[static_cast<std::size_t>(row)];
  QPalette pal = preview->palette();
  const ColorRef colour = colors_[static_cast<std::size_t>(row)];
  const bool background = row < 5;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (background) {
      pal.setColor(group, QPalette::WindowText, ToQColor(colour));
    } else {
      pal.setColor(group, QPalette::Window, ToQColor(colour));
      pal.setColor(group, QPalette::WindowText, ToQColor(ReadableOn(colour)));
    }
  }
  preview->setPalette(pal);
}

void CSettingsDlg::PickColor(int row) {
  if (!pickColor_) return;
  const std::optional<ColorRef> chosen = pickColor_(this, colors_[static_cast<std::size_t>(row)]);
  if (!chosen) return;
  colors_[static_cast<std::size_t>(row)] = *chosen;
  ShowColor(row);
  update();
}

void CSettingsDlg::RestoreColors() {
  for (int i = 0; i < kColorCount; ++i) {
    colors_[static_cast<std::size_t>(i)] = kColorRows[static_cast<std::size_t>(i)].restore;
    ShowColor(i);
  }
  update();
}

void CSettingsDlg::mousePressEvent(QMouseEvent* event) {
  dragFrom_ = -1;
  if (event->button() == Qt::LeftButton) {
    const QPoint global = event->globalPosition().toPoint();
    for (int i = 0; i < static_cast<int>(picks_.size()); ++i) {
      QLabel* pick = picks_[static_cast<std::size_t>(i)];
      if (!pick->isEnabled() || !pick->isVisible()) continue;
      if (QRect(pick->mapToGlobal(QPoint(0, 0)), pick->size()).contains(global)) {
        dragFrom_ = i;
        grabMouse(QCursor(Qt::SizeAllCursor));
        break;
      }
    }
  }
  QDialog::mousePressEvent(event);
}

void CSettingsDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (QWidget::mouseGrabber() == this) {
    releaseMouse();
    if (dragFrom_ >= 0) TakePick(dragFrom_, event->globalPosition().toPoint());
  }
  dragFrom_ = -1;
  QDialog::mouseReleaseEvent(event);
}

void CSettingsDlg::ShowPick(int field, const QString& text) {
  // A caption longer than the field ends in an ellipsis; all of it in the tip.
  QLabel* pick = picks_[static_cast<std::size_t>(field)];
  const int room = pick->contentsRect().width() - 4;
  const QString shown = pick->fontMetrics().elidedText(text, Qt::ElideRight, room);
  pick->setText(shown);
  pick->setToolTip(shown == text ? QString() : text);
}

void CSettingsDlg::TakePick(int field, const QPoint& globalPos) {
  // Our own windows and the desktop have no control to take.
  if (!controls_ || QApplication::widgetAt(globalPos)) return;
  const std::optional<platform::ForeignControl> control = controls_->ControlAt(globalPos.x(), globalPos.y());
  if (!control || control->id == 0) return;
  config::HookTarget& entry = config::Process().HookTargets[static_cast<std::size_t>(field % 5)];
  if (field < 5) {
    // The caption as the table holds it: at most 115 code-page bytes.
    const std::string caption = platform::TruncateToCodePageBytes(control->text, sizeof entry.ButtonCaption - 1);
    std::string bytes;
    if (!platform::ToCodePage(caption, bytes)) bytes.clear();
    entry.ButtonId = control->id;
    std::memset(entry.ButtonCaption, 0, sizeof entry.ButtonCaption);
    std::memcpy(entry.ButtonCaption, bytes.data(), std::min(bytes.size(), sizeof entry.ButtonCaption - 1));
    ShowPick(field, FromStd(caption));
  } else {
    entry.EditId = control->id;
    ShowPick(field, FromStd(control->text));
  }
}

bool CSettingsDlg::Refuse(QWidget* field, const QString& text) {
  if (showMessage_) showMessage_(this, text);
  field->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
  return false;
}

bool CSettingsDlg::CheckText(QLineEdit* edit, const QString& name, int maxBytes) {
  if (!StorableText(edit->text())) return Refuse(edit, Text(kMsgCannotStore).arg(name));
  if (maxBytes > 0 && platform::CodePageLength(ToStd(edit->text())) > maxBytes)
    return Refuse(edit, Text(kMsgTooLong).arg(name).arg(maxBytes));
  return true;
}

bool CSettingsDlg::CheckScrambled(QLineEdit* edit, const QString& name) {
  const config::ScrambleCheck check = config::CheckScrambledValue(ToStd(edit->text()));
  switch (check.fit) {
    case config::ScrambleFit::Fits:
      return true;
    case config::ScrambleFit::TooLong:
      return Refuse(edit, Text(kMsgScrambledTooLong)
                              .arg(name)
                              .arg(static_cast<qulonglong>(config::kScrambledPlainMaxBytes))
                              .arg(static_cast<qulonglong>(check.bytes)));
    case config::ScrambleFit::NotInCodePage:
      break;
  }
  return Refuse(edit, Text(kMsgCannotStore).arg(name));
}

bool CSettingsDlg::Save() {
  // 1. Every changed field is taken before anything is written; a field the
  // operator left as it opened is written back as it stands, so it is not
  // checked either (a hand-set value may be longer than the field takes).
  const struct {
    QLineEdit* edit;
    const char* name;
    int maxBytes;
  } texts[] = {
      {appId_, kAppID, 0},          {sysId_, kSysID, 0},
      {termId_, kTermID, 0},        {server_, kServer, 0},
      {user_, kUser, 0},            {code_, kCode, 0},
      {webUrl_, kWebServiceUrl, 0}, {dbServer_, kDBServerName, kDBServerNameMaxBytes},
      {database_, kDatabase, 0},    {dbUser_, kDBUser, kDBCredentialMaxBytes},
      {dbPwd_, kDBPwd, kDBCredentialMaxBytes},
      {preSign_, kNamePreSign, kPreSignMaxBytes},
      {deputyExtend_, kNameDeputyExtend, 0},
      {addr0_, kAddr0, 0},          {addr1_, kAddr1, 0},
      {addr2_, kAddr2, 0},
  };
  long percent[2] = {0, 0};
  const std::pair<QLineEdit*, const char*> percents[] = {{left_, "向左"}, {up_, kUp}};
  // LEFT and UP are written only with "显示客户信息" checked; they are taken
  // only then.
  for (int i = 0; i < 2 && show_->isChecked(); ++i) {
    if (!Changed(percents[i].first)) continue;
    const std::optional<long> v = ParseInteger(percents[i].first->text());
    const QString name = Text(percents[i].second);
    if (!v) return Refuse(percents[i].first, Text(kMsgInteger).arg(name));
    if (*v < 0 || *v > 100) return Refuse(percents[i].first, Text(kMsgRange).arg(name));
    percent[i] = *v;
  }
  if (Changed(cardMode_) && cardMode_->currentIndex() < 0)
    return Refuse(cardMode_, Text(kMsgSelect).arg(Text(kNameCardMode)));
  for (const auto& t : texts)
    if (Changed(t.edit) && !CheckText(t.edit, NameOf(t.name), t.maxBytes)) return false;
  const int mode = Mode();
  if (login_->isChecked()) {
    for (auto [edit, name] : {std::pair{server_, kServer}, std::pair{user_, kUser}, std::pair{code_, kCode}})
      if (edit->text() != Text(kHiddenLogin) && !CheckScrambled(edit, NameOf(name))) return false;
  }
  if (mode == 2) {
    for (auto [edit, name] : {std::pair{dbUser_, kDBUser}, std::pair{dbPwd_, kDBPwd}})
      if (Changed(edit) && !CheckScrambled(edit, NameOf(name))) return false;
  }

  // 2.
  SaveAutostart();
  // 3.
  Write01("AutoStartInput", autoStartInput_);
  Write01("AutoAddEnter", autoAddEnter_);
  Write01("DisplayPhoto", displayPhoto_);
  Write01("DisplayHospInfo", displayHospInfo_);
  Write01("InputOnDBFail", inputOnDBFail_);
  Write01("AutoAddPreSign", autoAddPreSign_);
  WriteText("PreSign", preSign_);
  Write01("AutoTriEnd", autoTriEnd_);
  WriteText("DeputyExtend", deputyExtend_);
  // 4.
  if (Changed(timeSpan_)) PutAuto("TimeSpan", Decimal(kTimeSpanValues[std::max(0, timeSpan_->currentIndex())]));
  // 5.
  WriteText("SysID", sysId_);
  // 6. A login field still showing the mask keeps its stored value.
  WriteTrue("LOGIN", login_);
  if (login_->isChecked()) {
    for (auto [edit, key] : {std::pair{server_, "SERVER"}, std::pair{user_, "USER"}, std::pair{code_, "CODE"}})
      if (edit->text() != Text(kHiddenLogin)) PutAuto(key, Scrambled(edit->text()));
  }
  // 7. Only the chosen mode's keys.
  if (mode == 1) WriteText("WebServiceUrl", webUrl_);
  if (mode == 2) {
    WriteText("DBServerName", dbServer_);
    WriteText("Database", database_);
    if (Changed(dbUser_)) PutAuto("DBUSER", Scrambled(dbUser_->text()));
    if (Changed(dbPwd_)) PutAuto("DBPWD", Scrambled(dbPwd_->text()));
  }
  // The radio buttons own the bits 1 and 2, "新格式" the bit 4; every other
  // bit stays as stored, and so do these unless their control changed.
  if (mode != openedMode_ || Changed(newFormat_)) {
    uint32_t confirm = openedConfirm_;
    if (mode != openedMode_) confirm = (confirm & ~3u) | static_cast<uint32_t>(mode);
    if (Changed(newFormat_)) confirm = newFormat_->isChecked() ? confirm | 4u : confirm & ~4u;
    PutAuto("DBConfirm", std::to_string(confirm));
  }
  // 8.
  WriteText("AppID", appId_);
  if (Changed(idType_)) PutAuto("IDType", Decimal(idType_->currentIndex()));
  WriteTrue("USEHOOK", useHook_);
  Write01("AutoHook", autoHook_);
  WriteText("TermID", termId_);
  // 9. The entries that differ from the file.
  if (useHook_->isChecked()) config::SaveChangedHookTargets(config::Process().HookTargets);
  // 10.
  WriteTrue("SHOW", show_);
  if (show_->isChecked()) {
    if (Changed(left_)) PutAuto("LEFT", Decimal(percent[0]));
    if (Changed(up_)) PutAuto("UP", Decimal(percent[1]));
  }
  // 11.
  WriteText("Addr0", addr0_);
  WriteText("Addr2", addr2_);
  WriteText("Addr1", addr1_);
  if (Changed(cardMode_)) PutAuto("CardMode", Decimal(2 - cardMode_->currentIndex()));
  WriteTrue("RvsSn", rvsSn_);
  // 12. In their fixed order, those that changed.
  static constexpr int kSaveOrder[kColorCount] = {0, 5, 8, 7, 9, 3, 2, 4, 6, 1};
  for (int row : kSaveOrder) {
    const auto r = static_cast<std::size_t>(row);
    if (colors_[r] != openedColors_[r])
      Put(kSectionColor, kColorRows[r].key, Decimal(static_cast<int32_t>(colors_[r])));
  }
  // 13.
  accept();
  return true;
}

void CSettingsDlg::SaveAutostart() {
  if (!Changed(autoStart_)) {
    // An entry of an earlier version becomes the one entry.
    if (autoStart_->isChecked()) TakeOverLegacyAutostartEntry();
    return;
  }
  if (autoStart_->isChecked()) {
    if (WriteAutostartEntry(executable_, workingDir_)) PutAuto("AutoStart", "1");
  } else {
    if (RemoveAutostartEntry()) PutAuto("AutoStart", "0");
  }
}

}  // namespace varnok::settings
