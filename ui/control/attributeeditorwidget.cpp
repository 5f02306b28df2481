#include "ui/control/attributeeditorwidget.h"

#include "core/attributecontainer.h"
#include "core/log.h"
#include "ui/media/qattributewidget.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

AttributeEditorWidget::AttributeEditorWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    m_layout = new QGridLayout(this);
}

AttributeEditorWidget::~AttributeEditorWidget() = default;

bool AttributeEditorWidget::setAttributeContainer(AttributeContainer *newContainer)
{
    container = newContainer;
    return rebuild();
}

bool AttributeEditorWidget::rebuild()
{
    // Labels and editors are direct children; deleting them takes their
    // contents and their layout items with them.
    const QList<QWidget *> rows = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *row : rows)
        delete row;
    if (container) {
        const AttributeContainer::AttributeMap attributes = container->attributes();
        for (const auto &entry : attributes) {
            const std::shared_ptr<Attribute> &attribute = entry.second;
            if (attribute && (showReadOnly || (attribute->flags & ATTRIBUTE_READ_ONLY) == 0))
                addAttributeRow(m_layout, attribute);
        }
    }
    return !findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

void AttributeEditorWidget::addAttributeRow(QGridLayout *layout, const std::shared_ptr<Attribute> &attribute)
{
    if (attribute->label.empty())
        return;
    QAttributeWidget *widget = createAttributeWidget(attribute, nullptr, this);
    if (!widget)
        return;
    connect(widget, &QAttributeWidget::onAttributeWidgetChanged, this, &AttributeEditorWidget::onAttributeWidgetChanged);
    const int row = layout->rowCount();
    auto *label = new QLabel(QString::fromStdString(attribute->label), this);
    layout->addWidget(label, row, 0, 1, 1);
    layout->addWidget(widget, row, 1, 1, 1);
}

void AttributeEditorWidget::onAttributeWidgetChanged(Attribute *attribute, QVariant value)
{
    if (!attribute || !container)
        return;
    try {
        // The container's shared pointer: the setter takes one.
        const std::shared_ptr<Attribute> shared = container->findAttribute(attribute->key);
        if (!shared)
            return;
        setAttributeFromVariant(shared, value);
        container->onAttributesChanged(std::vector<std::string>{attribute->key});
    } catch (...) {
        qLogPrintf("Catched exception setting attribute %s", attribute->key.c_str());
    }
}
