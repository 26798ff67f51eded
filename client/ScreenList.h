#pragma once
// Every screen, popup and reply handler of the client, registered with the
// state manager and the network client. The entry point calls it before
// System::Init, which makes them: System itself names no screen, so the
// screens, which reach System, stay leaves above it.
void RegisterScreens();
