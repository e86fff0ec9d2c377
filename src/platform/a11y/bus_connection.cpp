// The session bus's org.a11y.Bus (the accessibility bus's launcher): where
// the accessibility bus is, and the accessibility switch (status_switch.h).
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/a11y/bus_connection.h"
#include "platform/a11y/status_switch.h"

namespace varnok::platform::a11y {
namespace {

constexpr int kBusAskTimeoutMs = 800;
constexpr int kSwitchTimeoutMs = 1000;

// The session bus's address, without starting one (GLib would autolaunch a
// bus for an X session that has none).
std::string SessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
    const std::string sock = std::string(rt) + "/bus";
    struct stat st {};
    if (::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + sock;
  }
  return {};
}

// A call of the session bus's org.a11y.Bus (the accessibility bus's
// launcher), on a connection of its own for this call; `noSession` is added
// to the reason when there is no session bus, `missing` names what the bus
// lacks when the call fails.
GVariant* AskA11yBus(const char* iface, const char* method, GVariant* params, const char* replyType, int timeoutMs,
                     const char* noSession, const char* missing, std::string* why) {
  const std::string session = SessionBusAddress();
  if (session.empty()) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    if (why) *why = std::string("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)") + noSession;
    return nullptr;
  }
  std::string err;
  GDBusConnection* s = ConnectTo(session, &err);
  if (!s) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    if (why) *why = "the session bus cannot be reached: " + err;
    return nullptr;
  }
  GError* gerr = nullptr;
  GVariant* r = g_dbus_connection_call_sync(s, "org.a11y.Bus", "/org/a11y/bus", iface, method, params,
                                            G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
                                            &gerr);
  if (!r && why) *why = std::string("the session bus has ") + missing + ": " + TakeError(gerr);
  else if (gerr) g_error_free(gerr);
  CloseConnection(s);
  return r;
}

GVariant* CallStatus(const char* method, GVariant* params, const char* replyType, std::string* why) {
  return AskA11yBus("org.freedesktop.DBus.Properties", method, params, replyType, kSwitchTimeoutMs, "",
                    "no accessibility switch (org.a11y.Status)", why);
}

}  // namespace

std::string TakeError(GError* err) {
  std::string s = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return s;
}

GDBusConnection* ConnectTo(const std::string& address, std::string* why) {
  GError* err = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!c && why) *why = TakeError(err);
  else if (err) g_error_free(err);
  return c;
}

void CloseConnection(GDBusConnection* c) {
  if (!c) return;
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

std::optional<std::string> AskAccessibilityBusAddress(std::string* why) {
  GVariant* r = AskA11yBus("org.a11y.Bus", "GetAddress", nullptr, "(s)", kBusAskTimeoutMs,
                           ", so no accessibility bus", "no accessibility bus (org.a11y.Bus)", why);
  if (!r) return std::nullopt;
  const char* addr = nullptr;
  g_variant_get(r, "(&s)", &addr);
  std::string address = addr ? addr : "";
  g_variant_unref(r);
  return address;
}

bool TurnOnAccessibility(std::string* why) {
  GVariant* r = CallStatus("Set", g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           "()", why);
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

std::optional<bool> AccessibilityIsOn() {
  GVariant* r = CallStatus("Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)", nullptr);
  if (!r) return std::nullopt;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  std::optional<bool> on;
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) on = g_variant_get_boolean(v) != 0;
  if (v) g_variant_unref(v);
  g_variant_unref(r);
  return on;
}

}  // namespace varnok::platform::a11y
