#include "scan/customer_record.h"

namespace varnok::scan {

CustomerRecord& TheCustomerRecord() {
  static CustomerRecord record;
  return record;
}

}  // namespace varnok::scan
