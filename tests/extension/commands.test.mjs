// The agent's commands, the icon rules of each browser and the port's reconnection.
import assert from "node:assert/strict";
import { test } from "node:test";
import { FakeBrowser, settle } from "./support/fake_browser.mjs";

const page = (n) => ({ url: `http://127.0.0.1:8000/page${n}`, title: `Test Page ${n}` });
const FAVICON = (u) =>
    `chrome-extension://dnljkdeijkcbfgaicjbhciflbgnicnmf/_favicon/?pageUrl=${encodeURIComponent(u)}&size=32`;
const png = (n, fill = 7) => Uint8Array.from([0x89, 0x50, 0x4e, 0x47, ...new Array(n).fill(fill)]);

async function browser({ firefox = false, incognito = false } = {}) {
    const b = new FakeBrowser({ firefox });
    const w1 = b.addWindow({ focused: true, tabs: [page(1), page(2)] });
    const priv = incognito ? b.addWindow({ incognito: true, tabs: [page(6)] }) : null;
    await b.load();
    return { b, w1, t1: b.tabsOf(w1.id)[0], t2: b.tabsOf(w1.id)[1], priv };
}

test("navigate: the tab on show, a given tab, a gone tab, no window at all", async () => {
    const { b, t1, t2 } = await browser();
    const target = page(3).url;
    assert.deepEqual(await b.command("navigate", { url: target }), { type: "reply", id: 1, ok: true, tabId: t1.id });
    assert.deepEqual(await b.command("navigate", { url: target, tabId: t2.id }),
        { type: "reply", id: 2, ok: true, tabId: t2.id });
    assert.equal((await b.command("navigate", { url: target, tabId: 99999 })).tabId, t1.id);
    assert.deepEqual(b.calls.filter((c) => c[0] === "tabs.update").map((c) => c[1]), [t1.id, t2.id, t1.id]);

    const empty = new FakeBrowser();
    await empty.load();
    const reply = await empty.command("navigate", { url: target });
    assert.equal(reply.ok, true);
    assert.deepEqual(empty.calls, [["windows.create", { url: target }]]);
    assert.equal(reply.tabId, empty.tabsOf([...empty.windows.keys()][0])[0].id);
});

// The click's path: whether a tab is private comes from the model, so tabs.update is the only round trip; what the
// model does not know for certain is asked as before.
test("navigate from the model: the tab on show and a given tab without tabs.get; a tab gone meanwhile", async () => {
    const { b, w1, t1, t2 } = await browser();
    b.gets.length = 0; // the start state's own, which always asks
    const target = page(3).url;
    assert.equal((await b.command("navigate", { url: target })).tabId, t1.id);
    assert.equal((await b.command("navigate", { url: target, tabId: t2.id })).tabId, t2.id);
    assert.deepEqual(b.gets, []);
    // A tab opened later is known from its own onCreated.
    const t3 = b.addTab(w1.id, page(4));
    b.fire("tabs", "onCreated", b.tabs.get(t3.id));
    assert.equal((await b.command("navigate", { url: target, tabId: t3.id })).tabId, t3.id);
    assert.deepEqual(b.gets, []);
    // The tab on show closed, its onRemoved not yet here: the browser's path finds the tab it selected instead.
    b.tabs.delete(t1.id);
    b.select(t2.id);
    assert.equal((await b.command("navigate", { url: target })).tabId, t2.id);
    // A given tab closed the same way: the tab on show.
    b.tabs.delete(t3.id);
    assert.equal((await b.command("navigate", { url: target, tabId: t3.id })).tabId, t2.id);
    assert.deepEqual(b.calls.filter((c) => c[0] === "tabs.update").map((c) => c[1]),
        [t1.id, t2.id, t3.id, t1.id, t2.id, t3.id, t2.id]);
    // A URL the browser refuses on the model's path is its refusal, not a gone tab: one tabs.update.
    b.refuse = () => "Illegal URL";
    const before = b.calls.length;
    assert.deepEqual(await b.command("navigate", { url: "file:///x", tabId: t2.id }),
        { type: "reply", id: b.lastId, ok: false, error: "Illegal URL" });
    assert.equal(b.calls.slice(before).filter((c) => c[0] === "tabs.update").length, 1);
});

