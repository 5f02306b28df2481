#include "outputs/displays.h"

#include "core/log.h"
#include "outputs/devicetree.h"
#include "outputs/outputwindow.h"
#include "platform/displays/displays.h"

#include <QtCore/QStringList>

DisplaySplit displaySplit(int width, int height)
{
    // Integer tests of the ratios 2.5 and 3.75 across, 2.5 and 5 upright.
    const qint64 w = width;
    const qint64 h = height;
    DisplaySplit split;
    if (4 * w >= 10 * h && 4 * w < 15 * h) {
        split.parts = 2;
    } else if (4 * w >= 15 * h) {
        split.parts = 3;
    } else if (4 * h >= 10 * w && 3 * h < 15 * w) {
        split.parts = 2;
        split.direction = Qt::Vertical;
    } else if (3 * h >= 15 * w) {
        split.parts = 3;
        split.direction = Qt::Vertical;
    }
    return split;
}

QVector<QRect> splitFrame(const QRect &frame, const DisplaySplit &split)
{
    QVector<QRect> parts;
    if (split.parts <= 1) {
        parts.append(frame);
        return parts;
    }
    if (split.direction == Qt::Horizontal) {
        const int width = frame.width() / split.parts;
        for (int i = 0; i < split.parts; ++i)
            parts.append(QRect(frame.left() + i * width, frame.top(), width, frame.height()));
    } else {
        const int height = frame.height() / split.parts;
        for (int i = 0; i < split.parts; ++i)
            parts.append(QRect(frame.left(), frame.top() + i * height, frame.width(), height));
    }
    return parts;
}

QString cleanRendererName(const QString &renderer)
{
    QString name = renderer;
    name.remove(QStringLiteral("ATI Radeon "));
    name.remove(QStringLiteral("NVIDIA "));
    return name;
}

QString graphicsCardIDForDisplay(const DisplayInfo &display)
{
    qLogMsg() << Q_FUNC_INFO << " for displayID " << display.id;
    if (display.cardId.isEmpty()) {
        qLogMsg() << "Couldn't get the parent of the device, no GPU processor found for that display.";
        return QString();
    }
    qLogMsg() << "Card ID : " << display.cardId;
    return display.cardId;
}

QString graphicsCardSlotPathForDisplay(const DisplayInfo &display)
{
    qLogMsg() << Q_FUNC_INFO << " for displayID " << display.id;
    if (display.slotPath.isEmpty()) {
        qLogMsg() << "Couldn't get the parent of the device, no GPU Slot found for that display.";
        return QString();
    }
    qLogMsg() << "Slot Path : " << display.slotPath;
    return display.slotPath;
}

QString displayRendererName(const DisplayInfo &display)
{
    QString name = display.rendererName;
    name.remove(QStringLiteral(" OpenGL Engine"));
    return name;
}

QString displayProductName(const DisplayInfo &display)
{
    return display.productName;
}

// The rebuild ---------------------------------------------------------------------

void OutputDeviceModel::updateOutputDevices()
{
    // The full-screen notice runs a nested event loop, in which the displays
    // may change. No record may be deleted under the feet of the code that
    // showed it: a rebuild asked for inside the matching of a rebuild runs
    // once that matching has finished, and one asked for while a notice shown
    // by anything else is up runs once that has returned to the event loop.
    if (m_updating) {
        m_updatePending = true;
        return;
    }
    if (fullScreenNoticeShowing()) {
        if (!m_updateAfterNotice) {
            m_updateAfterNotice = true;
            afterFullScreenNotice(this, [this] {
                m_updateAfterNotice = false;
                updateOutputDevices();
            });
        }
        return;
    }
    m_updating = true;
    do {
        m_updatePending = false;
        Retired retired = rebuild();
        Q_EMIT outputDevicesUpdated();
        release(retired);
    } while (m_updatePending);
    m_updating = false;
}

void OutputDeviceModel::release(Retired &retired)
{
    // Deleting a screen that shows an output unassigns that output.
    delete retired.root;
    retired.root = nullptr;
    qDeleteAll(retired.devices);
    retired.devices.clear();
}

