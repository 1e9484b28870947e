// The packed extension in real headful browsers, installed the way a user's machine gets it: Chromium takes the .crx
// from a per-user External Extensions file at its first start, Firefox ESR the .xpi from a fresh profile. Each
// connects to a stand-in native host and tells it the page on show; a few commands go through the same way.
//   node packed_extension_e2e.mjs <build>/src/app/browser-extension
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import * as rig from "./support/rig.mjs";

const SKIP = 77;
const packed = resolve(process.argv[2] ?? "");
const crx = join(packed, "roamling.crx");
const xpi = join(packed, `${rig.FIREFOX_ID}.xpi`);
if (!existsSync(crx) || !existsSync(xpi)) {
    console.log(`# no packed extension in ${packed}`);
    process.exit(SKIP);
}
if (!rig.which("Xvfb") || !rig.which("python3")) {
    console.log("# needs Xvfb and python3");
    process.exit(SKIP);
}
const version = JSON.parse(readFileSync(join(packed, "chromium", "manifest.json"), "utf8")).version;
const icon = readFileSync(new URL("../../resources/pictures/icon.png", import.meta.url));

let http;
before(async () => {
    http = await rig.startHttpServer(icon);
});
after(() => http.close());

// One browser run: its own X server, home and link socket; body gets the connection once the start state names
// page 1, afterQuit the browser once it has ended (Chromium writes its preferences as it quits).
async function withBrowser(launch, body, afterQuit) {
    const root = rig.tempDir("roamling-ext-e2e-");
    const link = new rig.LinkServer(join(root, "link.sock"));
    let browser;
    try {
        const display = await rig.startX();
        await link.listen();
        browser = launch({ root, display, linkSocket: link.path, url: http.url("/page1") });
        const connection = await rig.waitFor("the extension's connection",
            () => link.connections.find((c) => c.states.some((s) => s.tab?.title === "Test Page 1")), 60000, 100);
        await body(connection, browser);
        await reconnects(link, connection);
        await rig.stopAll();
        await afterQuit(browser);
    } catch (e) {
        if (browser)
            e.message += `\n--- browser stderr (end) ---\n${browser.child.stderrText.slice(-3000)}`;
        throw e;
    } finally {
        await rig.stopAll();
        link.close();
        rig.cleanup(root);
    }
}

async function stateNaming(connection, path, status = "complete") {
    return rig.waitFor(`a state naming ${path}`,
        () => connection.states.find((s) => s.tab?.url === http.url(path) && s.tab.status === status), 20000);
}

async function commonChecks(connection, browserName) {
    const [standin, hello] = connection.messages;
    assert.equal(standin.type, "standin");
    assert.deepEqual(hello, { type: "hello", browser: browserName, version, at: hello.at });
    const start = connection.states.find((s) => s.tab?.title === "Test Page 1");
    assert.equal(start.focused, true);
    assert.deepEqual(Object.keys(start.tab).sort(), ["id", "incognito", "status", "title", "url", "windowId"]);
    assert.equal(start.tab.url, http.url("/page1"));

    assert.equal((await connection.command("ping")).ok, true);
    const nav = await connection.command("navigate", { url: http.url("/iconpage") });
    assert.deepEqual([nav.ok, nav.tabId], [true, start.tab.id]);
    await stateNaming(connection, "/iconpage");
    await rig.waitFor("the page's icon", () => http.requests.includes("/icon.png"), 20000);
    const read = await rig.waitFor("the icon in the browser's store", async () => {
        const reply = await connection.command("readIcon", { pageUrl: http.url("/iconpage") });
        return reply.ok ? reply : null;
    }, 20000, 250);
    assert.equal(read.contentType, "image/png");
    assert.deepEqual([...Buffer.from(read.data, "base64").subarray(1, 4)], [0x50, 0x4e, 0x47]);
    const none = await connection.command("readIcon", { pageUrl: http.url("/page424242") });
    assert.deepEqual([none.ok, none.error], [false, "no icon"]);
    assert.ok(!http.requests.includes("/page424242"), "reading an icon asked the site");
    const unknown = await connection.command("noSuchCommand");
    assert.equal(unknown.ok, false);

    // Background tabs in order, behind the tab on show; then back to one of them.
    const urls = [2, 3, 4].map((n) => http.url(`/page${n}`));
    const opened = await connection.command("openBackground", { urls });
    assert.equal(opened.ok, true, opened.error);
    const list = await rig.waitFor("the background pages loaded", async () => {
        const reply = await connection.command("listTabs");
        return reply.tabs.filter((t) => t.title.startsWith("Test Page ")).length === 3 ? reply : null;
    }, 20000, 250);
    const behind = list.tabs.filter((t) => opened.tabIds.includes(t.id));
    assert.deepEqual(behind.map((t) => t.url), urls);
    assert.deepEqual(behind.map((t) => t.id), opened.tabIds);
    assert.ok(behind.every((t) => !t.active && t.windowId === start.tab.windowId));
    assert.equal(list.focusedWindowId, start.tab.windowId);
    assert.equal(connection.states.at(-1).tab.id, start.tab.id, "a background tab took the show");

    const activated = await connection.command("activate", { tabId: opened.tabIds[1], windowId: start.tab.windowId });
    assert.equal(activated.ok, true, activated.error);
    await rig.waitFor("the state of the activated tab", () => connection.states.at(-1).tab?.id === opened.tabIds[1]);
}

