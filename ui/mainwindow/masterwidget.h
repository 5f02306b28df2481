#pragma once

#include "control/controllers/masterpanel.h"
#include "ui/mainwindow/styledwidget.h"
#include "ui_mastertab.h"

class Document;
class MasterController;

// The master tab: the show-wide settings that belong to no surface. The
// document's properties (media ratio, stage size, stage pictures and their
// opacities, audio input level) are edited through the document's undoable
// setters and shown from its change signals, with the widgets' signals
// blocked; the window's settings (fade, highlights, colours, output cursor,
// test pattern) are only built here and wired by the main window. The master
// controller publishes the mappable ones under /master.
class MasterWidget : public StyledWidget, public Ui::MasterTab, public MasterPanel
{
    Q_OBJECT

public:
    MasterWidget(Document *document, QWidget *parent = nullptr);
    ~MasterWidget() override;

    MasterController *masterController() const { return m_masterController; }

    // MasterPanel: the fade and level sliders and the four check boxes.
    void setControlNode(Control control, MappableControlNode *node) override;
    double controlValue(Control control) const override;
    void setControlValue(Control control, double value) override;

public Q_SLOTS:
    void updateProperties();
    void changeMediaRatio();
    void updateMediaRatio();
    void changeStageSize();
    void updateStageSize();
    void backgroundChanged(const QString &filename, bool preserveRatio);
    void backgroundOpenFile();
    void backgroundComboBoxChanged(int row);
    void backgroundOpacityChanged(double opacity);
    void maskChanged(const QString &filename, bool preserveRatio);
    void maskOpenFile();
    void maskComboBoxChanged(int row);
    void maskOpacityChanged(double opacity);
    void audioInputLevelChanged(double level);
    void removeBackgroundImage(int row);
    void removeMaskImage(int row);
    void reloadBackgroundImage();
    void reloadMaskImage();

private:
    // The check box of a switch; null for the two sliders.
    QMappableCheckBox *checkBox(Control control) const;
    // The file chosen in the picture import dialog; null when cancelled.
    QString chooseImageFile(const char *signature);

    Document *m_document = nullptr;
    MasterController *m_masterController = nullptr;
};
