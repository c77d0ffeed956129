/*
 * Switches XML recording on and off and returns display list contents as XML text or as a
 * dictionary dump. Installing, starting and stopping set flags in the shared recorder settings,
 * and starting works only once the installed flag is set. Frame marks and image exports are passed
 * on to the recorder, while the descriptions read the XML document attached to the contents.
 */
#include <Vantrel/QXXMLRecorder.h>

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

// strdup allocates with malloc, so the receiver must release the string with free.
char* copy_string(const std::string& text) { return strdup(text.c_str()); }

} // namespace

extern "C" {

bool QXXMLRecorderInstalled(void) { return QX::Recorder::settings().installed; }

void QXXMLRecorderInstall(void) { QX::Recorder::settings().installed = true; }

void QXXMLRecorderStart(void) {
    QX::Recorder::Settings& settings = QX::Recorder::settings();
    if (!settings.installed) {
        std::cout << "Set QX_XML_RECORDER=1 in environment to enable recording.\n";
        // The enabled flag is left as it was, so a later install does not begin recording until
        // start is called again.
        return;
    }
    settings.enabled = true;
}

void QXXMLRecorderStop(void) { QX::Recorder::settings().enabled = false; }

void QXXMLRecorderMarkFrame(const char* objectKind, const void* object, QXDisplayListContentsRef contents, GXSize size,
                            QXColorSpace space) {
    const QX::DisplayList::Contents* engine = engine_contents(contents);
    // Null contents still mark the frame, only with no document.
    QX::Recorder::mark_frame(objectKind, object, engine ? engine->xml_document.get() : nullptr, size.width, size.height,
                             space);
}

char* QXXMLRecorderExportGXImage(const GXImage& image, uint32_t identifier) {
    auto path = QX::Recorder::export_image(QX::Recorder::settings(), image, identifier);
    // Null tells the caller that the export yielded no path.
    return path ? copy_string(*path) : nullptr;
}

char* QXDisplayListContentsXMLDescription(QXDisplayListContentsRef contents) {
    return QXDisplayListContentsXMLDescription2(contents, 0, GXSize(0, 0));
}

char* QXDisplayListContentsXMLDescription2(QXDisplayListContentsRef contents, uint32_t flags, GXSize size) {
    const QX::DisplayList::Contents* engine = engine_contents(contents);
    // Contents without a document give null, not an empty string, so callers must check before
    // using the text.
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
