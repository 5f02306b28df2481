/*
 * Exercises how FilePath turns a name into a stored path, how that path is written to maps and
 * streams, and how missing files are looked for again. Resolution rests on shared state: the
 * process's current folder and the project folders held by the single
 * DocumentResourcesRelinkingHandler. Each test starts in its own temporary folder with a new
 * handler, and has to lay out files and folders before it builds a FilePath, because the name is
 * resolved on construction. Questions go to a DialogResponder, which holds queued answers and
 * records what was asked.
 */
#include "core/filepath.h"

#include "core/relinking.h"
#include "core/variantstream.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

namespace {

// The parent folders are made first, since opening a QFile creates the file but not the folders
// above it. The file closes when the local QFile goes out of scope, so its contents can be read as
// soon as this returns.
void writeFile(const QString &path, const QByteArray &contents = QByteArray("text\n"))
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

// Asked for at each use rather than kept, because init deletes the handler between tests and a
// stored pointer would dangle.
DocumentResourcesRelinkingHandler *handler()
{
    return DocumentResourcesRelinkingHandler::instance();
}

// A QString as a QDataStream writes it: its byte length, then UTF-16 big-endian.
QByteArray streamedString(const QString &text)
{
    // The length counts bytes, not characters: "a.b" has three UTF-16 units and gives the prefix
    // 6. An empty text gives the prefix 0 and nothing after it.
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(text.size() * 2), bytes.data());
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot named x_data with the slot x, so the
// two names have to change together.
class TestFilePath : public QObject
{
    Q_OBJECT

private:
    // Set from init to cleanup and null outside that span, so root() may be called only in
    // between.
    QTemporaryDir *m_dir = nullptr;
    QString m_startFolder;

    QString root() const { return m_dir->path(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_startFolder = QDir::currentPath();
    }

    // Qt Test calls this before each data row as well as each plain test, so no row sees the files
    // or the relinking state of another.
    void init()
    {
        // A fresh handler, as in a process that has loaded nothing yet.
        delete DocumentResourcesRelinkingHandler::instance();
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(root()));
    }

    // Runs after a failed test too. The temporary folder is left before it is deleted, because
    // some platforms refuse to remove a folder that is still the current one.
    void cleanup()
    {
        QDir::setCurrent(m_startFolder);
        delete m_dir;
        m_dir = nullptr;
    }

    void beforeAnyLoadBothFoldersAreTheCurrentFolder()
    {
        QCOMPARE(handler()->newProjectFolder().absolutePath(), QDir::currentPath());
        QCOMPARE(handler()->oldProjectFolder().absolutePath(), QDir::currentPath());
        QVERIFY(handler()->searchFolders().empty());
        QVERIFY(!handler()->neverAskAgain());

        writeFile(root() + "/here.png");
        // With no project loaded the current folder stands in for the project folder, so a bare
        // name is both found in it and written relative to it.
        QCOMPARE(FilePath("here.png").fileName(), root() + "/here.png");
        QCOMPARE(FilePath("here.png").relativeFilePath(), QString("here.png"));
    }

    void existingPathIsStoredCleanAndAbsolute_data()
    {
        // The rows write the temporary folder as '@' and the test puts the real path in. Qt Test
        // runs a data function before init, when m_dir is still null, so root() can't be called
        // here.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("clean absolute path unchanged") << "@/pics/a.png" << "@/pics/a.png";
        QTest::newRow("relative path from the current folder") << "pics/a.png" << "@/pics/a.png";
        QTest::newRow("dot, dot-dot and doubled separators removed") << "@/pics/./x/..//a.png" << "@/pics/a.png";
        QTest::newRow("existing folder") << "./pics" << "@/pics";
    }

    void existingPathIsStoredCleanAndAbsolute()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        writeFile(root() + "/pics/a.png");
        // Without the folder x, a file system that follows each part of a path in turn could not
        // reach a.png through x/.. in the third row.
        QVERIFY(QDir().mkpath(root() + "/pics/x"));
        const FilePath path(name.replace('@', root()));
        QCOMPARE(path.fileName(), stored.replace('@', root()));
        QVERIFY(path.exists());
    }

