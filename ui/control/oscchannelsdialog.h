#pragma once

#include <QtWidgets/QDialog>

#include <memory>

namespace Ui {
class OscChannelsDialog;
}

// A read-only help window listing the OSC addresses the program answers, with
// the value each takes. Selected text can be copied.
class OscChannelsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OscChannelsDialog(QWidget *parent = nullptr);
    ~OscChannelsDialog() override;

    Ui::OscChannelsDialog *form() const { return ui.get(); }

public Q_SLOTS:
    // Puts the selection of the focused list on the clipboard; nothing when
    // neither list has the focus.
    void copySelectedText();

private:
    std::unique_ptr<Ui::OscChannelsDialog> ui;
};
