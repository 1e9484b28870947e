#pragma once
// The browser link's pieces laid out by hand, as the build writes them beside the program or the package installs
// them under its prefix, so install tests need neither the extension's build nor the native host's.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The public half of browser-extension/packing-key.pem; its id is dnljkdeijkcbfgaicjbhciflbgnicnmf.
inline const char* const ExtensionTestKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAqsJYQpFIeLLVN75YA90uZYhb3MH/"
    "yxP5ltoZSLiCOosJWbOcYKRzj1eTatv73J5pSqdIVXfz1JGkVAY2iuZPcRQ5g3Q8EZe3TlTfqwynij3TutdwKH+MGP+"
    "crd+H0IjLvrXW9AMzy+moNFdD/ygv/sScccX5F+czSCtC8jALUoPbxj1ZiriP/a/"
    "zkiF5wQX5j9OxJV1yeeuUk7jn7luAxLBxHI4tgTbv2h2bQwY00Fp5lLu1nlyXj4L8HNyLnoQHCcYSCGf5FBWQWSEA8k+"
    "o9Mj18GqVNw+iut6FWgaJS4OcCPtHkjVq0ybMA5ChRjnKjYnM/Y5H4i8jz/y0EShe0wIDAQAB";

inline bool WriteTestFile(const QString& path, const QByteArray& content = {}, bool executable = false) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

// Lays the pieces out for the program in programDir: a build tree (installed = false) or <prefix>/bin.
inline bool LayOutExtensionPieces(const QString& programDir, bool installed, const QString& version = "1.0.0") {
    const QByteArray manifest = QJsonDocument(QJsonObject{{"key", ExtensionTestKey}, {"version", version}}).toJson();
    const QDir dir(programDir);
    const QString share = installed ? dir.filePath("../share/roamling/") : programDir + "/";
    const QString host =
        installed ? dir.filePath("../lib/roamling/roamling-browser-host") : dir.filePath("roamling-browser-host");
    const QString crx = installed ? share + "roamling.crx" : dir.filePath("browser-extension/roamling.crx");
    return WriteTestFile(host, "#!/bin/sh\n", true) &&
           WriteTestFile(share + "browser-extension/chromium/manifest.json", manifest) && WriteTestFile(crx, "Cr24") &&
           WriteTestFile(share + "browser-extension/browser-link@roamling.example.xpi", "PK");
}
