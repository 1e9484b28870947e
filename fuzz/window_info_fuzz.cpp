// The window-info reply: any text parses without harm, and a reply the agent formats itself always parses back to
// the page it came from.
#include "browser/link_topics.h"
#include "browser/window_info.h"
#include "fuzz_input.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool utf16 = in.flag();
    const std::string raw = in.rest();
    // The UTF-16 branch takes the bytes as they lie, so unpaired surrogates can get in; an odd
    // last byte is dropped, 7 bytes giving 3 units.
    const QString text = utf16 ? QString(reinterpret_cast<const QChar*>(raw.data()), qsizetype(raw.size() / 2))
                               : QString::fromUtf8(raw.data(), qsizetype(raw.size()));

    if (const auto any = ParseWindowInfo(text)) {
        FUZZ_CHECK(any->url.size() + any->title.size() <= text.size());
    }

    // The first NUL parts URL from title; without one the whole text is the URL and the title
    // stays empty.
    const qsizetype split = text.indexOf(QChar(0));
    const PageInfo page{split < 0 ? text : text.left(split), split < 0 ? QString() : text.mid(split + 1)};
    if (const auto reply = FormatWindowInfo(page)) {
        FUZZ_CHECK(!IsNoPage(page.url));
        const auto parsed = ParseWindowInfo(*reply);
        FUZZ_CHECK(parsed.has_value());
        // Commas come back escaped: a,b in the URL reads a%2Cb.
        FUZZ_CHECK(parsed->url == QString(page.url).replace(QLatin1Char(','), QLatin1String("%2C")));
        const QString title = page.title.isEmpty() ? page.url : page.title;
        FUZZ_CHECK(parsed->title.size() <= MaxTitleLength);
        FUZZ_CHECK(title.startsWith(parsed->title));
        // A cut title may end one unit short of the limit, so that a surrogate pair is not split.
        if (parsed->title.size() < title.size()) {
            FUZZ_CHECK(parsed->title.size() >= MaxTitleLength - 1);
            FUZZ_CHECK(!parsed->title.back().isHighSurrogate());
        }
    } else {
        // With the check above, formatting must fail exactly when IsNoPage holds.
        FUZZ_CHECK(IsNoPage(page.url));
    }

    FUZZ_CHECK(UrlFromOpenItem(page.url + QLatin1String(DdeItemSuffix)) == page.url);
    return 0;
}
