#pragma once
// The settings dialog "参数设置": every setting the program writes itself,
// read straight from the settings file when it opens and written back by
// "保存退出"; the start with the session; the information window's colours.
// Controls carry their template ids in their object names
// (settings/settings_ids.h).
#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/boxes.h"
#include "platform/foreign_controls.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace varnok::settings {

class TargetPicks;

// The ten colours in the order of the rows: the five backgrounds, then the
// five text colours (Normal, Loss, CardLoss, DBLoss, NotExist each).
inline constexpr int kColorCount = 10;
struct ColorRow {
  const char* key;      // of section COLOR
  int labelId;          // preview label
  int buttonId;         // its "背景色" / "字体色" button
  const char* preview;  // the preview label's text
  config::ColorRef restore;
};
extern const std::array<ColorRow, kColorCount> kColorRows;

class CSettingsDlg : public QDialog {
  Q_OBJECT

 public:
  // Opens the colour picker on `initial` and returns; `picked` runs with the
  // colour chosen, never when the picker is cancelled.
  using ColorPicker = std::function<void(QWidget* owner, config::ColorRef initial,
                                         std::function<void(config::ColorRef)> picked)>;

  // A field's value that cannot be taken is said in a box through `boxes`.
  // The watched buttons and amount fields are loaded into `hookTargets` and
  // picked there; a save writes what changed from it.
  CSettingsDlg(platform::Boxes& boxes, config::HookTargetTable& hookTargets, QWidget* parent = nullptr);
  ~CSettingsDlg() override;

  // Replaces the colour dialog (tests).
  void SetColorPicker(ColorPicker picker) { pickColor_ = std::move(picker); }
  // The program started with the session, and its working folder; by default
  // the resolved path of the running executable and the current directory.
  void SetAutostartCommand(std::string executable, std::string workingDir);

  // Where the pick fields look for the control a drag ends on; without one
  // a drag takes nothing.
  void SetForeignControls(platform::ForeignControls* controls);

  config::ColorRef Color(int row) const { return colors_[static_cast<std::size_t>(row)]; }

  // The save of "保存退出": true when everything was written and the dialog
  // closed with OK; false, with a message and the focus on the field, when a
  // field's value cannot be taken.
  bool Save();

 protected:
  // The drag-pick of the ten pick fields (TargetPicks).
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The byte limits of the fields that have one, in code-page bytes.
  static constexpr int kPreSignMaxBytes = static_cast<int>(config::kAffixMaxBytes);
  static constexpr int kDBServerNameMaxBytes = static_cast<int>(config::kDBServerNameMaxBytes);
  static constexpr int kDBCredentialMaxBytes = static_cast<int>(config::kDBCredentialMaxBytes);

  // How a key of AUTOINPUT is shown in its control and written back.
  enum class FieldKind {
    Autostart,     // check box: the session's autostart entry, and AutoStart
    Flag01,        // check box: "1"/"0"; read as set unless empty or "0"
    FlagTrue,      // check box: "true"/"false"; read as set only for "true"
    Text,          // edit: as typed
    Scrambled,     // edit: shown unscrambled, written scrambled
    Masked,        // edit: shows the mask; written scrambled once typed over
    Percent,       // edit: an integer 0..100; a stored value outside shows 0
    Interval,      // list: TimeSpan in milliseconds, one item per interval
    Index,         // list: the item index; a stored value outside selects none
    ReversedIndex, // list: 2 - the item index (CardMode)
    Confirm,       // "新格式" and the radio buttons: bits of DBConfirm
  };
  // When a save writes the key at all.
  enum class WrittenWhen { Always, LoginOn, WebServiceMode, DatabaseMode, Shown };
  struct Field {
    const char* key;
    QWidget* control;
    FieldKind kind;
    WrittenWhen when = WrittenWhen::Always;
  };

