#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window_session.h"

namespace vorlen::testing {
namespace {

using json = nlohmann::json;

// The page in the real window at its minimum size, in every language and in
// each screen the main button has: WebKitGTK draws with the fonts the page
// ships and, for characters outside them, with the system's fallback fonts,
// which are not those of a browser on the same machine.
class SmallestWindow : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = session_.start("shell-test-host");
        page_ = session_.connect(host_);
        const std::string xid = std::to_string(page_->window_state()["xid"].get<unsigned long>());
        session_.xdotool({"windowsize", xid, "780", "640"});
        ASSERT_TRUE(eventually([&] {
            return page_->eval("return window.innerWidth === 780 && window.innerHeight === 640;") == true;
        })) << page_->window_state().dump();
    }

    // Scripts the launcher's answers and loads the page afresh, with no
    // stored preferences, so it starts from the first status.
    void load_with(const json& replies) {
        page_->eval("await window.vorlenShell.invoke('script_replies', { replies: " + replies.dump() + R"( });
            localStorage.clear();
            window.earlierDocument = true;
            setTimeout(() => location.reload(), 0);
            return null;)");
        ASSERT_TRUE(eventually([&] {
            try {
                return page_->eval(
                           "return document.readyState === 'complete' && window.vorlenShell !== undefined && "
                           "window.earlierDocument === undefined && document.querySelector('.play-button') !== "
                           "null;") == true;
            } catch (const std::exception&) {
                return false;  // the old document went while the script ran
            }
        }));
    }

    WindowSession session_;
    WindowSession::Started host_;
    std::unique_ptr<Automation> page_;
};

// Waits in the page for a condition, a hang guard aside; and lets the page
// lay out, fetch the faces it now needs and draw with them.
constexpr const char* kPageHelpers = R"(
    const until = async (condition, what) => {
      const limit = Date.now() + 60000;
      while (!condition()) {
        if (Date.now() > limit) throw new Error('never ' + what);
        await new Promise((next) => setTimeout(next, 10));
      }
    };
    const frame = () => new Promise((drawn) => requestAnimationFrame(() => drawn()));
    const settle = async () => {
      await frame();
      void document.body.offsetWidth;
      await document.fonts.ready;
      await frame();
      await frame();
    };
    const chooseLanguage = async (code) => {
      document.querySelector('.language-trigger').click();
      await until(() => document.querySelector(`#language-menu [lang="${code}"]`), 'a menu');
      document.querySelector(`#language-menu [lang="${code}"]`).click();
      await until(() => !document.querySelector('#language-menu') && document.documentElement.lang === code,
                  'the language ' + code);
      await settle();
    };
    const shell = window.vorlenShell;
    const clickMain = () => document.querySelector('.play-button:not(:disabled)').click();)";

// Every offered language, in the menu's order.
constexpr const char* kMeasureEveryLanguage = R"(
    const languages = ['en', 'de', 'tr', 'fr', 'it', 'nl', 'hu', 'es', 'pt', 'pl', 'ro', 'bg', 'cs', 'pt-BR',
                       'es-AR', 'sq'];
    const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
                                     inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    const faults = [];
    for (const code of languages) {
      await chooseLanguage(code);
      const button = document.querySelector('.play-button');
      const box = button.getBoundingClientRect();
      const sidebar = document.querySelector('.launcher-sidebar');
      const root = document.scrollingElement;
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      const viewport = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      const found = [];
      if (!inside(box, viewport)) found.push('the button leaves the window');
      // The label's box, and the strokes of the arrow (its icon's box has
      // empty margins that may touch the edge unseen).
      const drawn = [['the label', button.querySelector('.play-label')],
                     ...[...button.querySelectorAll('.play-arrow > *')].map((stroke) => ['the arrow', stroke])];
      for (const [name, part] of drawn) {
        const { left, right } = part.getBoundingClientRect();
        if (!inside(part.getBoundingClientRect(), box))
          found.push(`${name} (${left}-${right}) leaves the button (${box.left}-${box.right})`);
      }
      if (!hit || !hit.closest('.play-button')) found.push('the button is covered');
      if (sidebar.scrollHeight > sidebar.clientHeight) found.push('the sidebar hides some height');
      if (sidebar.scrollWidth > sidebar.clientWidth) found.push('the sidebar scrolls sideways');
      if (root.scrollWidth > root.clientWidth) found.push('the page scrolls sideways');
      if (found.length > 0) faults.push({ code, found, label: button.textContent });
    }
    return faults;)";

