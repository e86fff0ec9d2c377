#include "app/command_line.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "varnok_version.h"

namespace varnok::app {
namespace {

const char* const kHelp =
    "Usage: varnok [--display DISPLAY]\n"
    "Varnok, the counter's identity assistant of the all-in-one card system: reads\n"
    "the card on the reader, verifies the customer, shows the customer and types\n"
    "the chosen identifier into the program that has the keyboard focus. It runs\n"
    "in the X11 desktop session, as a floating picture and a tray icon.\n"
    "\n"
    "Options:\n"
    "  --display DISPLAY  the X server to use (default: $DISPLAY)\n"
    "  -h, --help         shows this help and exits\n"
    "  -v, --version      shows the version and exits\n"
    "\n"
    "Files:\n"
    "  $VARNOK_SYSTEM_DIR/ZaviVU.Ini, else $XDG_CONFIG_HOME/varnok/ZaviVU.Ini\n"
    "  (~/.config/varnok/ZaviVU.Ini): the settings (GBK); Log/ and Photos/ in the\n"
    "  current directory: the run log and the photo cache.\n"
    "\n"
    "Exit status: 0 after Exit, 1 when no display can be reached, 2 bad usage.\n";

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  const QCommandLineOption help({"h", "help"}, "help");
  const QCommandLineOption version({"v", "version"}, "version");
  const QCommandLineOption display("display", "display", "DISPLAY");
  parser.addOptions({help, version, display});
  CommandLine result;
  if (!parser.parse(args)) {
    std::fprintf(stderr, "varnok: %s (see varnok --help)\n", qPrintable(parser.errorText()));
    result.exitNow = kExitUsage;
  } else if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    result.exitNow = 0;
  } else if (parser.isSet(version)) {
    std::printf("varnok %s\n", VARNOK_VERSION);
    result.exitNow = 0;
  } else if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "varnok: unexpected argument '%s' (see varnok --help)\n",
                 qPrintable(parser.positionalArguments().first()));
    result.exitNow = kExitUsage;
  } else {
    result.display = parser.value(display).toStdString();
  }
  return result;
}

}  // namespace varnok::app
