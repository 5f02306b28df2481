#include "core/schemavalidation.h"

#include <QtCore/QUrl>
#include <QtXmlPatterns/QXmlSchema>
#include <QtXmlPatterns/QXmlSchemaValidator>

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
    const QByteArray schemaBytes = schemaText.toUtf8();
    const QByteArray documentBytes = documentText.toUtf8();

    MessageHandler handler;
    QXmlSchema schema;
    schema.setMessageHandler(&handler);
    schema.load(schemaBytes, QUrl());
    if (!schema.isValid())
        return false;

    // The validator reports through the schema's handler.
    QXmlSchemaValidator validator(schema);
    return validator.validate(documentBytes, QUrl());
}
