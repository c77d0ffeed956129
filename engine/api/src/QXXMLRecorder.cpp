#include <Vantrel/QXXMLRecorder.h>

#include "base/Time.h"
#include "color/EnumConverters.h"
#include "displaylist/Contents.h"
#include "recorder/Recorder.h"
#include "xml/XMLDocument.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

const QX::DisplayList::Contents* engine_contents(QXDisplayListContentsRef ref) {
    return reinterpret_cast<const QX::DisplayList::Contents*>(ref);
}

char* copy_string(const std::string& text) { return strdup(text.c_str()); }

} // namespace

extern "C" {

bool QXXMLRecorderInstalled(void) { return QX::Recorder::settings().installed; }

void QXXMLRecorderInstall(void) { QX::Recorder::settings().installed = true; }

void QXXMLRecorderStart(void) {
    QX::Recorder::Settings& settings = QX::Recorder::settings();
    if (!settings.installed) {
        std::cout << "Set QX_XML_RECORDER=1 in environment to enable recording.\n";
        return;
    }
    settings.enabled = true;
}

void QXXMLRecorderStop(void) { QX::Recorder::settings().enabled = false; }

void QXXMLRecorderMarkFrame(const char* objectKind, const void* object, QXDisplayListContentsRef contents, GXSize size,
                            QXColorSpace space) {
    const QX::Recorder::Settings& settings = QX::Recorder::settings();
    const QX::DisplayList::Contents* engine = engine_contents(contents);
    if (!settings.enabled || !engine || !engine->xml_document) return;
    QX::Recorder::Frame frame{objectKind ? objectKind : "object", object};
    frame.width = size.width;
    frame.height = size.height;
    // The linear spaces are the ones whose transfer bits are clear.
    const auto engine_space = qx_color_space(space);
    frame.linear = engine_space && (*engine_space & 0xf0) == 0;
    frame.time = QX::current_time_seconds();
    QX::Recorder::write_frame(settings, frame, *engine->xml_document, std::cout);
}

char* QXXMLRecorderExportGXImage(const GXImage& image, uint32_t identifier) {
    auto path = QX::Recorder::export_image(QX::Recorder::settings(), image, identifier);
    return path ? copy_string(*path) : nullptr;
}

char* QXDisplayListContentsXMLDescription(QXDisplayListContentsRef contents) {
    return QXDisplayListContentsXMLDescription2(contents, 0, GXSize(0, 0));
}

char* QXDisplayListContentsXMLDescription2(QXDisplayListContentsRef contents, uint32_t flags, GXSize size) {
    const QX::DisplayList::Contents* engine = engine_contents(contents);
    if (!engine || !engine->xml_document) return nullptr;
    std::ostringstream text;
    engine->xml_document->print(text, size.width, size.height, flags);
    return copy_string(text.str());
}

char* QXDisplayListContentsXMLDictionary(QXDisplayListContentsRef contents, uint32_t flags) {
    const QX::DisplayList::Contents* engine = engine_contents(contents);
    if (!engine || !engine->xml_document) return nullptr;
    return copy_string(engine->xml_document->dictionary(flags).dump());
}
}
