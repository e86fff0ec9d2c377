#include "settings/settings_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "config/settings.h"
#include "display/display_font.h"
#include "login/byte_limit.h"
#include "settings/settings_ids.h"
#include "settings/settings_texts.h"
#include "settings/target_pick.h"

namespace varnok::settings {

namespace {

constexpr uint32_t kDialogBackground = 0xF0F0F0;
constexpr uint32_t kDialogText = 0xFF0000;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QCheckBox* Check(QWidget* parent, int id, const char* text) {
  auto* box = new QCheckBox(Text(text), parent);
  box->setObjectName(CheckName(id));
  return box;
}
QLineEdit* Edit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(EditName(id));
  return edit;
}
QLineEdit* DigitsEdit(QWidget* parent, int id) {
  QLineEdit* edit = Edit(parent, id);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}
template <std::size_t N>
QComboBox* Combo(QWidget* parent, int id, const char* const (&items)[N]) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(ComboName(id));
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

}  // namespace

CSettingsDlg::CSettingsDlg(platform::Boxes& boxes, config::HookTargetTable& hookTargets, QWidget* parent)
    : QDialog(parent), hookTargets_(hookTargets), boxes_(boxes) {
  setWindowTitle(Text(kCaption));
  setModal(true);
  setFont(display::DisplayFont());
  executable_ = QCoreApplication::applicationFilePath().toStdString();
  workingDir_ = QDir::currentPath().toStdString();
  for (std::size_t i = 0; i < colors_.size(); ++i) colors_[i] = kColorRows[i].restore;

  auto* leftColumn = new QVBoxLayout;
  leftColumn->addWidget(CreateStartGroup());
  leftColumn->addWidget(CreateScanGroup());
  leftColumn->addWidget(CreateMonitorGroup());
  leftColumn->addWidget(CreateMiscGroup());
  leftColumn->addStretch(1);
  auto* rightColumn = new QVBoxLayout;
  rightColumn->addWidget(CreateCustomerGroup());
  rightColumn->addWidget(CreateLoginGroup());
  rightColumn->addWidget(CreateVerificationGroup());
  rightColumn->addStretch(1);
  auto* grid = new QGridLayout(this);
  grid->addLayout(leftColumn, 0, 0, 4, 1);
  grid->addLayout(rightColumn, 0, 1, 4, 1);
  grid->addLayout(CreateColorGroups(), 4, 0, 1, 2);
  grid->addLayout(CreateRestoreRow(), 5, 0, 1, 2);
  grid->addLayout(CreateButtons(), 6, 0, 1, 2);
  grid->setVerticalSpacing(4);

  UseDialogColors();
  ConnectEnablingRules();

  pickColor_ = [](QWidget* owner, config::ColorRef initial, std::function<void(config::ColorRef)> picked) {
    auto* picker = new QColorDialog(display::ToQColor(initial), owner);
    picker->setOption(QColorDialog::DontUseNativeDialog);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(picker, &QColorDialog::colorSelected, owner, [picked = std::move(picked)](const QColor& c) {
      picked(config::Rgb(c.red(), c.green(), c.blue()));
    });
    picker->open();  // modal to the settings dialog
  };

  OnInitDialog();

  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

CSettingsDlg::~CSettingsDlg() = default;

QGroupBox* CSettingsDlg::CreateStartGroup() {
  auto* group = new QGroupBox(this);
  autoStart_ = Check(group, kIdAutoStart, kAutoStart);
  autoStartInput_ = Check(group, kIdAutoStartInput, kAutoStartInput);
  inputOnDBFail_ = Check(group, kIdInputOnDBFail, kInputOnDBFail);
  displayPhoto_ = Check(group, kIdDisplayPhoto, kDisplayPhoto);
  displayHospInfo_ = Check(group, kIdDisplayHospInfo, kDisplayHospInfo);
  autoHook_ = Check(group, kIdAutoHook, kAutoHook);
  auto* g = new QGridLayout(group);
  g->addWidget(autoStart_, 0, 0);
  g->addWidget(autoStartInput_, 0, 1);
  g->addWidget(inputOnDBFail_, 1, 0);
  g->addWidget(displayPhoto_, 1, 1);
  g->addWidget(displayHospInfo_, 2, 0);
  g->addWidget(autoHook_, 2, 1);
  return group;
}

QGroupBox* CSettingsDlg::CreateScanGroup() {
  constexpr int kSysIDMaxChars = 6;
  auto* group = new QGroupBox(this);
  appId_ = Edit(group, kIdAppID);
  timeSpan_ = Combo(group, kIdTimeSpan, kTimeSpanItems);
  idType_ = Combo(group, kIdIDType, kIDTypeItems);
  sysId_ = DigitsEdit(group, kIdSysID);
  sysId_->setMaxLength(kSysIDMaxChars);
  auto* g = new QGridLayout(group);
  AddLabelled(g, group, kAppID, appId_, 0, 0);
  AddLabelled(g, group, kSysID, sysId_, 0, 2);
  AddLabelled(g, group, kTimeSpan, timeSpan_, 1, 0);
  AddLabelled(g, group, kIDType, idType_, 1, 2);
  return group;
}

QGroupBox* CSettingsDlg::CreateCustomerGroup() {
  auto* group = new QGroupBox(Text(kGroupCustomer), this);
  show_ = Check(group, kIdShow, kShow);
  left_ = Edit(group, kIdLeft);
  up_ = Edit(group, kIdUp);
  left_->setMaximumWidth(48);
  up_->setMaximumWidth(48);
  auto* g = new QGridLayout(group);
  g->addWidget(show_, 0, 0, 1, 2);
  g->addWidget(Label(group, kPositionNote), 0, 2, 1, 2);
  AddLabelled(g, group, kLeft, left_, 1, 0);
  g->addWidget(Label(group, kUp, up_), 1, 2, Qt::AlignRight);
  g->addWidget(up_, 1, 3);
  return group;
}

QGroupBox* CSettingsDlg::CreateLoginGroup() {
  auto* group = new QGroupBox(Text(kGroupLogin), this);
  login_ = Check(group, kIdLogin, kLogin);
  server_ = Edit(group, kIdServer);
  user_ = Edit(group, kIdUser);
  code_ = Edit(group, kIdCode);
  for (QLineEdit* e : {server_, user_, code_}) e->setEchoMode(QLineEdit::Password);
  auto* g = new QGridLayout(group);
  g->addWidget(login_, 0, 0);
  AddLabelled(g, group, kServer, server_, 1, 0);
  AddLabelled(g, group, kUser, user_, 2, 0);
  AddLabelled(g, group, kCode, code_, 3, 0);
  return group;
}

QGroupBox* CSettingsDlg::CreateMonitorGroup() {
  auto* group = new QGroupBox(Text(kGroupMonitor), this);
  useHook_ = Check(group, kIdUseHook, kUseHook);
  termId_ = Edit(group, kIdTermID);
  auto* g = new QGridLayout(group);
  g->addWidget(useHook_, 0, 0, 1, 2);
  g->addWidget(Label(group, kTermID, termId_), 0, 2, 1, 2, Qt::AlignRight);
  g->addWidget(termId_, 0, 4);
  // The pick fields in a grid of their own: the column of the terminal
  // number does not widen the fifth pair.
  auto* pickGrid = new QGridLayout;
  picks_ = std::make_unique<TargetPicks>(group, pickGrid, hookTargets_);
  g->addLayout(pickGrid, 1, 0, 1, 5, Qt::AlignLeft);
  return group;
}

QGroupBox* CSettingsDlg::CreateVerificationGroup() {
  auto* group = new QGroupBox(Text(kGroupVerify), this);
  modeGroup_ = new QButtonGroup(this);
  const char* modeTexts[] = {kModeNone, kModeWeb, kModeDb};
  for (int i = 0; i < 3; ++i) {
    modes_[static_cast<std::size_t>(i)] = new QRadioButton(Text(modeTexts[i]), group);
    modes_[static_cast<std::size_t>(i)]->setObjectName(RadioName(kIdModeNone + i));
    modeGroup_->addButton(modes_[static_cast<std::size_t>(i)], i);
  }
  newFormat_ = Check(group, kIdNewFormat, kNewFormat);
  webUrl_ = Edit(group, kIdWebServiceUrl);
  dbServer_ = Edit(group, kIdDBServerName);
  database_ = Edit(group, kIdDatabase);
  dbUser_ = Edit(group, kIdDBUser);
  dbPwd_ = Edit(group, kIdDBPwd);
  login::LimitToCodePageBytes(dbServer_, kDBServerNameMaxBytes);
  login::LimitToCodePageBytes(dbUser_, kDBCredentialMaxBytes);
  login::LimitToCodePageBytes(dbPwd_, kDBCredentialMaxBytes);
  dbUser_->setEchoMode(QLineEdit::Password);
  dbPwd_->setEchoMode(QLineEdit::Password);
  auto* g = new QGridLayout(group);
  auto* radios = new QHBoxLayout;
  for (QRadioButton* r : modes_) radios->addWidget(r);
  radios->addWidget(newFormat_);
  g->addLayout(radios, 0, 0, 1, 2);
  AddLabelled(g, group, kWebServiceUrl, webUrl_, 1, 0);
  AddLabelled(g, group, kDBServerName, dbServer_, 2, 0);
  AddLabelled(g, group, kDatabase, database_, 3, 0);
  AddLabelled(g, group, kDBUser, dbUser_, 4, 0);
  AddLabelled(g, group, kDBPwd, dbPwd_, 5, 0);
  return group;
}

QGroupBox* CSettingsDlg::CreateMiscGroup() {
  auto* group = new QGroupBox(Text(kGroupMisc), this);
  autoAddEnter_ = Check(group, kIdAutoAddEnter, kAutoAddEnter);
  autoAddPreSign_ = Check(group, kIdAutoAddPreSign, kAutoAddPreSign);
  preSign_ = Edit(group, kIdPreSign);
  login::LimitToCodePageBytes(preSign_, kPreSignMaxBytes);
  autoTriEnd_ = Check(group, kIdAutoTriEnd, kAutoTriEnd);
  deputyExtend_ = Edit(group, kIdDeputyExtend);
  addr0_ = DigitsEdit(group, kIdAddr0);
  addr1_ = DigitsEdit(group, kIdAddr1);
  addr2_ = DigitsEdit(group, kIdAddr2);
  cardMode_ = Combo(group, kIdCardMode, kCardModeItems);
  rvsSn_ = Check(group, kIdRvsSn, kRvsSn);
  for (QLineEdit* e : {addr0_, addr1_, addr2_}) e->setMaximumWidth(64);
  auto* g = new QGridLayout(group);
  g->addWidget(autoAddEnter_, 0, 0, 1, 2);
  g->addWidget(rvsSn_, 0, 2);
  g->addWidget(cardMode_, 0, 3);
  g->addWidget(autoAddPreSign_, 1, 0);
  g->addWidget(preSign_, 1, 1);
  g->addWidget(autoTriEnd_, 1, 2);
  g->addWidget(deputyExtend_, 1, 3);
  AddLabelled(g, group, kAddr0, addr0_, 2, 0);
  AddLabelled(g, group, kAddr1, addr1_, 2, 2);
  AddLabelled(g, group, kAddr2, addr2_, 3, 0);
  return group;
}

QLayout* CSettingsDlg::CreateButtons() {
  save_ = new QPushButton(Text(kSave), this);
  save_->setObjectName(ButtonName(kIdSave));
  save_->setDefault(true);
  cancel_ = new QPushButton(Text(kCancel), this);
  cancel_->setObjectName(ButtonName(kIdCancel));
  cancel_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(save_);
  row->addWidget(cancel_);
  row->addStretch(1);
  return row;
}

void CSettingsDlg::UseDialogColors() {
  // Light grey behind blue texts; edits keep the system's colours.
  QPalette pal = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Window, display::ToQColor(kDialogBackground));
    pal.setColor(group, QPalette::WindowText, display::ToQColor(kDialogText));
    pal.setColor(group, QPalette::ButtonText, display::ToQColor(kDialogText));
  }
  setPalette(pal);
  setAutoFillBackground(true);
}

