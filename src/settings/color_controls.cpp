// The colour rows of the settings dialog: the two groups of previews and
// their buttons, the restore button, and the colours' way from and to
// section COLOR.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <string>

#include "config/settings.h"
#include "display/display_font.h"
#include "settings/settings_dlg.h"
#include "settings/settings_ids.h"
#include "settings/settings_texts.h"

namespace varnok::settings {

const std::array<ColorRow, kColorCount> kColorRows = {{
    {"Background", kIdBackgroundPreview, kIdBackgroundButton, "显示正常客户信息", 0xC08000},
    {"BGLoss", kIdBGLossPreview, kIdBGLossButton, "显示挂失客户信息", 0xC08000},
    {"BGCardLoss", kIdBGCardLossPreview, kIdBGCardLossButton, "显示卡挂失客户信息", 0xC08000},
    {"BGDBLoss", kIdBGDBLossPreview, kIdBGDBLossButton, "显示库挂失客户信息", 0xC08000},
    {"BGNotExist", kIdBGNotExistPreview, kIdBGNotExistButton, "显示不存在客户信息", 0xC08000},
    {"Normal", kIdNormalPreview, kIdNormalButton, "显示正常客户信息", 0x0000FA},
    {"Loss", kIdLossPreview, kIdLossButton, "显示挂失客户信息", 0xFF0000},
    {"CardLoss", kIdCardLossPreview, kIdCardLossButton, "显示卡挂失客户信息", 0xFF0000},
    {"DBLoss", kIdDBLossPreview, kIdDBLossButton, "显示库挂失客户信息", 0xFFFF80},
    {"NotExist", kIdNotExistPreview, kIdNotExistButton, "显示客户不存在信息", 0x00FF00},
}};

namespace {

using config::ColorRef;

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

}  // namespace

QLayout* CSettingsDlg::CreateColorGroups() {
  auto* backGroup = new QGroupBox(QString::fromUtf8(kGroupBackground), this);
  auto* textGroup = new QGroupBox(QString::fromUtf8(kGroupText), this);
  auto* backGrid = new QGridLayout(backGroup);
  auto* textGrid = new QGridLayout(textGroup);
  for (int i = 0; i < kColorCount; ++i) {
    const ColorRow& row = kColorRows[static_cast<std::size_t>(i)];
    const bool background = i < 5;
    QGroupBox* group = background ? backGroup : textGroup;
    auto* preview = new QLabel(QString::fromUtf8(row.preview), group);
    preview->setObjectName(LabelName(row.labelId));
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
    auto* button = new QPushButton(QString::fromUtf8(background ? kBackgroundButton : kTextButton), group);
    button->setObjectName(ButtonName(row.buttonId));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, i] { PickColor(i); });
    previews_[static_cast<std::size_t>(i)] = preview;
    QGridLayout* grid = background ? backGrid : textGrid;
    grid->addWidget(preview, i % 5, 0);
    grid->addWidget(button, i % 5, 1);
  }
  auto* groups = new QHBoxLayout;
  groups->addWidget(backGroup);
  groups->addWidget(textGroup);
  return groups;
}

QLayout* CSettingsDlg::CreateRestoreRow() {
  restore_ = new QPushButton(QString::fromUtf8(kRestoreColors), this);
  restore_->setObjectName(ButtonName(kIdRestoreColors));
  restore_->setAutoDefault(false);
  connect(restore_, &QPushButton::clicked, this, &CSettingsDlg::RestoreColors);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(restore_);
  row->addStretch(1);
  return row;
}

void CSettingsDlg::ShowColor(int row) {
  QLabel* preview = previews_[static_cast<std::size_t>(row)];
  QPalette pal = preview->palette();
  const ColorRef colour = colors_[static_cast<std::size_t>(row)];
  const bool background = row < 5;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (background) {
      pal.setColor(group, QPalette::WindowText, display::ToQColor(colour));
    } else {
      pal.setColor(group, QPalette::Window, display::ToQColor(colour));
      pal.setColor(group, QPalette::WindowText, display::ToQColor(ReadableOn(colour)));
    }
  }
  preview->setPalette(pal);
}

void CSettingsDlg::PickColor(int row) {
  if (!pickColor_) return;
  pickColor_(this, colors_[static_cast<std::size_t>(row)], [this, row](ColorRef chosen) {
    colors_[static_cast<std::size_t>(row)] = chosen;
    ShowColor(row);
    update();
  });
}

void CSettingsDlg::RestoreColors() {
  for (int i = 0; i < kColorCount; ++i) {
    colors_[static_cast<std::size_t>(i)] = kColorRows[static_cast<std::size_t>(i)].restore;
    ShowColor(i);
  }
  update();
}

void CSettingsDlg::LoadColors() {
  // Absent keys take the loader's defaults.
  const config::StatusColors def;
  const ColorRef defaults[kColorCount] = {def.Background, def.BGLoss, def.BGCardLoss, def.BGDBLoss, def.BGNotExist,
                                          def.Normal,     def.Loss,   def.CardLoss,   def.DBLoss,   def.NotExist};
  for (int i = 0; i < kColorCount; ++i) {
    const std::string v = config::IniRead(config::kSectionColor, kColorRows[static_cast<std::size_t>(i)].key);
    colors_[static_cast<std::size_t>(i)] = v.empty() ? defaults[i] : static_cast<ColorRef>(config::ParseIniInt(v));
    ShowColor(i);
  }
}

void CSettingsDlg::SaveColors() const {
  // Those that changed, in the order the file has always had them written.
  static constexpr int kSaveOrder[kColorCount] = {0, 5, 8, 7, 9, 3, 2, 4, 6, 1};
  for (int row : kSaveOrder) {
    const auto r = static_cast<std::size_t>(row);
    if (colors_[r] == openedColors_[r]) continue;
    const std::string value = std::to_string(static_cast<int32_t>(colors_[r]));
    if (config::IniRead(config::kSectionColor, kColorRows[r].key) != value)
      config::IniWrite(config::kSectionColor, kColorRows[r].key, value);
  }
}

}  // namespace varnok::settings
