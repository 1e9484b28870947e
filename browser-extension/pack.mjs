#!/usr/bin/env node
// Packs the browser extension with nothing but Node's own modules, so the build needs no download:
//   node pack.mjs build <source dir> <output dir> <version> <private key .pem> [icon.png]
//     writes chromium/ and firefox/ (unpacked), roamling.crx (CRX3, signed) and browser-link@roamling.example.xpi
//   node pack.mjs id <manifest.json | key.pem>
//     prints the Chromium extension id that the manifest's "key" (or the key file) gives
import { createHash, createPrivateKey, createPublicKey, sign } from "node:crypto";
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { deflateRawSync } from "node:zlib";

const FIREFOX_ID = "browser-link@roamling.example";
const CRX_NAME = "roamling.crx";

function fail(message) {
    process.stderr.write(`pack.mjs: ${message}\n`);
    process.exit(1);
}

// The id Chromium gives an extension: sha256 of its DER public key, the first 16 bytes in hex, 0-f spelt a-p.
export function extensionId(spkiDer) {
    const hex = createHash("sha256").update(spkiDer).digest("hex").slice(0, 32);
    return [...hex].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join("");
}

// ---- zip (stored or deflated entries, fixed times so that the same sources give the same bytes)

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++)
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

export function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes)
        c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

const DOS_TIME = 0; // 00:00:00
const DOS_DATE = (1 << 5) | 1; // 1980-01-01

// The fields a local header and its central directory entry share, in the same order: from "version needed" to the
// name's length. at is where "version needed" stands in the record.
function writeEntryFields(record, at, { method, crc, stored, size, nameLength }) {
    record.writeUInt16LE(20, at); // version needed: 2.0
    record.writeUInt16LE(0x0800, at + 2); // names are UTF-8
    record.writeUInt16LE(method, at + 4);
    record.writeUInt16LE(DOS_TIME, at + 6);
    record.writeUInt16LE(DOS_DATE, at + 8);
    record.writeUInt32LE(crc, at + 10);
    record.writeUInt32LE(stored, at + 14);
    record.writeUInt32LE(size, at + 18);
    record.writeUInt16LE(nameLength, at + 22);
}

export function zip(entries) {
    const locals = [];
    const centrals = [];
    let offset = 0;
    for (const { name, data } of entries) {
        const nameBytes = Buffer.from(name, "utf8");
        const deflated = deflateRawSync(data, { level: 9 });
        const useDeflate = deflated.length < data.length;
        const body = useDeflate ? deflated : data;
        const fields = {
            method: useDeflate ? 8 : 0,
            crc: crc32(data),
            stored: body.length,
            size: data.length,
            nameLength: nameBytes.length,
        };
        const local = Buffer.alloc(30); // no extra field
        local.writeUInt32LE(0x04034b50, 0);
        writeEntryFields(local, 4, fields);
        locals.push(local, nameBytes, body);

        const central = Buffer.alloc(46); // no extra field, no comment, disk 0, no internal attributes
        central.writeUInt32LE(0x02014b50, 0);
        central.writeUInt16LE((3 << 8) | 20, 4); // made by: Unix, 2.0
        writeEntryFields(central, 6, fields);
        central.writeUInt32LE(((0o100644 << 16) >>> 0), 38); // a regular file, rw-r--r--
        central.writeUInt32LE(offset, 42);
        centrals.push(central, nameBytes);
        offset += local.length + nameBytes.length + body.length;
    }
    const directory = Buffer.concat(centrals);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054b50, 0);
    end.writeUInt16LE(entries.length, 8);
    end.writeUInt16LE(entries.length, 10);
    end.writeUInt32LE(directory.length, 12);
    end.writeUInt32LE(offset, 16);
    return Buffer.concat([...locals, directory, end]);
}

// ---- CRX3: "Cr24", version 3, the header's length, a CrxFileHeader (protobuf), then the zip

function varint(n) {
    const out = [];
    while (n > 0x7f) {
        out.push((n & 0x7f) | 0x80);
        n = Math.floor(n / 128);
    }
    out.push(n);
    return Buffer.from(out);
}

function bytesField(field, bytes) {
    return Buffer.concat([varint((field << 3) | 2), varint(bytes.length), bytes]);
}

export function crx3(zipBytes, privateKey) {
    const spki = createPublicKey(privateKey).export({ type: "spki", format: "der" });
    const crxId = createHash("sha256").update(spki).digest().subarray(0, 16);
    const signedData = bytesField(1, crxId); // SignedData { bytes crx_id = 1; }
    const length = Buffer.alloc(4);
    length.writeUInt32LE(signedData.length);
    const signature = sign(
        "sha256",
        Buffer.concat([Buffer.from("CRX3 SignedData\x00", "latin1"), length, signedData, zipBytes]),
        privateKey);
    // CrxFileHeader { repeated AsymmetricKeyProof sha256_with_rsa = 2; bytes signed_header_data = 10000; }
    // AsymmetricKeyProof { bytes public_key = 1; bytes signature = 2; }
    const proof = Buffer.concat([bytesField(1, spki), bytesField(2, signature)]);
    const header = Buffer.concat([bytesField(2, proof), bytesField(10000, signedData)]);
    const prefix = Buffer.alloc(12);
    prefix.write("Cr24", 0, "latin1");
    prefix.writeUInt32LE(3, 4);
    prefix.writeUInt32LE(header.length, 8);
    return Buffer.concat([prefix, header, zipBytes]);
}

