#pragma once
// The launcher's files of the demo: VMconfig.ini in the game folder (the
// addresses on the test server's HTTP side, the game server on 127.0.0.1,
// versions 1.0), and in the web folder what the HTTP side serves it: the
// first-run M/VMconfig.txt, launcher/VMconfig.txt one version newer with
// launcher/Image.rar (a zip) and launcher/kvnlist.rar (a 7z), the news page,
// and under kvn/ the good copy of a chart the game folder holds damaged.
#include <filesystem>
#include <string>

bool WriteLauncherFiles(const std::filesystem::path& game, const std::filesystem::path& web,
                        const std::string& httpAddress, int gamePort, const std::string& damagedStem);
