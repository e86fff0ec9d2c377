// Values crossing between the data-access layer and Qt SQL.
#include "verify/ado_qt_value.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <type_traits>
#include <variant>

namespace varnok::verify {

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
std::string ToUtf8(const QString& s) { return s.toStdString(); }

AdoValue FromQt(const QVariant& v, bool isNull) {
  if (isNull || !v.isValid()) return AdoValue();
  switch (v.metaType().id()) {
    case QMetaType::QString:
      return AdoValue::Text(ToUtf8(v.toString()));
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
      return AdoValue::Int(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return AdoValue::Real(v.toDouble());
    case QMetaType::QDate: {
      const QDate d = v.toDate();
      return AdoValue::FromDate(ToOleDate(d.year(), d.month(), d.day()));
    }
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime().toLocalTime();
      const QDate d = dt.date();
      const QTime t = dt.time();
      return AdoValue::FromDate(ToOleDate(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()));
    }
    case QMetaType::QTime: {
      const QTime t = v.toTime();
      return AdoValue::FromDate(ToOleDate(1899, 12, 30, t.hour(), t.minute(), t.second(), t.msec()));
    }
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return AdoValue::FromBytes(AdoValue::Bytes(b.begin(), b.end()));
    }
    default:
      return AdoValue::Text(ToUtf8(v.toString()));
  }
}

QVariant ToQt(const AdoValue& v) {
  return v.Visit([](const auto& x) -> QVariant {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, std::monostate>) {
      return QVariant(QMetaType::fromType<QString>());
    } else if constexpr (std::is_same_v<T, std::string>) {
      return ToQString(x);
    } else if constexpr (std::is_same_v<T, int64_t>) {
      return QVariant(static_cast<qlonglong>(x));
    } else if constexpr (std::is_same_v<T, double>) {
      return QVariant(x);
    } else if constexpr (std::is_same_v<T, AdoValue::Date>) {
      const CivilTime c = FromOleDate(x.days);
      return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second, c.msec));
    } else {
      return QByteArray(reinterpret_cast<const char*>(x.data()), static_cast<qsizetype>(x.size()));
    }
  });
}

}  // namespace varnok::verify
