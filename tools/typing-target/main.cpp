// varnok-typing-target --out FILE [--title T] [--line]
//
// Shows a plain text field that takes the keyboard focus and writes its whole
// text (UTF-8) to FILE each time it changes, replacing the file atomically, so
// a reader never sees half a text. With --line it is a one-line field that
// Enter submits instead: the text and a line end are appended to what FILE
// holds, and the field is emptied. Once the window has the focus (or after
// five seconds without it) it prints its X window id in decimal on a line of
// its own.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void Usage() { std::fprintf(stderr, "usage: varnok-typing-target --out FILE [--title TITLE] [--line]\n"); }

bool WriteText(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

// Prints the window id once `widget` can receive keys.
void AnnounceWhenFocused(QWidget& widget, QTimer& poll) {
  auto waited = std::make_shared<int>(0);
  QObject::connect(&poll, &QTimer::timeout, [&widget, &poll, waited] {
    *waited += 20;
    const bool focused = QGuiApplication::focusWindow() == widget.windowHandle() && widget.hasFocus();
    if (focused || *waited >= 5000) {
      std::printf("%llu\n", static_cast<unsigned long long>(widget.winId()));
      std::fflush(stdout);
      poll.stop();
    }
  });
  poll.start(20);
}

int RunLine(QApplication& app, const QString& out, const QString& title) {
  QLineEdit edit;
  edit.setWindowTitle(title);
  edit.resize(480, 40);
  if (!WriteText(out, QString())) {
    std::fprintf(stderr, "varnok-typing-target: cannot write %s\n", qPrintable(out));
    return 1;
  }
  QString submitted;
  QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
    submitted += edit.text() + QLatin1Char('\n');
    if (!WriteText(out, submitted))
      std::fprintf(stderr, "varnok-typing-target: cannot write %s\n", qPrintable(out));
    edit.clear();
  });
  edit.show();
  edit.raise();
  edit.activateWindow();
  edit.setFocus();
  QTimer poll;
  AnnounceWhenFocused(edit, poll);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QString out;
  QString title = QStringLiteral("varnok typing target");
  bool line = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = QString::fromUtf8(argv[++i]);
    } else if (std::strcmp(argv[i], "--line") == 0) {
      line = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage();
      return 0;
    }
  }
  if (out.isEmpty()) {
    Usage();
    return 2;
  }

  QApplication app(argc, argv);
  if (line) return RunLine(app, out, title);
  QPlainTextEdit edit;
  edit.setWindowTitle(title);
  edit.resize(480, 240);
  if (!WriteText(out, QString())) {
    std::fprintf(stderr, "varnok-typing-target: cannot write %s\n", qPrintable(out));
    return 1;
  }
  QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] {
    if (!WriteText(out, edit.toPlainText()))
      std::fprintf(stderr, "varnok-typing-target: cannot write %s\n", qPrintable(out));
  });

  edit.show();
  edit.raise();
  edit.activateWindow();
  edit.setFocus();

  // Announce the window once it can receive keys.
  bool announced = false;
  int waited = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    waited += 20;
    const bool focused = QGuiApplication::focusWindow() == edit.windowHandle() && edit.hasFocus();
    if (!announced && (focused || waited >= 5000)) {
      announced = true;
      std::printf("%llu\n", static_cast<unsigned long long>(edit.winId()));
      std::fflush(stdout);
      poll.stop();
    }
  });
  poll.start(20);
  return app.exec();
}
