// Real browsers with the packed extension, for the end-to-end check and for measuring by hand: an X server of their
// own, a fresh home per browser, a stand-in native host that relays to a socket the test listens on, and a local
// HTTP server. Every process started here is ended by its own id (or its process group) in stop().
import { spawn, spawnSync } from "node:child_process";
import {
    chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { endianness, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const CHROMIUM_ID = "dnljkdeijkcbfgaicjbhciflbgnicnmf";
export const FIREFOX_ID = "browser-link@roamling.example";
export const HOST_NAME = "roamling_browser_host";
const FIREFOX_APP_ID = "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";

export function which(name) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    return found.status === 0 ? found.stdout.trim() : null;
}

const children = new Set();

function track(child) {
    children.add(child);
    child.on("exit", () => children.delete(child));
    return child;
}

function endGroup(child, signal = "SIGTERM") {
    if (child.exitCode !== null || child.signalCode !== null)
        return;
    try {
        process.kill(-child.pid, signal);
    } catch {
        try {
            child.kill(signal);
        } catch {
            // already gone
        }
    }
}

export function ended(child) {
    return child.exitCode !== null || child.signalCode !== null
        ? Promise.resolve()
        : new Promise((resolve) => child.once("exit", resolve));
}

export async function stopAll() {
    const all = [...children];
    for (const child of all)
        endGroup(child);
    const timeout = new Promise((resolve) => setTimeout(resolve, 5000));
    await Promise.race([Promise.all(all.map(ended)), timeout]);
    for (const child of [...children])
        endGroup(child, "SIGKILL");
}

export async function waitFor(what, predicate, timeoutMs = 30000, stepMs = 50) {
    const until = Date.now() + timeoutMs;
    for (;;) {
        const value = await predicate();
        if (value)
            return value;
        if (Date.now() > until)
            throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, stepMs));
    }
}

export function tempDir(prefix) {
    return mkdtempSync(join(tmpdir(), prefix));
}

// Xvfb picks a free display itself (-displayfd), so parallel runs never collide; openbox gives real focus changes.
export async function startX() {
    const xvfb = track(spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
        stdio: ["ignore", "ignore", "ignore", "pipe"],
        detached: true,
    }));
    let text = "";
    const display = await new Promise((resolve, reject) => {
        xvfb.stdio[3].on("data", (chunk) => {
            text += chunk;
            if (text.includes("\n"))
                resolve(`:${text.trim()}`);
        });
        xvfb.on("exit", () => reject(new Error("Xvfb ended before naming its display")));
    });
    if (which("openbox")) {
        const env = { ...process.env, DISPLAY: display };
        track(spawn("openbox", ["--sm-disable"], { env, stdio: "ignore", detached: true }));
        const managed = () => spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, encoding: "utf8" })
            .stdout?.includes("window id");
        await waitFor("openbox", managed, 10000).catch(() => process.stderr.write("openbox did not start\n"));
    }
    return display;
}

// ---- frames: a 32-bit length in the machine's order, then UTF-8 JSON

const le = endianness() === "LE";

export function frame(obj) {
    const body = Buffer.from(JSON.stringify(obj));
    const head = Buffer.alloc(4);
    le ? head.writeUInt32LE(body.length) : head.writeUInt32BE(body.length);
    return Buffer.concat([head, body]);
}

// Where the stand-in host connects: one Connection per browser start, each with every message it brought.
export class LinkServer {
    constructor(path) {
        this.path = path;
        this.connections = [];
        this.server = createNetServer((socket) => this.connections.push(new Connection(socket)));
    }
    listen() {
        return new Promise((resolve) => this.server.listen(this.path, resolve));
    }
    close() {
        for (const c of this.connections)
            c.socket.destroy();
        this.server.close();
    }
}

