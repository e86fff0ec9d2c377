#include "app/app_lookups.h"

#include "verify/web_lookup.h"

namespace varnok::app {

bool AppLookups::LookupByWebService() {
  return verify::LookupByWebService(web_, webServiceUrl_, settings_, record_, outputAllowed_,
                                    verify::LoadWebLookupTimeouts());
}

}  // namespace varnok::app
