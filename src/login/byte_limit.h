#pragma once
// A limit on what an edit holds, counted in code-page bytes (a double-byte
// character counts two). Typing that would pass the limit is refused; a paste
// or other insertion keeps as many of its leading characters as fit.
// Characters the code page cannot hold are never taken.
#include <QString>
#include <QValidator>

class QLineEdit;

namespace varnok::login {

class CodePageByteLimit : public QValidator {
  Q_OBJECT

 public:
  CodePageByteLimit(int maxBytes, QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;
  int maxBytes() const { return max_; }

 private:
  int max_;
  mutable QString accepted_;  // the edit's text as last accepted
};

// Puts a limit of `maxBytes` code-page bytes on `edit`.
void LimitToCodePageBytes(QLineEdit* edit, int maxBytes);

// Code-page bytes of `text`, or -1 when the code page cannot hold it.
long CodePageBytes(const QString& text);

// `text` holds no NUL and nothing the code page cannot hold: it can go to
// the database as it is.
bool SendableLoginText(const QString& text);

}  // namespace varnok::login
