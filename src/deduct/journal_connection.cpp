#include "deduct/journal_connection.h"

#include <QSqlDatabase>
#include <atomic>

namespace varnok::deduct {

QString NewConnectionName(const char* kind) {
  static std::atomic<int> n{0};
  return QStringLiteral("varnok-%1-%2").arg(QLatin1String(kind)).arg(++n);
}

void DropConnection(const QString& name) {
  {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
}

}  // namespace varnok::deduct
