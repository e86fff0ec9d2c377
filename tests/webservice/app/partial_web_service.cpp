// A web-service library that lacks entry points: only the status and the
// barcode call are there. The status answers 0 for everyone.
#include <cstdint>
#include <cstring>

extern "C" {
__attribute__((visibility("default"))) int32_t xCustStatusFunc(const char*, const char*, int32_t, int32_t) {
  return 0;
}
__attribute__((visibility("default"))) int32_t xGetOtherCustInfo(const char*, const char*, char* barcode, int32_t) {
  std::strcpy(barcode, "PARTIAL");
  return 0;
}
}
