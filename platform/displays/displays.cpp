#include "platform/displays/displays.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace {

// Qt's screens: one per monitor output. Qt does not say which X screen holds
// an output, but the outputs of one X screen form one virtual desktop (they are
// each other's virtual siblings). Desktops are numbered in order of first
// appearance: with one X screen, the usual case, every display gets 0; with
// several, the numbers cover every X screen once, though Qt's primary-first
// order may number them differently from X. The probes take the union of all
// displays' renderers, which that does not change.
class SystemDisplayProvider : public DisplayProvider
{
public:
    QVector<DisplayInfo> activeDisplays(bool *ok) const override
    {
        QVector<DisplayInfo> displays;
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            // Without a GUI application there is no connection to ask.
            *ok = false;
            return displays;
        }
        const QList<QScreen *> screens = QGuiApplication::screens();
        QList<QScreen *> desktopLeaders;
        for (QScreen *screen : screens) {
            int desktop = -1;
            for (int i = 0; i < desktopLeaders.size() && desktop < 0; ++i)
                if (desktopLeaders.at(i)->virtualSiblings().contains(screen))
                    desktop = i;
            if (desktop < 0) {
                desktop = desktopLeaders.size();
                desktopLeaders.append(screen);
            }
            DisplayInfo info;
            info.id = quint32(displays.size());
            info.glScreen = desktop;
            info.name = screen->name();
            displays.append(info);
        }
        *ok = true;
        return displays;
    }
};

const DisplayProvider *g_provider = nullptr;

const DisplayProvider &currentProvider()
{
    static const SystemDisplayProvider system;
    return g_provider ? *g_provider : system;
}

} // namespace

QVector<DisplayInfo> activeDisplays(bool *ok)
{
    bool found = false;
    QVector<DisplayInfo> displays = currentProvider().activeDisplays(&found);
    if (ok)
        *ok = found;
    return displays;
}

void setDisplayProvider(const DisplayProvider *provider)
{
    g_provider = provider;
}
