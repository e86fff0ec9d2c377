// varnok-typing-target --out FILE [--title T]
//
// Shows a plain text field that takes the keyboard focus and writes its whole
// text (UTF-8) to FILE each time it changes, replacing the file atomically, so
// a reader never sees half a text. Once the window has the focus (or after
// five seconds without it) it prints its X window id in decimal on a line of
// its own.
#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

void Usage() { std::fprintf(stderr, "usage: varnok-typing-target --out FILE [--title TITLE]\n"); }

bool WriteText(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QString out;
  QString title = QStringLiteral("varnok typing target");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = QString::fromUtf8(argv[++i]);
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
