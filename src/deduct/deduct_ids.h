#pragma once
// The ids of the deduction dialog's controls, as its template numbers them.
// An edit's object name is "edit" and its id ("edit1071"), a button's
// "button" and its id.
#include <cstddef>

namespace varnok::deduct {

inline constexpr int kIdAmount = 1071;
inline constexpr int kIdName = 1070;
inline constexpr int kIdNumber = 1075;
inline constexpr int kIdBalance = 1076;
// The working fields: hidden and disabled, but exchanged like the others.
inline constexpr int kIdStatus = 1077;
inline constexpr int kIdSerial = 1078;
inline constexpr int kIdTotal = 1079;
inline constexpr int kIdSequence = 1080;
inline constexpr int kIdCounts = 1081;
inline constexpr int kIdCardNo = 1082;
// The buttons.
inline constexpr int kIdRead = 1073;
inline constexpr int kIdDebit = 1066;
inline constexpr int kIdClose = 2;

// The charging program's amount field is read up to this many characters.
inline constexpr size_t kAmountFieldMaxChars = 255;

}  // namespace varnok::deduct
