#pragma once
// The customer on the card being handled, shared by the scan worker, the
// lookups and the windows. The main window owns the one record and hands it
// to each of them. Texts are UTF-8.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/event.h"

namespace varnok::scan {

inline constexpr const char* kStatusPlaceCard = "请放卡!";
inline constexpr const char* kStatusNormal = "正常";
inline constexpr const char* kStatusCardLost = "挂失卡";

struct CustomerRecord {
  std::string Name;
  std::string OutId;       // student or staff number
  std::string CustomerId;  // decimal text
  std::string CardNo;      // decimal text
  std::string OutputId;    // the identifier to type
  std::string StatusText;
  std::string Department;
  std::string IdCardNo;
  std::string Barcode;
  std::string Remark;
  int32_t MedicalType = -1;
  // Values of the whole program that live in the same record.
  std::atomic<int32_t> ReaderOpen{0};
  platform::ManualResetEvent* DeductionActiveEvent = nullptr;
  int32_t TermNo = 0;
  // Held by the scan worker while it writes the record; a reader on another
  // thread that may run while the worker is not waiting for a sent
  // notification holds it too.
  mutable std::mutex Lock;

  // The state after the main window's initialisation.
  void ResetForStart() {
    CustomerId = "0";
    CardNo.clear();
    Department.clear();
    OutputId.clear();
    Name.clear();
    MedicalType = -1;
    StatusText = kStatusPlaceCard;
  }
};

}  // namespace varnok::scan
