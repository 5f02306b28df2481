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
    // The validator reports through the schema's handler.
    QXmlSchemaValidator validator(*m_schema);
    return validator.validate(documentText.toUtf8(), QUrl());
}
