// The browser side of the Roamling browser link (docs/browser-link.md): tells the native host which tab is on show
// and carries out the agent's commands. One script for Chromium (MV3 service worker) and Firefox (MV2 background).
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HOST_NAME = "roamling_browser_host";
const NO_WINDOW = -1; // windows.WINDOW_ID_NONE in both browsers
const isFirefox = api.runtime.getURL("").startsWith("moz-extension:");
const BROWSER = isFirefox ? "firefox" : "chromium";

// Frames of 1 MiB or more are dropped by the host; stay well below with what we control.
const MAX_MESSAGE_BYTES = 1024 * 1024 - 1024;
const MAX_URL_CHARS = 64 * 1024; // a data: page can carry megabytes in its URL
const MAX_TITLE_CHARS = 4096;
const MAX_ICON_BYTES = 256 * 1024;
const MAX_BACKGROUND_URLS = 100;
const RECONNECT_FIRST_MS = 1000;
const RECONNECT_MAX_MS = 60000;
const STABLE_CONNECTION_MS = 10000; // a port that lived this long resets the backoff

// ---- The model: which tab is on show, kept from the browser's events so that a message never names a hidden tab.

const windows = new Map(); // windowId -> {type, incognito}; incognito undefined until a window object said it
const activeTab = new Map(); // windowId -> tabId
let focusOrder = []; // normal and popup window ids, most recently focused first
let focused = false;
let ready = false;
const early = []; // events that came before the model was seeded, replayed in order
// tabId -> a count that grows each time a tab becomes the one shown in its window. The browsers' own lastAccessed
// rank tabs opened behind and never shown differently, so back-to-a-tab ranks by what the extension saw instead.
const shownRank = new Map();
let shownClock = 0;
// tabId -> what the browser's own tab objects last said of the tab (the seed, onCreated, onUpdated): {windowId,
// incognito, url, title, status, discarded}. A private tab keeps only its window and incognito. It lets a tab switch
// and a navigation skip a tabs.get round trip; whatever it is not sure of is asked of the browser as before.
const tabInfo = new Map();
// Grows with every tab event: a tabs.get answer is kept in tabInfo only when no event came while it was on its way,
// since that answer may be older than the event.
let tabEpoch = 0;

function counts(windowId) {
    const w = windows.get(windowId);
    return w !== undefined && (w.type === "normal" || w.type === "popup");
}

function windowOnShow() {
    return focusOrder.find((id) => windows.has(id));
}

function tabOnShowId() {
    const w = windowOnShow();
    return w === undefined ? undefined : activeTab.get(w);
}

function noteShown(windowId, tabId) {
    activeTab.set(windowId, tabId);
    shownRank.set(tabId, ++shownClock);
}

function noteWindow(win) {
    if (win.id === undefined || win.id === NO_WINDOW)
        return;
    const known = windows.has(win.id);
    const incognito = typeof win.incognito === "boolean" ? win.incognito : windows.get(win.id)?.incognito;
    windows.set(win.id, { type: win.type ?? "normal", incognito });
    if (!known && counts(win.id) && !focusOrder.includes(win.id))
        focusOrder.push(win.id); // known to exist, never focused yet: the least recent
    if (!counts(win.id))
        focusOrder = focusOrder.filter((id) => id !== win.id);
}

function forgetWindow(windowId) {
    windows.delete(windowId);
    activeTab.delete(windowId);
    focusOrder = focusOrder.filter((id) => id !== windowId);
    for (const [tabId, info] of tabInfo)
        if (info.windowId === windowId)
            tabInfo.delete(tabId);
}

function noteTab(tab) {
    if (!tab || !Number.isSafeInteger(tab.id))
        return;
    const incognito = typeof tab.incognito === "boolean" ? tab.incognito : undefined;
    if (incognito !== false) {
        tabInfo.set(tab.id, { windowId: tab.windowId, incognito }); // never a private tab's page
        return;
    }
    // Kept as a state would carry them: a data: page's megabytes of URL are not held once more here.
    tabInfo.set(tab.id, {
        windowId: tab.windowId, incognito, status: tab.status, discarded: tab.discarded === true,
        url: typeof tab.url === "string" ? boundedUrl(tab.url) : undefined,
        title: typeof tab.title === "string" ? bounded(tab.title, MAX_TITLE_CHARS) : undefined,
    });
}

