#pragma once

#include <QtGui/QColor>
#include <QtCore/QHash>
#include <QtGui/QIcon>
#include <QtWidgets/QStyledItemDelegate>

// Paints and handles the rows of the surface list: an eye (visibility), a
// lock, a group's expand arrow indented by the row's depth, the label, and in
// learn mode a SELECT box at the right end. Clicks on the icons become the
// three signals, which the list turns into document changes. The name is
// edited in place, except on a locked or isolated-away row.
class SurfaceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The icon column's width: the label starts there, and the list uses it
    // for its drop indicator and its icon-column tests.
    static const int iconColumnWidth = 44;
    // The SELECT box at the right end of a row in learn mode.
    static const int selectZoneWidth = 54;
    // Indentation per group level.
    static const int indentWidth = 16;

    explicit SurfaceDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // The row's colours by its state bits: 4 selected, 8 excluded by an
    // isolation, 16 finally locked, 32 finally hidden.
    static QColor stateColor(int bits, bool background);
    static int stateBits(const QStyleOptionViewItem &option, const QModelIndex &index);

Q_SIGNALS:
    void visibilityStateChanged(const QModelIndex &index);
    void switchLockedState(const QModelIndex &index);
    void expandedStateChanged(const QModelIndex &index, bool state);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    QIcon lockedIcon;
    QIcon unlockedIcon;
    QIcon lockedDisabledIcon;
    QIcon collapseArrowIcon;
    QIcon expandArrowIcon;
    QIcon visibleIcon;
    QIcon hiddenIcon;
    QIcon hiddenDisabledIcon;
    QIcon superhiddenVisibleIcon;
    QIcon superhiddenLockedIcon;
    // Laid-out label sizes by label text: the list asks every row's size on
    // each relayout, and laying out rich text is what costs.
    mutable QHash<QString, QSize> m_labelSizes;
};