    void followsAMovedProjectFolder_data()
    {
        QTest::addColumn<QString>("fileInTree");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // '<' is the folder the project was saved in, '>' the folder it is
        // opened from; the tree is built under '<' and then moved to '>'.
        QTest::newRow("absolute path, file beside the project")
            << "back.png" << "</back.png" << ">/back.png";
        QTest::newRow("relative path into a subfolder, as streams write it")
            << "models/m.obj" << "models/m.obj" << ">/models/m.obj";
        QTest::newRow("relative path with dot parts")
            << "models/m.obj" << "./models/../models/m.obj" << ">/models/m.obj";
        // Neither the old path nor models/m.obj under the new folder exists, so the match comes
        // from the file name alone: m.obj beside the project.
        QTest::newRow("absolute path of a subfolder, found by file name beside the project")
            << "m.obj" << "</models/m.obj" << ">/m.obj";
    }

    void followsAMovedProjectFolder()
    {
        QFETCH(QString, fileInTree);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        const QString oldFolder = root() + "/saved/show";
        const QString newFolder = root() + "/elsewhere/show";
        writeFile(oldFolder + "/" + fileInTree);
        writeFile(oldFolder + "/show.kor");
        QVERIFY(QDir().mkpath(root() + "/elsewhere"));
        QVERIFY(QDir().rename(oldFolder, newFolder));
        QVERIFY(!QFileInfo::exists(oldFolder));
        // Loading from a third folder, so the current folder finds nothing.
        QVERIFY(QDir().mkpath(root() + "/cwd"));
        QVERIFY(QDir::setCurrent(root() + "/cwd"));

        handler()->setProjectFolders(QDir(newFolder), QDir(oldFolder));
        const FilePath path(name.replace('<', oldFolder).replace('>', newFolder));
        QCOMPARE(path.fileName(), stored.replace('<', oldFolder).replace('>', newFolder));
        QVERIFY(path.exists());
    }