test("navigate never touches a private tab: one the model knows (no tabs.get), one it never saw (asked)", async () => {
    const { b, priv } = await browser({ incognito: true });
    const known = b.tabsOf(priv.id)[0];
    const unseen = b.addTab(priv.id, page(8)); // no event: the model has never heard of it
    for (const [tab, gets] of [[known, 0], [unseen, 1]]) {
        const before = b.gets.length;
        const reply = await b.command("navigate", { url: page(3).url, tabId: tab.id });
        assert.deepEqual([reply.ok, reply.error], [false, "private tab"]);
        assert.equal(b.gets.length - before, gets, `tabs.get for tab ${tab.id}`);
    }
    // The private window on show: refused from the model's own knowledge of its window.
    b.focus(priv.id);
    b.fire("windows", "onFocusChanged", priv.id);
    await settle();
    const reply = await b.command("navigate", { url: page(3).url });
    assert.deepEqual([reply.ok, reply.error], [false, "private tab"]);
    assert.ok(!b.calls.some((c) => c[0] === "tabs.update"));
    assert.ok(b.sent.every((m) => !JSON.stringify(m).includes("page8") && !JSON.stringify(m).includes("page6")));
});

test("navigate into a minimised window brings the window back; a window already up is left as it is", async () => {
    const { b, w1 } = await browser({ firefox: true });
    await b.command("navigate", { url: page(3).url });
    assert.deepEqual(b.calls.filter((c) => c[0] === "windows.update"), []);
    b.windows.get(w1.id).state = "minimized";
    await b.command("navigate", { url: page(4).url });
    assert.deepEqual(b.calls.filter((c) => c[0] === "windows.update"), [["windows.update", w1.id, { focused: true }]]);
});

test("a URL the browser refuses: ok:false with the browser's words; a URL is passed on as given", async () => {
    const { b } = await browser({ firefox: true });
    b.refuse = (url) => (url.startsWith("file:") ? `Illegal URL: ${url}` : null);
    assert.deepEqual(await b.command("navigate", { url: "file:///etc/hostname" }),
        { type: "reply", id: 1, ok: false, error: "Illegal URL: file:///etc/hostname" });
    const odd = "http://127.0.0.1:8000/a b?c=%zz#frag";
    await b.command("navigate", { url: odd });
    assert.equal(b.calls.at(-1)[2].url, odd);
});

test("commands for a private tab are refused; listTabs leaves private windows and other window types out", async () => {
    const { b, w1, priv } = await browser({ incognito: true });
    const pt = b.tabsOf(priv.id)[0];
    const devtools = b.addWindow({ type: "devtools", tabs: [{ url: "devtools://devtools/x" }] });
    const refused = [
        ["navigate", { url: page(3).url, tabId: pt.id }],
        ["activate", { tabId: pt.id, windowId: priv.id }],
    ];
    for (const [cmd, fields] of refused) {
        const reply = await b.command(cmd, fields);
        assert.equal(reply.ok, false, cmd);
        assert.equal(reply.error, "private tab");
    }
    assert.ok(!b.calls.some((c) => c[1] === pt.id || c[1] === priv.id));
    const list = await b.command("listTabs");
    assert.deepEqual(list.tabs.map((t) => t.windowId), [w1.id, w1.id]);
    assert.deepEqual(Object.keys(list.tabs[0]).sort(), ["active", "id", "lastAccessed", "title", "url", "windowId"]);
    assert.deepEqual(list.tabs.map((t) => t.active), [true, false]);
    assert.equal(list.focusedWindowId, w1.id);
    assert.ok(devtools);
});

test("openBackground: each tab in the window on show, in order, one after the other, not focused", async () => {
    const { b, w1 } = await browser();
    const urls = [3, 4, 5].map((n) => page(n).url);
    b.createDelays = [5, 0, 0]; // the first answer comes last, as a busy browser may give it
    const reply = await b.command("openBackground", { urls });
    assert.equal(reply.ok, true);
    assert.equal(b.overlappingCreates, false);
    const creates = b.calls.filter((c) => c[0] === "tabs.create").map((c) => c[1]);
    assert.deepEqual(creates, urls.map((url) => ({ url, active: false, windowId: w1.id })));
    assert.deepEqual(reply.tabIds.map((id) => b.tabs.get(id).url), urls);
    assert.ok(!b.calls.some((c) => c[0] === "windows.update"));
});

test("openBackground: a refused URL stops there and says which tabs were opened", async () => {
    const { b } = await browser();
    b.refuse = (url) => (url.includes("bad") ? "refused" : null);
    const reply = await b.command("openBackground", { urls: [page(3).url, "http://bad/", page(5).url] });
    assert.equal(reply.ok, false);
    assert.equal(reply.error, "refused");
    assert.equal(reply.tabIds.length, 1);
    assert.equal(b.calls.filter((c) => c[0] === "tabs.create").length, 2);
});

