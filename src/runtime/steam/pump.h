#pragma once

// The per-frame work of the Steam connection: the client's waiting callbacks, the one-time
// switch diagnostics and the retry of achievements that could not be sent yet.

#include "runtime/steam/connection.h"

namespace orv::steam {

// Reads at most 256 waiting callbacks, freeing each, and marks the connection ready when the
// user's statistics for its app have arrived; a library without the callback exports is taken
// as ready at once.
void poll_stats_received(SteamConnection& c);

// Once per frame, and for runCallbacks. Returns at once when not connected; sends nothing
// until the statistics have arrived.
void pump_steam();

}  // namespace orv::steam