    // Together the rows fix the full order: the name as given, the whole name under the new
    // folder, the whole name under the old one, then the bare file name in the new folder and last
    // in the old. In the third row N/f.png exists too, yet sub/f.png resolves to O/sub/f.png,
    // because a whole name ranks above a bare one.
    void resolutionOrder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // 'C' current folder, 'N' new project folder, 'O' old project folder.
        QTest::newRow("the name itself before either folder")
            << QStringList{"C/sub/f.png", "N/sub/f.png", "O/sub/f.png"} << "sub/f.png" << "C/sub/f.png";
        QTest::newRow("the new folder before the old one")
            << QStringList{"N/sub/f.png", "O/sub/f.png"} << "sub/f.png" << "N/sub/f.png";
        QTest::newRow("the whole name in the old folder before the file name in the new one")
            << QStringList{"N/f.png", "O/sub/f.png"} << "sub/f.png" << "O/sub/f.png";
        QTest::newRow("the file name in the new folder before the old one")
            << QStringList{"N/f.png", "O/f.png"} << "sub/f.png" << "N/f.png";
        QTest::newRow("the file name in the old folder last")
            << QStringList{"O/f.png"} << "sub/f.png" << "O/f.png";
    }

    void resolutionOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        // Takes its text by value because replace edits it in place. The patterns are anchored at
        // the start, so one expansion isn't touched by the next: once C/sub/f.png begins with the
        // root path, neither ^N nor ^O matches it.
        auto expand = [this](QString text) {
            return text.replace(QRegularExpression("^C"), root() + "/cwd")
                .replace(QRegularExpression("^N"), root() + "/new")
                .replace(QRegularExpression("^O"), root() + "/old");
        };
        for (const QString &file : files)
            writeFile(expand(file));
        QVERIFY(QDir().mkpath(root() + "/cwd"));
        QVERIFY(QDir().mkpath(root() + "/new"));
        QVERIFY(QDir().mkpath(root() + "/old"));
        QVERIFY(QDir::setCurrent(root() + "/cwd"));
        handler()->setProjectFolders(QDir(root() + "/new"), QDir(root() + "/old"));

        QCOMPARE(FilePath(name).fileName(), expand(stored));
    }

    void missingFileKeepsItsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("relative") << "models/gone.obj";
        QTest::newRow("absolute, with dot parts") << "/nowhere/./at/../all/gone.png";
        QTest::newRow("empty") << "";
        QTest::newRow("ends in a separator") << "models/";
    }

    void missingFileKeepsItsName()
    {
        QFETCH(QString, name);
        // Both folders exist, so adding an empty file name to either gives a path that exists. The
        // rows for an empty name and for models/ hold that this doesn't count as finding the file.
        QVERIFY(QDir().mkpath(root() + "/new"));
        QVERIFY(QDir().mkpath(root() + "/old"));
        handler()->setProjectFolders(QDir(root() + "/new"), QDir(root() + "/old"));
        const FilePath path(name);
        QCOMPARE(path.fileName(), name);
        QVERIFY(!path.exists());
        // With no file behind the path, no name or folder is split off: both calls give back the
        // text as entered, dot parts included.
        QCOMPARE(path.displayName(), name);
        QCOMPARE(path.absoluteFolder(), name);
    }

    void displayNameAndFolderOfAnExistingFile()
    {
        writeFile(root() + "/pics/a.png");
        const FilePath path(root() + "/pics/a.png");
        QCOMPARE(path.displayName(), QString("a.png"));
        QCOMPARE(path.absoluteFolder(), root() + "/pics");
    }

    void equalityComparesTheStoredPaths()
    {
        writeFile(root() + "/a.png");
        // Both resolve to the same cleaned absolute path.
        QVERIFY(FilePath("./a.png") == FilePath("a.png"));
        // Missing files keep their text, which differs.
        QVERIFY(FilePath("./b.png") != FilePath("b.png"));
        QVERIFY(FilePath("B.png") != FilePath("b.png"));
        QVERIFY(FilePath() == FilePath(""));
    }

    void copiesAndNamesAreLogged()
    {
        LogCapture capture;
        const FilePath original("gone.png");
        QVERIFY(capture.contains("FilePath::setFileName : \"gone.png\""));
        QVERIFY(capture.contains("FilePath::setFileName : Retained absolute path : \"gone.png\""));
        capture.clear();
        const FilePath copy(original);
        QVERIFY(capture.contains("FilePath::FilePath : \"gone.png\""));
        QCOMPARE(copy.fileName(), QString("gone.png"));
    }

    void mapForms()
    {
        writeFile(root() + "/a.png");
        FilePath path;
        QVERIFY(path.fromVariantMap(QVariantMap{{"filepath", "a.png"}}, false));
        QCOMPARE(path.fileName(), root() + "/a.png");
        // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        QCOMPARE(path.toVariantMap(), (QVariantMap{{"filepath", root() + "/a.png"}}));

        // A map without the key still succeeds and empties the path, so the a.png read before
        // doesn't linger.
        QVERIFY(path.fromVariantMap(QVariantMap(), false));
        QCOMPARE(path.fileName(), QString());

        // Without the preserveRatio key the flag reads as false, yet it is written out all the
        // same, so a saved map has both keys.
        BackgroundFilePath picture;
        QVERIFY(picture.fromVariantMap(QVariantMap{{"filepath", "a.png"}}, false));
        QVERIFY(!picture.preserveRatio());
        QCOMPARE(picture.toVariantMap(), (QVariantMap{{"filepath", root() + "/a.png"}, {"preserveRatio", false}}));

        BackgroundFilePath kept;
        QVERIFY(kept.fromVariantMap(QVariantMap{{"filepath", "a.png"}, {"preserveRatio", true}}, false));
        QVERIFY(kept.preserveRatio());
        QCOMPARE(kept.toVariantMap().value("preserveRatio"), QVariant(true));
    }

    void binaryFileTest_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("binary");
        // The zero lies at offset 1500, so looking at the first kilobyte alone would take the file
        // for text. It is added as a one-byte array because a string literal would end at it.
        QTest::newRow("zero byte after 1500 bytes of text") << QByteArray(1500, 'a') + QByteArray(1, '\0') + "tail"
                                                            << true;
        // Here the zero is at offset 1024, the very first byte after a kilobyte of text, where an
        // off-by-one at the block edge would miss it.
        QTest::newRow("zero byte first in the second block") << QByteArray(1024, 'a') + QByteArray(1, '\0') << true;
        QTest::newRow("plain text of several blocks") << QByteArray(3000, 'v') << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void binaryFileTest()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, binary);
        writeFile(root() + "/model.obj", contents);
        QCOMPARE(FilePath::isBinaryFile(root() + "/model.obj"), binary);
    }

    // A false result covers both text and a file that can't be opened, so a caller that must tell
    // them apart has to check for the file itself.
    void unreadableFileIsNotBinary()
    {
        QVERIFY(!FilePath::isBinaryFile(root() + "/missing.obj"));
    }

    void streamLayoutIsTheRelativePath_data()
    {
        // Paths are written relative to the new project folder, root/show here: m.obj lies inside
        // it, while pics/a.png takes one step up. A missing relative name goes out as it was
        // stored.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("inside the project folder") << "@/show/models/m.obj" << "models/m.obj";
        QTest::newRow("beside the project folder") << "@/pics/a.png" << "../pics/a.png";
        QTest::newRow("missing relative name unchanged") << "gone/x.png" << "gone/x.png";
    }

    void streamLayoutIsTheRelativePath()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        writeFile(root() + "/show/models/m.obj");
        writeFile(root() + "/pics/a.png");
        handler()->setProjectFolders(QDir(root() + "/show"), QDir(root() + "/saved/show"));

        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The version decides how values are laid out and isn't recorded in the stream, so writer
        // and reader have to set the same one.
        out.setVersion(12);
        out << FilePath(name.replace('@', root()));
        QCOMPARE(bytes, streamedString(written));
    }

    void variantRoundTripInAVersion12Stream()
    {
        writeFile(root() + "/show/pics/back.png");
        handler()->setProjectFolders(QDir(root() + "/show"), QDir(root() + "/saved"));
        const FilePath path(root() + "/show/pics/back.png");
        const QVariant variant = path.toVariant();
        QCOMPARE(variant.userType(), qMetaTypeId<FilePath>());
        QCOMPARE(QByteArray(QMetaType::typeName(variant.userType())), QByteArray("FilePath"));

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(12);
            out << variant;
        }
        // A user type: the user type code of version 12 streams (127), the
        // null flag, the type name with its zero byte, then the path relative
        // to the project folder.
        const QByteArray expected = bigEndian32(127) + QByteArray(1, '\0') + bigEndian32(9)
            + QByteArray("FilePath", 9) + streamedString("pics/back.png");
        // The 9 counts the eight letters of FilePath and the closing zero. The header takes 4 + 1
        // + 4 + 9 bytes and the path 4 + 26, for the 13 characters of pics/back.png, which makes
        // 48 in all.
        QCOMPARE(bytes, expected);

        // Read back from another current folder: the relative text resolves
        // against the project folder.
        QVERIFY(QDir().mkpath(root() + "/cwd"));
        QVERIFY(QDir::setCurrent(root() + "/cwd"));
        QDataStream in(bytes);
        in.setVersion(12);
        QVariant read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read.userType(), qMetaTypeId<FilePath>());
        QCOMPARE(read.value<FilePath>().fileName(), root() + "/show/pics/back.png");
        QVERIFY(read.value<FilePath>() == path);

        // The guarded reader of project files lets the type through.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QDataStream guarded(&buffer);
        guarded.setVersion(12);
        QVariant checked;
        QVERIFY(VariantStream::readVariant(guarded, &checked));
        QCOMPARE(checked.value<FilePath>().fileName(), root() + "/show/pics/back.png");
    }

    void streamedPathFollowsTheNextProjectFolder()
    {
        // Written while one project is loaded, read while its moved copy is.
        writeFile(root() + "/a/show/pics/back.png");
        // Old and new are the same, as for a project opened where it was saved. They must be set
        // before writing, since the path is made relative at that moment: the stream gets
        // pics/back.png and no trace of a/show.
        handler()->setProjectFolders(QDir(root() + "/a/show"), QDir(root() + "/a/show"));
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(12);
            out << FilePath(root() + "/a/show/pics/back.png").toVariant();
        }
        QVERIFY(QDir().mkpath(root() + "/b"));
        QVERIFY(QDir().rename(root() + "/a/show", root() + "/b/show"));
        // Only b/show holds the file now. The text is resolved while it is read, so the new
        // folders have to be in place before that.
        handler()->setProjectFolders(QDir(root() + "/b/show"), QDir(root() + "/a/show"));
        QDataStream in(bytes);
        in.setVersion(12);
        QVariant read;
        in >> read;
        QCOMPARE(read.value<FilePath>().fileName(), root() + "/b/show/pics/back.png");
    }

    void setProjectFoldersStartsARelinkingState()
    {
        QVERIFY(QDir().mkpath(root() + "/new"));
        handler()->setProjectFolders(QDir(root() + "/new"), QDir(root() + "/old"));
        QCOMPARE(handler()->newProjectFolder().absolutePath(), root() + "/new");
        QCOMPARE(handler()->oldProjectFolder().absolutePath(), root() + "/old");
        QCOMPARE(handler()->searchFolders(), std::vector<QString>{root() + "/new"});
        QVERIFY(handler()->relinkedPaths().isEmpty());
        QVERIFY(!handler()->neverAskAgain());
    }

    void locateFileFindsWithoutAsking_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("missing");
        QTest::newRow("resolved against the project folders") << "new/models/m.obj" << "models/m.obj";
        QTest::newRow("by file name in the new project folder") << "new/m.obj" << "/gone/models/m.obj";
    }

    void locateFileFindsWithoutAsking()
    {
        QFETCH(QString, file);
        QFETCH(QString, missing);
        DialogResponder responder;
        writeFile(root() + "/" + file);
        // An empty current folder keeps the name itself from being found, so the match has to come
        // from the new project folder.
        QVERIFY(QDir().mkpath(root() + "/cwd"));
        QVERIFY(QDir::setCurrent(root() + "/cwd"));
        handler()->setProjectFolders(QDir(root() + "/new"), QDir(root() + "/old"));
        QCOMPARE(handler()->locateFile(missing), root() + "/" + file);
        QVERIFY(responder.messages.isEmpty());
    }

    void relinkAsksAndRemembers()
    {
        DialogResponder responder;
        writeFile(root() + "/found/elsewhere/m.obj");
        QVERIFY(QDir().mkpath(root() + "/new"));
        handler()->setProjectFolders(QDir(root() + "/new"), QDir(root() + "/old"));

        FilePath path("/gone/m.obj");
        QVERIFY(!path.exists());
        // The question and the file dialog take one queued answer each: Yes opens the dialog, and
        // the dialog returns the one path.
        responder.queue(QMessageBox::Yes);
        responder.queue(QStringList{root() + "/found/elsewhere/m.obj"});
        path.relink();
        QCOMPARE(path.fileName(), root() + "/found/elsewhere/m.obj");
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QString("File missing"));
        QCOMPARE(responder.messages.first().text, QString("The file m.obj is missing. Do you want to locate it ?"));
        QCOMPARE(responder.messages.first().buttons,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll);
        QCOMPARE(responder.messages.first().defaultButton, QMessageBox::Yes);
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().caption, QString("Locate File \"m.obj\""));
        QCOMPARE(responder.fileRequests.first().directory, QString("."));
        QCOMPARE(responder.fileRequests.first().filter, QString("All Files (*.*)"));
        // The folder of the chosen file is kept twice: in the settings as the last one used, and
        // in the handler's search list, after the project folder.
        QCOMPARE(QSettings().value("filedialog/lastdir").toString(), root() + "/found/elsewhere");
        QCOMPARE(handler()->searchFolders(),
            (std::vector<QString>{root() + "/new", root() + "/found/elsewhere"}));

        // The same path again, and a sibling file in the located folder,
        // are found without a question.
        writeFile(root() + "/found/elsewhere/other.obj");
        FilePath again("/gone/m.obj");
        again.relink();
        QCOMPARE(again.fileName(), root() + "/found/elsewhere/m.obj");
        // This path was never located itself. It is found because its file name exists in
        // found/elsewhere, which the first answer added to the search list.
        FilePath sibling("/gone/other.obj");
        sibling.relink();
        QCOMPARE(sibling.fileName(), root() + "/found/elsewhere/other.obj");
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.unexpected, 0);
    }

    void relinkLeavesThePathWhenNothingIsChosen_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("chosen");
        QTest::newRow("No") << int(QMessageBox::No) << QStringList();
        QTest::newRow("dialog cancelled") << int(QMessageBox::Yes) << QStringList();
        // A choice is checked as well: a path that names no file changes nothing, just like a
        // cancelled dialog.
        QTest::newRow("chosen file does not exist") << int(QMessageBox::Yes) << QStringList{"/not/there.obj"};
    }

    void relinkLeavesThePathWhenNothingIsChosen()
    {
        QFETCH(int, button);
        QFETCH(QStringList, chosen);
        DialogResponder responder;
        handler()->setProjectFolders(QDir(root()), QDir(root()));
        responder.queue(QMessageBox::StandardButton(button));
        // After No the file dialog isn't opened, so an answer queued for it would be left over.
        if (button == QMessageBox::Yes)
            responder.queue(chosen);
        FilePath path("/gone/m.obj");
        path.relink();
        QCOMPARE(path.fileName(), QString("/gone/m.obj"));
        QVERIFY(handler()->relinkedPaths().isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    // A cancelled dialog gives back the missing path made absolute, and
    // stops nothing: the next missing file is asked about again.
    void cancelledDialogAsksAgainForTheNextFile()
    {
        DialogResponder responder;
        QVERIFY(QDir().mkpath(root() + "/show"));
        handler()->setProjectFolders(QDir(root() + "/show"), QDir(root() + "/saved"));
        responder.queue(QMessageBox::Yes);
        responder.queue(QStringList());
        QCOMPARE(handler()->locateFile("/gone/a.obj"), QString("/gone/a.obj"));
        QVERIFY(!handler()->neverAskAgain());
        responder.queue(QMessageBox::No);
        QCOMPARE(handler()->locateFile("/gone/b.obj"), QString("/gone/b.obj"));
        // Two questions for two files: cancelling settles one file only, unlike NoToAll.
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.messages.at(1).text, QString("The file b.obj is missing. Do you want to locate it ?"));
        QCOMPARE(handler()->searchFolders(), (std::vector<QString>{root() + "/show"}));
        QCOMPARE(responder.unexpected, 0);
    }

    // Paths are stored relative to the folder of the last project loaded.
    void relativeFilePathFollowsTheLastLoad()
    {
        // Neither folder is created, as the relative path doesn't depend on the files being there.
        handler()->setProjectFolders(QDir(root() + "/one"), QDir(root() + "/one"));
        QCOMPARE(handler()->relativeFilePath(root() + "/one/media/a.png"), QString("media/a.png"));
        handler()->setProjectFolders(QDir(root() + "/two"), QDir(root() + "/one"));
        // From root/two the way leads one level up and then into one. That one is the old project
        // folder makes no difference to what is written.
        QCOMPARE(handler()->relativeFilePath(root() + "/one/media/a.png"), QString("../one/media/a.png"));
    }

    void noToAllStopsQuestionsUntilTheNextLoad()
    {
        DialogResponder responder;
        handler()->setProjectFolders(QDir(root()), QDir(root()));
        responder.queue(QMessageBox::NoToAll);
        FilePath first("/gone/a.obj");
        first.relink();
        FilePath second("/gone/b.obj");
        second.relink();
        QCOMPARE(responder.messages.size(), 1);
        QVERIFY(handler()->neverAskAgain());

        // Setting the same folders again still counts as a new load and clears the refusal, which
        // is kept in the handler and not in either FilePath.
        handler()->setProjectFolders(QDir(root()), QDir(root()));
        responder.queue(QMessageBox::No);
        second.relink();
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.unexpected, 0);
    }

    void relinkOfAnExistingFileAsksNothing()
    {
        DialogResponder responder;
        writeFile(root() + "/a.png");
        FilePath path("a.png");
        path.relink();
        QCOMPARE(path.fileName(), root() + "/a.png");
        QVERIFY(responder.messages.isEmpty());
    }

    void fromVariantMapRelinksOnlyWhenAsked()
    {
        DialogResponder responder;
        FilePath path;
        path.fromVariantMap(QVariantMap{{"filepath", "/gone/a.obj"}}, false);
        QVERIFY(responder.messages.isEmpty());
        responder.queue(QMessageBox::No);
        // The same missing path is read again, so the flag alone makes the difference between
        // silence and a question.
        path.fromVariantMap(QVariantMap{{"filepath", "/gone/a.obj"}}, true);
        QCOMPARE(responder.messages.size(), 1);
    }
};

KORVALITE_TEST_MAIN(TestFilePath)
#include "tst_filepath.moc"
