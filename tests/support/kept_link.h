#pragma once
// The window owns the link it starts; a test or benchmark that talks to that link keeps a pointer to it here.

#include "browser/extension_link.h"
#include "ui/main/zop_form.h"

// factory as the window calls it, with kept set to what it started when that is the extension link, else nullptr.
inline ZopForm::TransportFactory KeepingLink(ZopForm::TransportFactory factory, ExtensionLink*& kept) {
    kept = nullptr;
    return [factory = std::move(factory), &kept](const QString& dir, const QString& mode, QObject* parent) {
        auto started = factory(dir, mode, parent);
        kept = qobject_cast<ExtensionLink*>(started.get());
        return started;
    };
}
