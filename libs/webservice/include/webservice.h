#pragma once
// The web-service client library (libWebService.so): the card system's web
// service seen through six C functions. Every text argument and every text
// written into a buffer is in the system code page (GBK), zero-terminated.
// The service address may carry options after '#' (see README.md); they are
// never sent.
//
// No function throws, blocks past its time-outs, or writes a buffer past the
// size given here. The library logs nothing: the caller reads the result.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results that mean the call itself failed (every function).
#define WS_ERR_CONNECT (-1001)     // the service cannot be reached
#define WS_ERR_TIMEOUT (-1002)     // no complete answer within the time-outs
#define WS_ERR_HTTP (-1003)        // an HTTP status other than 200 (404 of a photo excepted)
#define WS_ERR_ANSWER (-1004)      // the answer is not what the protocol says
#define WS_ERR_TOO_LARGE (-1005)   // the answer is larger than the limit
#define WS_ERR_TEXT (-1006)        // a text from the service the code page cannot hold
#define WS_ERR_ARGUMENT (-1007)    // a missing or unusable argument or service address
#define WS_ERR_PHOTO_TYPE (-1008)  // the picture is neither JPEG nor PNG
#define WS_ERR_WRITE (-1009)       // the picture file could not be written
#define WS_ERR_TRANSPORT (-1010)   // any other failure on the way

// Buffer sizes the caller provides (zero-filled).
#define WS_BARCODE_BUFFER 22
#define WS_DEPT_BUFFER 200

// The customer's card status: 0 in order, -1 and -2 blacklisted, -3 lost,
// -4 outside the accounts, another value between -999 and 999 a state the
// service names (README.md); a WS_ERR_ value when the call failed.
int32_t xCustStatusFunc(const char* url, const char* outId, int32_t cardNo, int32_t appId);

// 0: `photoPath` now holds the customer's picture (JPEG or PNG), written
// atomically; 1: the service has no picture; else WS_ERR_.
int32_t xGetCustPhoto(const char* url, const char* outId, const char* photoPath, int32_t appId);

// 0: `barcode` (WS_BARCODE_BUFFER bytes) holds the library barcode; 1: the
// service knows none; else WS_ERR_.
int32_t xGetOtherCustInfo(const char* url, const char* outId, char* barcode, int32_t appId);

// 1 or more: `deptName` (WS_DEPT_BUFFER bytes) holds the name of the
// department with code `deptCode`, the result is its length in bytes; 0: no
// such department; else WS_ERR_.
int32_t xGetByDeptCode(const char* url, const char* deptCode, char* deptName, int32_t appId);

// 0 or more: the state of transaction `dealNo` of the customer as the service
// records it; -1: no such transaction; else WS_ERR_.
int32_t xGetDealState(const char* url, const char* outId, int32_t dealNo, int32_t appId);

// 1 or more: `deptName` (WS_DEPT_BUFFER bytes) holds the customer's
// department name, the result is its length in bytes; 0: none; else WS_ERR_.
int32_t xGetDeptName(const char* url, const char* outId, char* deptName, int32_t appId);

#ifdef __cplusplus
}
#endif
