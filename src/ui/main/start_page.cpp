#include "start_page.h"

#include "ui/dialogs/zop_search.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

QString esc(const QString& text) {
    return text.toHtmlEscaped(); // & < > " ; the apostrophe is never used to quote an attribute here
}

const char* const kStyle = R"(
body { margin: 0; background: #c0c0c0; font: 14px/1.45 sans-serif; color: #111; }
main { max-width: 900px; margin: 24px auto; padding: 0 16px; }
header { display: flex; align-items: center; gap: 14px; background: #000080; color: #fff; padding: 10px 16px;
         border: 2px outset #dcdcdc; }
header h1 { margin: 0; font-size: 22px; }
header p { margin: 0; opacity: .85; }
section { background: #f4f4f4; border: 2px outset #dcdcdc; margin-top: 16px; padding: 10px 16px 14px; }
h2 { font-size: 15px; margin: 0 0 8px; color: #000080; }
.folders { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; }
.folders section { margin-top: 0; }
ul { margin: 0; padding-left: 20px; }
li { margin: 2px 0; overflow-wrap: anywhere; }
a { color: #0645ad; }
.empty { color: #666; font-style: italic; }
form { display: flex; gap: 8px; margin-bottom: 10px; }
input[type=search] { flex: 1; font: inherit; padding: 4px 6px; border: 2px inset #dcdcdc; }
button { font: inherit; font-weight: bold; padding: 3px 14px; background: #c0c0c0; border: 2px outset #eee; }
.legend { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8px 16px; }
.legend div { display: flex; align-items: center; gap: 10px; }
.key { flex: none; width: 58px; height: 50px; box-sizing: border-box; display: inline-flex; align-items: center;
       justify-content: center; background: #c0c0c0; border: 3px outset #eee; }
.key img { image-rendering: pixelated; }
.key b { color: #e00000; font-size: 22px; }
.hint { margin: 10px 0 0; color: #333; }
)";

QString linkList(const std::vector<StartPageLink>& links) {
    if (links.empty())
        return QStringLiteral("<p class=\"empty\">No links yet.</p>\n");
    QString html = QStringLiteral("<ul>\n");
    for (const StartPageLink& link : links)
        html += QStringLiteral("<li><a href=\"%1\">%2</a></li>\n").arg(esc(link.url), esc(link.name));
    return html + QStringLiteral("</ul>\n");
}

// A prefix whose query ends in "key=" becomes a plain GET form (the browser form-encodes as the agent does); any
// other prefix gets a form that appends the encoded query to it.
QString searchForm(const QString& prefix) {
    const QUrl url(prefix);
    QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (url.isValid() && !items.isEmpty() && prefix.endsWith(QLatin1Char('=')) && items.last().second.isEmpty()) {
        QUrl action = url;
        action.setQuery(QString());
        QString hidden;
        for (qsizetype i = 0; i + 1 < items.size(); ++i)
            hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                          .arg(esc(items[i].first), esc(items[i].second));
        return QStringLiteral("<form action=\"%1\" method=\"get\">%2"
                              "<input type=\"search\" name=\"%3\" aria-label=\"Search text\" autofocus>"
                              "<button type=\"submit\">Search</button></form>\n")
            .arg(esc(action.toString()), hidden, esc(items.last().first));
    }
    // The prefix goes in as a JSON-style string inside an attribute: escaped for both.
    QString js = prefix;
    js.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("<form onsubmit=\"location.href=&quot;%1&quot;+encodeURIComponent(this.q.value)"
                          ".replace(/%20/g,'+');return false\">"
                          "<input type=\"search\" name=\"q\" aria-label=\"Search text\" autofocus>"
                          "<button type=\"submit\">Search</button></form>\n")
        .arg(esc(js));
}

} // namespace

QString BuildStartPage(const StartPageContent& content) {
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                  "<title>Agent %1</title>\n<style>%2</style>\n</head>\n<body>\n<main>\n")
                       .arg(esc(content.agentName), QString::fromLatin1(kStyle));
    html += QStringLiteral("<header><div><h1>Agent %1</h1><p>Your Roamling start page</p></div></header>\n")
                .arg(esc(content.agentName));

    html += QStringLiteral("<div class=\"folders\">\n");
    for (const StartPageFolder& folder : content.folders)
        html += QStringLiteral("<section><h2>%1</h2>\n%2</section>\n").arg(esc(folder.caption), linkList(folder.links));
    html += QStringLiteral("</div>\n");

    html += QStringLiteral("<section><h2>Search the Web</h2>\n") + searchForm(content.searchUrlPrefix);
    if (content.searches.isEmpty()) {
        html += QStringLiteral("<p class=\"empty\">No searches yet.</p>\n");
    } else {
        std::vector<StartPageLink> links;
        for (const QString& query : content.searches)
            links.push_back({query, content.searchUrlPrefix + ZopSearch::searchText(query)});
        html += QStringLiteral("<h2>Last searches</h2>\n") + linkList(links);
    }
    html += QStringLiteral("</section>\n");

    html += QStringLiteral("<section><h2>ToolBar</h2>\n<div class=\"legend\">\n");
    for (const StartPageLegendRow& row : content.legend) {
        const QString key = row.pictureDataUrl.isEmpty()
                                ? QStringLiteral("<b>A</b>")
                                : QStringLiteral("<img src=\"%1\" alt=\"\">").arg(esc(row.pictureDataUrl));
        html += QStringLiteral("<div><span class=\"key\">%1</span>%2</div>\n").arg(key, esc(row.words));
    }
    html += QStringLiteral("</div>\n<p class=\"hint\">%1</p>\n</section>\n").arg(esc(content.configurationHint));
    html += QStringLiteral("</main>\n</body>\n</html>\n");
    return html;
}
