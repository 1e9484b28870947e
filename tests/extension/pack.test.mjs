// The packing: a CRX3 whose header a reader can take apart and whose signature holds, zips whose entries come back
// as written, and the refusals that keep a build from shipping an extension with another id.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash, createPublicKey, generateKeyPairSync, verify } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { inflateRawSync } from "node:zlib";
import { crc32, extensionId } from "../../browser-extension/pack.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "../..");
const source = join(root, "browser-extension");
const key = join(source, "packing-key.pem");
const icon = join(root, "resources/pictures/icon.png");
const work = mkdtempSync(join(tmpdir(), "roamling-pack-"));
after(() => rmSync(work, { recursive: true, force: true }));

function pack(args) {
    return spawnSync(process.execPath, [join(source, "pack.mjs"), ...args], { encoding: "utf8" });
}

// The entries of a zip, read from its central directory the way a browser's reader does.
function unzip(bytes) {
    const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    assert.ok(end >= 0, "no end of central directory");
    const count = bytes.readUInt16LE(end + 10);
    let at = bytes.readUInt32LE(end + 16);
    const entries = {};
    for (let i = 0; i < count; i++) {
        assert.equal(bytes.readUInt32LE(at), 0x02014b50);
        const method = bytes.readUInt16LE(at + 10);
        const crc = bytes.readUInt32LE(at + 16);
        const size = bytes.readUInt32LE(at + 20);
        const nameLength = bytes.readUInt16LE(at + 28);
        const extra = bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
        const local = bytes.readUInt32LE(at + 42);
        const name = bytes.subarray(at + 46, at + 46 + nameLength).toString();
        const dataAt = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
        const raw = bytes.subarray(dataAt, dataAt + size);
        const data = method === 8 ? inflateRawSync(raw) : Buffer.from(raw);
        assert.equal(crc32(data), crc, `${name}: CRC`);
        entries[name] = data;
        at += 46 + nameLength + extra;
    }
    return entries;
}

// Protobuf length-delimited fields only, which is all a CRX3 header holds.
function fields(bytes) {
    const out = [];
    let at = 0;
    const varint = () => {
        let value = 0;
        let shift = 1;
        for (;;) {
            const b = bytes[at++];
            value += (b & 0x7f) * shift;
            shift *= 128;
            if (b < 0x80)
                return value;
        }
    };
    while (at < bytes.length) {
        const tag = varint();
        assert.equal(tag & 7, 2, "length-delimited");
        const length = varint();
        out.push([Math.floor(tag / 8), bytes.subarray(at, at + length)]);
        at += length;
    }
    return out;
}

test("the build writes the unpacked folders, a CRX3 that verifies and an XPI, with the version given", () => {
    const out = join(work, "ok");
    const run = pack(["build", source, out, "1.22.333", key, icon]);
    assert.equal(run.status, 0, run.stderr);
    const script = readFileSync(join(source, "background.js"));

    const crx = readFileSync(join(out, "roamling.crx"));
    assert.equal(crx.subarray(0, 4).toString("latin1"), "Cr24");
    assert.equal(crx.readUInt32LE(4), 3);
    const headerLength = crx.readUInt32LE(8);
    const header = fields(crx.subarray(12, 12 + headerLength));
    const zipBytes = crx.subarray(12 + headerLength);
    assert.deepEqual(header.map(([f]) => f), [2, 10000]);
    const [[, proof], [, signedData]] = header;
    const [[, spki], [, signature]] = fields(proof);
    const spkiOfKey = createPublicKey(readFileSync(key)).export({ type: "spki", format: "der" });
    assert.deepEqual(Buffer.from(spki), spkiOfKey);
    assert.deepEqual(fields(signedData), [[1, createHash("sha256").update(spki).digest().subarray(0, 16)]]);
    const length = Buffer.alloc(4);
    length.writeUInt32LE(signedData.length);
    const signed = Buffer.concat([Buffer.from("CRX3 SignedData\x00", "latin1"), length, signedData, zipBytes]);
    const publicKey = createPublicKey({ key: Buffer.from(spki), format: "der", type: "spki" });
    assert.ok(verify("sha256", signed, publicKey, signature), "the signature holds");
    const tampered = Buffer.from(signed);
    tampered[tampered.length - 30] ^= 1;
    assert.ok(!verify("sha256", tampered, publicKey, signature));

    const inCrx = unzip(zipBytes);
    const chromium = JSON.parse(inCrx["manifest.json"]);
    assert.deepEqual([chromium.version, chromium.manifest_version], ["1.22.333", 3]);
    assert.deepEqual(chromium.permissions, ["tabs", "nativeMessaging", "favicon"]);
    assert.equal(extensionId(Buffer.from(chromium.key, "base64")), "dnljkdeijkcbfgaicjbhciflbgnicnmf");
    assert.deepEqual(inCrx["background.js"], script);
    assert.deepEqual(inCrx["icon.png"], readFileSync(icon));

    const inXpi = unzip(readFileSync(join(out, "browser-link@roamling.example.xpi")));
    const firefox = JSON.parse(inXpi["manifest.json"]);
    assert.equal(firefox.version, "1.22.333");
    assert.equal(firefox.browser_specific_settings.gecko.id, "browser-link@roamling.example");
    assert.deepEqual(firefox.permissions, ["tabs", "nativeMessaging"]);
    assert.deepEqual(inXpi["background.js"], script);

    for (const [dir, manifest] of [["chromium", chromium], ["firefox", firefox]]) {
        assert.deepEqual(JSON.parse(readFileSync(join(out, dir, "manifest.json"))), manifest);
        assert.deepEqual(readFileSync(join(out, dir, "background.js")), script);
    }
    assert.equal(pack(["id", join(out, "chromium", "manifest.json")]).stdout, "dnljkdeijkcbfgaicjbhciflbgnicnmf\n");
});

test("the same sources give the same bytes", () => {
    const a = join(work, "a");
    const b = join(work, "b");
    for (const out of [a, b])
        assert.equal(pack(["build", source, out, "2.0", key, icon]).status, 0);
    // RSA PKCS#1 v1.5 signatures are deterministic: the whole .crx repeats.
    for (const f of ["roamling.crx", "browser-link@roamling.example.xpi"])
        assert.deepEqual(readFileSync(join(a, f)), readFileSync(join(b, f)), f);
});

test("refused: a key that does not match the manifest's, a version the browsers would not take", () => {
    const other = join(work, "other.pem");
    writeFileSync(other, generateKeyPairSync("rsa", { modulusLength: 2048 }).privateKey.export({
        type: "pkcs8", format: "pem" }));
    const wrongKey = pack(["build", source, join(work, "wrong-key"), "1.0", other, icon]);
    assert.equal(wrongKey.status, 1);
    assert.match(wrongKey.stderr, /dnljkdeijkcbfgaicjbhciflbgnicnmf/);
    assert.match(wrongKey.stderr, /ROAMLING_EXTENSION_KEY/);
    assert.match(wrongKey.stderr, new RegExp(`id ${pack(["id", other]).stdout.trim()}`));

    for (const version of ["1.0-rc1", "01.2", "1.2.3.4.5", ""]) {
        const run = pack(["build", source, join(work, "bad-version"), version, key, icon]);
        assert.equal(run.status, 1, version);
        assert.match(run.stderr, /version/);
    }
    assert.equal(pack(["build", source, join(work, "no-key"), "1.0", join(work, "missing.pem"), icon]).status, 1);
});
