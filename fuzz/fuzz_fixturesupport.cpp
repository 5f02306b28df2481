#include "fuzz/fuzz_fixturesupport.h"

#include "core/dialogs.h"
#include "core/installable.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <memory>

#include <sanitizer/lsan_interface.h>

namespace {

// Ignore where offered (a definition that conflicts with the library's),
// otherwise No, No to all or Ok; no file is ever chosen.
class IgnoreConflicts : public Dialogs::Responder
{
public:
    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
    {
        if (request.buttons & QMessageBox::Ignore)
            return QMessageBox::Ignore;
        if (request.buttons & QMessageBox::NoToAll)
            return QMessageBox::NoToAll;
        if (request.buttons & QMessageBox::No)
            return QMessageBox::No;
        return QMessageBox::Ok;
    }
    QStringList answer(const Dialogs::FileRequest &) override { return QStringList(); }
};

FixtureDefinitionsLibrary *g_library = nullptr;
FixtureDefinition *g_definition = nullptr;

} // namespace

void installFuzzFixtureLibrary()
{
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    static IgnoreConflicts ignore;
    Dialogs::setResponder(&ignore);

    {
        // The start-up read compiles the library schema, of which Qt's schema
        // engine (QtXmlPatterns) loses a few kilobytes in reference cycles;
        // not ours to mend.
        __lsan::ScopedDisabler schemaEngine;
        g_library = new FixtureDefinitionsLibrary;
    }
    // Whatever the start-up read found is dropped: the library starts with
    // the one definition below.
    for (const QString &group : g_library->groups()) {
        for (FixtureDefinition *definition : g_library->definitionsOfGroup(group)) {
            g_library->removeDefinition(definition);
            delete definition;
        }
    }
    g_definition = new FixtureDefinition;
    g_definition->setGroup(QStringLiteral("Fuzz"));
    g_definition->setProductName(QStringLiteral("Strip"));
    g_definition->setPixelSize(4);
    g_definition->setComponentName(3, QStringLiteral("Dim"));
    g_definition->setComponentType(3, FixtureDefinition::Slider);
    g_definition->setWidth(8);
    g_library->addDefinition(g_definition);
    CFInstallable<FixtureDefinitionsLibrary>::install(g_library);
}

FixtureDefinition *fuzzFixtureDefinition()
{
    return g_definition;
}

void forgetAddedFixtureDefinitions()
{
    if (!g_library)
        return;
    for (const QString &group : g_library->groups()) {
        for (FixtureDefinition *definition : g_library->definitionsOfGroup(group)) {
            if (definition == g_definition || definition->usageCount() > 0)
                continue;
            g_library->removeDefinition(definition);
            delete definition;
        }
    }
}
