/*
 * Walks the body with a pull parser, one loop for the properties and one for the variables inside
 * each, skipping foreign elements.
 */
#include "reach/EventProperties.h"

#include <QXmlStreamReader>

namespace {

constexpr auto kEventNamespace = "urn:schemas-upnp-org:event-1-0";

bool IsEventElement(const QXmlStreamReader& xml, const char* name) {
    return xml.name() == QLatin1String(name) && xml.namespaceUri() == QLatin1String(kEventNamespace);
}

}  // namespace

std::vector<std::pair<QString, QString>> ReadEventProperties(const QByteArray& body) {
    std::vector<std::pair<QString, QString>> properties;
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || !IsEventElement(xml, "propertyset")) return {};
    while (xml.readNextStartElement()) {
        if (!IsEventElement(xml, "property")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            const QString name = xml.name().toString();
            // Reading the text also consumes the end tag, so the loop moves on to the next
            // sibling.
            const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
            if (!xml.hasError()) properties.emplace_back(name, value);
        }
    }
    // An error anywhere discards what was already collected, so a truncated body yields nothing
    // rather than a part.
    if (xml.hasError()) return {};
    return properties;
}