// The host goes away (the stand-in ends when its socket closes): the extension connects again, starting a new host,
// and tells it the picture of now.
async function reconnects(link, connection) {
    const shown = connection.states.at(-1).tab.id;
    const count = link.connections.length;
    connection.socket.end();
    const again = await rig.waitFor("a new connection", () => link.connections[count], 20000, 100);
    await rig.waitFor("its start state", () => again.states.some((s) => s.reason === "start"), 10000);
    assert.equal(again.messages[1].type, "hello");
    assert.equal(again.states.find((s) => s.reason === "start").tab.id, shown);
    assert.notEqual(again.messages[0].pid, connection.messages[0].pid);
    assert.equal((await again.command("ping")).ok, true);
}

test("Chromium installs the .crx from External Extensions and the extension talks to the host", {
    skip: !rig.which("chromium") && "no chromium",
}, async () => {
    await withBrowser((o) => rig.launchChromium({ ...o, crx, version }), async (connection) => {
        assert.deepEqual(connection.messages[0].argv.slice(1), [`chrome-extension://${rig.CHROMIUM_ID}/`]);
        await commonChecks(connection, "chromium");
    }, (browser) => {
        // Installed from the .crx (an external preference, location 2), not loaded unpacked.
        const prefs = ["Secure Preferences", "Preferences"]
            .map((f) => rig.readJsonFile(join(browser.profile, "Default", f))?.extensions?.settings?.[rig.CHROMIUM_ID])
            .find(Boolean);
        assert.ok(prefs, "the profile knows the extension");
        assert.deepEqual([prefs.location, prefs.manifest?.version, prefs.disable_reasons ?? []], [2, version, []]);
        assert.deepEqual([...prefs.active_permissions.api].sort(), ["favicon", "nativeMessaging", "tabs"]);
        assert.deepEqual(prefs.active_permissions.explicit_host, []);
    });
});

test("Firefox ESR loads the .xpi from the profile and the extension talks to the host", {
    skip: !rig.which("firefox-esr") && "no firefox-esr",
}, async () => {
    await withBrowser((o) => rig.launchFirefox({ ...o, xpi }), async (connection) => {
        const argv = connection.messages[0].argv;
        assert.equal(argv[2], rig.FIREFOX_ID);
        assert.match(argv[1], /native-messaging-hosts\/roamling_browser_host\.json$/);
        await commonChecks(connection, "firefox");
    }, (browser) => {
        const addons = rig.readJsonFile(join(browser.profile, "extensions.json"))?.addons ?? [];
        const ours = addons.find((a) => a.id === rig.FIREFOX_ID);
        assert.ok(ours, "the profile knows the add-on");
        assert.deepEqual([ours.active, ours.location, ours.version], [true, "app-profile", version]);
    });
});
