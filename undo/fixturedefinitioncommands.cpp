#include "undo/fixturedefinitioncommands.h"

#include "core/log.h"
#include "fixtures/fixturedefinitionslibrary.h"

#include <QtCore/QObject>

#include <algorithm>

namespace {

// The definition listed just before `definition` in its group, null when it
// is the first (or not in the group at all).
FixtureDefinition *predecessorInGroup(const FixtureDefinitionsLibrary *library, FixtureDefinition *definition)
{
    const QVector<FixtureDefinition *> group = library->definitionsOfGroup(definition->group());
    const int at = group.indexOf(definition);
    return at > 0 ? group.at(at - 1) : nullptr;
}

// Gives a definition back a component list recorded earlier, its pixel type
// and its slider table. Setting a list matches the pixel type to it; a
// predefined type keeps a list equal to its own, so the old type set after
// the old list finds the list it replaces equal to the old one.
void restoreComponentList(FixtureDefinition *definition, const QVector<FixtureDefinition::Component> &components,
    const QMap<int, QString> &oldSliders, int pixelType)
{
    definition->setComponents(components.toList());
    definition->setPixelType(pixelType);

    // Lists compare equal whatever the names (and the expressions of
    // components that are no expression), so the list set above may have
    // been kept, or replaced by the type's own.
    const int count = std::min(definition->componentCount(), components.size());
    for (int i = 0; i < count; ++i) {
        const FixtureDefinition::Component &old = components.at(i);
        if (definition->component(i).name != old.name)
            definition->setComponentName(i, old.name);
        if (definition->component(i).expression != old.expression)
            definition->setComponentExpression(i, old.expression);
    }

    const QMap<int, QString> sliders = definition->sliders();
    for (auto slider = sliders.cbegin(); slider != sliders.cend(); ++slider) {
        if (!oldSliders.contains(slider.key()))
            definition->removeSlider(slider.key());
    }
    for (auto slider = oldSliders.cbegin(); slider != oldSliders.cend(); ++slider) {
        if (!sliders.contains(slider.key()))
            definition->addSlider(slider.key(), slider.value());
        else if (sliders.value(slider.key()) != slider.value())
            definition->renameSlider(slider.key(), slider.value());
    }
}

} // namespace

// --- Adding and removing --------------------------------------------------------------

AddFixtureDefinitionCommand::AddFixtureDefinitionCommand(FixtureDefinitionsLibrary *library,
    FixtureDefinition *definition)
    : m_library(library), m_definition(definition)
{
    setText(QObject::tr("Add Fixture Definition", "Fixture Command"));
}

AddFixtureDefinitionCommand::~AddFixtureDefinitionCommand() = default;

void AddFixtureDefinitionCommand::redo()
{
    m_library->addDefinition(m_definition);
}

void AddFixtureDefinitionCommand::undo()
{
    m_library->removeDefinition(m_definition);
}

RemoveFixtureDefinitionCommand::RemoveFixtureDefinitionCommand(FixtureDefinitionsLibrary *library,
    FixtureDefinition *definition)
    : AddFixtureDefinitionCommand(library, definition)
{
    setText(QObject::tr("Remove Fixture Definition", "Fixture Command"));
}

RemoveFixtureDefinitionCommand::~RemoveFixtureDefinitionCommand() = default;

void RemoveFixtureDefinitionCommand::redo()
{
    AddFixtureDefinitionCommand::undo();
}

void RemoveFixtureDefinitionCommand::undo()
{
    AddFixtureDefinitionCommand::redo();
}

// --- Reordering -------------------------------------------------------------------------

FixtureDefinitionReorderCommand::FixtureDefinitionReorderCommand(FixtureDefinitionsLibrary *library, int origin,
    int destination)
    : m_library(library), m_origin(origin), m_destination(destination)
{
    setText(QObject::tr("Reorder Fixture Definition", "Fixture Command"));
}

FixtureDefinitionReorderCommand::~FixtureDefinitionReorderCommand() = default;

void FixtureDefinitionReorderCommand::redo()
{
    if (m_definition) {
        m_library->placeDefinition(m_definition, m_newGroup, m_newPredecessor);
        return;
    }
    // The rows name the definition only now: once it has moved, a group
    // header may have come or gone and the rows point elsewhere.
    m_definition = m_library->definitionAt(m_origin);
    if (!m_definition) {
        qLogMsg() << Q_FUNC_INFO << "no fixture definition at row" << m_origin;
        return;
    }
    m_oldGroup = m_definition->group();
    m_oldPredecessor = predecessorInGroup(m_library, m_definition);
    m_library->moveDefinition(m_origin, m_destination);
    m_newGroup = m_definition->group();
    m_newPredecessor = predecessorInGroup(m_library, m_definition);
}