OutputDeviceModel::Retired OutputDeviceModel::rebuild()
{
    beginResetModel();
    m_screens.clear();
    m_displays.clear();
    // The old records stay until the outputs have moved to the new ones:
    // an output taken off its screen here would take its full-screen window
    // down, and put it up again (with the notice, on the main display) once
    // matched, though its display never changed.
    Retired retired{m_root, m_devices};
    m_devices.clear();
    m_root = new OutputItem;

    bool ok = false;
    const QVector<DisplayInfo> infos = activeDisplays(&ok);
    if (!ok)
        qLogMsg() << "The display list is incomplete:" << infos.size() << "displays found";

    // The primary display is the window system's; without one, the display
    // at the desktop's origin (the last one there).
    int mainIndex = -1;
    for (int i = 0; i < infos.size() && mainIndex < 0; ++i)
        if (infos.at(i).primary)
            mainIndex = i;
    if (mainIndex < 0) {
        for (int i = 0; i < infos.size(); ++i)
            if (infos.at(i).geometry.topLeft() == QPoint(0, 0))
                mainIndex = i;
    }

    const QRect desktop = mainIndex >= 0 ? infos.at(mainIndex).availableGeometry : QRect();
    m_screens.append(new OutputScreen(tr("None"), OutputScreen::NoneScreen, desktop, 0.0, m_root));

    int externalDisplays = 0;
    unsigned displayIndex = 1;
    for (int i = 0; i < infos.size(); ++i)
        addDisplay(infos.at(i), i == mainIndex, &externalDisplays, &displayIndex);

    endResetModel();
    return retired;
}

void OutputDeviceModel::addDisplay(const DisplayInfo &info, bool isMain, int *externalDisplays, unsigned *displayIndex)
{
    const QString cardId = graphicsCardIDForDisplay(info);
    const QString slotPath = graphicsCardSlotPathForDisplay(info);
    const QString cleanName = cleanRendererName(displayRendererName(info));
    OutputDevice *device = findDevice(cardId);
    if (!device) {
        qLogMsg() << "New device detected : " << cleanName << "(" << cardId << ")";
        qLogMsg() << "Clean name: " << cleanName;
        device = new OutputDevice(cardId, QStringLiteral("%1 %2").arg(cleanName).arg(m_devices.size() + 1));
        m_devices.append(device);
    }

    const QRect frame = info.geometry;
    const double refreshRate = info.currentMode.refreshRate;
    const DisplaySplit split = displaySplit(frame.width(), frame.height());

    const QString productName = displayProductName(info);
    qLogMsg() << "Screen Name : " << productName << " - Geometry : " << frame.left() << frame.top() << "("
              << frame.width() << "x" << frame.height() << ")";
    // What the display is, and the name it is shown by: for a display that
    // gives no product name its number among those (a splitter box uses one
    // up as well).
    QString model = productName;
    if (split.parts == 2)
        model = QStringLiteral("DH2Go");
    else if (split.parts == 3)
        model = QStringLiteral("TH2Go");
    QString name = model;
    if (productName.isEmpty()) {
        ++*externalDisplays;
        if (split.parts == 1)
            name = QStringLiteral("Ext.Disp. %1").arg(*externalDisplays);
    }
    auto *display = new OutputDisplay(*displayIndex, name, frame, device, slotPath, m_root);
    ++*displayIndex;
    m_displays.append(display);
    display->setMain(isMain);
    display->setPlace(info.name, info.glScreen);
    display->setModel(model);

    if (split.parts == 1) {
        const int type = isMain ? OutputScreen::MainDisplay : OutputScreen::OtherDisplay;
        m_screens.append(new OutputScreen(QObject::tr("Screen"), type, frame, refreshRate, display));
        return;
    }

    const QVector<QRect> partFrames = splitFrame(frame, split);
    QVector<OutputScreen *> parts;
    for (int i = 0; i < partFrames.size(); ++i) {
        auto *part = new OutputScreen(QObject::tr("Screen %1").arg(i + 1), OutputScreen::FirstPart << i,
            partFrames.at(i), refreshRate, display);
        parts.append(part);
        m_screens.append(part);
    }
    // Every run of neighbouring parts, shortest first; the last covers all.
    for (int length = 2; length <= parts.size(); ++length) {
        for (int first = 0; first + length <= parts.size(); ++first) {
            QStringList numbers;
            for (int i = first; i < first + length; ++i)
                numbers.append(QString::number(i + 1));
            auto *span = new OutputScreen(QObject::tr("Screen %1").arg(numbers.join(QLatin1Char('+'))),
                OutputScreen::NoneScreen, QRect(), 0.0, display);
            for (int i = first; i < first + length; ++i)
                span->addPart(parts.at(i));
            m_screens.append(span);
        }
    }
}