class Connection {
    constructor(socket) {
        this.socket = socket;
        this.messages = [];
        this.nextId = 1;
        this.pending = new Map();
        let buffer = Buffer.alloc(0);
        socket.on("data", (chunk) => {
            buffer = Buffer.concat([buffer, chunk]);
            while (buffer.length >= 4) {
                const length = le ? buffer.readUInt32LE(0) : buffer.readUInt32BE(0);
                if (buffer.length < 4 + length)
                    break;
                const message = JSON.parse(buffer.subarray(4, 4 + length).toString("utf8"));
                buffer = buffer.subarray(4 + length);
                message.at = Date.now();
                this.messages.push(message);
                if (message.type === "reply" && this.pending.has(message.id)) {
                    this.pending.get(message.id)(message);
                    this.pending.delete(message.id);
                }
            }
        });
        socket.on("error", () => {});
    }
    get states() {
        return this.messages.filter((m) => m.type === "state");
    }
    command(cmd, fields = {}, timeoutMs = 15000) {
        const id = this.nextId++;
        this.socket.write(frame({ id, cmd, ...fields }));
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`no reply to ${cmd}`)), timeoutMs);
            this.pending.set(id, (m) => {
                clearTimeout(timer);
                resolve(m);
            });
        });
    }
}

// /pageN titled "Test Page N"; /iconpage with its icon /icon.png; /opener?to=<path>[&popup] a page whose click
// opens <path> (in a popup window with &popup); /changes, titled "Changes", which once hidden retitles itself
// "Changed Behind", moves to /changed-behind (history.replaceState) and then requests /told-changed; every request
// recorded.
export async function startHttpServer(iconPng) {
    const requests = [];
    const server = createHttpServer((req, res) => {
        requests.push(req.url);
        const page = /^\/page(\d+)/.exec(req.url);
        const opener = /^\/opener\?to=(\/[A-Za-z0-9/]*)(&popup)?$/.exec(req.url); // a plain path only
        if (opener) {
            // One button over the whole page: a real click on it opens the page (a popup window with &popup), in a
            // named target, so that a second click reloads the first one's tab or window instead of adding one.
            const [target, features] = opener[2] ? ["popup", "'width=500,height=400'"] : ["tab", "''"];
            res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
            res.end(`<!doctype html><title>Opener</title><body style="margin:0">
                <button style="width:100vw;height:100vh"
                onclick="window.open('${opener[1]}', 'opened-${target}', ${features})">open</button>`);
        } else if (req.url === "/changes") {
            res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
            res.end(`<!doctype html><title>Changes</title><body>changes</body><script>
                document.addEventListener("visibilitychange", () => {
                    if (document.visibilityState !== "hidden" || document.title !== "Changes")
                        return;
                    document.title = "Changed Behind";
                    history.replaceState(null, "", "/changed-behind");
                    setTimeout(() => fetch("/told-changed"), 200);
                });</script>`);
        } else if (req.url === "/icon.png") {
            res.writeHead(200, { "content-type": "image/png", "cache-control": "max-age=3600" });
            res.end(iconPng);
        } else if (page || req.url === "/iconpage") {
            const title = page ? `Test Page ${page[1]}` : "Icon Page";
            const link = page ? "" : '<link rel="icon" href="/icon.png" type="image/png">';
            res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
            res.end(`<!doctype html><html><head><title>${title}</title>${link}</head><body>${title}</body></html>`);
        } else {
            res.writeHead(404, { "content-type": "text/html" });
            res.end("<title>Not Found</title>");
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const port = server.address().port;
    return { server, requests, url: (path) => `http://127.0.0.1:${port}${path}`, close: () => server.close() };
}

// A home of the browser's own: HOME, the XDG folders and a private runtime folder, plus the stand-in host.
function makeHome(root, display, linkSocket) {
    const home = join(root, "home");
    const runtime = join(root, "runtime");
    for (const d of [home, runtime])
        mkdirSync(d, { recursive: true, mode: 0o700 });
    const host = join(root, "standin_host.py");
    copyFileSync(join(here, "standin_host.py"), host);
    chmodSync(host, 0o755);
    const env = {
        PATH: process.env.PATH ?? "/usr/bin:/bin",
        HOME: home,
        XDG_CONFIG_HOME: join(home, ".config"),
        XDG_CACHE_HOME: join(home, ".cache"),
        XDG_DATA_HOME: join(home, ".local/share"),
        XDG_RUNTIME_DIR: runtime,
        DISPLAY: display,
        LANG: "C.UTF-8",
        ROAMLING_STANDIN_SOCKET: linkSocket,
    };
    return { home, runtime, host, env };
}

function writeJson(path, value) {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, JSON.stringify(value, null, 2));
}

// Chromium as a user starts it, with the packed .crx installed the per-user external way.
export function launchChromium({ root, display, linkSocket, crx, version, url, args = [] }) {
    const h = makeHome(root, display, linkSocket);
    const profile = join(root, "profile");
    writeJson(join(profile, "NativeMessagingHosts", `${HOST_NAME}.json`), {
        name: HOST_NAME, description: "stand-in", path: h.host, type: "stdio",
        allowed_origins: [`chrome-extension://${CHROMIUM_ID}/`],
    });
    if (crx)
        writeJson(join(profile, "External Extensions", `${CHROMIUM_ID}.json`),
            { external_crx: crx, external_version: version });
    const flags = [`--user-data-dir=${profile}`, "--no-first-run", "--no-default-browser-check",
        "--disable-component-update", "--disable-sync", "--password-store=basic", "--window-size=1000,700", ...args];
    if (process.getuid?.() === 0)
        flags.push("--no-sandbox");
    const child = track(spawn(which("chromium") ?? "/usr/bin/chromium", [...flags, ...(url ? [url] : [])], {
        env: h.env, stdio: ["ignore", "ignore", "pipe"], detached: true,
    }));
    child.stderrText = "";
    child.stderr.on("data", (d) => (child.stderrText += d));
    return { child, profile, ...h };
}

// Firefox ESR with the .xpi in a fresh profile's extensions folder, signatures not required and the profile scope
// not disabled (a system-wide install lands in the system scope, which needs neither).
export function launchFirefox({ root, display, linkSocket, xpi, url, prefs = {} }) {
    const h = makeHome(root, display, linkSocket);
    writeJson(join(h.home, ".mozilla", "native-messaging-hosts", `${HOST_NAME}.json`), {
        name: HOST_NAME, description: "stand-in", path: h.host, type: "stdio", allowed_extensions: [FIREFOX_ID],
    });
    const profile = join(root, "profile");
    mkdirSync(join(profile, "extensions"), { recursive: true });
    if (xpi)
        copyFileSync(xpi, join(profile, "extensions", `${FIREFOX_ID}.xpi`));
    const all = {
        "xpinstall.signatures.required": false,
        "extensions.autoDisableScopes": 0,
        "browser.shell.checkDefaultBrowser": false,
        "browser.aboutwelcome.enabled": false,
        "datareporting.policy.dataSubmissionEnabled": false,
        "toolkit.telemetry.reportingpolicy.firstRun": false,
        "browser.startup.homepage_override.mstone": "ignore",
        "app.update.enabled": false,
        "browser.tabs.warnOnClose": false,
        ...prefs,
    };
    writeFileSync(join(profile, "user.js"),
        Object.entries(all).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(""));
    const child = track(spawn(which("firefox-esr") ?? "/usr/bin/firefox-esr",
        ["-profile", profile, "-no-remote", ...(url ? [url] : [])], {
            env: { ...h.env, MOZ_CRASHREPORTER_DISABLE: "1" }, stdio: ["ignore", "ignore", "pipe"], detached: true,
        }));
    child.stderrText = "";
    child.stderr.on("data", (d) => (child.stderrText += d));
    return { child, profile, ...h, FIREFOX_APP_ID };
}

export function xdotool(display, ...args) {
    return spawnSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
}

export function cleanup(dir) {
    if (dir && existsSync(dir))
        rmSync(dir, { recursive: true, force: true });
}

export function readJsonFile(path) {
    try {
        return JSON.parse(readFileSync(path, "utf8"));
    } catch {
        return null;
    }
}
