// What the preferences dialog asks of the running program: the live texture
// filter, the LED routing table it edits, and the set-ups redone after OK.
// Installed for the whole run of the shell library; without a running
// application object it answers with the defaults and redoes nothing.
#include "app/application.h"

#include "core/installable.h"
#include "ui/preferences/preferencesservices.h"

namespace {

class ApplicationPreferences final : public PreferencesServices
{
public:
    ApplicationPreferences() { CFInstallable<PreferencesServices>::install(this); }
    ~ApplicationPreferences() override
    {
        if (CFInstallable<PreferencesServices>::installed() == this)
            CFInstallable<PreferencesServices>::install(nullptr);
    }

    bool linearFiltering() const override
    {
        const Application *application = Application::instance();
        return application ? application->linear() : true;
    }
    void setLinearFiltering(bool on) override
    {
        if (Application *application = Application::instance())
            application->setLinear(on);
    }
    LedRoutingTable *ledRoutingTable() const override
    {
        const Application *application = Application::instance();
        return application ? application->ledRoutingTable() : nullptr;
    }
    void loadOscAndMidiSettings() override
    {
        if (Application *application = Application::instance())
            application->loadOscAndMidiSettings();
    }
    void configureDmxInput() override
    {
        if (Application *application = Application::instance())
            application->configureDmxInput();
    }
    void configureLedRouting() override
    {
        if (Application *application = Application::instance())
            application->configureLedRouting();
    }
    void configureHid() override
    {
        if (Application *application = Application::instance())
            application->configureHid();
    }
    void setMakeyMakeyForwarding(bool on) override
    {
        if (Application *application = Application::instance())
            application->setMakeyMakeyForwarding(on);
    }
};

ApplicationPreferences applicationPreferences;

} // namespace
