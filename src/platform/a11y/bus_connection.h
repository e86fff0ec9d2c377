#pragma once
// The D-Bus connections the accessibility client makes: private ones of
// their own (never GLib's shared session bus connection), each closed by
// whoever made it; and the session bus's org.a11y.Bus, which tells where
// the accessibility bus is.
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace varnok::platform::a11y {

// The message of `err`, which it frees ("unknown error" for none).
std::string TakeError(GError* err);

// A private connection to the bus at `address`; null with the reason.
GDBusConnection* ConnectTo(const std::string& address, std::string* why);
void CloseConnection(GDBusConnection* c);

// The accessibility bus's address as the session bus's org.a11y.Bus gives
// it; nothing, with the reason, when there is none.
std::optional<std::string> AskAccessibilityBusAddress(std::string* why);

}  // namespace varnok::platform::a11y
