#pragma once
// Values crossing between the data-access layer and Qt SQL: UTF-8 text to
// and from QString, and AdoValue to and from the QVariant a driver reads or
// binds.
#include <QString>
#include <QVariant>
#include <string>

#include "verify/ado_value.h"

namespace varnok::verify {

QString ToQString(const std::string& utf8);
std::string ToUtf8(const QString& s);

// A value the driver read (`isNull` as the query says); dates and times in
// local time, integers of every width as Int, unknown types as their text.
AdoValue FromQt(const QVariant& v, bool isNull);
// A value to bind: NULL as a null text, dates as local date and time.
QVariant ToQt(const AdoValue& v);

}  // namespace varnok::verify
