// The panel's mappable widgets and the nodes of the media controller: the
// list navigation buttons for good, the movie controls at every selection
// refresh of a movie, either to the shown media's own nodes or to the nodes
// that act on whatever media is selected.
#include "ui/media/mediawidget.h"

#include "control/mapping/controlnode.h"
#include "document/document.h"
#include "media/library/visual.h"

namespace {

const char kSelectedPrefix[] = "/medias/selected/";

} // namespace

MappableControlNode *MediaWidget::findNode(const QString &path) const
{
    ControlNodeRegistry *registry = m_document->controlNodeRegistry();
    return registry ? registry->findMappableNode(path.toUtf8().toStdString()) : nullptr;
}

void MediaWidget::bindNode(QMappableWidget *widget, const QString &path)
{
    // A name the tree cannot hold (one with a slash) has no node: the widget
    // then stands for nothing instead of keeping the last media's node.
    if (MappableControlNode *node = findNode(path))
        widget->setControlNode(node);
    else
        widget->clearControlNodes();
}

void MediaWidget::bindFixedNodes()
{
    bindNode(previousButton, QStringLiteral("/medias/previous"));
    bindNode(selectButton, QStringLiteral("/medias/select"));
    bindNode(nextButton, QStringLiteral("/medias/next"));
}

QString MediaWidget::movieNodePrefix(const KVVisual *visual) const
{
    if (mapToSelectedToolButton->isChecked())
        return QLatin1String(kSelectedPrefix);
    return QStringLiteral("/medias/") + visual->name() + QLatin1Char('/');
}

QString MediaWidget::quartzParameterPath(const KVVisual *visual, const QString &key, int position) const
{
    if (mapToThisMediaToolButton->isChecked())
        return QStringLiteral("/medias/%1/qtzParams/%2").arg(visual->name(), key);
    return QStringLiteral("/medias/selected/qtzParams/qtzParam%1").arg(position);
}

void MediaWidget::bindMovieNodes(KVVisual *visual)
{
    const QString prefix = movieNodePrefix(visual);
    bindNode(seekSlider, prefix + QStringLiteral("seek"));
    bindNode(speedSlider, prefix + QStringLiteral("playSpeed"));
    // A handle whose node is missing gets an empty list, not a null node.
    loopRangeWidget->setControlNodes(findNode(prefix + QStringLiteral("loopStart")),
        findNode(prefix + QStringLiteral("loopEnd")));
    bindNode(audioLevelSlider, prefix + QStringLiteral("audioLevel"));
    bindNode(gotoBeginToolButton, prefix + QStringLiteral("begin"));
    bindNode(playForwardToolButton, prefix + QStringLiteral("playForward"));
    bindNode(playBackwardToolButton, prefix + QStringLiteral("playBackward"));
    bindNode(pauseToolButton, prefix + QStringLiteral("pause"));
    // The play-once button has no node of its own: both stand for "loop".
    bindNode(loopToolButton, prefix + QStringLiteral("loop"));
    bindNode(playOnceToolButton, prefix + QStringLiteral("loop"));
    bindNode(prevFrameToolButton, prefix + QStringLiteral("previousFrame"));
    bindNode(nextFrameToolButton, prefix + QStringLiteral("nextFrame"));
}
