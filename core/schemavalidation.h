#pragma once

#include <QtCore/QString>
#include <QtXmlPatterns/QAbstractMessageHandler>
#include <QtXmlPatterns/QSourceLocation>

#include <memory>

class QXmlSchema;

// Takes the messages of the schema engine in place of Qt's default handler, so
// that schema and validation errors reach neither the console nor the log. It
// keeps only the last message.
class MessageHandler : public QAbstractMessageHandler
{
    Q_OBJECT

public:
    MessageHandler();
    ~MessageHandler() override;

    // The last message; the description is empty before the first one.
    QtMsgType messageType() const { return m_messageType; }
    QString description() const { return m_description; }
    QSourceLocation sourceLocation() const { return m_sourceLocation; }

protected:
    void handleMessage(QtMsgType type, const QString &description, const QUrl &identifier,
                       const QSourceLocation &sourceLocation) override;

private:
    QtMsgType m_messageType = QtDebugMsg;
    QString m_description;
    QSourceLocation m_sourceLocation;
};

// True when the schema is valid and the document is valid against it. Errors of
// either end as false without a message anywhere. The schema given is the only
// one: the schemas a document names (xsi:schemaLocation,
// xsi:noNamespaceSchemaLocation) are never loaded, from the network or the disk.
bool validateXml(const QString &schemaText, const QString &documentText);

// A schema compiled once for many documents: what validateXml does, without
// compiling the schema again for every document. Messages stay silent as
// there.
class SchemaValidator
{
public:
    explicit SchemaValidator(const QString &schemaText);
    ~SchemaValidator();

    bool isSchemaValid() const;
    // False for an invalid schema or document.
    bool validate(const QString &documentText) const;

private:
    std::unique_ptr<MessageHandler> m_handler;
    std::unique_ptr<QXmlSchema> m_schema;
};
