#pragma once
// The demo game folder that demokit writes, for the tests that run the client
// on it. demokit takes a good many seconds (it draws every picture and
// encodes every song), so the build writes it once into its demo cache
// (the target demofolder), and every test copies it; when demokit or its
// texts changed since, the first test that needs the folder writes it
// again there.
#include <string>

namespace testsupport {

// Whether the build made demokit: the cases on the demo folder are skipped
// without it.
bool HaveDemokit();

// demokit's game folder into game, and with web its web pages into web
// (demokit SRC game [--web web]). False when demokit is missing or failed.
bool WriteDemoFolder(const std::string& game, const std::string& web = std::string());

} // namespace testsupport