// The same page in three tabs opened behind: both browsers rank them by what the extension saw shown, the most
// recent highest, never by their own lastAccessed (which rank tabs opened behind differently).
for (const firefox of [false, true]) {
    test(`listTabs ranks tabs by when they were last shown, tabs never shown unranked (${firefox ? "Firefox" : "Chromium"})`,
        async () => {
            const { b, w1, t1 } = await browser({ firefox });
            const opened = (await b.command("openBackground", { urls: [3, 3, 3].map((n) => page(n).url) })).tabIds;
            const [a, bTab, c] = opened;
            for (const tabId of [bTab, a, t1.id]) {
                b.select(tabId);
                b.fire("tabs", "onActivated", { tabId, windowId: w1.id });
            }
            const rank = new Map((await b.command("listTabs")).tabs.map((t) => [t.id, t.lastAccessed]));
            assert.ok(rank.get(t1.id) > rank.get(a) && rank.get(a) > rank.get(bTab), JSON.stringify([...rank]));
            assert.equal(rank.get(c), null);
            b.fire("tabs", "onRemoved", a, { windowId: w1.id, isWindowClosing: false });
            b.tabs.delete(a);
            b.fire("tabs", "onReplaced", c, bTab);
            b.tabs.delete(bTab);
            const after = new Map((await b.command("listTabs")).tabs.map((t) => [t.id, t.lastAccessed]));
            assert.equal(after.get(c), rank.get(bTab), "a replaced tab keeps its rank");
        });
}

test("activate: selects the tab and brings its own window to the front", async () => {
    const { b, t2, w1 } = await browser();
    const reply = await b.command("activate", { tabId: t2.id, windowId: 12345 });
    assert.equal(reply.ok, true);
    assert.deepEqual(b.calls, [["tabs.update", t2.id, { active: true }], ["windows.update", w1.id, { focused: true }]]);
    assert.equal((await b.command("activate", { tabId: 424242 })).ok, false);
});

test("malformed commands: unknown, inherited names, bad fields; no reply without a usable id", async () => {
    const { b } = await browser();
    for (const [cmd, fields] of [
        ["bogus", {}], ["toString", {}], ["__proto__", {}], [undefined, {}],
        ["navigate", {}], ["navigate", { url: 5 }], ["openBackground", { urls: "x" }], ["openBackground", { urls: [] }],
        ["openBackground", { urls: new Array(101).fill("http://a/") }], ["activate", { tabId: "1" }], ["readIcon", {}],
    ]) {
        const reply = await b.command(cmd, fields);
        assert.equal(reply.ok, false, `${String(cmd)} ${JSON.stringify(fields)}`);
        assert.equal(typeof reply.error, "string");
    }
    const before = b.port.sent.length;
    const idless = [null, "ping", { cmd: "ping" }, { id: 0, cmd: "ping" }, { id: -3, cmd: "ping" },
        { id: 1.5, cmd: "ping" }];
    for (const message of idless)
        b.port.onMessage.fire(message);
    await settle();
    assert.equal(b.port.sent.length, before);
    assert.deepEqual(await b.command("ping"), { type: "reply", id: b.lastId, ok: true });
});

test("listTabs whose reply would reach the frame limit is refused rather than dropped on the way", async () => {
    const b = new FakeBrowser();
    const long = `http://127.0.0.1:8000/${"a".repeat(60000)}`;
    b.addWindow({ focused: true, tabs: new Array(20).fill(0).map(() => ({ url: long, title: "t" })) });
    await b.load();
    assert.deepEqual(await b.command("listTabs"), { type: "reply", id: 1, ok: false, error: "reply too large" });
});

test("Chromium readIcon: the stored icon; the generic globe, fetched once, is no icon", async () => {
    const { b } = await browser();
    const globe = png(597, 1);
    b.files.set("*", { bytes: globe, contentType: "image/png" });
    const stored = png(300, 9);
    b.files.set(FAVICON(page(1).url), { bytes: stored, contentType: "image/png" });
    const big = png(256 * 1024 + 1);
    b.files.set(FAVICON(page(8).url), { bytes: big, contentType: "image/png" });

    const reply = await b.command("readIcon", { pageUrl: page(1).url });
    assert.deepEqual([reply.ok, reply.contentType], [true, "image/png"]);
    assert.deepEqual(Buffer.from(reply.data, "base64"), Buffer.from(stored));
    for (const n of [2, 3])
        assert.deepEqual(await b.command("readIcon", { pageUrl: page(n).url }),
            { type: "reply", id: b.lastId, ok: false, error: "no icon" });
    assert.equal((await b.command("readIcon", { pageUrl: page(8).url })).error, "icon too large");
    const generic = b.fetches.filter((u) => !u.includes(encodeURIComponent("127.0.0.1")));
    assert.equal(generic.length, 1, "the generic picture is fetched once");
    assert.ok(b.fetches.every((u) => u.startsWith("chrome-extension://")), "never a request to a site");
});

