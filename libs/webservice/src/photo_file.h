#pragma once
// The customer's picture written to the caller's path: checked, then
// written to a temporary file in the same folder and renamed into place.
#include <cstdint>
#include <string>

namespace varnok::webservice {

bool IsJpegOrPng(const std::string& bytes);

// 0, or WS_ERR_WRITE with no file left behind.
int32_t WritePhotoAtomically(const std::string& path, const std::string& bytes);

}  // namespace varnok::webservice
