#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

class QDataStream;

// A project's reference to a resource file (a 3D model, a background or mask
// picture). Whenever it is given a name it resolves it against the folders of
// the project being loaded and of the place where that project was saved, so a
// project folder that moved together with its files finds them again.
// Main thread only.
class FilePath
{
public:
    FilePath() = default;
    // Logs every copy: copies are made whenever the lists and variants hand
    // entries around, and the trace shows which file travelled where.
    FilePath(const FilePath &other);
    explicit FilePath(const QString &name);
    FilePath &operator=(const FilePath &other) = default;
    virtual ~FilePath();

    virtual QVariantMap toVariantMap() const;
    // Reads "filepath" (empty when absent); with relink, a file still missing
    // is looked for further (which may ask the user). Always true.
    virtual bool fromVariantMap(const QVariantMap &map, bool relink);
    // Looks for a replacement of a missing file; keeps the path when none is found.
    virtual void relink();

    // Resolves and stores the name; always true.
    bool setFileName(const QString &name);
    const QString &fileName() const { return m_fileName; }
    bool exists() const;
    // The file name alone when the file exists, else the whole stored path.
    QString displayName() const;
    // The folder holding the file when it exists, else the whole stored path.
    QString absoluteFolder() const;
    // The stored path relative to the folder of the project loaded last.
    QString relativeFilePath() const;
    // Whether the named file (not the stored one) holds a zero byte; false when
    // it cannot be opened.
    static bool isBinaryFile(const QString &name);

    // Exact, case-sensitive comparison of the stored paths.
    bool operator==(const FilePath &other) const { return m_fileName == other.m_fileName; }
    bool operator!=(const FilePath &other) const { return !(*this == other); }

    // A QVariant of the registered type "FilePath" holding a copy.
    QVariant toVariant() const;

private:
    QString m_fileName;
};

Q_DECLARE_METATYPE(FilePath)

// The stream form: the stored path relative to the folder of the project loaded
// last; reading resolves the text again against the current project folders.
QDataStream &operator<<(QDataStream &stream, const FilePath &path);
QDataStream &operator>>(QDataStream &stream, FilePath &path);

// A background or mask picture with the flag that keeps its aspect ratio.
class BackgroundFilePath : public FilePath
{
public:
    BackgroundFilePath() = default;
    explicit BackgroundFilePath(const QString &name, bool preserveRatio = false);

    QVariantMap toVariantMap() const override;
    bool fromVariantMap(const QVariantMap &map, bool relink) override;

    bool preserveRatio() const { return m_preserveRatio; }
    void setPreserveRatio(bool preserveRatio) { m_preserveRatio = preserveRatio; }

private:
    bool m_preserveRatio = false;
};
