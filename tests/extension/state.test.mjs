// Which tab the extension says is on show, through the event orders measured in Chromium 156 and Firefox ESR 153.
import assert from "node:assert/strict";
import { test } from "node:test";
import { FakeBrowser, settle } from "./support/fake_browser.mjs";

const page = (n) => ({ url: `http://127.0.0.1:8000/page${n}`, title: `Test Page ${n}` });

// One focused window showing page 1 (and a second tab behind it), the extension started and connected.
async function oneWindow({ firefox = false } = {}) {
    const b = new FakeBrowser({ firefox });
    const w1 = b.addWindow({ focused: true, tabs: [page(1), page(9)] });
    await b.load();
    const [t1, hidden] = b.tabsOf(w1.id);
    return { b, w1, t1, hidden };
}

// A second window opened with Ctrl+N (events in the measured orders); it gets the focus.
async function ctrlN(b, { firefox }) {
    const w2 = { id: b.nextId++, type: "normal", incognito: false, focused: false, state: "normal" };
    b.windows.set(w2.id, w2);
    const t = b.addTab(w2.id, { url: "", title: "", status: "loading", active: true });
    const created = () => b.fire("windows", "onCreated", { ...w2, focused: false });
    if (!firefox)
        created();
    b.fire("tabs", "onCreated", t);
    b.fire("tabs", "onActivated", { tabId: t.id, windowId: w2.id });
    if (firefox)
        created(); // Firefox: the window's event after its tab's
    b.focus(w2.id);
    if (firefox)
        b.fire("windows", "onFocusChanged", -1);
    b.fire("windows", "onFocusChanged", w2.id);
    if (!firefox)
        b.fire("windows", "onFocusChanged", -1); // Chromium: the address bar's popup took the focus
    await settle();
    return { w2, t };
}

function statesSince(b, count) {
    return b.states.slice(count);
}

function assertOnly(states, allowedIds, what) {
    for (const s of states)
        assert.ok(s.tab === null || allowedIds.includes(s.tab.id), `${what}: a state named hidden tab ${s.tab?.id}`);
}

test("at connect: hello, then the start state of the focused window's tab", async () => {
    const { b, t1 } = await oneWindow();
    assert.deepEqual(b.port.sent[0], { type: "hello", browser: "chromium", version: "1.2.3" });
    assert.equal(b.port.name, "roamling_browser_host");
    assert.deepEqual(b.port.sent[1], {
        type: "state", reason: "start", focused: true,
        tab: { id: t1.id, windowId: t1.windowId, ...page(1), status: "complete", incognito: false },
    });
});

test("Firefox says so in hello", async () => {
    const { b } = await oneWindow({ firefox: true });
    assert.equal(b.port.sent[0].browser, "firefox");
});

