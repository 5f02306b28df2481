/*
 * Generates line segments from an SVG file and draws them as a preview. setImageFile stores the
 * path, logs a read failure and finds the file's coarsest count, then runs processFile. Slider
 * moves and resizes run processFile too, and each run replaces the public lines, so the caller
 * gets the result of the last pass.
 */
#include "ui/mainwindow/linegeneratordialog.h"

#include "core/log.h"
#include "core/settingskeys.h"
#include "editor/linegenerator.h"
#include "platform/svgpath/svgpath.h"

#include "ui_linegeneratordialog.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>

LineGeneratorDialog::LineGeneratorDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::LineGeneratorDialog)
{
    m_ui->setupUi(this);
    // The preview follows the label's size: its picture must not hold the
    // label (and the dialog) at the size it was drawn for.
    m_ui->outputImageLabel->setMinimumSize(1, 1);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after setupUi, so a slider value set by the form starts no pass.
    connect(m_ui->curvePrecisionSlider, &QSlider::valueChanged, this, &LineGeneratorDialog::processFile);
}

LineGeneratorDialog::~LineGeneratorDialog()
{
    delete m_ui;
}

void LineGeneratorDialog::setImageFile(const QString &path)
{
    m_imageFile = path;
    svgpath::Image image;
    svgpath::Error error = svgpath::Error::None;
    // A file that fails to parse counts as 0.
    m_coarsestCount = svgpath::parseFile(path, &image, &error) ? coarsestLineCount(image) : 0;
    // Said once per file; the passes of the slider read it again quietly.
    switch (error) {
    case svgpath::Error::None:
        break;
    case svgpath::Error::Unreadable:
        qLogMsg() << "Line generation: cannot read" << path;
        break;
    case svgpath::Error::TooLarge:
        qLogMsg() << "Line generation: refused" << path << "of" << QFileInfo(path).size()
                  << "bytes, larger than the limit of" << svgpath::MaxFileBytes << "bytes";
        break;
    case svgpath::Error::Malformed:
        qLogMsg() << "Line generation:" << path << "is not an SVG drawing";
        break;
    case svgpath::Error::Entities:
        qLogMsg() << "Line generation: refused" << path
                  << "whose document type declares external or parameter entities, or entities expanding past"
                  << svgpath::MaxEntityExpansion << "characters or" << svgpath::MaxEntityDepth << "levels";
        break;
    }
    processFile();
}

void LineGeneratorDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    processFile();
}

void LineGeneratorDialog::processFile()
{
    QSettings settings;
    const int maxLines = readSetting(settings, SettingsKeys::MaxLineCount);
    const QSlider *slider = m_ui->curvePrecisionSlider;
    // The slider runs backwards: its maximum adds nothing. With a maximum of 100, a value of 75
    // and an offset of 0.1, the result is 0.1 + 0.25 = 0.35.
    const double precision = m_precisionOffset + (slider->maximum() - slider->value()) / 100.0;

    // Every pass reads the file again: the drawing may have been saved anew
    // while the dialog is open.
    svgpath::Image image;
    svgpath::Error error = svgpath::Error::None;
    svgpath::parseFile(m_imageFile, &image, &error);
    // May also raise m_precisionOffset, which the next pass then starts from.
    lines = linesWithinLimit(image, toleranceForPrecision(precision), maxLines, m_coarsestCount,
        &m_precisionOffset);

    m_ui->lineCountLabel->setText(tr("%1 lines").arg(lines.size()));

    QLabel *label = m_ui->outputImageLabel;
    QPixmap pixmap(label->size());
    // A label without area gives a null pixmap, which cannot be painted on; the lines and their
    // count are already up to date by then.
    if (pixmap.isNull())
        return;
    QPainter painter(&pixmap);
    painter.setBrush(QBrush(Qt::black));
    painter.fillRect(pixmap.rect(), QBrush(Qt::black));
    painter.setPen(QColor(11, 215, 243));
    if (lines.isEmpty()) {
        // Only the size limit has its own text; other failures share one with a drawing that gives
        // no segments.
        const QString text = error == svgpath::Error::TooLarge
            ? tr("SVG file too large: more than %1 MB").arg(svgpath::MaxFileBytes / (1024 * 1024))
            : tr("Empty SVG file or failed to load");
        painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    } else {
        // The unit square of the segments fills a centred square of the
        // label, right side up.
        const float s = float(std::min(label->width(), label->height()));
        // Centres the square: a label of 400 by 300 gives s = 300, ox = 50 and oy = 0, so the unit
        // point (0, 0) lands at (50, 300), the square's bottom left.
        const float ox = (float(pixmap.width()) - s) * 0.5f;
        const float oy = (float(pixmap.height()) - s) * 0.5f;
        for (const QLineF &line : qAsConst(lines))
            painter.drawLine(QPointF(line.x1() * s + ox, (1.0 - line.y1()) * s + oy),
                QPointF(line.x2() * s + ox, (1.0 - line.y2()) * s + oy));
    }
    // Painting ends before the label takes the pixmap.
    painter.end();
    label->setPixmap(pixmap);
}