// ---- The build

function readJson(path) {
    try {
        return JSON.parse(readFileSync(path, "utf8"));
    } catch (e) {
        fail(`cannot read ${path}: ${e.message}`);
    }
}

function readKey(path) {
    try {
        const key = createPrivateKey(readFileSync(path));
        if (key.asymmetricKeyType !== "rsa")
            fail(`${path} is a ${key.asymmetricKeyType} key; the extension is signed with RSA`);
        return key;
    } catch (e) {
        fail(`cannot read the private key ${path}: ${e.message}`);
    }
}

// Writes into a sibling folder first and renames it into place, so a failed run leaves no half-made extension.
function writeFolder(path, files) {
    const staging = `${path}.new`;
    rmSync(staging, { recursive: true, force: true });
    mkdirSync(staging, { recursive: true });
    for (const { name, data } of files)
        writeFileSync(join(staging, name), data);
    rmSync(path, { recursive: true, force: true });
    renameSync(staging, path);
}

function writeFileAtomic(path, data) {
    writeFileSync(`${path}.new`, data);
    renameSync(`${path}.new`, path);
}

function build(sourceDir, outputDir, version, keyPath, iconPath) {
    if (!/^(0|[1-9]\d{0,8})(\.(0|[1-9]\d{0,8})){0,3}$/.test(version ?? ""))
        fail(`version "${version}" is not 1 to 4 dot-separated numbers, as both browsers need`);
    const key = readKey(keyPath);
    const spki = createPublicKey(key).export({ type: "spki", format: "der" });

    const chromium = readJson(join(sourceDir, "manifest.chromium.json"));
    const firefox = readJson(join(sourceDir, "manifest.firefox.json"));
    if (chromium.key !== spki.toString("base64")) {
        const manifestId = chromium.key ? extensionId(Buffer.from(chromium.key, "base64")) : "(none)";
        fail(`the "key" of manifest.chromium.json (extension id ${manifestId}) is not the public key of ` +
            `${keyPath} (id ${extensionId(spki)}): the packed and the unpacked extension would differ; ` +
            `set ROAMLING_EXTENSION_KEY to the matching private key or put its public key in the manifest`);
    }
    if (firefox.browser_specific_settings?.gecko?.id !== FIREFOX_ID)
        fail(`manifest.firefox.json must name the id ${FIREFOX_ID}`);
    chromium.version = version;
    firefox.version = version;

    const script = readFileSync(join(sourceDir, "background.js"));
    const icon = readFileSync(iconPath ?? join(sourceDir, "icon.png"));
    const filesOf = (manifest) => [
        { name: "manifest.json", data: Buffer.from(JSON.stringify(manifest, null, 2) + "\n") },
        { name: "background.js", data: script },
        { name: "icon.png", data: icon },
    ];

    // Each browser's extension twice: unpacked in a folder of its own, and packed as that browser installs it.
    const packages = [
        { folder: "chromium", manifest: chromium, file: CRX_NAME, pack: (zipBytes) => crx3(zipBytes, key) },
        { folder: "firefox", manifest: firefox, file: `${FIREFOX_ID}.xpi`, pack: (zipBytes) => zipBytes },
    ];
    mkdirSync(outputDir, { recursive: true });
    for (const { folder, manifest } of packages)
        writeFolder(join(outputDir, folder), filesOf(manifest));
    for (const { manifest, file, pack } of packages)
        writeFileAtomic(join(outputDir, file), pack(zip(filesOf(manifest))));
    process.stdout.write(`browser extension ${version}: Chromium id ${extensionId(spki)}, Firefox id ${FIREFOX_ID}\n`);
}

function printId(path) {
    if (path.endsWith(".pem")) {
        const spki = createPublicKey(readKey(path)).export({ type: "spki", format: "der" });
        process.stdout.write(`${extensionId(spki)}\n`);
        return;
    }
    const manifest = readJson(path);
    if (typeof manifest.key !== "string")
        fail(`${path} has no "key"`);
    process.stdout.write(`${extensionId(Buffer.from(manifest.key, "base64"))}\n`);
}

const isMain = process.argv[1] && basename(process.argv[1]) === "pack.mjs";
if (isMain) {
    const [command, ...args] = process.argv.slice(2);
    if (command === "build" && (args.length === 4 || args.length === 5))
        build(...args);
    else if (command === "id" && args.length === 1)
        printId(args[0]);
    else
        fail("usage: pack.mjs build <source dir> <output dir> <version> <key.pem> [icon.png]\n" +
            "       pack.mjs id <manifest.json | key.pem>");
}