for (const firefox of [false, true]) {
    const name = firefox ? "Firefox" : "Chromium";

    test(`${name}: Ctrl+T, an address typed and loaded: the new tab from its creation on`, async () => {
        const { b, w1, t1 } = await oneWindow({ firefox });
        const before = b.states.length;
        const url = firefox ? "about:newtab" : "";
        const t = b.addTab(w1.id, { url, title: "New Tab", status: "loading", active: true });
        b.fire("tabs", "onCreated", t);
        if (firefox)
            b.fire("windows", "onFocusChanged", w1.id);
        b.fire("tabs", "onActivated", { tabId: t.id, windowId: w1.id });
        await settle();
        Object.assign(t, page(2), { status: "loading" });
        b.fire("tabs", "onUpdated", t.id, { status: "loading", url: t.url }, t);
        t.status = "complete";
        b.fire("tabs", "onUpdated", t.id, { status: "complete" }, t);
        await settle();
        assertOnly(statesSince(b, before), [t.id], name);
        assert.deepEqual(b.lastState.tab,
            { id: t.id, windowId: w1.id, ...page(2), status: "complete", incognito: false });
        assert.notEqual(t.id, t1.id);
    });

    test(`${name}: Ctrl+N: the new window's tab, focused, though Chromium then says no window has it`, async () => {
        const { b } = await oneWindow({ firefox });
        const { t } = await ctrlN(b, { firefox });
        assert.equal(b.lastState.tab.id, t.id);
        assert.equal(b.lastState.focused, true);
    });

    test(`${name}: a window.open tab, created in the background and then selected`, async () => {
        const { b, w1, t1 } = await oneWindow({ firefox });
        const before = b.states.length;
        const t = b.addTab(w1.id, { url: "about:blank", title: "New Tab" });
        b.fire("tabs", "onCreated", t); // not yet active: no state may name it
        await settle();
        assertOnly(statesSince(b, before), [t1.id], name);
        b.select(t.id);
        b.fire("tabs", "onActivated", { tabId: t.id, windowId: w1.id });
        await settle();
        assert.equal(b.lastState.tab.id, t.id);
    });

    test(`${name}: a popup window counts; back to the first window, minimised, restored, closed`, async () => {
        const { b, w1, t1 } = await oneWindow({ firefox });
        const pop = b.addWindow({ type: "popup", tabs: [page(5)] });
        const [pt] = b.tabsOf(pop.id);
        // Firefox names the popup's tab first, as if of a normal window; its window event says popup after.
        if (firefox)
            b.fire("tabs", "onCreated", pt);
        b.fire("windows", "onCreated", pop);
        if (!firefox)
            b.fire("tabs", "onCreated", pt);
        b.focus(pop.id);
        b.fire("windows", "onFocusChanged", pop.id);
        await settle();
        assert.equal(b.lastState.tab.id, pt.id);

        b.focus(w1.id);
        b.fire("windows", "onFocusChanged", w1.id); // brought to the front
        await settle();
        assert.equal(b.lastState.tab.id, t1.id);

        b.focus(pop.id); // minimised: the popup takes the focus
        b.fire("windows", "onFocusChanged", pop.id);
        await settle();
        assert.equal(b.lastState.tab.id, pt.id);

        // The popup closed (Chromium: its tab, "none", the other window, then the window's removal).
        b.tabs.delete(pt.id);
        b.windows.delete(pop.id);
        b.focus(w1.id);
        b.fire("tabs", "onRemoved", pt.id, { windowId: pop.id, isWindowClosing: !firefox ? false : true });
        b.fire("windows", "onFocusChanged", -1);
        b.fire("windows", "onFocusChanged", w1.id);
        b.fire("windows", "onRemoved", pop.id);
        await settle();
        assert.equal(b.lastState.tab.id, t1.id);
        assert.equal(b.lastState.focused, true);
    });

    test(`${name}: focus to another program keeps the tab on show and says focused:false`, async () => {
        const { b, w1, t1 } = await oneWindow({ firefox });
        b.focus(null);
        b.fire("windows", "onFocusChanged", -1);
        await settle();
        assert.deepEqual([b.lastState.focused, b.lastState.tab.id, b.lastState.reason], [false, t1.id, "focus"]);
        b.focus(w1.id);
        b.fire("windows", "onFocusChanged", w1.id);
        await settle();
        assert.deepEqual([b.lastState.focused, b.lastState.tab.id], [true, t1.id]);
    });
}

test("a tab selected in a window behind, and a hidden tab's updates, send nothing", async () => {
    const { b, w1, t1 } = await oneWindow();
    const { w2, t } = await ctrlN(b, { firefox: false });
    const before = b.states.length;
    b.select(t1.id);
    const other = b.tabsOf(w1.id).find((x) => x.id !== t1.id);
    b.select(other.id);
    b.fire("tabs", "onActivated", { tabId: other.id, windowId: w1.id });
    b.fire("tabs", "onUpdated", t1.id, { title: "Changed" }, { ...t1, title: "Changed" });
    b.fire("tabs", "onUpdated", t.id, { favIconUrl: "data:image/png;base64,AAAA" }, { ...t, favIconUrl: "data:x" });
    await settle();
    assert.equal(b.states.length, before);
    // Back in the first window: the tab selected there meanwhile.
    b.focus(w1.id);
    b.fire("windows", "onFocusChanged", w1.id);
    await settle();
    assert.equal(b.lastState.tab.id, other.id);
    assert.ok(w2);
});

test("the window on show closed with no focus event after it: the window focused before it", async () => {
    const { b, t1 } = await oneWindow();
    const { w2, t } = await ctrlN(b, { firefox: false });
    b.tabs.delete(t.id);
    b.windows.delete(w2.id);
    b.fire("tabs", "onRemoved", t.id, { windowId: w2.id, isWindowClosing: true });
    b.fire("windows", "onRemoved", w2.id);
    await settle();
    assert.deepEqual([b.lastState.reason, b.lastState.tab.id], ["removed", t1.id]);
});

