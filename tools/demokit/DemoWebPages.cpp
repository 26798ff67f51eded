#include "DemoWebPages.h"

#include "platform/system/AtomicFile.h"

#include <string>

namespace fs = std::filesystem;

namespace {

// Every page reports to its folder's report.asp: the call, then the state
// the game gave the page.
const char* kReport = R"JS(
function report(call, extra) {
  var q = "call=" + encodeURIComponent(call);
  for (var k in (extra || {})) q += "&" + k + "=" + encodeURIComponent(extra[k]);
  fetch("report.asp?" + q, {cache: "no-store"}).catch(function () {});
}
)JS";

// The patch notice: a few short lines at its top, on one flat colour (the
// tests find the page by that colour in its middle and corners, so the text
// keeps to the top 60 pixels and the left).
const char* kPatchPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>patch</title>
<style>
html, body { margin: 0; height: 100%; background: #2060a0; color: #f0f0f0; overflow: hidden; }
body { padding: 6px 10px; box-sizing: border-box; font: 12px/14px sans-serif; }
h1 { font-size: 14px; line-height: 16px; margin: 0 0 4px; }
p { margin: 0 0 2px; white-space: nowrap; }
</style>
</head><body>
<h1>Patch notes</h1>
<p>Welcome to the demo game folder.</p>
<p>Pick a server group, then a channel.</p>
</body></html>
)HTML";

// The user finder. The game writes the channel and its users into the
// script element "GlobalBlock" and runs it, then calls ReloadConnUserList;
// it calls ReloadConnUserList again after every load of the list frame, so
// that function redraws the list in place and never navigates the frame.
// A pick puts the nickname into "SelectedUserNickName" and clicks
// "EventBridge". Layout: the refresh link at (0, 0) 160x20, the list frame
// at (0, 24) 160x300 with one 20 px row a user.
const char* kFinderPageHead = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>finder</title>
<style>
html, body { margin: 0; background: #f0f0e0; font: 12px sans-serif; overflow: hidden; }
#refresh { position: absolute; left: 0; top: 0; width: 160px; height: 20px; background: #c0d0f0; }
#userlist { position: absolute; left: 0; top: 24px; width: 160px; height: 300px; border: 0; }
</style>
<script id="GlobalBlock">/* the game writes the channel and its users here */</script>
<script>
var My_planet = "", My_channel = "";
var CTuser_id = [], CTuser_nickname = [], CTuser_level = [];
var userCount = 0, fills = 0;
// Each run of the game's script ends with the count: the fills are counted.
Object.defineProperty(window, "CTuser_count", {
  get: function () { return userCount; },
  set: function (v) { userCount = v; fills++; }
});
)HTML";

const char* kFinderPageTail = R"HTML(
function ReloadConnUserList() {
  report("ReloadConnUserList", {planet: My_planet, channel: My_channel, count: userCount, fills: fills,
                                names: CTuser_nickname.slice(0, userCount).join("\n"),
                                ids: CTuser_id.slice(0, userCount).join("\n"),
                                levels: CTuser_level.slice(0, userCount).join("\n")});
  var f = frames["userlist"];
  if (f && f.ShowUsers) f.ShowUsers();
}
function PickUser(nick) {
  document.getElementById("SelectedUserNickName").value = nick;
  document.getElementById("EventBridge").click();
}
</script></head>
<body>
<a id="refresh" href="gamefind_user_list.asp" target="userlist">&#21047;&#26032;</a>
<input type="hidden" id="SelectedUserNickName" value="">
<button id="EventBridge" type="button" style="display: none"></button>
<iframe id="userlist" name="userlist" src="gamefind_user_list.asp"></iframe>
</body></html>
)HTML";

// The list frame: the users of the finder page, names as text only.
const char* kUserListPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>
html, body { margin: 0; background: #ffffff; font: 12px sans-serif; }
.user { display: block; height: 20px; line-height: 20px; cursor: pointer; }
</style>
<script>
function ShowUsers() {
  var p = parent, list = document.getElementById("list");
  list.textContent = "";
  for (var i = 0; i < p.CTuser_count; i++) {
    var row = document.createElement("div");
    row.className = "user";
    row.textContent = p.CTuser_nickname[i] + " (Lv " + p.CTuser_level[i] + ")";
    row.onclick = (function (nick) { return function () { p.PickUser(nick); }; })(p.CTuser_nickname[i]);
    list.appendChild(row);
  }
}
</script></head>
<body><div id="list"></div><script>if (parent !== window && parent.CTuser_count) ShowUsers();</script></body></html>
)HTML";

