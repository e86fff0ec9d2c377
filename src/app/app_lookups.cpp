#include "app/app_lookups.h"

namespace varnok::app {

bool AppLookups::LookupByWebService() {
  outputAllowed_ = 0;
  (void)web_;
  return false;
}

}  // namespace varnok::app