// Whether a tab is private, as far as the model is sure: true, false, or undefined (ask the browser). The tab's own
// flag, or its window's (a tab never moves between private and normal windows); private wins if they disagree.
function privacyOf(tabId, windowId) {
    const own = tabInfo.get(tabId)?.incognito;
    const win = windows.get(windowId ?? tabInfo.get(tabId)?.windowId)?.incognito;
    if (own === true || win === true)
        return true;
    return own === false || win === false ? false : undefined;
}

// The tab on show in windowId as a state describes it, from the model alone; undefined when the model is not sure of
// it. Only a loaded page is taken from the model: a loading tab's URL and title are still changing, and the agent
// shows no page for it anyway.
function knownTab(tabId, windowId) {
    const privacy = privacyOf(tabId, windowId);
    if (privacy === true)
        return { id: tabId, windowId, incognito: true };
    const info = tabInfo.get(tabId);
    if (privacy !== false || !info || info.windowId !== windowId || info.discarded || info.status !== "complete")
        return undefined;
    if (typeof info.url !== "string" || typeof info.title !== "string")
        return undefined;
    return { id: tabId, windowId, url: info.url, title: info.title, status: "complete", incognito: false };
}

// tabs.get, its answer kept in the model when no tab event overtook it.
async function askTab(tabId) {
    const epoch = tabEpoch;
    const tab = await api.tabs.get(tabId).catch(() => null);
    if (tab && epoch === tabEpoch && tab.id === tabId)
        noteTab(tab);
    return tab;
}

async function seed() {
    const all = await api.windows.getAll({ populate: true, windowTypes: ["normal", "popup"] });
    let last;
    try {
        last = await api.windows.getLastFocused({ windowTypes: ["normal", "popup"] });
    } catch {
        last = undefined; // no window at all
    }
    for (const win of all) {
        noteWindow(win);
        (win.tabs ?? []).forEach(noteTab);
        const tab = (win.tabs ?? []).find((t) => t.active);
        if (tab)
            noteShown(win.id, tab.id);
    }
    if (last && windows.has(last.id) && activeTab.has(last.id))
        noteShown(last.id, activeTab.get(last.id)); // the one on show ranks above the other windows' tabs
    if (last && windows.has(last.id)) {
        focusOrder = [last.id, ...focusOrder.filter((id) => id !== last.id)];
        focused = !!last.focused;
    }
    ready = true;
    for (const replay of early.splice(0))
        replay();
}

// Listeners are added at once, at the top level: a service worker that an event woke finds them there.
function on(event, handler) {
    event.addListener((...args) => {
        if (ready)
            handler(...args);
        else
            early.push(() => handler(...args));
    });
}

on(api.tabs.onActivated, ({ tabId, windowId }) => {
    noteShown(windowId, tabId);
    if (windowId === windowOnShow())
        sendState("activated");
});

on(api.tabs.onUpdated, (tabId, change, tab) => {
    ++tabEpoch;
    if (tab?.id === tabId)
        noteTab(tab);
    else
        tabInfo.delete(tabId); // nothing to know it by: ask the browser next time
    if (tab && tab.active && tab.windowId !== undefined && !activeTab.has(tab.windowId))
        noteShown(tab.windowId, tabId);
    if (!("url" in change || "title" in change || "status" in change))
        return; // the icon, audible, discarded…: nothing the agent sees
    if (tabId === tabOnShowId())
        sendState("updated", tab);
});

on(api.tabs.onCreated, (tab) => {
    ++tabEpoch;
    noteTab(tab);
    if (tab.windowId !== undefined && !windows.has(tab.windowId))
        noteWindow({ id: tab.windowId, type: "normal", incognito: tab.incognito });
    if (!tab.active)
        return;
    noteShown(tab.windowId, tab.id);
    if (tab.windowId === windowOnShow())
        sendState("created", tab);
});

on(api.tabs.onRemoved, (tabId, { windowId, isWindowClosing }) => {
    ++tabEpoch;
    const wasOnShow = tabId === tabOnShowId();
    shownRank.delete(tabId);
    tabInfo.delete(tabId);
    if (activeTab.get(windowId) === tabId)
        activeTab.delete(windowId);
    if (isWindowClosing)
        forgetWindow(windowId);
    if (wasOnShow)
        sendState("removed");
});