void FixtureDefinitionReorderCommand::undo()
{
    if (m_definition)
        m_library->placeDefinition(m_definition, m_oldGroup, m_oldPredecessor);
}

// --- One cell -------------------------------------------------------------------------------

FixtureSetChannel::FixtureSetChannel(FixtureDefinition *definition, int column, int row, int channel)
    : m_definition(definition), m_row(row), m_column(column), m_newChannel(channel)
{
    setText(QObject::tr("Set Channel", "Fixture Command"));
    if (column >= 0 && column < definition->width() && row >= 0 && row < definition->height()) {
        const int pixel = definition->pixelMappingGrid().at(quint32(column), quint32(row));
        m_oldChannel = pixel < 0 ? -1 : pixel * definition->componentCount();
    }
}

FixtureSetChannel::~FixtureSetChannel() = default;

void FixtureSetChannel::redo()
{
    m_definition->setChannel(m_column, m_row, m_newChannel);
}

void FixtureSetChannel::undo()
{
    m_definition->setChannel(m_column, m_row, m_oldChannel);
}

// --- The whole grid -------------------------------------------------------------------

FixtureChangeMapping::FixtureChangeMapping(FixtureDefinition *definition)
    : m_definition(definition), m_oldMode(definition->mappingMode()), m_oldGrid(definition->pixelMappingGrid())
{
}

FixtureChangeMapping::~FixtureChangeMapping() = default;

void FixtureChangeMapping::undo()
{
    m_definition->restoreMapping(m_oldGrid, m_oldMode);
}

FixtureChangeMappingAuto::FixtureChangeMappingAuto(FixtureDefinition *definition, int mode)
    : FixtureChangeMapping(definition), m_mode(mode)
{
    setText(QObject::tr("Change Mapping", "Fixture Command"));
}

FixtureChangeMappingAuto::~FixtureChangeMappingAuto() = default;

void FixtureChangeMappingAuto::redo()
{
    m_definition->setAutoMapping(m_mode);
}

FixtureResetMapping::FixtureResetMapping(FixtureDefinition *definition)
    : FixtureChangeMapping(definition)
{
    setText(QObject::tr("Reset Mapping", "Fixture Command"));
}

FixtureResetMapping::~FixtureResetMapping() = default;

void FixtureResetMapping::redo()
{
    m_definition->resetMapping();
}

// --- Sizes ------------------------------------------------------------------------------------
// Undo sets the old value first, then puts back the grid it may have refilled
// or cut. The grid is restored as recorded rather than read back from its
// text: reading detects the mode again, and a grid whose cells were changed
// by hand would lose its automatic mode (and refill no more on the next
// resize).

FixtureChangeSize::FixtureChangeSize(FixtureDefinition *definition, int value, Getter getter, Setter setter)
    : m_definition(definition)
    , m_setter(setter)
    , m_newValue(value)
    , m_oldValue((definition->*getter)())
    , m_oldMode(definition->mappingMode())
    , m_oldGrid(definition->pixelMappingGrid())
{
}

FixtureChangeSize::~FixtureChangeSize() = default;

void FixtureChangeSize::redo()
{
    (m_definition->*m_setter)(m_newValue);
}

void FixtureChangeSize::undo()
{
    (m_definition->*m_setter)(m_oldValue);
    m_definition->restoreMapping(m_oldGrid, m_oldMode);
}

FixtureChangePixelSize::FixtureChangePixelSize(FixtureDefinition *definition, int size)
    : FixtureChangeSize(definition, size, &FixtureDefinition::componentCount, &FixtureDefinition::setPixelSize)
    , m_oldComponents(QVector<FixtureDefinition::Component>::fromList(definition->components()))
    , m_oldSliders(definition->sliders())
    , m_oldPixelType(definition->pixelType())
{
    setText(QObject::tr("Change Pixel Size", "Fixture Command"));
}

void FixtureChangePixelSize::undo()
{
    FixtureChangeSize::undo();
    restoreComponentList(m_definition, m_oldComponents, m_oldSliders, m_oldPixelType);
}

FixtureChangeWidth::FixtureChangeWidth(FixtureDefinition *definition, int width)
    : FixtureChangeSize(definition, width, &FixtureDefinition::width, &FixtureDefinition::setWidth)
{
    setText(QObject::tr("Change Width", "Fixture Command"));
}

FixtureChangeHeight::FixtureChangeHeight(FixtureDefinition *definition, int height)
    : FixtureChangeSize(definition, height, &FixtureDefinition::height, &FixtureDefinition::setHeight)
{
    setText(QObject::tr("Change Height", "Fixture Command"));
}

// --- Components -------------------------------------------------------------------------

FixtureChangePixel::FixtureChangePixel(FixtureDefinition *definition)
    : m_definition(definition)
    , m_oldComponents(QVector<FixtureDefinition::Component>::fromList(definition->components()))
    , m_oldSliders(definition->sliders())
    , m_oldPixelType(definition->pixelType())
{
}

