/*
 * Checks how the extension's pieces are identified and found on disk. The public key gives the
 * Chromium id, and that same key is put into the manifests laid out for the search, so the
 * expected id appears in two tests and changes with the key. Host manifests are compared as parsed
 * JSON, which leaves their formatting free. The search runs against two made-up trees in a
 * temporary folder, first a build folder and then an installed prefix.
 */
#include "browser/extension_files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The public half of browser-extension/packing-key.pem: the id users' browsers and the host manifests name.
const char* const kKey = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAqsJYQpFIeLLVN75YA90uZYhb3MH/"
                         "yxP5ltoZSLiCOosJWbOcYKRzj1eTatv73J5pSqdIVXfz1JGkVAY2iuZPcRQ5g3Q8EZe3TlTfqwynij3TutdwKH+MGP+"
                         "crd+H0IjLvrXW9AMzy+moNFdD/ygv/sScccX5F+czSCtC8jALUoPbxj1ZiriP/a/"
                         "zkiF5wQX5j9OxJV1yeeuUk7jn7luAxLBxHI4tgTbv2h2bQwY00Fp5lLu1nlyXj4L8HNyLnoQHCcYSCGf5FBWQWSEA8k+"
                         "o9Mj18GqVNw+iut6FWgaJS4OcCPtHkjVq0ybMA5ChRjnKjYnM/Y5H4i8jz/y0EShe0wIDAQAB";

// Chromium takes the first 16 bytes of the SHA-256 of the decoded key and writes each hex digit as
// a letter from a to p, which gives 32 letters. Text that is not base64 must give an empty id, not
// the hash of whatever could be decoded.
TEST(ExtensionFiles, chromiumId_fromTheManifestKey) {
    EXPECT_EQ(ChromiumIdForKey(QString::fromLatin1(kKey)), QStringLiteral("dnljkdeijkcbfgaicjbhciflbgnicnmf"));
    EXPECT_EQ(ChromiumIdForKey(QStringLiteral("not base64!")), QString());
    EXPECT_EQ(ChromiumIdForKey(QString()), QString());
}

TEST(ExtensionFiles, hostManifests_namePathAndOnlyTheirOwnFamily) {
    const QJsonObject chromium =
        QJsonDocument::fromJson(ChromiumHostManifest(QStringLiteral("/x/host"), QStringLiteral("abc"))).object();
    EXPECT_EQ(chromium.value("name").toString(), QStringLiteral("roamling_browser_host"));
    EXPECT_EQ(chromium.value("path").toString(), QStringLiteral("/x/host"));
    // The slash at the end belongs to the origin; Chromium does not accept the entry without it.
    EXPECT_EQ(chromium.value("allowed_origins").toVariant().toStringList(),
              QStringList{QStringLiteral("chrome-extension://abc/")});
    EXPECT_FALSE(chromium.contains("allowed_extensions"));

    const QJsonObject firefox = QJsonDocument::fromJson(FirefoxHostManifest(QStringLiteral("/x/host"))).object();
    EXPECT_EQ(firefox.value("allowed_extensions").toVariant().toStringList(),
              QStringList{QStringLiteral("browser-link@roamling.example")});
    EXPECT_FALSE(firefox.contains("allowed_origins")); // Firefox refuses such a manifest
}

TEST(ExtensionFiles, foundInABuildTreeAndUnderAPrefix) {
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QDir dir(tree.path());
    // Creates the parent folders first, as QFile does not. A failed ASSERT leaves just this
    // lambda: the test is marked as failed but runs on.
    auto touch = [&](const QString& name, const QByteArray& content = {}) {
        ASSERT_TRUE(dir.mkpath(QFileInfo(dir.filePath(name)).path()));
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const QByteArray manifest = QJsonDocument(QJsonObject{{"key", kKey}, {"version", "1.2.3"}}).toJson();

    touch("build/roamling-browser-host");
    touch("build/browser-extension/chromium/manifest.json", manifest);
    touch("build/browser-extension/roamling.crx");
    const ExtensionFiles built = FindExtensionFiles(dir.filePath("build"));
    EXPECT_FALSE(built.installed);
    // The pieces count as complete although this tree has no xpi, which the last check on it
    // confirms.
    EXPECT_TRUE(built.complete());
    EXPECT_EQ(built.chromiumId, QStringLiteral("dnljkdeijkcbfgaicjbhciflbgnicnmf"));
    EXPECT_EQ(built.version, QStringLiteral("1.2.3"));
    EXPECT_TRUE(built.firefoxXpi.isEmpty());

    touch("usr/lib/roamling/roamling-browser-host");
    touch("usr/share/roamling/browser-extension/chromium/manifest.json", manifest);
    touch("usr/share/roamling/browser-extension/browser-link@roamling.example.xpi");
    // The search starts from the program's folder. usr/bin is never created here, so the prefix
    // has to come from the path's text alone.
    const ExtensionFiles installed = FindExtensionFiles(dir.filePath("usr/bin"));
    EXPECT_TRUE(installed.installed);
    // The host is compared as text, so a path still holding ".." would fail even if it led to the
    // same file.
    EXPECT_EQ(installed.host, dir.filePath("usr/lib/roamling/roamling-browser-host"));
    EXPECT_FALSE(installed.firefoxXpi.isEmpty());
    EXPECT_TRUE(installed.crx.isEmpty());
}

} // namespace
