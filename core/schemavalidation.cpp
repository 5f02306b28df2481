#include "core/schemavalidation.h"

#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>
#include <QtXmlPatterns/QXmlSchema>
#include <QtXmlPatterns/QXmlSchemaValidator>

namespace {

// The document as the schema engine is to see it: the same elements,
// attributes, text, comments and instructions, entities expanded and the
// defaults of its internal subset applied (the subset itself left out), but
// without the xsi:schemaLocation and xsi:noNamespaceSchemaLocation attributes
// of any element. The engine loads every schema those name, from the network
// or the disk, waiting for each on the calling thread with the program's
// events running, and then takes what it loaded as part of the schema to
// validate against. False when the text is not well-formed XML.
bool withoutSchemaLocations(const QString &documentText, QByteArray *out)
{
    static const QString instanceNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    QXmlStreamReader reader(documentText);
    QXmlStreamWriter writer(out);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement: {
            // Written with the names and prefixes it had, so that prefixed
            // values (xsi:type) mean what they meant.
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations()) {
                if (declaration.prefix().isEmpty())
                    writer.writeDefaultNamespace(declaration.namespaceUri().toString());
                else
                    writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
            }
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.namespaceUri() == instanceNamespace
                    && (attribute.name() == QLatin1String("schemaLocation")
                        || attribute.name() == QLatin1String("noNamespaceSchemaLocation")))
                    continue;
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                reader.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EntityReference:
            // One the reader could not expand: still unknown to the engine,
            // which refuses it as it would have.
            writer.writeEntityReference(reader.name().toString());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::NoToken:
        case QXmlStreamReader::Invalid:
            break;
        }
    }
    return !reader.hasError();
}

} // namespace

MessageHandler::MessageHandler()
    : QAbstractMessageHandler(nullptr)
{
}

MessageHandler::~MessageHandler() = default;

void MessageHandler::handleMessage(QtMsgType type, const QString &description, const QUrl &,
                                   const QSourceLocation &sourceLocation)
{
    m_messageType = type;
    m_description = description;
    m_sourceLocation = sourceLocation;
}

bool validateXml(const QString &schemaText, const QString &documentText)
{
    return SchemaValidator(schemaText).validate(documentText);
}

SchemaValidator::SchemaValidator(const QString &schemaText)
    : m_handler(std::make_unique<MessageHandler>())
    , m_schema(std::make_unique<QXmlSchema>())
{
    m_schema->setMessageHandler(m_handler.get());
    m_schema->load(schemaText.toUtf8(), QUrl());
}

SchemaValidator::~SchemaValidator() = default;

bool SchemaValidator::isSchemaValid() const
{
    return m_schema->isValid();
}

bool SchemaValidator::validate(const QString &documentText) const
{
    if (!m_schema->isValid())
        return false;
    // Only the built-in schema counts: nothing a document names is loaded.
    QByteArray document;
    if (!withoutSchemaLocations(documentText, &document))
        return false;
    // The validator reports through the schema's handler.
    QXmlSchemaValidator validator(*m_schema);
    return validator.validate(document, QUrl());
}