FixtureChangePixel::~FixtureChangePixel() = default;

void FixtureChangePixel::undo()
{
    restoreComponents();
}

void FixtureChangePixel::restoreComponents()
{
    restoreComponentList(m_definition, m_oldComponents, m_oldSliders, m_oldPixelType);
}

FixtureChangeComponentExpression::FixtureChangeComponentExpression(FixtureDefinition *definition, int componentId,
    const QString &expression)
    : FixtureChangePixel(definition), m_componentId(componentId), m_expression(expression)
{
    setText(QObject::tr("Change Component Expression", "Fixture Command"));
}

FixtureChangeComponentExpression::~FixtureChangeComponentExpression() = default;

void FixtureChangeComponentExpression::redo()
{
    m_definition->setComponentExpression(m_componentId, m_expression);
    Q_EMIT m_definition->componentChanged(m_componentId);
}

void FixtureChangeComponentExpression::undo()
{
    restoreComponents();
    Q_EMIT m_definition->componentChanged(m_componentId);
}

FixtureChangeComponentSize::FixtureChangeComponentSize(FixtureDefinition *definition, int componentId, int size)
    : FixtureChangePixel(definition), m_componentId(componentId), m_size(size)
{
    setText(QObject::tr("Change Pixel Component Size", "Fixture Command"));
}

FixtureChangeComponentSize::~FixtureChangeComponentSize() = default;

void FixtureChangeComponentSize::redo()
{
    m_definition->setComponentSize(m_componentId, m_size);
    Q_EMIT m_definition->componentChanged(m_componentId);
}

void FixtureChangeComponentSize::undo()
{
    restoreComponents();
    Q_EMIT m_definition->componentChanged(m_componentId);
}

FixtureChangeComponentType::FixtureChangeComponentType(FixtureDefinition *definition, int componentId, int type)
    : FixtureChangePixel(definition), m_componentId(componentId), m_type(type)
{
    setText(QObject::tr("Change Pixel Component Type", "Fixture Command"));
}

FixtureChangeComponentType::~FixtureChangeComponentType() = default;

void FixtureChangeComponentType::redo()
{
    m_definition->setComponentType(m_componentId, m_type);
    Q_EMIT m_definition->componentChanged(m_componentId);
}

void FixtureChangeComponentType::undo()
{
    restoreComponents();
    Q_EMIT m_definition->componentChanged(m_componentId);
}

FixtureChangeComponentName::FixtureChangeComponentName(FixtureDefinition *definition, int componentId,
    const QString &name)
    : FixtureChangePixel(definition), m_componentId(componentId), m_name(name)
{
    setText(QObject::tr("Change Pixel Component Name", "Fixture Command"));
}

FixtureChangeComponentName::~FixtureChangeComponentName() = default;

void FixtureChangeComponentName::redo()
{
    m_definition->setComponentName(m_componentId, m_name);
    Q_EMIT m_definition->componentChanged(m_componentId);
}

void FixtureChangeComponentName::undo()
{
    restoreComponents();
    Q_EMIT m_definition->componentChanged(m_componentId);
}

FixtureChangePixelType::FixtureChangePixelType(FixtureDefinition *definition, int pixelType)
    : FixtureChangePixel(definition), m_pixelType(pixelType)
{
    setText(QObject::tr("Change Pixel Type", "Fixture Command"));
}

FixtureChangePixelType::~FixtureChangePixelType() = default;

void FixtureChangePixelType::redo()
{
    m_definition->setPixelType(m_pixelType);
}

void FixtureChangePixelType::undo()
{
    restoreComponents();
}

// --- Names ------------------------------------------------------------------------------------

FixtureChangeProductName::FixtureChangeProductName(FixtureDefinition *definition, const QString &productName)
    : m_definition(definition), m_newName(productName), m_oldName(definition->productName())
{
    setText(QObject::tr("Change Product Name", "Fixture Command"));
}

FixtureChangeProductName::~FixtureChangeProductName() = default;

void FixtureChangeProductName::redo()
{
    m_definition->setProductName(m_newName);
}

void FixtureChangeProductName::undo()
{
    m_definition->setProductName(m_oldName);
}

FixtureChangeGroup::FixtureChangeGroup(FixtureDefinition *definition, const QString &group)
    : m_definition(definition), m_newName(group), m_oldName(definition->group())
{
    setText(QObject::tr("Change Group", "Fixture Command"));
}

FixtureChangeGroup::~FixtureChangeGroup() = default;

void FixtureChangeGroup::redo()
{
    m_definition->setGroup(m_newName);
}

void FixtureChangeGroup::undo()
{
    m_definition->setGroup(m_oldName);
}