test("Firefox readIcon: the data: icon of a tab showing the page, exactly or but for the fragment", async () => {
    const b = new FakeBrowser({ firefox: true });
    const icon = Buffer.from(png(40));
    const w = b.addWindow({ focused: true, tabs: [
        { url: "http://127.0.0.1:8000/a#top", favIconUrl: `data:image/png;base64,${icon.toString("base64")}` },
        { url: "http://127.0.0.1:8000/b", favIconUrl: "data:image/svg+xml,%3Csvg%2F%3E" },
        { url: "about:newtab", favIconUrl: "chrome://branding/content/icon32.png" },
        { url: "http://127.0.0.1:8000/c", favIconUrl: "http://127.0.0.1:8000/favicon.ico" },
        { url: "http://127.0.0.1:8000/d", favIconUrl: `data:image/png;base64,${"A".repeat(1_400_000)}` },
    ] });
    const privateTab = { url: "http://127.0.0.1:8000/p", favIconUrl: "data:image/png;base64,AAAA" };
    b.addWindow({ incognito: true, tabs: [privateTab] });
    await b.load();
    const cases = [
        ["http://127.0.0.1:8000/a#top", { contentType: "image/png", data: icon.toString("base64") }],
        ["http://127.0.0.1:8000/a", { contentType: "image/png", data: icon.toString("base64") }],
        ["http://127.0.0.1:8000/a#other", { contentType: "image/png", data: icon.toString("base64") }],
        ["http://127.0.0.1:8000/b", { contentType: "image/svg+xml", data: Buffer.from("<svg/>").toString("base64") }],
        ["about:newtab", "no icon"],
        ["http://127.0.0.1:8000/c", "no icon"],
        ["http://127.0.0.1:8000/d", "icon too large"],
        ["http://127.0.0.1:8000/p", "no icon"], // only a private tab shows it
        ["http://127.0.0.1:8000/nowhere", "no icon"],
    ];
    for (const [pageUrl, expected] of cases) {
        const reply = await b.command("readIcon", { pageUrl });
        if (typeof expected === "string")
            assert.deepEqual([reply.ok, reply.error], [false, expected], pageUrl);
        else
            assert.deepEqual({ contentType: reply.contentType, data: reply.data }, expected, pageUrl);
    }
    assert.deepEqual(b.fetches, []);
    assert.ok(w);
});

test("reconnect: backs off 1, 2, 4 … 60 s while the host fails; a port that lived resets it; hello each time",
    async () => {
    const { b } = await browser();
    assert.equal(b.ports.length, 1);
    const delays = [];
    for (let i = 0; i < 9; i++) {
        b.port.open = false;
        b.port.onDisconnect.fire();
        b.port.onDisconnect.fire(); // a second report of the same loss schedules nothing more
        const pending = b.pendingTimers();
        assert.equal(pending.length, 1, "one reconnect at a time");
        delays.push(pending[0].delay);
        await b.runTimersUpTo(Infinity);
        assert.equal(b.ports.length, i + 2, "no connect without its timer");
    }
    assert.deepEqual(delays, [1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000]);
    await settle();
    assert.deepEqual(b.port.sent.slice(0, 2).map((m) => [m.type, m.reason]),
        [["hello", undefined], ["state", "start"]]);

    b.now += 10000; // this port stayed up
    b.port.open = false;
    b.port.onDisconnect.fire();
    assert.equal(b.pendingTimers()[0].delay, 1000);
});

test("a state while the port is down is not lost: the next connection starts with the picture of now", async () => {
    const { b, w1, t2 } = await browser();
    b.port.open = false;
    b.port.onDisconnect.fire();
    b.select(t2.id);
    b.fire("tabs", "onActivated", { tabId: t2.id, windowId: w1.id });
    await b.runTimersUpTo(Infinity);
    await settle();
    assert.deepEqual([b.port.sent[1].reason, b.port.sent[1].tab.id], ["start", t2.id]);
});
