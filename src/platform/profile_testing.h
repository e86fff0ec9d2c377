#pragma once
// Test seam of the profile writer: a hook that runs after the new content is
// complete in its temporary file and before that file replaces the old one.
// A test uses it to die at the worst moment and show the old file is whole.
#include <string>

namespace varnok::platform {

using ProfileReplaceHook = void (*)(const std::string& tempPath);

// nullptr removes the hook.
void SetProfileReplaceHookForTesting(ProfileReplaceHook hook);

}  // namespace varnok::platform
