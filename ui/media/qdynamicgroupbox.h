#pragma once

#include <QtWidgets/QGroupBox>

// A group box whose content is built at run time: the media panel fills it
// with the input widgets of the selected composition. It adds no behaviour of
// its own to QGroupBox.
class QDynamicGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit QDynamicGroupBox(QWidget *parent = nullptr);
    ~QDynamicGroupBox() override;
};
