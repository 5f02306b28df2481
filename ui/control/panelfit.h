#pragma once

#include <QtCore/QList>

class QAbstractSpinBox;
class QLabel;
class QPushButton;
class QString;
class QWidget;

// Sizes that let the controls of a narrow side panel show whole, measured
// with each control's own font and style rather than fixed in pixels.

// Gives every label of one column the width its widest text needs, and no
// less than `minimum`, so the fields beside them line up.
void fitLabelColumn(const QList<QLabel *> &labels, int minimum);

// Lets a spin box shrink to the width that shows `widest` (the widest value
// it is expected to show) instead of the widest value of its range.
void fitSpinBoxTo(QAbstractSpinBox *box, const QString &widest);

// Lets a push button shrink to its text and icon; the style's usual minimum
// width of a text button would otherwise hold it wider.
void fitButtonToContents(QPushButton *button);

// Rows that learn mode shows above a panel's controls (the controls target,
// the previous and next media) keep their room while hidden, so that
// switching the mode moves no control under a pointer aimed before the
// switch. A splitter gives a hidden part's room to the others: a row in one
// stays in place and only its contents hide. The row's captions keep the
// width their text needs. keepLearnRowRoom hides the row at set-up.
void keepLearnRowRoom(QWidget *row);
void showLearnRow(QWidget *row, bool shown);
