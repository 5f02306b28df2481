#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <memory>

class Attribute;
class EnumAttribute;
class MappableControlNode;
class QMappableCheckBox;
class QMappableComboBox;
class QMappableDoubleSpinBox;
class QHBoxLayout;
class QLineEdit;
class QSpinBox;
class QtColorPicker;
class Slider;
template <class T, int N>
class AttributeT;
template <class T, int N>
class AttributeTWithRange;

// A small editor for one attribute of a media source or a control device. It
// shows the attribute's value and reports each edit of the user with the new
// value; it never writes the attribute itself: the owner applies the value,
// and calls updateFromAttribute when the attribute changed by other means.
class QAttributeWidget : public QWidget
{
    Q_OBJECT

public:
    QAttributeWidget(const std::shared_ptr<Attribute> &attribute, QWidget *parent);
    ~QAttributeWidget() override;

    const std::shared_ptr<Attribute> &attribute() const { return m_attribute; }

Q_SIGNALS:
    void onAttributeWidgetChanged(Attribute *attribute, QVariant value);

public Q_SLOTS:
    // Shows the attribute's current value without emitting anything.
    virtual void updateFromAttribute() = 0;

protected:
    bool isReadOnly() const;
    QHBoxLayout *m_layout = nullptr;
    std::shared_ptr<Attribute> m_attribute;
};

// The widget for the attribute's type: bool, int, double, string, enumeration
// or colour; null for any other type. node binds the mappable editors (may be null).
QAttributeWidget *createAttributeWidget(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node,
                                        QWidget *parent);

class QAttributeString : public QAttributeWidget
{
    Q_OBJECT

public:
    QAttributeString(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeString() override;
    QLineEdit *lineEdit = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(const QString &text);

private:
    std::shared_ptr<AttributeT<std::string, 13>> stringAttribute;
};

class QAttributeColor : public QAttributeWidget
{
    Q_OBJECT

public:
    QAttributeColor(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeColor() override;
    QtColorPicker *colorPicker = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(const QColor &color);

private:
    std::shared_ptr<Attribute> colorAttribute;
};

class QAttributeEnum : public QAttributeWidget
{
    Q_OBJECT

public:
    QAttributeEnum(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeEnum() override;
    QMappableComboBox *comboBox = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(int index);

private:
    std::shared_ptr<EnumAttribute> enumAttribute;
};

class QAttributeBool : public QAttributeWidget
{
    Q_OBJECT

public:
    QAttributeBool(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeBool() override;
    QMappableCheckBox *checkBox = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(int state);

private:
    std::shared_ptr<AttributeT<bool, 0>> boolAttribute;
};

class QAttributeSpin : public QAttributeWidget
{
    Q_OBJECT

public:
    QAttributeSpin(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeSpin() override;
    // Exactly one of them is set: the slider for a narrowed range.
    Slider *slider = nullptr;
    QSpinBox *spinBox = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(double value);
    void valueChanged(int value);

private:
    std::shared_ptr<Attribute> valueAttribute;
};

class QAttributeDoubleSpin : public QAttributeWidget
{
    Q_OBJECT

public:
    QAttributeDoubleSpin(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeDoubleSpin() override;
    Slider *slider = nullptr;
    QMappableDoubleSpinBox *spinBox = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(double value);

private:
    std::shared_ptr<Attribute> valueAttribute;
};
