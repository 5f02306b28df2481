#pragma once

#include "scripting/allcontroldevicesobserver.h"
#include "scripting/channelvalue.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class Channel;
class ControlNode;
class Document;
class QTextEdit;

// The one object through which a script reaches the program, published to
// it as "kor": the project's surfaces, fixtures, media and 3D models by index
// and name, the control-node tree (listed, triggered and set as a mapping
// sets it), the channels of the control devices (inspected and set, plain or
// normalised), and lines in the script dialog's "Log" pane. It hears every
// open control device (onChannelEvent) and every drawn frame (onLoop).
//
// Slots that fail write a line into the log pane; none raises into Python.
// The project is the document the main window installs
// (CFInstallable<Document>). Main thread only.
class ScriptableObject : public QObject, private AllControlDevicesObserver
{
    Q_OBJECT

public:
    // logPane is not owned.
    ScriptableObject(QObject *parent, QTextEdit *logPane);
    ~ScriptableObject() override;

    // Appending past this many characters clears the pane.
    static const int kLogLimit = 1000000;

Q_SIGNALS:
    // For every URL event of an open control device: the channel URL.
    void onChannelEvent(QString channelUrl);
    // Once per drawn frame.
    void onLoop();

public Q_SLOTS:
    void log(QString str);

    int getSurfaceCount();
    QString getSurfaceName(int idx);
    int getFixtureCount();
    QString getFixtureName(int idx);
    int getMediaCount();
    QString getMediaName(int idx);
    int get3dModelCount();
    QString get3dModelName(int idx);

    QStringList getAllControlNodes(bool onlyMappable);
    QStringList getChildControlNodes(QString nodeUrl, bool onlyMappable);
    QStringList getDescendantControlNodes(QString nodeUrl, bool onlyMappable);
    void triggerControlNode(QString nodeUrl);
    // Declared in this order, which is also the order Python calls try them in.
    void setControlNodeValue(QString nodeUrl, int value);
    void setControlNodeValue(QString nodeUrl, bool value);
    void setControlNodeValue(QString nodeUrl, double value);
    void setControlNodeValue(QString nodeUrl, QString value);
    void setControlNodeNormalizedValue(QString nodeUrl, double value);

    QString getChannelDeviceUrl(QString channelUrl);
    QString getChannelDeviceName(QString channelUrl);
    QString getChannelControllerType(QString channelUrl);
    // Nothing for no value (None).
    void setChannelValue(QString channelUrl, ChannelValue *scriptableValue);
    void setChannelNormalizedValue(QString channelUrl, double newValue);
    // The object returned is always the same one, overwritten by each call
    // of this and the four below.
    ChannelValue *getChannelValue(QString channelUrl);
    ChannelValue *doubleValue(double v, double min, double max);
    ChannelValue *intValue(int v, int min, int max);
    ChannelValue *boolValue(bool v);
    ChannelValue *stringValue(QString v);

private:
    void onUrlEvent(ControlDevice &device, const std::string &url) override;

    static void collectControlNodes(QStringList &list, const ControlNode *node, bool onlyMappable);
    Document *document() const;
    Channel *findChannel(const QString &channelUrl) const;
    QString modelText(int row, int count, int role, int which);

    QPointer<QTextEdit> m_logPane;
    ChannelValue m_value;
};
