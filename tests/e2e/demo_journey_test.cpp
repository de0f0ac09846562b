// A player's whole journey through the real launcher window against the demo
// content host: install with live progress, pause and resume, a second start
// that raises the window, the update to version 2, a repair after damage,
// and the start of the game, after which the launcher ends with status 0.
// Every step is a click on the page's own controls; a screenshot of each
// step lands in artifacts/.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "demo_host.h"
#include "window_session.h"

namespace vorlen::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The sum of the distinct chunks' download sizes in a signed release.
std::uint64_t download_bytes(const fs::path& envelope_file) {
    const auto envelope = json::parse(read_file(envelope_file));
    const auto payload = decode_base64(envelope["payload"].get<std::string>());
    if (!payload) throw std::runtime_error(payload.error().text());
    const auto manifest = json::parse(std::string(payload->begin(), payload->end()));
    std::vector<std::string> seen;
    std::uint64_t total = 0;
    for (const auto& file : manifest["files"]) {
        for (const auto& chunk : file["chunks"]) {
            const auto digest = chunk["downloadSha256"].get<std::string>();
            if (std::find(seen.begin(), seen.end(), digest) != seen.end()) continue;
            seen.push_back(digest);
            total += chunk["downloadSize"].get<std::uint64_t>();
        }
    }
    return total;
}

json installed_state(const fs::path& root) { return json::parse(read_file(root / "state.json"), nullptr, false); }

fs::path current_game_folder(const fs::path& root) {
    const auto state = installed_state(root);
    return root / "versions" / state["current"]["directory"].get<std::string>() / "game";
}

class DemoJourney : public ::testing::Test {
protected:
    // What the launch zone shows: the main button, the status line, the
    // repair button and the download panel.
    json zone() {
        return page_->eval(R"(
            const main = document.querySelector('button.play-button');
            const repair = document.querySelector('button.repair-button');
            const panel = document.querySelector('.download-panel');
            return {
              main: main ? main.getAttribute('aria-label') : null,
              mainEnabled: main ? !main.disabled : false,
              status: document.querySelector('.launch-status')?.textContent ?? null,
              versions: document.querySelector('.build-versions')?.textContent ?? null,
              repairEnabled: repair ? !repair.disabled : false,
              panel: panel ? panel.textContent : null,
              percent: panel ? Number(panel.querySelector('progress')?.value ?? -1) : null,
            };)");
    }

    bool zone_becomes(const std::function<bool(const json&)>& condition, std::chrono::seconds limit = 180s) {
        const bool reached = eventually([&] { return condition(zone()); }, limit);
        if (!reached) ADD_FAILURE() << "the launch zone shows " << zone().dump();
        return reached;
    }

    bool main_button_is(const std::string& label) {
        return zone_becomes([&](const json& z) { return z["main"] == label && z["mainEnabled"] == true; });
    }

    // A real pointer click in the middle of the element `selector` matches.
    void click(const std::string& selector) {
        const auto box = page_->eval("const e = document.querySelector(" + json(selector).dump() + R"();
            if (!e) return null;
            const r = e.getBoundingClientRect();
            return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), disabled: !!e.disabled };)");
        ASSERT_TRUE(box.is_object()) << "nothing on the page matches " << selector;
        ASSERT_EQ(box["disabled"], false) << selector;
        const std::string xid = std::to_string(page_->window_state()["xid"].get<unsigned long>());
        session_.xdotool(
            {"mousemove", "--window", xid, std::to_string(box["x"].get<int>()), std::to_string(box["y"].get<int>())});
        session_.xdotool({"click", "1"});
    }

    // Every "install-progress" payload from now on, as the page receives it.
    void record_progress() {
        page_->eval(R"(
            window.e2eProgress = [];
            await window.vorlenShell.listen('install-progress', (event) => window.e2eProgress.push(event.payload));
            return null;)");
    }
    json progress_seen() { return page_->eval("return window.e2eProgress;"); }

    void screenshot(const std::string& name) {
        // Two frames, so that what the page last changed is painted.
        page_->eval(
            "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return null;");
        EXPECT_TRUE(fs::exists(session_.capture_screen("e2e-" + name))) << name;
    }

    WindowSession session_;
    DemoHost host_{session_.folders() / "demo-host.log"};
    fs::path root_ = session_.folders() / "data" / "games.maravelvorlen.launcher" / "library";
    GameReaper reaper_{root_};
    WindowSession::Started launcher_ = session_.start(kLauncher);
    std::unique_ptr<Automation> page_ = session_.connect(launcher_);
};

