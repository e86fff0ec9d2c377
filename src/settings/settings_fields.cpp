// The settings dialog's way from and to the settings file: one table of the
// keys of AUTOINPUT it shows, with the control and the form of each, read
// when the dialog opens and written back by "保存退出".
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"
#include "settings/autostart.h"
#include "settings/settings_dlg.h"
#include "settings/settings_texts.h"
#include "settings/target_pick.h"

namespace varnok::settings {

namespace {

using config::IniRead;
using config::kSectionAutoInput;
using config::ParseIniInt;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromStd(const std::string& s) { return QString::fromStdString(s); }
std::string ToStd(const QString& s) { return s.toStdString(); }

std::string Auto(const char* key) { return IniRead(kSectionAutoInput, key); }

// A write that leaves the file alone when it already holds the value: a save
// that changes nothing rewrites nothing.
void PutAuto(std::string_view key, const std::string& value) {
  if (IniRead(kSectionAutoInput, key) != value) config::IniWrite(kSectionAutoInput, key, value);
}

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

QString StateOf(const QWidget* control) {
  if (auto* box = qobject_cast<const QCheckBox*>(control)) return box->isChecked() ? QStringLiteral("1") : QString();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return QString::number(combo->currentIndex());
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  return {};
}

}  // namespace

// In the order a save writes them. (RegCode has no field: the dialog leaves
// it alone.)
std::vector<CSettingsDlg::Field> CSettingsDlg::Fields() const {
  using K = FieldKind;
  using W = WrittenWhen;
  return {
      {"AutoStart", autoStart_, K::Autostart},
      {"AutoStartInput", autoStartInput_, K::Flag01},
      {"AutoAddEnter", autoAddEnter_, K::Flag01},
      {"DisplayPhoto", displayPhoto_, K::Flag01},
      {"DisplayHospInfo", displayHospInfo_, K::Flag01},
      {"InputOnDBFail", inputOnDBFail_, K::Flag01},
      {"AutoAddPreSign", autoAddPreSign_, K::Flag01},
      {"PreSign", preSign_, K::Text},
      {"AutoTriEnd", autoTriEnd_, K::Flag01},
      {"DeputyExtend", deputyExtend_, K::Text},
      {"TimeSpan", timeSpan_, K::Interval},
      {"SysID", sysId_, K::Text},
      {"LOGIN", login_, K::FlagTrue},
      {"SERVER", server_, K::Masked, W::LoginOn},
      {"USER", user_, K::Masked, W::LoginOn},
      {"CODE", code_, K::Masked, W::LoginOn},
      {"WebServiceUrl", webUrl_, K::Text, W::WebServiceMode},
      {"DBServerName", dbServer_, K::Text, W::DatabaseMode},
      {"Database", database_, K::Text, W::DatabaseMode},
      {"DBUSER", dbUser_, K::Scrambled, W::DatabaseMode},
      {"DBPWD", dbPwd_, K::Scrambled, W::DatabaseMode},
      {"DBConfirm", newFormat_, K::Confirm},
      {"AppID", appId_, K::Text},
      {"IDType", idType_, K::Index},
      {"USEHOOK", useHook_, K::FlagTrue},
      {"AutoHook", autoHook_, K::Flag01},
      {"TermID", termId_, K::Text},
      {"SHOW", show_, K::FlagTrue},
      {"LEFT", left_, K::Percent, W::Shown},
      {"UP", up_, K::Percent, W::Shown},
      {"Addr0", addr0_, K::Text},
      {"Addr2", addr2_, K::Text},
      {"Addr1", addr1_, K::Text},
      {"CardMode", cardMode_, K::ReversedIndex},
      {"RvsSn", rvsSn_, K::FlagTrue},
  };
}

void CSettingsDlg::OnInitDialog() {
  for (const Field& field : Fields()) LoadField(field);
  // The picks of the table, whatever USEHOOK says.
  config::LoadHookTargets(hookTargets_);
  picks_->ShowTable(hookTargets_);
  UpdatePreSign(false);
  UpdateTriEnd(false);
  UpdateLogin();
  UpdateVerification();
  UpdateHook();
  UpdateShow(false);
  LoadColors();
  RememberOpened();
}

void CSettingsDlg::LoadField(const Field& field) {
  auto* box = qobject_cast<QCheckBox*>(field.control);
  auto* edit = qobject_cast<QLineEdit*>(field.control);
  auto* list = qobject_cast<QComboBox*>(field.control);
  const std::string stored = Auto(field.key);
  switch (field.kind) {
    case FieldKind::Autostart:
      // The session starts the program when the entry is there, whoever put
      // it there (AutoStart only records the dialog's last choice).
      box->setChecked(AutostartEntryExists());
      break;
    case FieldKind::Flag01:
      box->setChecked(!stored.empty() && stored != "0");
      break;
    case FieldKind::FlagTrue:
      box->setChecked(stored == "true");
      break;
    case FieldKind::Text:
      edit->setText(FromStd(stored));
      break;
    case FieldKind::Scrambled:
      edit->setText(FromStd(Unscrambled(field.key)));
      break;
    case FieldKind::Masked:
      // The stored login values are never shown.
      edit->setText(Text(kHiddenLogin));
      break;
    case FieldKind::Percent: {
      const int32_t v = ParseIniInt(stored);
      edit->setText(QString::number(v < 0 || v > 100 ? 0 : v));
      break;
    }
    case FieldKind::Interval: {
      const int32_t span = ParseIniInt(stored);
      int index = 0;
      for (int i = 1; i < list->count(); ++i)
        if (span == kTimeSpanValues[i]) index = i;
      list->setCurrentIndex(index);
      break;
    }
    case FieldKind::Index: {
      const int32_t index = ParseIniInt(stored);
      list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
      break;
    }
    case FieldKind::ReversedIndex: {
      // A stored value that names no item leaves the list without a selection.
      const int index = stored.empty() ? 0 : 2 - ParseIniInt(stored) % 3;
      list->setCurrentIndex(index >= 0 && index < 3 ? index : -1);
      break;
    }
    case FieldKind::Confirm:
      LoadConfirm();
      break;
  }
}

void CSettingsDlg::LoadConfirm() {
  // The mode that verifies: the web service's bit wins over the database's
  // (a value holding both connects the database but asks the web service).
  // Values below 1 verify nothing, as the loader reads them.
  const int32_t confirm = ParseIniInt(Auto("DBConfirm"));
  openedConfirm_ = confirm < 1 ? 0 : static_cast<uint32_t>(confirm);
  newFormat_->setChecked(openedConfirm_ & config::kConfirmCurrentSchema);
  openedMode_ = (openedConfirm_ & config::kConfirmWeb) ? 1 : (openedConfirm_ & config::kConfirmDb) ? 2 : 0;
  modes_[static_cast<std::size_t>(openedMode_)]->setChecked(true);
}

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

bool CSettingsDlg::Save() {
  if (!CheckFields()) return false;
  for (const Field& field : Fields())
    if (Writes(field.when)) SaveField(field);
  // The entries that differ from the file.
  if (useHook_->isChecked()) config::SaveChangedHookTargets(hookTargets_);
  SaveColors();
  accept();
  return true;
}

bool CSettingsDlg::Writes(WrittenWhen when) const {
  switch (when) {
    case WrittenWhen::Always:
      return true;
    case WrittenWhen::LoginOn:
      return login_->isChecked();
    case WrittenWhen::WebServiceMode:
      return Mode() == 1;
    case WrittenWhen::DatabaseMode:
      return Mode() == 2;
    case WrittenWhen::Shown:
      return show_->isChecked();
  }
  return false;
}

void CSettingsDlg::SaveField(const Field& field) {
  auto* box = qobject_cast<const QCheckBox*>(field.control);
  auto* edit = qobject_cast<const QLineEdit*>(field.control);
  auto* list = qobject_cast<const QComboBox*>(field.control);
  switch (field.kind) {
    case FieldKind::Autostart:
      SaveAutostart();
      return;
    case FieldKind::Masked:
      // A login field still showing the mask keeps its stored value.
      if (edit->text() != Text(kHiddenLogin)) PutAuto(field.key, Scrambled(edit->text()));
      return;
    case FieldKind::Confirm:
      SaveConfirm();
      return;
    default:
      break;
  }
  if (!Changed(field.control)) return;
  std::string value;
  switch (field.kind) {
    case FieldKind::Flag01:
      value = box->isChecked() ? "1" : "0";
      break;
    case FieldKind::FlagTrue:
      value = box->isChecked() ? "true" : "false";
      break;
    case FieldKind::Text:
      value = ToStd(edit->text());
      break;
    case FieldKind::Scrambled:
      value = Scrambled(edit->text());
      break;
    case FieldKind::Percent:
      value = std::to_string(ParseInteger(edit->text()).value_or(0));
      break;
    case FieldKind::Interval:
      value = std::to_string(kTimeSpanValues[std::max(0, list->currentIndex())]);
      break;
    case FieldKind::Index:
      value = std::to_string(list->currentIndex());
      break;
    case FieldKind::ReversedIndex:
      value = std::to_string(2 - list->currentIndex());
      break;
    case FieldKind::Autostart:
    case FieldKind::Masked:
    case FieldKind::Confirm:
      return;
  }
  PutAuto(field.key, value);
}

void CSettingsDlg::SaveConfirm() const {
  // The radio buttons own the bits 1 and 2, "新格式" the bit 4; every other
  // bit stays as stored, and so do these unless their control changed.
  const int mode = Mode();
  if (mode == openedMode_ && !Changed(newFormat_)) return;
  uint32_t confirm = openedConfirm_;
  if (mode != openedMode_)
    confirm = (confirm & ~(config::kConfirmWeb | config::kConfirmDb)) | static_cast<uint32_t>(mode);
  if (Changed(newFormat_))
    confirm = newFormat_->isChecked() ? confirm | config::kConfirmCurrentSchema : confirm & ~config::kConfirmCurrentSchema;
  PutAuto("DBConfirm", std::to_string(confirm));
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

// Every changed field is taken before anything is written; a field the
// operator left as it opened is written back as it stands, so it is not
// checked either (a hand-set value may be longer than the field takes).
bool CSettingsDlg::CheckFields() {
  // LEFT and UP are written only with "显示客户信息" checked; they are taken
  // only then.
  if (show_->isChecked()) {
    for (auto [edit, label] : {std::pair{left_, "向左"}, std::pair{up_, kUp}}) {
      if (!Changed(edit)) continue;
      const std::optional<long> v = ParseInteger(edit->text());
      const QString name = Text(label);
      if (!v) return Refuse(edit, Text(kMsgInteger).arg(name));
      if (*v < 0 || *v > 100) return Refuse(edit, Text(kMsgRange).arg(name));
    }
  }
  if (Changed(cardMode_) && cardMode_->currentIndex() < 0)
    return Refuse(cardMode_, Text(kMsgSelect).arg(Text(kNameCardMode)));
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
  for (const auto& t : texts)
    if (Changed(t.edit) && !CheckText(t.edit, NameOf(t.name), t.maxBytes)) return false;
  if (login_->isChecked()) {
    for (auto [edit, name] : {std::pair{server_, kServer}, std::pair{user_, kUser}, std::pair{code_, kCode}})
      if (edit->text() != Text(kHiddenLogin) && !CheckScrambled(edit, NameOf(name))) return false;
  }
  if (Mode() == 2) {
    for (auto [edit, name] : {std::pair{dbUser_, kDBUser}, std::pair{dbPwd_, kDBPwd}})
      if (Changed(edit) && !CheckScrambled(edit, NameOf(name))) return false;
  }
  return true;
}

bool CSettingsDlg::Refuse(QWidget* field, const QString& text) {
  // The field has the focus back when the box is closed.
  boxes_.Show(this, kMsgCaption, text.toStdString(), platform::BoxIcon::Exclamation);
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

}  // namespace varnok::settings
