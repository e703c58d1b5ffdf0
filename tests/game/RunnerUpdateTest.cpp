// A game script run through the runner drives the script downloader CUpdate against the
// local update server: its file and version chores, a file fetched on a thread with its
// named callback, one update_re_check per failure (a 404, a list whose second name fails, a
// refused name, a download without a handle, a call while a transfer runs), and a silenced
// delegate. Every report reaches Lua on the main thread, between frames.
#include "UpdateTestSupport.h"

#include "RunnerSupport.h"

#include <cstdlib>

using namespace game::test;

namespace {

// launch() starts a chain of steps in the order table. nextStep schedules a function that
// unschedules itself on its first call, so each step begins in a later frame than the one that
// asked for it. The report handlers print what arrives and call waiting when a step has set it. A
// step whose callback or own code moves the chain on sets waiting to nil first, otherwise one
// download would advance the chain twice: in single, both the success report and on_one arrive.
const char* const kUpdateScript = R"LUA(
local function say(text) io.write("upd: ", text, "\n") io.flush() end
local base = "http://127.0.0.1:" .. os.getenv("LYRA_UPDATE_SERVER_PORT") .. "/"
function G_GetConfig(key) return "" end
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end

local u = CUpdate:GetInstance()
local root = u:GetLocalRootFolder()
local steps = {}
local order = {"interface", "single", "notfound", "list", "nohandle", "refused", "busy", "silenced", "done"}
local at = 0
local errors = 0
local function nextStep()
  at = at + 1
  local scheduler = ly.Director:getInstance():getScheduler()
  local entry
  entry = scheduler:scheduleScriptFunc(function()
    scheduler:unscheduleScriptEntry(entry)
    say("step " .. order[at])
    steps[order[at]]()
  end, 0, false)
end
-- A step that waits for reports ends a few frames after its last one, so that a doubled
-- report would still be seen.
local function afterFrames(n, fn)
  local scheduler = ly.Director:getInstance():getScheduler()
  local entry
  local left = n
  entry = scheduler:scheduleScriptFunc(function()
    left = left - 1
    if left == 0 then scheduler:unscheduleScriptEntry(entry) fn() end
  end, 0, false)
end
local waiting
local function strip(path)
  if path:sub(1, #root) == root then return "ROOT" .. path:sub(#root + 1) end
  return path
end
function update_re_check() errors = errors + 1 say("re_check " .. errors) if waiting then waiting("error") end end
function update_set_filepercent(p, n) if p == 100 then say("percent 100 " .. n) end end
function update_file_download_suc(name, size) say("suc " .. strip(name) .. " " .. size) if waiting then waiting("suc") end end
function on_one(path, flag) say("callback " .. strip(path) .. " " .. flag) afterFrames(5, nextStep) end

function steps.interface()
  say("same " .. tostring(CUpdate:GetInstance() == u) .. ", new differs " .. tostring(CUpdate:new() ~= u))
  say("copyfolder " .. tostring(u:CopyFolder(root .. "/nothing", root .. "/else")) .. " " ..
      tostring(u:GetFileSize(root .. "/else")))
  say("size of missing " .. u:GetFileSize(root .. "/missing.txt"))
  say("dirs " .. tostring(u:CreateDirByPath(root .. "/d1/d2/f.txt")) .. " " .. tostring(u:CreateDirectory(root .. "/d1/d2")) ..
      " " .. u:GetFileSize(root .. "/d1/d2/f.txt"))
  say("version " .. CUpdate:GetCurVersionString() .. " package " .. u:GetPackageVersion() .. " net " .. u:GetNetType())
  u:UpdateLocalVersion(root .. "/v.txt", "1.0.1")
  u:UpdateLocalVersion(root .. "/v.txt", "")
  u:UpdateHadDownloadFiles(root .. "/had.txt", {"a", "b", "c"})
  say("files " .. io.open(root .. "/v.txt"):read("*a") .. " " .. io.open(root .. "/had.txt"):read("*a"))
  say("lookup " .. CUpdate:GetLoadFilePath("x.png"))
  say("copy " .. tostring(u:CopyFiles(root .. "/v.txt", root .. "/copied/v.txt")) .. " " ..
      tostring(u:CopyFiles(root .. "/none", root .. "/copied/none")) .. " " .. u:GetFileSize(root .. "/copied/v.txt"))
  say("delete " .. tostring(u:DeleteFolder(root .. "/copied")) .. " " .. u:GetFileSize(root .. "/copied/v.txt"))
  nextStep()
end

function steps.single()
  u:Init()
  waiting = nil
  u:DownLoadFile_thread(root .. "/one.txt", base .. "Resources/one.txt", "on_one")
end

function steps.notfound()
  waiting = function() afterFrames(10, nextStep) end
  u:DownLoadFile_thread(root .. "/old.txt", base .. "Resources/missing.txt", "on_one")
end

function steps.list()
  local seen = 0
  waiting = function(kind) seen = seen + 1 if seen == 2 then afterFrames(10, nextStep) end end
  u:DownloadFilelist({"l1.txt", "missing.txt", "l3.txt"}, base, root .. "/list/")
end

function steps.nohandle()
  waiting = nil
  say("without handle " .. tostring(u:download(root .. "/two.txt", base .. "Resources/one.txt")))
  u:Init()
  say("with handle " .. tostring(u:download(root .. "/two.txt", base .. "Resources/one.txt")))
  afterFrames(5, nextStep)
end

function steps.refused()
  waiting = function() afterFrames(10, nextStep) end
  u:Init()
  u:DownloadFilelist({"../escape.txt"}, base, root .. "/list/")
end

function steps.busy()
  u:Init()
  local seen = 0
  waiting = function(kind) seen = seen + 1 if seen == 2 then afterFrames(10, nextStep) end end
  u:DownLoadFile_thread(root .. "/slow.txt", base .. "Resources/slow.txt", "")
  u:Init()
  u:ClearCurl()
  u:DownLoadFile_thread(root .. "/other.txt", base .. "Resources/one.txt", "")
end

function steps.silenced()
  waiting = nil
  u:setDelegate(nil)
  u:Init()
  say("silenced " .. tostring(u:download(root .. "/gone.txt", base .. "Resources/missing.txt")))
  afterFrames(10, nextStep)
end

function steps.done()
  say("errors " .. errors)
  say("done")
end

function launch() nextStep() end
)LUA";

// The update server runs in the test's process and the runner in a child process, so the script's
// behaviour is judged from outside: by its "upd:" lines in order, by the files left in the
// writable directory and by the requests the server recorded.
TEST(RunnerUpdate, ScriptDrivesTheDownloaderAgainstTheLocalServer)
{
    // Declared before the server, so it is destroyed after it: the server's directory outlives the
    // server.
    lyra::test::ScratchDir scratch;
    UpdateServer server(scratch / "server");
    // The contents' lengths come back in the success reports: "one!" gives 4, "first" 5 and "slow
    // file" 9. No missing.txt is put here, which is what makes the notfound and list steps fail.
    // l3.txt does exist, so its absence later shows that the list stopped, not that the file could
    // not be had.
    server.put("Resources/one.txt", "one!");
    server.put("Resources/l1.txt", "first");
    server.put("Resources/l3.txt", "third");
    server.put("Resources/slow.txt", "slow file");
    // The busy step makes its second download call right after starting slow.txt and needs that
    // transfer to be still running then, or there would be no fifth re_check.
    server.always("slow:0.3", "/Resources/slow.txt");
    lyra::test::writeFile(scratch / "bundle/publicscript/gameconfig.lua", kUpdateScript);
    lyra::test::makeDirs(scratch / "writable");
    // Stands at the target path of the notfound step before the run, so that a failed download
    // that truncated or removed its target would show.
    lyra::test::writeFile(scratch / "writable/old.txt", "old content");
    const std::string outFile = scratch / "stdout.txt";
    // The port reaches the script through the environment, where os.getenv reads it to build the
    // base URL. The script never ends the run itself, so the frame count must leave room for all
    // steps and their waits; a step that stalls shows as missing lines. "2>&1" has to follow the
    // redirection to the file, so that stderr lands there too.
    const std::string command = "env -u DISPLAY -u LYRA_GAME_SERVER_PORT LYRA_UPDATE_SERVER_PORT=" +
                                std::to_string(server.port()) + " '" + LYRA_RUNNER + "' --bundle '" +
                                (scratch / "bundle") + "' --writable '" + (scratch / "writable") + "' --out '" +
                                (scratch / "out") + "' --frames 3000 > '" + outFile + "' 2>&1 < /dev/null";
    // Blocks until the runner has ended, so the output file is complete when it is read. The
    // result is a wait status, not an exit code, hence the WEXITSTATUS below; -1 means that no
    // child could be started.
    const int status = std::system(command.c_str());
    const std::string out = lyra::test::readFile(outFile);
    // It passes nil objects on purpose, where the functions take none.
    game::test::expectNoScriptErrorsCounted(status == -1 ? -1 : WEXITSTATUS(status), out);
    // In the order they must appear. GetFileSize answers -1 for a missing file, so "dirs true true
    // -1" means the directories were made but not f.txt. The copy is 5 bytes because v.txt still
    // holds "1.0.1" after the call with an empty version. "re_check 3" follows both nohandle lines
    // although the first call caused it, since reports come between frames.
    const char* expected[] = {
        "upd: same true, new differs true",
        "upd: copyfolder true -1",
        "upd: size of missing -1",
        "upd: dirs true true -1",
        "upd: version 1.0.0 package 1,0,0 net 2",
        "upd: files 1.0.1 abc",
        "upd: lookup x.png",
        "upd: copy true false 5",
        "upd: delete true -1",
        "upd: step single",
        "upd: percent 100 1",
        "upd: suc ROOT/one.txt 4",
        "upd: callback ROOT/one.txt 1",
        "upd: step notfound",
        "upd: re_check 1",
        "upd: step list",
        "upd: suc l1.txt 5",
        "upd: re_check 2",
        "upd: step nohandle",
        "upd: without handle false",
        "upd: with handle true",
        "upd: re_check 3",
        "upd: step refused",
        "upd: re_check 4",
        "upd: step busy",
        "upd: re_check 5",
        "upd: suc ROOT/slow.txt 9",
        "upd: step silenced",
        "upd: silenced false",
        "upd: step done",
        "upd: errors 5",
        "upd: done",
    };
    size_t from = 0;
    for (const char* line : expected) {
        // Starts at the previous match, which enforces the order. The expected lines are all
        // different and none begins another, so one place cannot satisfy two of them. A line not
        // found leaves the start where it was, and the later lines are still checked.
        const size_t at = out.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\nin:\n" << out;
        if (at != std::string::npos) {
            from = at;
        }
    }
    // One report each from notfound, list, nohandle, refused and busy makes five. A sixth would
    // come from the silenced step or from a doubled report, even one arriving after "errors 5" was
    // printed.
    EXPECT_EQ(std::string::npos, out.find("re_check 6")) << out;
    // The 404 left the old file as it was; the list's third name was never asked for.
    EXPECT_EQ("old content", lyra::test::readFile(scratch / "writable/old.txt"));
    // A failure further down the list does not undo the files already fetched.
    EXPECT_EQ("first", lyra::test::readFile(scratch / "writable/list/l1.txt"));
    EXPECT_FALSE(lyra::test::fileExists(scratch / "writable/list/missing.txt"));
    const std::vector<std::string> requested = server.resourceRequests();
    EXPECT_EQ(0, std::count(requested.begin(), requested.end(), "l3.txt"));
    EXPECT_EQ(0, std::count(requested.begin(), requested.end(), "../escape.txt"));
    EXPECT_FALSE(lyra::test::fileExists(scratch / "escape.txt"));
}

} // namespace
