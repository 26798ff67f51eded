#pragma once
// Registers the lobby's popups with the state manager for their types: the
// room popups (5, 10, 16), the settings popups (7, 8, 20) and the pagers
// (17, 18).
void RegisterLobbyPopups();