TEST_F(DemoJourney, InstallPauseUpdateRepairAndPlay) {
    // The demo's news and the install button.
    const auto feed = json::parse(read_file(kState / "www" / "maravelvorlen" / "news" / "news.json"));
    const std::string first_title = feed["items"][0]["title"];
    // A slide whose image loaded carries its title as the slide's name.
    ASSERT_TRUE(eventually(
        [&] {
            return page_->eval(
                       "return [...document.querySelectorAll('.news-carousel [aria-label]')].some("
                       "(e) => e.getAttribute('aria-label').includes(" +
                       json(first_title).dump() + "));") == true;
        },
        120s))
        << "the demo news never showed" << read_file(launcher_.output)
        << page_
               ->eval(
                   "return document.querySelector('.news-carousel') ? "
                   "document.querySelector('.news-carousel').outerHTML.slice(0, 3000) : "
                   "document.body.innerText.slice(0, 3000);")
               .dump()
        << page_
               ->eval(
                   "try { return await window.vorlenShell.invoke('get_news', {}); } catch (e) { return 'ERR ' + e; }")
               .dump()
               .substr(0, 3000);
    // Its images come from the demo host, whose certificate the web view
    // accepts only because this build names it.
    ASSERT_TRUE(eventually(
        [&] {
            return page_->eval(R"(
            const image = document.querySelector('img.news-image');
            return image !== null && image.complete && image.naturalWidth > 0;)") == true;
        },
        60s))
        << "the news image never loaded: "
        << page_->eval("return document.querySelector('.news-image-fallback') ? 'fallback shown' : 'no image';");
    ASSERT_TRUE(main_button_is("Install game"));
    EXPECT_FALSE(zone()["repairEnabled"].get<bool>());
    screenshot("1-ready-to-install");

    // Install, with progress drawn while the bytes arrive; paused midway.
    record_progress();
    click("button.play-button");
    const std::uint64_t release_bytes = download_bytes(kState / "release-1.json");
    ASSERT_TRUE(eventually(
        [&] {
            const auto seen = progress_seen();
            return !seen.empty() && seen.back()["phase"] == "installing" &&
                   seen.back()["downloaded"].get<std::uint64_t>() >= 4u << 20;
        },
        180s))
        << progress_seen().dump();
    ASSERT_TRUE(zone_becomes([](const json& z) { return z["panel"].is_string() && z["main"] == "Installing game"; }));
    // The panel follows the download while it runs.
    const json panel_before = zone()["panel"];
    ASSERT_TRUE(zone_becomes([&](const json& z) { return z["panel"].is_string() && z["panel"] != panel_before; }, 60s));
    screenshot("2-installing");
    click(".download-panel button");
    ASSERT_TRUE(main_button_is("Resume download"));
    EXPECT_EQ(zone()["status"], "Download paused");
    EXPECT_FALSE(fs::exists(root_ / "state.json"));
    const std::uint64_t before_pause = progress_seen().back()["downloaded"].get<std::uint64_t>();
    EXPECT_LT(before_pause, release_bytes);
    screenshot("3-paused");

    // Resuming fetches only what the paused run had not.
    record_progress();
    click("button.play-button");
    ASSERT_TRUE(main_button_is("Play now"));
    const auto resumed = progress_seen();
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.back()["phase"], "complete");
    EXPECT_LE(resumed.back()["downloaded"].get<std::uint64_t>(), release_bytes - before_pause + (256u << 10))
        << resumed.back().dump();
    EXPECT_GT(resumed.back()["reused"].get<std::uint64_t>(), 0u) << resumed.back().dump();
    EXPECT_EQ(zone()["status"], "Ready to play");
    EXPECT_EQ(installed_state(root_)["current"]["version"], "1.0.0");
    screenshot("4-installed");

    // A second start hands over to this launcher, which comes back from the
    // task bar.
    click("button[aria-label='Minimize window']");
    ASSERT_TRUE(eventually([&] { return page_->window_state()["iconified"] == true; }));
    auto second = session_.start(kLauncher, {}, true, "second");
    EXPECT_EQ(second.process->wait(60s), 0);
    EXPECT_TRUE(eventually([&] {
        const auto state = page_->window_state();
        return state["iconified"] == false && state["visible"] == true;
    }));
    screenshot("5-raised-by-second-start");

    // Version 2 on the host: the page's own release check offers it.
    host_.publish(2);
    ASSERT_TRUE(main_button_is("Update game"));
    EXPECT_EQ(zone()["status"], "Update available");
    screenshot("6-update-offered");
    click("button.play-button");
    ASSERT_TRUE(main_button_is("Play now"));
    EXPECT_EQ(installed_state(root_)["current"]["version"], "2.0.0");
    EXPECT_NE(zone()["versions"].get<std::string>().find("2.0.0"), std::string::npos) << zone().dump();
    const fs::path game = current_game_folder(root_);
    EXPECT_TRUE(fs::exists(game / "data" / "festival.pak"));
    screenshot("7-updated");

    // One damaged byte; Repair restores the file (in a version folder of its
    // own, which the game then starts from).
    const fs::path damaged = game / "data" / "world.pak";
    const std::string intact = read_file(damaged);
    ASSERT_GT(intact.size(), 1u << 20);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1 << 20);
        file.put(static_cast<char>(intact[1 << 20] ^ 0x5a));
    }
    ASSERT_NE(read_file(damaged), intact);
    click("button.repair-button");
    ASSERT_TRUE(zone_becomes([](const json& z) { return z["main"] == "Installing game"; }, 60s));
    ASSERT_TRUE(main_button_is("Play now"));
    const fs::path repaired = current_game_folder(root_);
    EXPECT_TRUE(read_file(repaired / "data" / "world.pak") == intact) << "the repair left the damaged byte";
    EXPECT_EQ(installed_state(root_)["current"]["version"], "2.0.0");
    screenshot("8-repaired");

    // Play: the launcher re-verifies, starts the game and ends with 0.
    click("button.play-button");
    ASSERT_EQ(launcher_.process->wait(120s), 0) << read_file(launcher_.output);
    const fs::path record_file = repaired / "launch-record.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(record_file); }, 60s));
    // The page has gone with the launcher: the desktop alone.
    EXPECT_TRUE(fs::exists(session_.capture_screen("e2e-9-launcher-closed-after-start")));
    const auto record = json::parse(read_file(record_file));
    const auto config = json::parse(read_file(kState / "launcher.json"));
    EXPECT_EQ(record["arguments"], config["platforms"]["linux-x86_64"]["args"]);
    EXPECT_EQ(record["workingDirectory"], repaired.string());
    EXPECT_EQ(record["newSession"], true);
    EXPECT_EQ(record["descriptors"].size(), 3u) << record.dump();
    for (const auto& descriptor : record["descriptors"]) EXPECT_EQ(descriptor["target"], "/dev/null") << record.dump();

    // The page resolved the news images against the feed this build names:
    // nothing it asked for was refused by its own policy.
    EXPECT_EQ(read_file(launcher_.output).find("Refused to load"), std::string::npos) << read_file(launcher_.output);
}

}  // namespace
}  // namespace vorlen::testing