test("the last window closed: tab null", async () => {
    const { b, w1, t1, hidden } = await oneWindow();
    for (const t of [t1, hidden]) {
        b.tabs.delete(t.id);
        b.fire("tabs", "onRemoved", t.id, { windowId: w1.id, isWindowClosing: true });
    }
    b.windows.delete(w1.id);
    b.fire("windows", "onRemoved", w1.id);
    await settle();
    assert.equal(b.lastState.tab, null);
});

test("the tab on show closed: the tab the browser selects next, whichever event comes first", async () => {
    for (const activatedFirst of [false, true]) {
        const { b, w1, t1, hidden } = await oneWindow();
        const before = b.states.length;
        b.tabs.delete(t1.id);
        b.select(hidden.id);
        if (activatedFirst)
            b.fire("tabs", "onActivated", { tabId: hidden.id, windowId: w1.id });
        b.fire("tabs", "onRemoved", t1.id, { windowId: w1.id, isWindowClosing: false });
        if (!activatedFirst)
            b.fire("tabs", "onActivated", { tabId: hidden.id, windowId: w1.id });
        await settle();
        assertOnly(statesSince(b, before), [hidden.id], `activated first: ${activatedFirst}`);
        assert.equal(b.lastState.tab.id, hidden.id);
    }
});

test("a slow tabs.get for an older event never overwrites a newer state", async () => {
    const { b, w1 } = await oneWindow();
    const a = b.addTab(w1.id, { ...page(3), active: true });
    const c = b.addTab(w1.id, page(4));
    // onActivated needs tabs.get; the newer onUpdated brings its tab along and goes out first.
    const realGet = b.api.tabs.get;
    let release;
    b.api.tabs.get = (id) => new Promise((resolve) => (release = () => resolve(realGet(id))));
    b.fire("tabs", "onActivated", { tabId: a.id, windowId: w1.id });
    b.select(c.id);
    b.api.tabs.get = realGet;
    b.fire("tabs", "onActivated", { tabId: c.id, windowId: w1.id });
    await settle();
    release();
    await settle();
    const ids = b.states.map((s) => s.tab.id);
    assert.equal(ids.at(-1), c.id);
    assert.ok(!ids.slice(ids.indexOf(c.id)).includes(a.id), "the older tab came after the newer");
});

test("private tabs: only id, window and incognito; a private window we may not see is focus elsewhere", async () => {
    const b = new FakeBrowser();
    const w = b.addWindow({ focused: true, incognito: true, tabs: [page(7)] });
    await b.load();
    const [t] = b.tabsOf(w.id);
    assert.deepEqual(b.lastState.tab, { id: t.id, windowId: w.id, incognito: true });
    t.title = "Secret";
    b.fire("tabs", "onUpdated", t.id, { title: "Secret" }, t);
    await settle();
    assert.ok(b.sent.every((m) => !JSON.stringify(m).includes("page7") && !JSON.stringify(m).includes("Secret")));
});

test("states never carry the tab's icon, and a huge data: URL is cut to its scheme", async () => {
    const { b, w1 } = await oneWindow({ firefox: true });
    const t = b.addTab(w1.id, { url: `data:text/html,${"x".repeat(2_000_000)}`, title: "y".repeat(10000), active: true,
        favIconUrl: "data:image/png;base64,iVBORw0KGgo=" });
    b.fire("tabs", "onCreated", t);
    await settle();
    const s = b.lastState;
    assert.equal(s.tab.id, t.id);
    assert.equal(s.tab.url, "data:");
    assert.equal(s.tab.title.length, 4096);
    // The same from the model, on a switch back to it.
    const [t1] = b.tabsOf(w1.id);
    for (const id of [t1.id, t.id]) {
        b.select(id);
        b.fire("tabs", "onActivated", { tabId: id, windowId: w1.id });
    }
    await settle();
    assert.deepEqual([b.lastState.tab.id, b.lastState.tab.url, b.lastState.tab.title.length], [t.id, "data:", 4096]);
    assert.ok(b.states.every((m) => !("favIconUrl" in (m.tab ?? {}))));
});

test("{cmd:state}: a state with reason asked, then the reply", async () => {
    const { b, t1 } = await oneWindow();
    const reply = await b.command("state");
    assert.deepEqual(reply, { type: "reply", id: 1, ok: true });
    const asked = b.port.sent.findIndex((m) => m.reason === "asked");
    assert.ok(asked >= 0 && asked < b.port.sent.indexOf(b.port.sent.find((m) => m.type === "reply")));
    assert.equal(b.port.sent[asked].tab.id, t1.id);
});

