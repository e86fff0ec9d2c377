// The data-access layer's recordset: the rows a statement returned, read
// at once, and the current row's fields.
#include "verify/ado.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "verify/connection_string.h"
#include "verify/com_error.h"

namespace varnok::verify {

struct AdoRecordset::Impl {
  bool open = false;
  std::vector<std::string> names;
  std::vector<std::vector<AdoValue>> rows;
  size_t pos = 0;

  void CheckOpen() const {
    if (!open) throw ComError(kHrClosed, "Operation is not allowed when the object is closed.");
  }
  const AdoValue& Value(const std::string& name) const {
    CheckOpen();
    size_t col = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() == name.size() && ToLower(names[i]) == ToLower(name)) {
        col = i;
        break;
      }
    }
    if (col == names.size())
      throw ComError(kHrItemNotFound,
                          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    if (pos >= rows.size())
      throw ComError(kHrNoCurrentRow,
                          "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                          "requires a current record.");
    return rows[pos][col];
  }
};

AdoRecordset::AdoRecordset() : d_(std::make_unique<Impl>()) {}
AdoRecordset::~AdoRecordset() = default;

void AdoRecordset::Adopt(std::vector<std::string> names, std::vector<std::vector<AdoValue>> rows, bool open) {
  d_->names = std::move(names);
  d_->rows = std::move(rows);
  d_->pos = 0;
  d_->open = open;
}

void AdoRecordset::Open(const std::string& commandText, AdoConnection& connection, int /*cursorType*/,
                        int /*lockType*/, long /*options*/, const std::vector<AdoValue>& params) {
  connection.CheckThread();
  if (d_->open) throw ComError(kHrObjectOpen, "Operation is not allowed when the object is open.");
  connection.RunInto(*this, commandText, params, nullptr);
}

long AdoRecordset::State() const { return d_->open ? adStateOpen : adStateClosed; }

void AdoRecordset::Close() {
  d_->CheckOpen();
  d_->open = false;
  d_->names.clear();
  d_->rows.clear();
  d_->pos = 0;
}

bool AdoRecordset::IsBOF() const {
  d_->CheckOpen();
  return d_->rows.empty();
}
bool AdoRecordset::IsEOF() const {
  d_->CheckOpen();
  return d_->pos >= d_->rows.size();
}
void AdoRecordset::MoveNext() {
  d_->CheckOpen();
  if (d_->pos >= d_->rows.size())
    throw ComError(kHrNoCurrentRow, "Either BOF or EOF is True. Requested operation requires a current record.");
  ++d_->pos;
}
long AdoRecordset::RecordCount() const {
  d_->CheckOpen();
  return static_cast<long>(d_->rows.size());
}

AdoValue AdoRecordset::Collect(const std::string& name) const { return d_->Value(name); }

AdoRecordset::Field AdoRecordset::Fields(const std::string& name) const { return Field(d_->Value(name)); }

long AdoRecordset::Field::ActualSize() const {
  return value_.Visit([](const auto& x) -> long {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, std::monostate>) {
      return 0;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, AdoValue::Bytes>) {
      return static_cast<long>(x.size());
    } else {
      return static_cast<long>(sizeof(x));
    }
  });
}

AdoValue AdoRecordset::Field::GetChunk(long size) {
  if (!value_.IsBytes()) return value_;
  const auto& all = value_.AsBytes();
  const size_t start = std::min(offset_, all.size());
  const size_t n = size <= 0 ? 0 : std::min(static_cast<size_t>(size), all.size() - start);
  offset_ = start + n;
  return AdoValue::FromBytes(AdoValue::Bytes(all.begin() + static_cast<long>(start),
                                             all.begin() + static_cast<long>(start + n)));
}

}  // namespace varnok::verify
