// A scripted browser for the extension's unit tests: windows and tabs the test sets up, events it fires in the order
// a real browser was measured to fire them, a native port that records what the extension says, and timers the
// test runs by hand. background.js runs unchanged in a VM context whose globals are these fakes.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(join(here, "../../../browser-extension/background.js"), "utf8");

class FakeEvent {
    constructor() {
        this.listeners = [];
    }
    addListener(f) {
        this.listeners.push(f);
    }
    removeListener(f) {
        this.listeners = this.listeners.filter((l) => l !== f);
    }
    fire(...args) {
        for (const l of this.listeners)
            l(...args);
    }
}

class FakePort {
    constructor(name) {
        this.name = name;
        this.sent = [];
        this.onMessage = new FakeEvent();
        this.onDisconnect = new FakeEvent();
        this.open = true;
    }
    postMessage(message) {
        if (!this.open)
            throw new Error("Attempting to use a disconnected port object");
        // What crosses the port is JSON: a copy, so later changes in the extension cannot alter what was sent.
        this.sent.push(JSON.parse(JSON.stringify(message)));
    }
    disconnect() {
        this.open = false;
    }
}

const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
export const settle = async (rounds = 10) => {
    for (let i = 0; i < rounds; i++)
        await new Promise((resolve) => setImmediate(resolve));
};

export class FakeBrowser {
    constructor({ firefox = false, windows = [] } = {}) {
        this.firefox = firefox;
        this.windows = new Map(); // id -> {id, type, incognito, focused, state}
        this.tabs = new Map(); // id -> tab
        this.nextId = 100;
        this.ports = [];
        this.timers = [];
        this.fetches = [];
        this.files = new Map(); // fetch URL -> {bytes, contentType}
        this.refuse = () => null; // url -> error text, for tabs.update and tabs.create
        this.creating = 0; // tabs.create calls not yet answered
        this.overlappingCreates = false;
        this.createDelays = []; // ms each tabs.create takes, in call order
        this.now = 1_000_000;
        this.calls = [];
        this.gets = []; // the tab ids tabs.get was asked for, kept apart from calls: a round trip, not an action
        for (const w of windows)
            this.addWindow(w);
        this.api = this.makeApi();
    }

    // A window with tabs ({url, title}), the first active unless one says active; no events: for the start.
    addWindow({ type = "normal", incognito = false, focused = false, tabs = [{ url: "about:blank" }] } = {}) {
        const win = { id: this.nextId++, type, incognito, focused, state: "normal" };
        this.windows.set(win.id, win);
        const activeIndex = Math.max(0, tabs.findIndex((t) => t.active));
        tabs.forEach((t, i) => this.addTab(win.id, { ...t, active: i === activeIndex }));
        return win;
    }

    addTab(windowId, { url = "about:blank", title = "", active = false, status = "complete", favIconUrl } = {}) {
        const win = this.windows.get(windowId);
        const tab = {
            id: this.nextId++, windowId, url, title, status, active, incognito: win.incognito,
            index: this.tabsOf(windowId).length, lastAccessed: this.now++, favIconUrl,
        };
        if (active)
            for (const t of this.tabsOf(windowId))
                t.active = false;
        this.tabs.set(tab.id, tab);
        return tab;
    }

    tabsOf(windowId) {
        return [...this.tabs.values()].filter((t) => t.windowId === windowId);
    }

    // The truth the extension should report: the active tab of the last focused normal or popup window.
    focus(windowId) {
        for (const w of this.windows.values())
            w.focused = w.id === windowId;
    }

    select(tabId) {
        const tab = this.tabs.get(tabId);
        for (const t of this.tabsOf(tab.windowId))
            t.active = t.id === tabId;
    }

    // ---- events, fired by the test

    fire(area, event, ...args) {
        this.api[area][event].fire(...args.map(clone));
    }

    get port() {
        return this.ports.at(-1);
    }

    // Every message on every port, oldest first.
    get sent() {
        return this.ports.flatMap((p) => p.sent);
    }

    get states() {
        return this.sent.filter((m) => m.type === "state");
    }

    get lastState() {
        return this.states.at(-1);
    }

    // Sends a command and waits for its reply.
    async command(cmd, fields = {}) {
        const port = this.port;
        const id = (this.lastId = (this.lastId ?? 0) + 1);
        port.onMessage.fire({ id, cmd, ...fields });
        for (let i = 0; i < 200; i++) {
            const reply = port.sent.find((m) => m.type === "reply" && m.id === id);
            if (reply)
                return reply;
            await settle(1);
            await this.runTimersUpTo(0);
        }
        throw new Error(`no reply to ${cmd}`);
    }

    // Runs the timers due within ms (the extension's reconnect timers and the fake's own delays).
    async runTimersUpTo(ms) {
        const due = this.timers.filter((t) => t.delay <= ms && !t.done);
        for (const t of due) {
            t.done = true;
            t.fn();
        }
        await settle(2);
        return due.length;
    }

    pendingTimers() {
        return this.timers.filter((t) => !t.done && !t.internal);
    }

    // ---- the API

