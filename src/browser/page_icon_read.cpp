#include "page_icon_read.h"

#include <QJsonArray>
#include <QUrl>
#include <algorithm>

QString PageIconScript() {
    // Same origin only: a cross-origin fetch would be refused by CORS after it had gone out on the network. The
    // short pause after a load lets the browser fetch the icon itself first, so this read finds it in the cache.
    // Base64 by a FileReader: Firefox's sandbox forbids reading the page's typed arrays.
    return QStringLiteral(R"JS((async () => {
  const max = %1;
  if (document.readyState !== "complete")
    await new Promise((r) => { window.addEventListener("load", r, {once: true}); setTimeout(r, 5000); });
  await new Promise((r) => setTimeout(r, 300));
  const origin = location.origin;
  const link = document.querySelector('link[rel~="icon" i][href]');
  const url = new URL(link ? link.href : "/favicon.ico", location.href);
  if (url.origin !== origin || !/^https?:$/.test(url.protocol)) return null;
  const r = await fetch(url.href, {cache: "force-cache", mode: "same-origin", credentials: "same-origin"});
  const type = r.headers.get("content-type") || "";
  if (!r.ok || !/^image\//i.test(type) || Number(r.headers.get("content-length") || 0) > max) return null;
  const blob = await r.blob();
  if (blob.size === 0 || blob.size > max) return null;
  const data = await new Promise((ok) => {
    const reader = new FileReader();
    reader.onload = () => ok(String(reader.result));
    reader.onerror = () => ok("");
    reader.readAsDataURL(blob);
  });
  const comma = data.indexOf(",");
  return comma < 0 ? null : [origin, type, data.slice(comma + 1)];
})())JS")
        .arg(MaxPageIconBytes);
}

std::optional<PageIconBytes> ParsePageIconResult(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    if (a.size() != 3 || !a.at(0).isString() || !a.at(1).isString() || !a.at(2).isString())
        return std::nullopt;
    const QByteArray base64 = a.at(2).toString().toLatin1();
    // Base64 of the bound, and a little more, is all a sound answer can be.
    if (base64.size() > (MaxPageIconBytes / 3 + 1) * 4)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > MaxPageIconBytes)
        return std::nullopt;
    return PageIconBytes{PageOrigin(a.at(0).toString()), a.at(1).toString(), decoded.decoded};
}

QString PageOrigin(const QString& url) {
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    const int port = u.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool IconOrigins::take(const QString& url) {
    const QString origin = PageOrigin(url);
    if (origin.isEmpty() || m_found.contains(origin))
        return false;
    Tries& tries = m_tries[origin];
    if (tries.count >= MaxTries || tries.lastPage == url)
        return false;
    ++tries.count;
    tries.lastPage = url;
    return true;
}

void IconOrigins::giveBack(const QString& origin) {
    const auto it = m_tries.find(origin);
    if (it == m_tries.end())
        return;
    it->count = std::max(0, it->count - 1);
    it->lastPage.clear();
}