on(api.tabs.onDetached, (tabId, { oldWindowId }) => {
    ++tabEpoch;
    if (activeTab.get(oldWindowId) === tabId)
        activeTab.delete(oldWindowId); // the browser selects another and says so with onActivated
    const info = tabInfo.get(tabId);
    if (info)
        info.windowId = undefined; // in no window until onAttached says which
});

on(api.tabs.onAttached, (tabId, { newWindowId }) => {
    ++tabEpoch;
    const info = tabInfo.get(tabId);
    if (info)
        info.windowId = newWindowId;
});

// Chromium swaps in a prerendered page (or a discarded tab, in older versions) under a new id: what the new tab shows
// is learned from its own events or asked.
on(api.tabs.onReplaced, (addedTabId, removedTabId) => {
    ++tabEpoch;
    tabInfo.delete(removedTabId);
    tabInfo.delete(addedTabId);
    if (shownRank.has(removedTabId))
        shownRank.set(addedTabId, shownRank.get(removedTabId));
    shownRank.delete(removedTabId);
    for (const [windowId, tabId] of activeTab)
        if (tabId === removedTabId)
            activeTab.set(windowId, addedTabId);
    if (addedTabId === tabOnShowId())
        sendState("updated");
});

on(api.windows.onCreated, (win) => noteWindow(win));

on(api.windows.onRemoved, (windowId) => {
    const wasOnShow = windowId === windowOnShow();
    forgetWindow(windowId);
    if (wasOnShow)
        sendState("removed");
});

let focusSeq = 0;

on(api.windows.onFocusChanged, (windowId) => {
    const seq = ++focusSeq;
    if (windowId === NO_WINDOW) {
        // Chromium also says "none" when the focus goes to a popup of its own (the address bar's suggestions), even
        // right after a new window took it, and says nothing when it comes back: ask whether a window still has it.
        api.windows.getAll({ windowTypes: ["normal", "popup"] }).then(
            (all) => {
                if (seq !== focusSeq)
                    return;
                const still = all.find((w) => w.focused && windows.has(w.id));
                if (still)
                    takeFocus(still.id);
                else
                    loseFocus();
            },
            () => seq === focusSeq && loseFocus());
        return;
    }
    if (!windows.has(windowId)) {
        // Focus can outrun windows.onCreated; learn the type before deciding.
        api.windows.get(windowId).then(
            (win) => {
                if (!windows.has(windowId))
                    noteWindow(win);
                if (seq === focusSeq)
                    takeFocus(windowId);
            },
            () => {});
        return;
    }
    takeFocus(windowId);
});

// Another program, or a private window we may not see: the last window keeps its tab on show.
function loseFocus() {
    focused = false;
    sendState("focus");
}

function takeFocus(windowId) {
    focused = true;
    if (counts(windowId))
        focusOrder = [windowId, ...focusOrder.filter((id) => id !== windowId)];
    sendState("focus");
}

// A service worker is started at browser start only for a listener of onStartup.
api.runtime.onStartup?.addListener(() => {});
api.runtime.onInstalled?.addListener(() => {});

// ---- What the agent is told

function bounded(text, max) {
    return typeof text === "string" && text.length > max ? text.slice(0, max) : (text ?? "");
}

// A URL too long to carry is reduced to its scheme: the agent takes such pages as browser-internal anyway.
function boundedUrl(url) {
    if (typeof url !== "string")
        return "";
    if (url.length <= MAX_URL_CHARS)
        return url;
    const colon = url.indexOf(":");
    return colon > 0 && colon < 32 ? url.slice(0, colon + 1) : "";
}

function describe(tab) {
    if (tab.incognito)
        return { id: tab.id, windowId: tab.windowId, incognito: true };
    return {
        id: tab.id,
        windowId: tab.windowId,
        url: boundedUrl(tab.url),
        title: bounded(tab.title, MAX_TITLE_CHARS),
        status: tab.status === "loading" ? "loading" : "complete",
        incognito: false,
    };
}

let stateSeq = 0;
let lastStateKey = null;

