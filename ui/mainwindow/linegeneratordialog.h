#pragma once

#include <QtCore/QLineF>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtWidgets/QDialog>

class QResizeEvent;

namespace Ui {
class LineGeneratorDialog;
}

// Turns the paths of an SVG drawing into straight segments for a line
// container. The "Curve Precision" slider trades smoothness against the
// number of segments; the "maxLineCount" setting caps that number by making
// the flattening coarser, and the preview shows the result.
class LineGeneratorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LineGeneratorDialog(QWidget *parent = nullptr);
    ~LineGeneratorDialog() override;

    // The generated segments in unit coordinates (y upwards), read by the
    // caller once the dialog is accepted.
    QVector<QLineF> lines;

public Q_SLOTS:
    void setImageFile(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void processFile();

private:
    Ui::LineGeneratorDialog *m_ui = nullptr;
    QString m_imageFile;
    // Added to the slider's precision; grows by 0.1 with each pass the line
    // limit forces, and keeps its value for the dialog's later passes.
    double m_precisionOffset = 0.0;
    // The fewest segments the file can give, below which no coarser pass
    // can go (read once per file).
    int m_coarsestCount = 0;
};
