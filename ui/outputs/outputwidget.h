#pragma once

#include "ui/mainwindow/styledwidget.h"
#include "ui_outputtab.h"

class Document;
class GraphicsScene;
class MainWindow;
class OutputModel;
class QItemSelection;
class QTreeView;
class WheelFilter;

// The Output tab: the output list and, below it, the properties of the
// selected outputs in three groups (size and placement, background picture,
// mask picture). The controls show the first selected output; edits go
// through the output model's operations, one undo step per edit for every
// selected output, except the size copy and the choice of destination, which
// concern the first selected output only. Without a selection the groups are
// hidden.
class OutputWidget : public StyledWidget, public Ui::OutputTab
{
    Q_OBJECT

public:
    OutputWidget(Document *document, MainWindow *mainWindow, QWidget *parent = nullptr);

    QTreeView *outputDevicesTree() const { return m_devicesTree; }

public Q_SLOTS:
    void changeStageSizeWidth();
    void changeStageSizeHeight();
    void changeOutputDevice(int outputDevice);
    void changeSelection(const QItemSelection &selected, const QItemSelection &deselected);
    void changeSelection();
    void updateProperties();
    void updateListView();
    void copySizePressed();
    void flipGroupClicked(int id);
    void preserveRatioChanged(bool preserveRatio);
    void backgroundChanged(const QString &filename, bool preserveRatio);
    void backgroundOpenFile();
    void backgroundComboBoxChanged(int row);
    void backgroundOpacityChanged(double opacity);
    void maskChanged(const QString &filename, bool preserveRatio);
    void maskOpenFile();
    void maskComboBoxChanged(int row);
    void maskOpacityChanged(double opacity);
    void removeBackgroundImage(int row);
    void removeMaskImage(int row);
    void reloadBackgroundImage();
    void reloadMaskImage();

private:
    // The stage scene of the "Preview" view, which converts between scene
    // units and normalised stage units; null when missing.
    GraphicsScene *stageScene() const;
    // The picture chosen in the import dialog; null when cancelled.
    QString chooseImageFile(const char *signature);
    // Whether every selected output already shows the picture.
    bool allSelectedHaveBackground(const QString &filename, bool preserveRatio) const;
    bool allSelectedHaveMask(const QString &filename, bool preserveRatio) const;

    OutputModel *m_outputModel = nullptr;
    MainWindow *m_mainWindow = nullptr;
    WheelFilter *m_wheelFilter = nullptr;
    QTreeView *m_devicesTree = nullptr;
};
