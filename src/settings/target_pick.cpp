#include "settings/target_pick.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "settings/settings_ids.h"
#include "settings/settings_texts.h"

namespace varnok::settings {

TargetPicks::TargetPicks(QWidget* group, QGridLayout* grid, config::HookTargetTable& table) : table_(table) {
  int width = 0;
  for (int i = 0; i < kFieldCount; ++i) {
    const bool amount = i >= 5;
    auto* field = new QLabel(QString::fromUtf8(amount ? kPickAmount : kPickButton).arg(i % 5 + 1), group);
    field->setObjectName(LabelName((amount ? kIdFirstAmountPick : kIdFirstButtonPick) + i % 5));
    field->setFrameStyle(QFrame::Box | QFrame::Plain);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedHeight(field->fontMetrics().height() + 10);
    width = std::max(width, field->fontMetrics().horizontalAdvance(field->text()) + 10);
    fields_[static_cast<std::size_t>(i)] = field;
    grid->addWidget(field, amount ? 1 : 0, i % 5);
  }
  for (QLabel* field : fields_) field->setFixedWidth(width);
}

void TargetPicks::SetEnabled(bool on) {
  for (QLabel* field : fields_) field->setEnabled(on);
}

void TargetPicks::ShowTable(const config::HookTargetTable& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const config::HookTarget& t = table[i];
    if (t.ButtonId != 0) {
      const std::size_t len = strnlen(t.ButtonCaption, sizeof t.ButtonCaption);
      Show(static_cast<int>(i), QString::fromStdString(platform::FromCodePageTruncated(
                                    std::string_view(t.ButtonCaption, len), len)));
    }
    if (t.EditId != 0) Show(static_cast<int>(i + 5), QString::fromUtf8(kPickedAmount));
  }
}

void TargetPicks::Press(QWidget* grabber, Qt::MouseButton button, const QPoint& globalPos) {
  dragFrom_ = -1;
  if (button != Qt::LeftButton) return;
  for (int i = 0; i < kFieldCount; ++i) {
    QLabel* field = fields_[static_cast<std::size_t>(i)];
    if (!field->isEnabled() || !field->isVisible()) continue;
    if (QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(globalPos)) {
      dragFrom_ = i;
      grabber->grabMouse(QCursor(Qt::SizeAllCursor));
      return;
    }
  }
}

void TargetPicks::Release(QWidget* grabber, const QPoint& globalPos) {
  if (QWidget::mouseGrabber() == grabber) {
    grabber->releaseMouse();
    if (dragFrom_ >= 0) Take(dragFrom_, globalPos);
  }
  dragFrom_ = -1;
}

void TargetPicks::Show(int field, const QString& text) {
  // A caption longer than the field ends in an ellipsis; all of it in the tip.
  QLabel* label = fields_[static_cast<std::size_t>(field)];
  const int room = label->contentsRect().width() - 4;
  const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

void TargetPicks::Take(int field, const QPoint& globalPos) {
  // Our own windows and the desktop have no control to take.
  if (!controls_ || QApplication::widgetAt(globalPos)) return;
  const std::optional<platform::ForeignControl> control = controls_->ControlAt(globalPos.x(), globalPos.y());
  if (!control || control->id == 0) return;
  config::HookTarget& entry = table_[static_cast<std::size_t>(field % 5)];
  if (field < 5) {
    // The caption as the table holds it: at most 115 code-page bytes.
    const std::string caption = platform::TruncateToCodePageBytes(control->text, sizeof entry.ButtonCaption - 1);
    std::string bytes;
    if (!platform::ToCodePage(caption, bytes)) bytes.clear();
    entry.ButtonId = control->id;
    std::memset(entry.ButtonCaption, 0, sizeof entry.ButtonCaption);
    std::memcpy(entry.ButtonCaption, bytes.data(), std::min(bytes.size(), sizeof entry.ButtonCaption - 1));
    Show(field, QString::fromStdString(caption));
  } else {
    entry.EditId = control->id;
    Show(field, QString::fromStdString(control->text));
  }
}

}  // namespace varnok::settings