test("{cmd:state} overtaken by a tab switch: the asked state names the newer tab, before the reply", async () => {
    const { b, w1, hidden } = await oneWindow();
    const realGet = b.api.tabs.get;
    let release;
    b.api.tabs.get = (id) => new Promise((resolve) => (release = () => resolve(realGet(id))));
    b.port.onMessage.fire({ id: 7, cmd: "state" });
    await settle();
    b.api.tabs.get = realGet;
    b.select(hidden.id);
    b.fire("tabs", "onActivated", { tabId: hidden.id, windowId: w1.id });
    release();
    const reply = await b.command("ping").then(() => b.port.sent.find((m) => m.id === 7));
    const sent = b.port.sent;
    const asked = sent.findLastIndex((m) => m.reason === "asked");
    assert.ok(asked >= 0 && asked < sent.indexOf(reply));
    assert.equal(sent[asked].tab.id, hidden.id);
    assert.equal(b.lastState.tab.id, hidden.id);
});

test("events before the model is seeded are applied after it, in order", async () => {
    const b = new FakeBrowser();
    const w1 = b.addWindow({ focused: true, tabs: [page(1), page(2)] });
    const [, t2] = b.tabsOf(w1.id);
    const realGetAll = b.api.windows.getAll;
    let release;
    b.api.windows.getAll = (q) => new Promise((resolve) => (release = () => resolve(realGetAll(q))));
    const loading = b.load();
    b.select(t2.id);
    b.fire("tabs", "onActivated", { tabId: t2.id, windowId: w1.id }); // answered by getAll already
    b.api.windows.getAll = realGetAll;
    release();
    await loading;
    await settle();
    assert.equal(b.lastState.tab.id, t2.id);
});

// ---- A tab switch answered from the model: every event that changes what a tab shows, then the switch to it. The
// state must say what the browser says of the tab at that moment; the model may skip tabs.get only where it knows.

// The page the browser itself would describe for a tab now.
function truth(b, tabId) {
    const t = b.tabs.get(tabId);
    if (t.incognito)
        return { id: t.id, windowId: t.windowId, incognito: true };
    return { id: t.id, windowId: t.windowId, url: t.url, title: t.title, status: t.status, incognito: false };
}

async function switchTo(b, tabId) {
    const t = b.tabs.get(tabId);
    b.select(tabId);
    const gets = b.gets.length;
    b.fire("tabs", "onActivated", { tabId, windowId: t.windowId });
    await settle();
    return b.gets.length - gets; // the tabs.get round trips the switch took
}

for (const firefox of [false, true]) {
    const name = firefox ? "Firefox" : "Chromium";
    // Each case changes the hidden tab behind the tab on show (or puts another in its place) and says whether the
    // model may answer the switch to it without asking the browser.
    const cases = [
        ["a tab known from the initial query", () => {}, 0],
        ["its title changed while behind", (b, h) => {
            b.tabs.get(h.id).title = "Renamed";
            b.fire("tabs", "onUpdated", h.id, { title: "Renamed" }, b.tabs.get(h.id));
        }, 0],
        ["navigated while behind, loaded", (b, h) => {
            const t = b.tabs.get(h.id);
            Object.assign(t, page(4), { status: "loading" });
            b.fire("tabs", "onUpdated", h.id, { status: "loading", url: t.url }, t);
            t.status = "complete";
            b.fire("tabs", "onUpdated", h.id, { status: "complete" }, t);
        }, 0],
        ["still loading: asked", (b, h) => {
            const t = b.tabs.get(h.id);
            Object.assign(t, page(4), { status: "loading" });
            b.fire("tabs", "onUpdated", h.id, { status: "loading", url: t.url }, t);
        }, 1],
        ["discarded: asked", (b, h) => {
            const t = Object.assign(b.tabs.get(h.id), { discarded: true, status: firefox ? "complete" : "unloaded" });
            b.fire("tabs", "onUpdated", h.id, { discarded: true }, t);
        }, 1],
        ["replaced by a prerendered page under a new id: asked", (b, h, w1) => {
            const old = b.tabs.get(h.id);
            b.tabs.delete(h.id);
            const fresh = b.addTab(w1.id, page(5));
            b.fire("tabs", "onReplaced", fresh.id, old.id);
            return fresh.id;
        }, 1],
        ["a tab the model never heard of: asked", (b, h, w1) => b.addTab(w1.id, page(6)).id, 1],
        ["a tab opened behind, learned from its events", (b, h, w1) => {
            const t = b.addTab(w1.id, { url: "about:blank", status: "loading" });
            b.fire("tabs", "onCreated", t);
            Object.assign(t, page(6), { status: "complete" });
            b.fire("tabs", "onUpdated", t.id, { status: "complete", url: t.url, title: t.title }, t);
            return t.id;
        }, 0],
    ];
    for (const [what, change, gets] of cases)
        test(`${name} tab switch: ${what}`, async () => {
            const { b, w1, hidden } = await oneWindow({ firefox });
            const target = change(b, hidden, w1) ?? hidden.id;
            await settle();
            assert.equal(await switchTo(b, target), gets, "tabs.get round trips");
            const expected = truth(b, target);
            if (expected.status === "unloaded")
                expected.status = "complete"; // the contract's two values
            assert.deepEqual(b.lastState.tab, expected);
            assert.equal(b.lastState.reason, "activated");
        });

    test(`${name}: a tab moved to another window is named with its new window, and its old one forgets it`, async () => {
        const { b, w1, t1, hidden } = await oneWindow({ firefox });
        const { w2 } = await ctrlN(b, { firefox });
        b.fire("tabs", "onDetached", hidden.id, { oldWindowId: w1.id, oldPosition: 1 });
        b.tabs.get(hidden.id).windowId = w2.id;
        b.fire("tabs", "onAttached", hidden.id, { newWindowId: w2.id, newPosition: 1 });
        assert.equal(await switchTo(b, hidden.id), 0);
        assert.deepEqual(b.lastState.tab, truth(b, hidden.id));
        b.focus(w1.id);
        b.fire("windows", "onFocusChanged", w1.id);
        await settle();
        assert.deepEqual(b.lastState.tab, truth(b, t1.id));
    });
}