// The music shop: the game calls jsBuyMusic once the page is there and
// hears clicks on "EventBridge"; a song's row puts its id into "mid".
// Layout: five 20 px rows from the top.
const char* kMusicPageHead = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>music</title>
<style>
html, body { margin: 0; background: #f8f0f0; font: 12px sans-serif; }
.song { display: block; height: 20px; line-height: 20px; cursor: pointer; }
</style>
<script>
)HTML";

const char* kMusicPageTail = R"HTML(
function jsBuyMusic() { report("jsBuyMusic"); }
function PickSong(id) {
  report("pick", {mid: id});
  document.getElementById("mid").value = id;
  document.getElementById("EventBridge").click();
}
</script></head>
<body>
<input type="hidden" id="mid" value="">
<button id="EventBridge" type="button" style="display: none"></button>
<div class="song" onclick="PickSong('1')">Song 1</div>
<div class="song" onclick="PickSong('2')">Song 2</div>
<div class="song" onclick="PickSong('3')">Song 3</div>
<div class="song" onclick="PickSong('4')">Song 4</div>
<div class="song" onclick="PickSong('5')">Song 5</div>
</body></html>
)HTML";

// A page of one flat colour and a title, that reports its loading to its
// folder (the form the game posted is in the HTTP side's log).
std::string PlainPage(const char* title, const char* colour, const char* body)
{
    return std::string(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>)HTML") + title + R"HTML(</title>
<style>html, body { margin: 0; height: 100%; background: )HTML" + colour +
           R"HTML(; font: 14px sans-serif; color: #101010; overflow: hidden; }
h1 { margin: 0; padding: 8px; font-size: 16px; }</style>
<script>)HTML" + kReport + R"HTML(
window.addEventListener("load", function () { report("load", {page: document.title}); });
</script></head>
<body><h1>)HTML" + title + "</h1>" + body + "</body></html>\n";
}

// The community boards: one page a board tab, each its own colour.
const struct {
    const char* path;
    const char* title;
    const char* colour;
} kBoards[] = {
    {"bbs/gameboard_memo_list.do", "memo board", "#e0f0e0"},
    {"bbs/gameboard_note_list.do", "note board", "#e0e8f8"},
    {"bbs/gameboard_screen_list.do", "screenshot board", "#f8e8e0"},
    {"bbs/gameboard_free_list.do", "free board", "#f0f0d0"},
    {"gameboard/gameboard_kezjjang.asp", "ranking board", "#f0e0f0"},
    {"gameboard/gameboard_musicranking_day.asp", "daily music ranking", "#e0f0f0"},
};

bool Write(const fs::path& file, const std::string& text)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return !ec && plat::WriteFileAtomic(file.string(), text.data(), text.size());
}

bool WriteWebScreenPages(const fs::path& web)
{
    for (const auto& b : kBoards)
        if (!Write(web / b.path, PlainPage(b.title, b.colour, ""))) return false;
    return Write(web / "vip" / "index_1.asp", PlainPage("vip", "#f0d8a0", "<p>VIP songs of the week</p>")) &&
           Write(web / "TuneVault" / "main" / "entrance.asp",
                 PlainPage("music service", "#d0e0f0", "<p>Music service entrance</p>"));
}

} // namespace

bool WriteDemoWebPages(const fs::path& web)
{
    return Write(web / "patch" / "a.html", kPatchPage) &&
           Write(web / "gamefind" / "gamefine_main.asp", std::string(kFinderPageHead) + kReport + kFinderPageTail) &&
           Write(web / "gamefind" / "gamefind_user_list.asp", kUserListPage) &&
           Write(web / "gamemusic" / "gamemusic.asp", std::string(kMusicPageHead) + kReport + kMusicPageTail) &&
           WriteWebScreenPages(web);
}