  // The group boxes, top to bottom and left to right, each with its controls.
  QGroupBox* CreateStartGroup();
  QGroupBox* CreateScanGroup();
  QGroupBox* CreateCustomerGroup();
  QGroupBox* CreateLoginGroup();
  QGroupBox* CreateMonitorGroup();
  QGroupBox* CreateVerificationGroup();
  QLayout* CreateColorGroups();
  QLayout* CreateRestoreRow();
  QGroupBox* CreateMiscGroup();
  QLayout* CreateButtons();
  void UseDialogColors();
  void ConnectEnablingRules();
  std::vector<Field> Fields() const;

  void OnInitDialog();
  void LoadField(const Field& field);
  void SaveField(const Field& field);
  bool Writes(WrittenWhen when) const;
  void LoadConfirm();
  void SaveConfirm() const;
  void SaveAutostart();
  void LoadColors();
  void SaveColors() const;

  void UpdatePreSign(bool moveFocus);
  void UpdateShow(bool moveFocus);
  void UpdateTriEnd(bool moveFocus);
  void UpdateLogin();
  void UpdateHook();
  void UpdateVerification();
  int Mode() const;
  void PickColor(int row);
  void RestoreColors();
  void ShowColor(int row);
  bool CheckFields();
  bool Refuse(QWidget* field, const QString& text);
  bool CheckText(QLineEdit* edit, const QString& name, int maxBytes);
  bool CheckScrambled(QLineEdit* edit, const QString& name);

  // What the operator changed since the dialog opened: a save writes the key
  // of a control only when its control changed, so that it keeps every value
  // it shows in another form (a hand-set "true" for a 01 key, a TimeSpan not
  // in the list) and every bit it does not show.
  void RememberOpened();
  bool Changed(const QWidget* control) const;

  QCheckBox* autoStart_;
  QCheckBox* autoStartInput_;
  QCheckBox* inputOnDBFail_;
  QCheckBox* displayPhoto_;
  QCheckBox* displayHospInfo_;
  QCheckBox* autoHook_;
  QLineEdit* appId_;
  QComboBox* timeSpan_;
  QComboBox* idType_;
  QLineEdit* sysId_;
  QCheckBox* show_;
  QLineEdit* left_;
  QLineEdit* up_;
  QCheckBox* useHook_;
  QLineEdit* termId_;
  config::HookTargetTable& hookTargets_;
  std::unique_ptr<TargetPicks> picks_;
  QCheckBox* login_;
  QLineEdit* server_;
  QLineEdit* user_;
  QLineEdit* code_;
  std::array<QRadioButton*, 3> modes_{};
  QButtonGroup* modeGroup_;
  QCheckBox* newFormat_;
  QLineEdit* webUrl_;
  QLineEdit* dbServer_;
  QLineEdit* database_;
  QLineEdit* dbUser_;
  QLineEdit* dbPwd_;
  std::array<QLabel*, kColorCount> previews_{};
  QPushButton* restore_;
  QCheckBox* autoAddEnter_;
  QCheckBox* autoAddPreSign_;
  QLineEdit* preSign_;
  QCheckBox* autoTriEnd_;
  QLineEdit* deputyExtend_;
  QLineEdit* addr0_;
  QLineEdit* addr1_;
  QLineEdit* addr2_;
  QComboBox* cardMode_;
  QCheckBox* rvsSn_;
  QPushButton* save_;
  QPushButton* cancel_;

  std::array<config::ColorRef, kColorCount> colors_{};
  // As the dialog opened: every control's state, the colours, the stored
  // DBConfirm (its bits) and the verification mode shown for it.
  std::vector<std::pair<const QWidget*, QString>> opened_;
  // Lists the operator chose an item in, even the one shown: a stored value
  // that no item names shows as another item, which a choice then writes.
  std::vector<const QComboBox*> chosen_;
  std::array<config::ColorRef, kColorCount> openedColors_{};
  uint32_t openedConfirm_ = 0;
  int openedMode_ = 0;
  std::string executable_;
  std::string workingDir_;
  platform::Boxes& boxes_;
  ColorPicker pickColor_;
};

}  // namespace varnok::settings