    makeApi() {
        const b = this;
        const missing = (what, id) => Promise.reject(new Error(`No ${what} with id: ${id}.`));
        const win = (w, populate) => ({ ...clone(w), ...(populate ? { tabs: clone(b.tabsOf(w.id)) } : {}) });
        const typeOk = (w, types) => !types || types.includes(w.type);
        const later = (ms, fn) =>
            new Promise((resolve, reject) => {
                if (!ms) {
                    Promise.resolve().then(() => {
                        try {
                            resolve(fn());
                        } catch (e) {
                            reject(e);
                        }
                    });
                    return;
                }
                b.timers.push({ delay: 0, internal: true, fn: () => {
                    try {
                        resolve(fn());
                    } catch (e) {
                        reject(e);
                    }
                } });
            });
        const ev = () => new FakeEvent();
        return {
            runtime: {
                getURL: (path) =>
                    (b.firefox ? "moz-extension://4b1d-uuid" : "chrome-extension://dnljkdeijkcbfgaicjbhciflbgnicnmf") +
                    (path.startsWith("/") ? path : `/${path}`),
                getManifest: () => ({ version: "1.2.3" }),
                connectNative: (name) => {
                    const port = new FakePort(name);
                    b.ports.push(port);
                    return port;
                },
                onStartup: ev(),
                onInstalled: ev(),
            },
            tabs: {
                onActivated: ev(), onUpdated: ev(), onCreated: ev(), onRemoved: ev(),
                onDetached: ev(), onAttached: ev(), onReplaced: ev(),
                get: async (id) => {
                    b.gets.push(id);
                    return b.tabs.has(id) ? clone(b.tabs.get(id)) : missing("tab", id);
                },
                query: async (q) => clone([...b.tabs.values()].filter((t) =>
                    (q.active === undefined || t.active === q.active) &&
                    (q.windowId === undefined || t.windowId === q.windowId))),
                update: async (id, props) => {
                    b.calls.push(["tabs.update", id, clone(props)]);
                    if (!b.tabs.has(id))
                        return missing("tab", id);
                    const error = props.url !== undefined && b.refuse(props.url);
                    if (error)
                        throw new Error(error);
                    if (props.url !== undefined)
                        Object.assign(b.tabs.get(id), { url: props.url, status: "loading" });
                    if (props.active)
                        b.select(id);
                    return clone(b.tabs.get(id));
                },
                create: (props) => {
                    b.calls.push(["tabs.create", clone(props)]);
                    if (b.creating > 0)
                        b.overlappingCreates = true;
                    b.creating++;
                    const delay = b.createDelays.shift() ?? 0;
                    return later(delay, () => {
                        b.creating--;
                        const error = b.refuse(props.url);
                        if (error)
                            throw new Error(error);
                        return clone(b.addTab(props.windowId, { url: props.url, active: props.active !== false }));
                    });
                },
            },
            windows: {
                WINDOW_ID_NONE: -1,
                onCreated: ev(), onRemoved: ev(), onFocusChanged: ev(),
                get: async (id) => (b.windows.has(id) ? win(b.windows.get(id)) : missing("window", id)),
                getAll: async ({ populate, windowTypes } = {}) =>
                    [...b.windows.values()].filter((w) => typeOk(w, windowTypes)).map((w) => win(w, populate)),
                getLastFocused: async ({ windowTypes } = {}) => {
                    const all = [...b.windows.values()].filter((w) => typeOk(w, windowTypes));
                    const found = all.find((w) => w.focused) ?? all[0];
                    if (!found)
                        throw new Error("No last-focused window");
                    return win(found);
                },
                update: async (id, props) => {
                    b.calls.push(["windows.update", id, clone(props)]);
                    if (!b.windows.has(id))
                        return missing("window", id);
                    if (props.focused)
                        b.focus(id);
                    return win(b.windows.get(id));
                },
                create: async (props) => {
                    b.calls.push(["windows.create", clone(props)]);
                    const urls = Array.isArray(props.url) ? props.url : [props.url ?? "about:newtab"];
                    const w = b.addWindow({ tabs: urls.map((url) => ({ url })), focused: props.focused !== false });
                    return win(w, true);
                },
            },
        };
    }

    // Runs background.js against this browser.
    load() {
        const b = this;
        const context = {
            console,
            TextEncoder,
            atob,
            btoa,
            setTimeout: (fn, delay) => {
                const t = { fn, delay };
                b.timers.push(t);
                return t;
            },
            clearTimeout: (t) => t && (t.done = true),
            setInterval: () => {
                throw new Error("the extension polls");
            },
            Date: class extends Date {
                static now() {
                    return b.now;
                }
            },
            fetch: async (url) => {
                b.fetches.push(url);
                const file = b.files.get(url) ?? b.files.get("*");
                if (!file)
                    return { ok: false, status: 404, headers: new Map(), arrayBuffer: async () => new ArrayBuffer(0) };
                return {
                    ok: true, status: 200,
                    headers: { get: (h) => (h.toLowerCase() === "content-type" ? file.contentType : null) },
                    arrayBuffer: async () => Uint8Array.from(file.bytes).buffer,
                };
            },
        };
        context[this.firefox ? "browser" : "chrome"] = this.api;
        vm.createContext(context);
        vm.runInContext(source, context, { filename: "background.js" });
        return settle();
    }
}