test("private tabs from the model: the private form with no tabs.get, and a private tab it never saw, asked", async () => {
    const b = new FakeBrowser();
    const w = b.addWindow({ focused: true, incognito: true, tabs: [page(7), page(8)] });
    await b.load();
    const [, behind] = b.tabsOf(w.id);
    assert.equal(await switchTo(b, behind.id), 0);
    assert.deepEqual(b.lastState.tab, { id: behind.id, windowId: w.id, incognito: true });
    const unseen = b.addTab(w.id, page(9));
    assert.equal(await switchTo(b, unseen.id), 0, "its window says it is private");
    assert.deepEqual(b.lastState.tab, { id: unseen.id, windowId: w.id, incognito: true });
    assert.ok(b.sent.every((m) => !/page[789]|Test Page/.test(JSON.stringify(m))));
});

test("a window whose private flag the model never learned: its tab is asked, and private stays private", async () => {
    const { b } = await oneWindow();
    const w = { id: b.nextId++, type: "normal", incognito: true, focused: false, state: "normal" };
    b.windows.set(w.id, w);
    const t = b.addTab(w.id, { ...page(7), active: true });
    b.fire("windows", "onCreated", { id: w.id, type: "normal" }); // no flag: the model must not read it as normal
    b.focus(w.id);
    b.fire("windows", "onFocusChanged", w.id); // its tab found by tabs.query: the model still has no flag for it
    await settle();
    assert.deepEqual(b.lastState.tab, { id: t.id, windowId: w.id, incognito: true });
    const reply = await b.command("navigate", { url: page(3).url });
    assert.deepEqual([reply.ok, reply.error], [false, "private tab"]);
    assert.ok(b.gets.includes(t.id), "asked");
    assert.ok(!b.calls.some((c) => c[0] === "tabs.update"));
});

test("a tab left loading by a lost event: the agent's {cmd:state} asks the browser and mends the model", async () => {
    const { b, w1, t1, hidden } = await oneWindow();
    const t = b.tabs.get(hidden.id);
    Object.assign(t, page(4), { status: "loading" });
    b.fire("tabs", "onUpdated", t.id, { status: "loading", url: t.url }, t);
    await switchTo(b, t.id);
    assert.equal(b.lastState.tab.status, "loading");
    t.status = "complete"; // Chromium never says so
    await b.command("state");
    assert.deepEqual(b.lastState.tab, truth(b, t.id));
    await switchTo(b, t1.id);
    assert.equal(await switchTo(b, t.id), 0, "the model now knows the tab as loaded");
    assert.deepEqual(b.lastState.tab, truth(b, t.id));
    assert.ok(w1);
});
