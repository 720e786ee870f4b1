#pragma once

// Connecting to the running Steam client and letting go of it.

namespace orv::steam {

// Connects when not connected: the app id, the client library, its client interface, a pipe,
// the logged-in user and the user-statistics interface, then asks for the user's statistics.
// True when connected (or already so). A failing step prints its "[steam]" line, releases what
// it had made in reverse order and leaves the connection as it was.
bool connect_steam();

// Releases the user and then the pipe when connected; the connection is then not connected.
// Achievements still waiting stay for the next connection.
void disconnect_steam();

}  // namespace orv::steam
