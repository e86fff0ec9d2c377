#pragma once
// Which identifier of the customer is handed to the program with the focus:
// the values of the setting IDType.
namespace varnok::scan {

enum IdentifierKind : int {
  KindIdCard = 0,
  KindStaffNo = 1,
  KindCardNo = 2,
  KindBarcode = 3,
  KindCustomerId = 4,
  KindSerialDec = 5,
  KindSerialHex = 6,
  KindName = 7,
};

}  // namespace varnok::scan