// Sends the state as the model has it now. A state asked for later wins over one still waiting for its tab, so an
// older picture never follows a newer one. Resolves once this state (or a newer one) is out; an asked state is
// taken again from the newer model, so that the reply to {cmd:"state"} follows a state of that reason.
// The agent asks again when a tab stays loading (an event Chromium lost while its worker started), and a connection
// starts from the browser's own word: those two always ask the browser, and what it says mends the model.
async function sendState(reason, hint) {
    const seq = ++stateSeq;
    const windowId = windowOnShow();
    const fresh = reason === "asked" || reason === "start";
    let tab = null;
    if (windowId !== undefined) {
        const tabId = activeTab.get(windowId);
        if (hint && hint.id === tabId)
            tab = hint;
        else if (tabId !== undefined)
            tab = (!fresh && knownTab(tabId, windowId)) || (await askTab(tabId));
        else {
            const found = await api.tabs.query({ active: true, windowId }).catch(() => []);
            tab = found[0] ?? null;
            if (tab && windowOnShow() === windowId && !activeTab.has(windowId))
                noteShown(windowId, tab.id);
        }
        if (seq !== stateSeq)
            return fresh ? sendState(reason) : undefined; // these must go out
        // A window whose tab is not there yet (being opened, being closed) is a passing moment: its events follow.
        if (!tab && !fresh)
            return;
    }
    const message = { type: "state", reason, focused, tab: tab ? describe(tab) : null };
    const key = JSON.stringify([message.focused, message.tab]);
    if (key === lastStateKey && !fresh)
        return;
    if (post(message))
        lastStateKey = key;
}

// ---- The port to the native host

let port = null;
let connectedAt = 0;
let reconnectDelay = RECONNECT_FIRST_MS;
let reconnectTimer = null;
const encoder = new TextEncoder();

function byteLength(message) {
    return encoder.encode(JSON.stringify(message)).length;
}

function post(message) {
    if (!port)
        return false;
    try {
        port.postMessage(message);
        return true;
    } catch {
        return false; // the port went away; onDisconnect reconnects
    }
}

function connect() {
    reconnectTimer = null;
    let p;
    try {
        p = api.runtime.connectNative(HOST_NAME);
    } catch {
        scheduleReconnect();
        return;
    }
    port = p;
    connectedAt = Date.now();
    lastStateKey = null;
    p.onDisconnect.addListener(() => {
        void (globalThis.chrome?.runtime?.lastError); // read, so Chromium does not log it as unchecked
        if (port !== p)
            return;
        port = null;
        if (Date.now() - connectedAt >= STABLE_CONNECTION_MS)
            reconnectDelay = RECONNECT_FIRST_MS;
        scheduleReconnect();
    });
    p.onMessage.addListener((message) => {
        if (port === p)
            handle(message);
    });
    post({ type: "hello", browser: BROWSER, version: api.runtime.getManifest().version });
    seeded.then(() => {
        if (port === p)
            sendState("start");
    });
}

function scheduleReconnect() {
    if (reconnectTimer !== null)
        return;
    const delay = reconnectDelay;
    reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_MAX_MS);
    reconnectTimer = setTimeout(connect, delay);
}

// ---- Commands

class Refusal extends Error {
    constructor(message, fields = {}) {
        super(message);
        this.fields = fields;
    }
}

function reply(id, fields) {
    const message = { type: "reply", id, ok: true, ...fields };
    if (byteLength(message) >= MAX_MESSAGE_BYTES)
        return post({ type: "reply", id, ok: false, error: "reply too large" });
    return post(message);
}

function refuse(id, error, fields = {}) {
    post({ type: "reply", id, ok: false, ...fields, error });
}

async function handle(message) {
    if (typeof message !== "object" || message === null)
        return;
    const { id, cmd } = message;
    if (!Number.isSafeInteger(id) || id <= 0)
        return; // nothing to answer to
    await seeded;
    const command = commands[cmd];
    if (typeof cmd !== "string" || !Object.hasOwn(commands, cmd) || typeof command !== "function") {
        refuse(id, `unknown command: ${String(cmd)}`);
        return;
    }
    try {
        reply(id, (await command(message)) ?? {});
    } catch (e) {
        if (e instanceof Refusal)
            refuse(id, e.message, e.fields);
        else
            refuse(id, String(e?.message ?? e)); // the browser's own words, e.g. a URL it will not load
    }
}

