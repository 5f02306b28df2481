// The undoable edits of fixture definitions and of their library.

#include "document/document.h"

#include "core/installable.h"
#include "core/log.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "undo/fixturedefinitioncommands.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaType>

namespace {

// The library lives in the application and reaches the document through
// queued and by-name calls (a drop asks for fixtureChangeOrder), so the
// argument types must be known by name before the first such call.
void registerFixtureDefinitionTypes()
{
    // The string is the name under which a queued or by-name call finds the type at run time, so
    // it must match the spelling in the slot signatures, star included.
    qRegisterMetaType<FixtureDefinition *>("FixtureDefinition*");
    qRegisterMetaType<QVector<FixtureDefinition *>>("QVector<FixtureDefinition*>");
}

} // namespace

// Qt runs the function while the QCoreApplication object is being constructed, so the names are
// known before the event loop can deliver a queued call.
Q_COREAPP_STARTUP_FUNCTION(registerFixtureDefinitionTypes)

namespace {

// The installed library, or null with a log line naming the slot.
FixtureDefinitionsLibrary *installedLibrary(const char *function)
{
    // Looked up anew on each call instead of being kept, so a slot works with the library
    // installed at that moment.
    FixtureDefinitionsLibrary *library = CFInstallable<FixtureDefinitionsLibrary>::installed();
    if (!library)
        qLogMsg() << function << "no fixture definitions library";
    // May be null: the log line is already written then, so callers just return.
    return library;
}

// Besides a null definition, addFixtureDefinition uses this for one the library already holds; the
// log line reads the same in both cases.
void reportNoDefinition(const char *function)
{
    qLogMsg() << function << "no fixture definition";
}

} // namespace

// Group and product name together make the full name a definition is found by. The new group is
// therefore tried with the present product name, and the edit is dropped without a message when a
// definition of that full name exists. Moving "Par" from group "A" to "B" is refused if "B"
// already has a "Par".
void Document::fixtureGroupChanged(FixtureDefinition *i_f, QString i_group)
{
    // Must come first: the name check below reads the product name through the pointer.
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    FixtureDefinitionsLibrary *library = installedLibrary(Q_FUNC_INFO);
    if (!library || library->findDefinition(FixtureDefinition::makeFullName(i_group, i_f->productName())))
        return;
    pushCommand(new FixtureChangeGroup(i_f, i_group));
}

// The counterpart of fixtureGroupChanged: here the group stays and the new product name is tried
// with it, so the two slots together keep full names from clashing.
void Document::fixtureProductNameChanged(FixtureDefinition *i_f, QString i_productName)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    FixtureDefinitionsLibrary *library = installedLibrary(Q_FUNC_INFO);
    if (!library || library->findDefinition(FixtureDefinition::makeFullName(i_f->group(), i_productName)))
        return;
    pushCommand(new FixtureChangeProductName(i_f, i_productName));
}

// From here to fixtureSetChannel the slots check just the pointer. Values, component ids and cells
// go to the command as given, and an unchanged value is not filtered out here. They need no
// library, since none of these edits touches the full name.
void Document::fixturePixelTypeChanged(FixtureDefinition *i_f, int i_pixelType)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangePixelType(i_f, i_pixelType));
}

void Document::fixtureComponentNameChanged(FixtureDefinition *i_f, int i_componentID, QString i_name)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeComponentName(i_f, i_componentID, i_name));
}

void Document::fixtureComponentTypeChanged(FixtureDefinition *i_f, int i_componentID, int i_componentType)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeComponentType(i_f, i_componentID, i_componentType));
}

void Document::fixtureComponentSizeChanged(FixtureDefinition *i_f, int i_componentID, int i_componentSize)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeComponentSize(i_f, i_componentID, i_componentSize));
}

void Document::fixtureComponentExpressionChanged(FixtureDefinition *i_f, int i_componentID, QString i_expression)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeComponentExpression(i_f, i_componentID, i_expression));
}

void Document::fixtureMappingWidthChanged(FixtureDefinition *i_f, int i_width)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeWidth(i_f, i_width));
}

void Document::fixtureMappingHeightChanged(FixtureDefinition *i_f, int i_height)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeHeight(i_f, i_height));
}

void Document::fixturePixelSizeChanged(FixtureDefinition *i_f, int i_size)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangePixelSize(i_f, i_size));
}

void Document::fixtureAutoMappingChanged(FixtureDefinition *i_f, int i_method)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureChangeMappingAuto(i_f, i_method));
}

void Document::fixtureResetMapping(FixtureDefinition *i_f)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureResetMapping(i_f));
}

void Document::fixtureSetChannel(FixtureDefinition *i_f, int i_col, int i_row, int i_value)
{
    if (!i_f) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new FixtureSetChannel(i_f, i_col, i_row, i_value));
}

void Document::addFixtureDefinition(FixtureDefinition *definition)
{
    // Fetched before the definition is checked, because the test for a duplicate asks the library
    // itself.
    FixtureDefinitionsLibrary *library = installedLibrary(Q_FUNC_INFO);
    if (!library)
        return;
    // Added twice, it would stand twice in its group.
    if (!definition || library->contains(definition)) {
        reportNoDefinition(Q_FUNC_INFO);
        return;
    }
    pushCommand(new AddFixtureDefinitionCommand(library, definition));
}

// The list is taken by value, so removals from the library cannot change the sequence being
// walked, even if the caller passed a list the library also uses.
void Document::removeFixtureDefinition(QVector<FixtureDefinition *> definitions)
{
    FixtureDefinitionsLibrary *library = installedLibrary(Q_FUNC_INFO);
    if (!library)
        return;
    // Each push removes at once, so a definition listed twice is no longer
    // in the library the second time: its undo would add it a second time.
    beginMacro(QObject::tr("Remove Fixture Definitions", "Fixture Command"));
    // The macro makes one undo step of all the removals. Nothing in the loop returns early, so the
    // begin above is matched by the end below.
    for (FixtureDefinition *definition : definitions) {
        // Asked inside the loop, not once beforehand, because the answer changes with each
        // removal: for the list D, D the first pass removes D and the second skips it.
        if (library->contains(definition))
            pushCommand(new RemoveFixtureDefinitionCommand(library, definition));
    }
    endMacro();
}

void Document::fixtureChangeOrder(int origin, int destination)
{
    FixtureDefinitionsLibrary *library = installedLibrary(Q_FUNC_INFO);
    if (!library)
        return;
    // Only the origin is checked here: it must hold a definition to move. The destination goes to
    // the command as given.
    if (!library->definitionAt(origin)) {
        qLogMsg() << Q_FUNC_INFO << "no fixture definition at row" << origin;
        return;
    }
    pushCommand(new FixtureDefinitionReorderCommand(library, origin, destination));
}
