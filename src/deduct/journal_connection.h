#pragma once
// The journal's SQLite connections: every object that opens the journal
// has a named connection of its own, dropped when the object goes.
#include <QString>

namespace varnok::deduct {

// "varnok-<kind>-<n>", unique in the process.
QString NewConnectionName(const char* kind);
// Closes the connection and forgets it; nothing when there is none.
void DropConnection(const QString& name);

}  // namespace varnok::deduct
