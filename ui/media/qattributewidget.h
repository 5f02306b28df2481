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
class QMappableSpinBox;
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
    // Puts the editor in the row, editable unless the attribute is read-only,
    // showing the attribute's value. Called by each constructor once its
    // editor is made, so that the update is the widget's own.
    void addEditor(QWidget *editor);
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

// What the two number widgets share: a slider for a range the creator
// narrowed, else (in the widget itself) a mappable spin box; exactly one of
// them is set.
class QAttributeNumber : public QAttributeWidget
{
    Q_OBJECT

public:
    ~QAttributeNumber() override;
    Slider *slider = nullptr;

protected:
    QAttributeNumber(const std::shared_ptr<Attribute> &attribute, QWidget *parent);
    // The slider over min..max without a percentage, turned by the wheel only
    // through its filter, bound to node; whole-unit positions for integers.
    void addSlider(double min, double max, bool wholeUnits, MappableControlNode *node);

    std::shared_ptr<Attribute> valueAttribute;
};

class QAttributeSpin : public QAttributeNumber
{
    Q_OBJECT

public:
    QAttributeSpin(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeSpin() override;
    QMappableSpinBox *spinBox = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(double value);
    void valueChanged(int value);
};

class QAttributeDoubleSpin : public QAttributeNumber
{
    Q_OBJECT

public:
    QAttributeDoubleSpin(const std::shared_ptr<Attribute> &attribute, MappableControlNode *node, QWidget *parent);
    ~QAttributeDoubleSpin() override;
    QMappableDoubleSpinBox *spinBox = nullptr;

public Q_SLOTS:
    void updateFromAttribute() override;
    void valueChanged(double value);
};