function needUrl(url) {
    if (typeof url !== "string" || url === "")
        throw new Refusal("url must be a non-empty string");
    return url;
}

// A tab a command may act on, judged from the model: {id, windowId, incognito, fromModel} when the model is sure
// whether it is private, else undefined and the browser is asked. No tabId: the tab on show.
function knownTarget(tabId) {
    const windowId = tabId === undefined ? windowOnShow() : tabInfo.get(tabId)?.windowId;
    const id = tabId ?? (windowId === undefined ? undefined : activeTab.get(windowId));
    if (id === undefined)
        return undefined;
    const incognito = privacyOf(id, windowId);
    return incognito === undefined ? undefined : { id, windowId, incognito, fromModel: true };
}

async function tabOnShow({ trustModel = false } = {}) {
    const id = tabOnShowId();
    if (id !== undefined) {
        const known = trustModel ? knownTarget(undefined) : undefined;
        if (known)
            return known;
        const tab = await api.tabs.get(id).catch(() => null);
        if (tab)
            return tab;
    }
    const windowId = windowOnShow();
    if (windowId === undefined)
        return null;
    const found = await api.tabs.query({ active: true, windowId });
    return found[0] ?? null;
}

// A page asked for in a minimised window would load where the user cannot see it: the window comes back with it.
async function unminimise(windowId) {
    const win = await api.windows.get(windowId).catch(() => null);
    if (win?.state === "minimized")
        await api.windows.update(windowId, { focused: true }).catch(() => {});
}

const GONE = Symbol("gone");

const commands = {
    async state() {
        await sendState("asked");
    },

    async ping() {},

    // A click's path: the model says whether the tab is private, so tabs.update is the only round trip. A tab the
    // model named that has gone meanwhile (its onRemoved still on its way) sends the command down the browser's
    // path, as a tab the model does not know does from the start.
    async navigate({ url, tabId }) {
        needUrl(url);
        const given = Number.isSafeInteger(tabId) ? tabId : undefined;
        for (const trustModel of [true, false]) {
            let tab = null;
            if (given !== undefined)
                tab = (trustModel && knownTarget(given)) || (await api.tabs.get(given).catch(() => null));
            tab ??= await tabOnShow({ trustModel });
            if (!tab) {
                const win = await api.windows.create({ url });
                return { tabId: win.tabs?.[0]?.id ?? null };
            }
            if (tab.incognito)
                throw new Refusal("private tab");
            const updated = await api.tabs.update(tab.id, { url }).catch(async (e) => {
                if (!tab.fromModel || (await api.tabs.get(tab.id).then(() => true, () => false)))
                    throw e; // the browser's own refusal, e.g. a URL it will not load
                return GONE;
            });
            if (updated === GONE)
                continue;
            await unminimise(updated?.windowId ?? tab.windowId);
            return { tabId: updated?.id ?? tab.id };
        }
        throw new Refusal("no tab"); // not reached: the browser's path ends in a tab, a new window or an error
    },

    async openBackground({ urls }) {
        if (!Array.isArray(urls) || urls.length === 0 || urls.length > MAX_BACKGROUND_URLS)
            throw new Refusal(`urls must be an array of 1 to ${MAX_BACKGROUND_URLS} URLs`);
        urls.forEach(needUrl);
        const shown = await tabOnShow();
        if (!shown) {
            const win = await api.windows.create({ url: urls, focused: false });
            return { tabIds: (win.tabs ?? []).map((t) => t.id) };
        }
        if (shown.incognito)
            throw new Refusal("private window");
        const tabIds = [];
        // One after the other: created together, the browsers may place them in any order.
        for (const url of urls) {
            try {
                const tab = await api.tabs.create({ url, active: false, windowId: shown.windowId });
                tabIds.push(tab.id);
            } catch (e) {
                throw new Refusal(String(e?.message ?? e), { tabIds }); // what was opened stays open
            }
        }
        return { tabIds };
    },

    async listTabs() {
        const all = await api.windows.getAll({ populate: true, windowTypes: ["normal", "popup"] });
        const tabs = [];
        for (const win of all) {
            if (win.incognito || (win.type !== "normal" && win.type !== "popup"))
                continue;
            for (const t of win.tabs ?? []) {
                if (t.incognito)
                    continue;
                tabs.push({
                    id: t.id,
                    windowId: t.windowId,
                    url: boundedUrl(t.url),
                    title: bounded(t.title, MAX_TITLE_CHARS),
                    active: !!t.active,
                    lastAccessed: shownRank.get(t.id) ?? null,
                });
            }
        }
        const w = windowOnShow();
        return { tabs, focusedWindowId: w !== undefined && windows.get(w).incognito === false ? w : null };
    },

    async activate({ tabId }) {
        if (!Number.isSafeInteger(tabId))
            throw new Refusal("tabId must be an integer");
        const tab = await api.tabs.get(tabId);
        if (tab.incognito)
            throw new Refusal("private tab");
        await api.tabs.update(tab.id, { active: true });
        await api.windows.update(tab.windowId, { focused: true });
    },

    async readIcon({ pageUrl }) {
        needUrl(pageUrl);
        const icon = isFirefox ? await firefoxIcon(pageUrl) : await chromiumIcon(pageUrl);
        if (!icon)
            throw new Refusal("no icon");
        if (icon.tooLarge || icon.bytes.length > MAX_ICON_BYTES)
            throw new Refusal("icon too large");
        return { contentType: icon.contentType, data: base64(icon.bytes) };
    },
};

