// What the extension says is on show against what the screen shows, in real headful Chromium and Firefox ESR driven
// with real input (xdotool under openbox): a Ctrl+T tab with a typed address, a Ctrl+N window, a window.open tab and
// popup window, another window brought to the front, minimised and restored, windows closed, and a page that changes
// its title and address while behind, selected again. After each step the last state must name the tab the active X
// window shows, and no state on the way may name a tab that was on show neither before nor after the step.
//   node tab_on_show_e2e.mjs <build>/src/app/browser-extension
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import * as rig from "./support/rig.mjs";

const packed = resolve(process.argv[2] ?? "");
const crx = join(packed, "roamling.crx");
const xpi = join(packed, `${rig.FIREFOX_ID}.xpi`);
if (!existsSync(crx) || !existsSync(xpi) || !rig.which("Xvfb") || !rig.which("openbox") || !rig.which("xdotool")) {
    console.log("# needs the packed extension, Xvfb, openbox and xdotool");
    process.exit(77);
}
const version = JSON.parse(readFileSync(join(packed, "chromium", "manifest.json"), "utf8")).version;

let http;
before(async () => {
    http = await rig.startHttpServer(Buffer.alloc(0));
});
after(() => http.close());

const WINDOW_SUFFIX = / (-|—) (Chromium|Mozilla Firefox)$/;

function screen(display) {
    const id = rig.xdotool(display, "getactivewindow").stdout.trim();
    const name = id ? rig.xdotool(display, "getwindowname", id).stdout.trim() : "";
    return { id, title: name.replace(WINDOW_SUFFIX, "") };
}

async function drive(launch) {
    const root = rig.tempDir("roamling-ext-show-");
    const link = new rig.LinkServer(join(root, "link.sock"));
    try {
        const display = await rig.startX();
        await link.listen();
        const browser = launch({ root, display, linkSocket: link.path, url: http.url("/page1") });
        const c = await rig.waitFor("the extension's connection",
            () => link.connections.find((x) => x.states.at(-1)?.tab?.title === "Test Page 1"), 60000, 100);
        const x = (...args) => rig.xdotool(display, ...args);
        const last = () => c.states.at(-1);
        let shown = last().tab.id;

        // Runs one user action. Done once the screen is as `ready` says (the page titled `title`, when given) and
        // the last state names the tab the screen shows; or once `until` holds.
        const step = async (name, action, { title, ready, until } = {}) => {
            const from = c.states.length;
            const before = shown;
            await action();
            const matches = () => {
                const s = last();
                const now = screen(display);
                return (!ready || ready(now)) && (!title || now.title === title) && s.focused &&
                    s.tab?.status === "complete" && s.tab.title === now.title;
            };
            await rig.waitFor(`${name}: a state naming what the screen shows`, until ?? matches, 20000, 50)
                .catch((e) => {
                    e.message += ` (screen: "${screen(display).title}", last state: ${JSON.stringify(last())})`;
                    throw e;
                });
            shown = last().tab.id;
            for (const s of c.states.slice(from))
                assert.ok([before, shown].includes(s.tab?.id),
                    `${name}: a state named tab ${s.tab?.id} "${s.tab?.title}", on show neither before nor after`);
            return shown;
        };
        // A window just opened can lose the first keys typed into its address bar ("ttp://…" is then a search):
        // typed again until the page titled `title` is on screen.
        const go = (path, title) => async () => {
            for (let i = 0; i < 3; i++) {
                x("key", "--clearmodifiers", "ctrl+l");
                x("type", "--delay", "15", http.url(path));
                x("key", "Return");
                const shows = await rig.waitFor("the typed address's page", () => screen(display).title === title,
                    8000, 50).catch(() => false);
                if (shows)
                    return;
            }
        };
        // A click that comes as the page is still settling can go unnoticed: click again until the screen changes.
        const click = () => async () => {
            const from = screen(display).id + screen(display).title;
            for (let i = 0; i < 5; i++) {
                x("mousemove", "--window", screen(display).id, "300", "300");
                x("click", "1");
                const changed = await rig.waitFor("the click's effect",
                    () => screen(display).id + screen(display).title !== from, 2000).catch(() => false);
                if (changed)
                    return;
            }
        };
        const win1 = screen(display).id;
        const first = shown;
        await step("Ctrl+T", () => x("key", "ctrl+t"), { until: () => last().tab.id !== first && last().focused });
        const typedTab = await step("an address typed in the new tab", go("/page2", "Test Page 2"), { title: "Test Page 2" });
        await step("Ctrl+N", () => x("key", "ctrl+n"), {
            until: () => last().focused && ![first, typedTab].includes(last().tab.id) && screen(display).id !== win1,
        });
        const win2 = screen(display).id;
        await step("a page in the new window", go("/opener?to=/page4", "Opener"), { title: "Opener" });
        await step("a window.open tab", click(), { title: "Test Page 4" });
        await step("a page that opens a popup", go("/opener?to=/page5&popup", "Opener"), { title: "Opener" });
        await step("a popup window", click(), { title: "Test Page 5" });
        const popup = screen(display).id;
        assert.ok(![win1, win2].includes(popup), "the popup is a window of its own");
        const to = (id) => ({ ready: (now) => now.id === id });
        const awayFrom = (id) => ({ ready: (now) => now.id !== "" && now.id !== id });
        assert.equal(await step("the first window to the front", () => x("windowactivate", win1), to(win1)), typedTab);
        await step("the first window minimised", () => x("windowminimize", win1), awayFrom(win1));
        assert.equal(await step("the first window restored", () => x("windowactivate", win1), to(win1)), typedTab);
        await step("the popup to the front", () => x("windowactivate", popup), to(popup));
        await step("the popup closed", () => x("key", "ctrl+w"), awayFrom(popup));
        await step("the second window to the front", () => x("windowactivate", win2), to(win2));
        await step("the second window closed", () => x("key", "alt+F4"), to(win1));
        assert.equal(screen(display).id, win1);
        assert.equal(shown, typedTab);
        // Last, since Chromium may lose the first keys typed into a window opened after a tab switch by keys: a page
        // that changes its title and address while behind. The switch back must show it as changed, not as the
        // extension last saw it on show. It is loaded through the link, so nothing is typed.
        await step("a page that changes once behind", () => c.command("navigate", { url: http.url("/changes") }),
            { title: "Changes" });
        const told = http.requests.length; // the server is shared by both browsers' runs
        await step("the first tab selected (Ctrl+PageUp), the other changing behind it", () => x("key", "ctrl+Prior"),
            { until: () => last().tab?.id === first && http.requests.slice(told).includes("/told-changed") });
        await step("back to the changed tab (Ctrl+PageDown)", () => x("key", "ctrl+Next"), { title: "Changed Behind" });
        assert.equal(last().tab.url, http.url("/changed-behind"));
        assert.equal(shown, typedTab);
        assert.ok(browser);
    } finally {
        await rig.stopAll();
        link.close();
        rig.cleanup(root);
    }
}

test("Chromium: the tab on show through windows, tabs and focus", { skip: !rig.which("chromium") && "no chromium" },
    () => drive((o) => rig.launchChromium({ ...o, crx, version })));

test("Firefox ESR: the tab on show through windows, tabs and focus",
    { skip: !rig.which("firefox-esr") && "no firefox-esr" }, () => drive((o) => rig.launchFirefox({ ...o, xpi })));
