/*
 * Holds one process-wide event source, swapped by setShared(), which hands back the previous one,
 * and asked by currentKind().
 */
#include "DKFoundation/DKUserEventSource.h"

#include <utility>

namespace {

std::shared_ptr<DKUserEventSource>& installedSource() {
    static std::shared_ptr<DKUserEventSource> source;
    return source;
}

} // namespace

std::shared_ptr<DKUserEventSource> DKUserEventSource::shared() { return installedSource(); }

std::shared_ptr<DKUserEventSource> DKUserEventSource::setShared(std::shared_ptr<DKUserEventSource> source) {
    return std::exchange(installedSource(), std::move(source));
}

std::optional<DKUserEventKind> DKUserEventSource::currentKind() {
    // This copy keeps the source alive through the call, even if the call replaces it.
    const auto source = installedSource();
    if (!source) return std::nullopt;
    return source->currentEventKind();
}
