#include "login/byte_limit.h"

#include <QLineEdit>
#include <algorithm>

#include "platform/codepage.h"

namespace varnok::login {

long CodePageBytes(const QString& text) { return platform::CodePageLength(text.toStdString()); }

bool SendableLoginText(const QString& text) { return !text.contains(QChar(0)) && CodePageBytes(text) >= 0; }

CodePageByteLimit::CodePageByteLimit(int maxBytes, QObject* parent) : QValidator(parent), max_(maxBytes) {}

QValidator::State CodePageByteLimit::validate(QString& input, int& pos) const {
  const long bytes = CodePageBytes(input);
  if (bytes >= 0 && bytes <= max_) {
    accepted_ = input;
    return Acceptable;
  }
  // What the edit inserted is what differs from the text last accepted: keep
  // the unchanged head and tail, and as much of the insertion as fits.
  const QString& old = accepted_;
  qsizetype head = 0;
  const qsizetype common = std::min(old.size(), input.size());
  while (head < common && old[head] == input[head]) ++head;
  qsizetype tail = 0;
  while (tail < common - head && old[old.size() - 1 - tail] == input[input.size() - 1 - tail]) ++tail;
  // Never split a surrogate pair at either end.
  while (head > 0 && input[head - 1].isHighSurrogate()) --head;
  while (tail > 0 && input[input.size() - tail].isLowSurrogate()) --tail;
  const QString kept = input.left(head) + input.right(tail);
  const long keptBytes = CodePageBytes(kept);
  if (keptBytes < 0 || keptBytes > max_) return Invalid;
  const QString inserted = input.mid(head, input.size() - head - tail);
  const std::string fitting = platform::TruncateToCodePageBytes(inserted.toStdString(),
                                                                static_cast<std::size_t>(max_ - keptBytes));
  const QString part = QString::fromStdString(fitting);
  input = input.left(head) + part + input.right(tail);
  pos = static_cast<int>(head + part.size());
  accepted_ = input;
  return Acceptable;
}

void LimitToCodePageBytes(QLineEdit* edit, int maxBytes) {
  auto* limit = new CodePageByteLimit(maxBytes, edit);
  // Never more characters than bytes; the validator does the exact count.
  edit->setMaxLength(maxBytes);
  edit->setValidator(limit);
}

}  // namespace varnok::login