struct Screen {
    const char* name;
    json replies;
    // What the status line says once the first status and release are in.
    const char* settled;
    // Script that leads from there to the screen.
    std::string reach;
};

// Each screen the main button has, as the test host's scripted answers reach
// it.
std::vector<Screen> main_button_screens() {
    const json fresh = {{"installed", nullptr},
                        {"installPath", "/home/player/.local/share/games.maravelvorlen.launcher/library"},
                        {"configured", true},
                        {"platform", "linux-x86_64"},
                        {"running", false}};
    json installed = fresh;
    installed["installed"] = "1.4.0";
    const json release = {{"version", "1.5.0"},
                          {"sequence", 7},
                          {"notes", ""},
                          {"totalBytes", 3100000000LL},
                          {"downloadBytes", 2000000000LL},
                          {"updateAvailable", true}};
    json current = release;
    current["updateAvailable"] = false;
    const auto replies = [](const json& status, const json& check, const json& install = nullptr) {
        json out = {{"get_system_languages", {{"value", json::array()}}},
                    {"get_status", {{"value", status}}},
                    {"check_release", {{"value", check}}}};
        if (!install.is_null()) out["install_game"] = install;
        return out;
    };
    const json paused = {{"error", "Download paused. Verified chunks are saved; choose Resume to continue."}};
    const json failed = {{"error", "error sending request for url (https://content.test/chunks/x)"}};
    const json progress = {{"phase", "installing"}, {"completed", 1302000000LL},
                           {"total", 3100000000LL}, {"downloaded", 1302000000LL},
                           {"reused", 0},           {"message", ""}};

    return {
        {"install", replies(fresh, release), "Update available", ""},
        {"download-running", replies(fresh, release, {{"hold", true}}), "Update available",
         R"(const before = await shell.invoke('calls', { name: 'install_game' });
            clickMain();
            while (await shell.invoke('calls', { name: 'install_game' }) === before) await frame();
            await shell.invoke('emit_event', { event: 'install-progress', payload: )" +
             progress.dump() + R"( });
            await until(() => document.querySelector('.download-panel progress[value="42"]'), 'the progress');)"},
        {"download-paused", replies(fresh, release, paused), "Update available",
         R"(clickMain();
            await until(() => document.querySelector('.feedback[role="status"]'), 'the paused notice');)"},
        {"update-offered", replies(installed, release), "Update available", ""},
        {"play", replies(installed, current), "Ready to play", ""},
        {"error-notice", replies(fresh, release, failed), "Update available",
         R"(clickMain();
            await until(() => document.querySelector('.feedback.error[role="alert"]'), 'the error');)"},
    };
}

TEST_F(SmallestWindow, EveryLanguageShowsTheWholeMainButtonInEveryScreen) {
    const std::vector<Screen> screens = main_button_screens();
    const auto artifacts = std::filesystem::path(VORLEN_SOURCE_DIR) / "artifacts";
    std::filesystem::create_directories(artifacts);
    for (const auto& screen : screens) {
        ASSERT_NO_FATAL_FAILURE(load_with(screen.replies)) << screen.name;
        const std::string settled = json(screen.settled).dump();
        const json faults = page_->eval(std::string(kPageHelpers) + R"(
            await until(() => document.querySelector('.launch-status')?.textContent.includes()" +
                                        settled + R"(), 'settled');
            )" + screen.reach + kMeasureEveryLanguage);
        EXPECT_EQ(faults, json::array()) << screen.name;

        // What a Bulgarian player sees on this screen.
        page_->eval(std::string(kPageHelpers) + "await chooseLanguage('bg'); return null;");
        page_->request({{"op", "screenshot"},
                        {"path", (artifacts / ("smallest-window-" + std::string(screen.name) + "-bg.png")).string()}});
    }
}

// The visible characters of the page that its stack does not draw with a
// face the page ships: for each family and weight, those characters and a
// text they are in. A character is the stack's own when its width is the
// same whichever generic family follows the shipped ones; a system fallback
// would draw it differently after each.
constexpr const char* kGlyphsOutsideThePageFaces = R"(
    const shipped = new Set([...document.fonts].map((face) => face.family.replaceAll('"', '')));
    const canvas = document.createElement('canvas').getContext('2d');
    const outside = {};
    const note = (where, glyphs, text) => {
      outside[where] ??= { glyphs: '', in: text };
      for (const glyph of glyphs) if (!outside[where].glyphs.includes(glyph)) outside[where].glyphs += glyph;
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      const text = node.textContent.replace(/\s+/g, '');
      if (!text || element.getClientRects().length === 0) continue;
      const style = getComputedStyle(element);
      if (style.visibility !== 'visible') continue;
      const families = style.fontFamily.split(',').map((name) => name.trim().replace(/^["']|["']$/g, ''));
      const ours = families.slice(0, Math.max(0, families.findIndex((family) => !shipped.has(family))));
      const where = `${families[0]} ${style.fontWeight}`;
      if (ours.length === 0) {
        note(where, text, node.textContent.trim());
        continue;
      }
      const font = `${style.fontStyle} ${style.fontWeight} 40px ${ours.map((family) => `"${family}"`).join(', ')}`;
      await document.fonts.load(font, text);
      for (const glyph of new Set(text)) {
        const widths = ['monospace', 'serif'].map((generic) => {
          canvas.font = `${font}, ${generic}`;
          return canvas.measureText(glyph.repeat(8)).width;
        });
        if (widths[0] !== widths[1]) note(where, glyph, node.textContent.trim());
      }
    }
    return outside;)";

// Bulgarian text, status lines, the version line and the download figures
// included, is drawn in the page's own faces: a character left to the
// system's fallback face draws in another style, width and weight than the
// letters beside it.
TEST_F(SmallestWindow, BulgarianTextIsDrawnInThePageFacesInEveryScreen) {
    const auto artifacts = std::filesystem::path(VORLEN_SOURCE_DIR) / "artifacts";
    std::filesystem::create_directories(artifacts);
    for (const auto& screen : main_button_screens()) {
        ASSERT_NO_FATAL_FAILURE(load_with(screen.replies)) << screen.name;
        const std::string settled = json(screen.settled).dump();
        page_->eval(std::string(kPageHelpers) + R"(
            await until(() => document.querySelector('.launch-status')?.textContent.includes()" +
                    settled + R"(), 'settled');
            )" + screen.reach +
                    "await chooseLanguage('bg'); return null;");
        EXPECT_EQ(page_->eval(kGlyphsOutsideThePageFaces), json::object()) << screen.name;
    }
    // The language menu, the settings and the help, over the last screen.
    struct View {
        const char* opener;
        const char* shown;
        const char* closer;
    };
    const View views[] = {
        {".language-trigger", "#language-menu", ".language-trigger"},
        {".settings-button", "dialog[open]", "dialog[open] .dialog-close"},
        {".help-button", "dialog[open]", "dialog[open] .dialog-close"},
    };
    for (const auto& [opener, view, closer] : views) {
        const std::string shown = json(view).dump();
        page_->eval(std::string(kPageHelpers) + "document.querySelector('" + opener + "').click();\n" +
                    "await until(() => document.querySelector(" + shown + "), " + shown + ");\n" +
                    "await settle(); return null;");
        EXPECT_EQ(page_->eval(kGlyphsOutsideThePageFaces), json::object()) << view;
        page_->request({{"op", "screenshot"},
                        {"path", (artifacts / ("bulgarian-faces-" + std::string(opener + 1) + ".png")).string()}});
        page_->eval(std::string(kPageHelpers) + "document.querySelector('" + closer + "').click();\n" +
                    "await until(() => !document.querySelector(" + shown + "), 'closed: ' + " + shown + ");\n" +
                    "return null;");
    }
}

}  // namespace
}  // namespace vorlen::testing
