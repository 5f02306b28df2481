#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <memory>

class Attribute;
class AttributeContainer;
class QGridLayout;

// A form of one row per attribute of a container (a device's settings): its
// label and an editor for its type. Each edit is written into the attribute
// at once and the container is told the attribute's key.
class AttributeEditorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AttributeEditorWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AttributeEditorWidget() override;

    // Not owned; it must outlive the editor. Returns rebuild().
    bool setAttributeContainer(AttributeContainer *container);
    // Replaces every row; true when the editor shows anything afterwards.
    bool rebuild();
    void addAttributeRow(QGridLayout *layout, const std::shared_ptr<Attribute> &attribute);

    AttributeContainer *container = nullptr;
    // When false, read-only attributes are left out.
    bool showReadOnly = true;

public Q_SLOTS:
    void onAttributeWidgetChanged(Attribute *attribute, QVariant value);

private:
    QGridLayout *m_layout = nullptr;
};
