#pragma once

#include <QtWidgets/QDialog>

#include <memory>

namespace Ui {
class LabelWidget;
}

// A small window whose only content is one read-only text the mouse can
// select (the keyboard shortcuts list).
class LabelDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LabelDialog(QWidget *parent = nullptr);
    ~LabelDialog() override;

    // The shown text: selectable with the mouse, never editable.
    void setText(const QString &text);
    QString text() const;

public Q_SLOTS:
    // The label's selected text to the system clipboard.
    void copySelectedText();

private:
    std::unique_ptr<Ui::LabelWidget> m_ui;
};
