#pragma once

#include <QtCore/QModelIndex>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtWidgets/QStyledItemDelegate>

#include <memory>
#include <vector>

// A small icon button drawn in every row of a list by a StyledItemDelegate.
// Not a widget: the delegate draws it and turns clicks on its slot into calls
// on its owner.
class StyledButtonBase
{
public:
    // Side 1 puts the button at the left of the row, after the number column;
    // any value with bit 0 clear puts it at the right end.
    StyledButtonBase(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side)
        : firstIcon(firstIcon), secondIcon(secondIcon), description(description), side(side)
    {
    }
    virtual ~StyledButtonBase() = default;

    bool isLeft() const { return (side & 1) != 0; }

    // Drawn when the button is on for the row, resp. off.
    QIcon firstIcon;
    QIcon secondIcon;
    QString description;
    int side = 1;
};

// Shows a boolean of the model; a click asks the owner for the opposite value.
class StyledButtonWithSignalBase : public StyledButtonBase
{
public:
    StyledButtonWithSignalBase(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description,
        int side, int role)
        : StyledButtonBase(firstIcon, secondIcon, description, side), role(role)
    {
    }
    virtual void invokeAction(QModelIndex index, bool value) {}

    int role = Qt::UserRole;
};

// Asks its owner whether it is on for a row, and tells the owner of a press.
class StyledButtonWithCallbacksBase : public StyledButtonBase
{
public:
    using StyledButtonBase::StyledButtonBase;
    virtual void invokeAction(QModelIndex index) {}
    virtual bool queryState(QModelIndex index) { return false; }
};

// Shows its first icon on the row where it is held down.
class StyledTriggerButtonBase : public StyledButtonBase
{
public:
    using StyledButtonBase::StyledButtonBase;
    virtual void invokeAction(QModelIndex index) {}

    int activeRow = -1;
};

template <class T>
class StyledButtonWithSignal : public StyledButtonWithSignalBase
{
public:
    using Action = void (T::*)(QModelIndex, bool);
    StyledButtonWithSignal(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side,
        int role, T *owner, Action action)
        : StyledButtonWithSignalBase(firstIcon, secondIcon, description, side, role), m_owner(owner), m_action(action)
    {
    }
    void invokeAction(QModelIndex index, bool value) override { (m_owner->*m_action)(index, value); }

private:
    T *m_owner;
    Action m_action;
};

template <class T>
class StyledButtonWithCallbacks : public StyledButtonWithCallbacksBase
{
public:
    using Action = void (T::*)(QModelIndex);
    using State = bool (T::*)(QModelIndex);
    StyledButtonWithCallbacks(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side,
        T *owner, Action action, State state)
        : StyledButtonWithCallbacksBase(firstIcon, secondIcon, description, side)
        , m_owner(owner), m_action(action), m_state(state)
    {
    }
    void invokeAction(QModelIndex index) override { (m_owner->*m_action)(index); }
    bool queryState(QModelIndex index) override { return (m_owner->*m_state)(index); }

private:
    T *m_owner;
    Action m_action;
    State m_state;
};

template <class T>
class StyledTriggerButton : public StyledTriggerButtonBase
{
public:
    using Action = void (T::*)(QModelIndex);
    StyledTriggerButton(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side,
        T *owner, Action action)
        : StyledTriggerButtonBase(firstIcon, secondIcon, description, side), m_owner(owner), m_action(action)
    {
    }
    void invokeAction(QModelIndex index) override { (m_owner->*m_action)(index); }

private:
    T *m_owner;
    Action m_action;
};

// The row look of the lists: a dark column with the 1-based row number, a
// coloured row, the row buttons, the item text in bold and an optional text at
// the right (role 28), all as rich text.
class StyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit StyledItemDelegate(QObject *parent = nullptr);
    ~StyledItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // The width of the dark row-number column; 0 shows no row numbers.
    void setNumberColumnWidth(int width) { m_numberColumnWidth = width; }
    int numberColumnWidth() const { return m_numberColumnWidth; }

    // The row's fill colour (background true) or its text colour.
    virtual QColor rowTextColor(const QModelIndex &index, bool selected, bool background) const;

    // Where the row of the option's rectangle draws its item text, as wide
    // as the text shows; and the part of the row right of it that no button
    // and no right text takes (empty when there is none).
    QRect itemTextRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect roomAfterItemText(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // A signal button: shows the boolean of `role`, a click calls `action`
    // with the opposite value.
    template <class T>
    void addButton(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side, int role,
        T *owner, void (T::*action)(QModelIndex, bool))
    {
        m_buttons.push_back(std::make_unique<StyledButtonWithSignal<T>>(
            firstIcon, secondIcon, description, side, role, owner, action));
    }
    // A callbacks button.
    template <class T>
    void addButton(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side, T *owner,
        void (T::*action)(QModelIndex), bool (T::*state)(QModelIndex))
    {
        m_buttons.push_back(std::make_unique<StyledButtonWithCallbacks<T>>(
            firstIcon, secondIcon, description, side, owner, action, state));
    }
    // A trigger button.
    template <class T>
    void addButton(const QIcon &firstIcon, const QIcon &secondIcon, const QString &description, int side, T *owner,
        void (T::*action)(QModelIndex))
    {
        m_buttons.push_back(
            std::make_unique<StyledTriggerButton<T>>(firstIcon, secondIcon, description, side, owner, action));
    }

public Q_SLOTS:
    void resetTriggerButtons();

private:
    struct Slot {
        StyledButtonBase *button;
        // The button's first column; it is 16 pixels wide.
        int start;
    };
    std::vector<Slot> buttonSlots(const QRect &row) const;
    int leftButtonCount() const;
    // Whether the button shows its first icon on the row.
    bool isButtonOn(StyledButtonBase *button, const QModelIndex &index) const;
    // Paints the row of the prepared option where its rectangle lies.
    void paintRow(QPainter *painter, const QStyleOptionViewItem &opt, const QModelIndex &index) const;

    int m_numberColumnWidth = 33;
    std::vector<std::unique_ptr<StyledButtonBase>> m_buttons;
    // The rows' texts as laid out, and rows as painted, kept between paints
    // (see the source).
    struct TextCache;
    std::unique_ptr<TextCache> m_textCache;
};
