#pragma once
// Another program's windows as tables: a sibling-field reader and a
// foreign-controls lookup that answer from tables and record every question.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foreign_controls.h"
#include "platform/sibling_field.h"

namespace varnok::platform {

class RecordingSiblingFieldReader final : public SiblingFieldReader {
 public:
  struct Call {
    intptr_t window;
    uint32_t controlId;
    size_t maxChars;
  };
  std::optional<std::string> SiblingText(intptr_t window, uint32_t controlId, size_t maxChars) override;
  void Set(intptr_t window, uint32_t controlId, std::string text) { texts[{window, controlId}] = std::move(text); }

  std::map<std::pair<intptr_t, uint32_t>, std::string> texts;
  std::vector<Call> calls;
};

class RecordingForeignControls final : public ForeignControls {
 public:
  struct Placed {
    int x, y, width, height;
    ForeignControl control;
  };
  std::optional<ForeignControl> ControlAt(int x, int y) override;
  std::string Problem() const override { return problem; }
  std::optional<std::string> SiblingText(intptr_t window, uint32_t controlId, size_t maxChars) override {
    return siblings.SiblingText(window, controlId, maxChars);
  }

  std::vector<Placed> placed;  // the first that holds the point wins
  RecordingSiblingFieldReader siblings;
  std::string problem;
  std::vector<std::pair<int, int>> pointsAsked;
};

}  // namespace varnok::platform