void CSettingsDlg::ConnectEnablingRules() {
  connect(autoAddPreSign_, &QCheckBox::clicked, this, [this] { UpdatePreSign(true); });
  connect(show_, &QCheckBox::clicked, this, [this] { UpdateShow(true); });
  connect(autoTriEnd_, &QCheckBox::clicked, this, [this] { UpdateTriEnd(true); });
  connect(login_, &QCheckBox::clicked, this, &CSettingsDlg::UpdateLogin);
  connect(useHook_, &QCheckBox::clicked, this, &CSettingsDlg::UpdateHook);
  for (QRadioButton* r : modes_) connect(r, &QRadioButton::clicked, this, &CSettingsDlg::UpdateVerification);
  for (QComboBox* combo : {timeSpan_, idType_, cardMode_})
    connect(combo, &QComboBox::activated, this, [this, combo] { chosen_.push_back(combo); });
}

void CSettingsDlg::SetAutostartCommand(std::string executable, std::string workingDir) {
  executable_ = std::move(executable);
  workingDir_ = std::move(workingDir);
}

void CSettingsDlg::SetForeignControls(platform::ForeignControls* controls) { picks_->SetForeignControls(controls); }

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
  picks_->SetEnabled(on);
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

void CSettingsDlg::mousePressEvent(QMouseEvent* event) {
  picks_->Press(this, event->button(), event->globalPosition().toPoint());
  QDialog::mousePressEvent(event);
}

void CSettingsDlg::mouseReleaseEvent(QMouseEvent* event) {
  picks_->Release(this, event->globalPosition().toPoint());
  QDialog::mouseReleaseEvent(event);
}

}  // namespace varnok::settings