// ---- Icons, from the browser's own store: never a request to the site

const NEVER_SEEN_PAGE = "https://never-seen.roamling.invalid/";
let genericIcon = null; // the promise of Chromium's "no icon" picture

async function faviconStore(pageUrl) {
    const url = api.runtime.getURL(`/_favicon/?pageUrl=${encodeURIComponent(pageUrl)}&size=32`);
    const response = await fetch(url);
    if (!response.ok)
        return null;
    const bytes = new Uint8Array(await response.arrayBuffer());
    return { contentType: (response.headers.get("content-type") ?? "image/png").split(";")[0], bytes };
}

function sameBytes(a, b) {
    return a.length === b.length && a.every((v, i) => v === b[i]);
}

async function chromiumIcon(pageUrl) {
    genericIcon ??= faviconStore(NEVER_SEEN_PAGE).catch((e) => {
        genericIcon = null; // try again next time
        throw e;
    });
    const [icon, generic] = await Promise.all([faviconStore(pageUrl), genericIcon]);
    if (!icon || icon.bytes.length === 0 || (generic && sameBytes(icon.bytes, generic.bytes)))
        return null;
    return icon;
}

function withoutFragment(url) {
    const hash = url.indexOf("#");
    return hash < 0 ? url : url.slice(0, hash);
}

async function firefoxIcon(pageUrl) {
    const tabs = (await api.tabs.query({})).filter((t) => !t.incognito && typeof t.url === "string");
    const tab =
        tabs.find((t) => t.url === pageUrl) ??
        tabs.find((t) => withoutFragment(t.url) === withoutFragment(pageUrl));
    const icon = tab?.favIconUrl;
    // chrome:// and moz-extension:// icons are the browser's own pictures; an http(s) one would need a request.
    return typeof icon === "string" && icon.startsWith("data:") ? decodeDataUrl(icon) : null;
}

function decodeDataUrl(url) {
    const comma = url.indexOf(",");
    if (comma < 0)
        return null;
    const meta = url.slice(5, comma).split(";");
    const body = url.slice(comma + 1);
    const contentType = meta[0] || "text/plain";
    if (!contentType.startsWith("image/"))
        return null;
    if (body.length > 4 * MAX_ICON_BYTES)
        return { contentType, tooLarge: true }; // no need to decode it to know
    try {
        if (!meta.includes("base64"))
            return { contentType, bytes: encoder.encode(decodeURIComponent(body)) }; // an SVG, say
        const binary = atob(body);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return { contentType, bytes };
    } catch {
        return null;
    }
}

function base64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
        binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
}

// ---- Start

const seeded = seed().catch(() => {
    ready = true; // work from events alone rather than not at all
    for (const replay of early.splice(0))
        replay();
});
connect();
