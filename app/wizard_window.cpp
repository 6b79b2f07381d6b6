/*
 * Routes the three wizard-window calls through one static table of functions. Each call does
 * nothing while its entry is empty, and bindWizardWindow replaces the whole table at once.
 */
#include "app/wizard_window.h"

#include "ui/main_window.h"

namespace app {

WizardWindowOps& wizardWindowOps()
{
    static WizardWindowOps ops;
    return ops;
}

void setWizardBackdrop(const QPixmap& picture)
{
    if (wizardWindowOps().setBackdrop)
        wizardWindowOps().setBackdrop(picture);
}

void hideWizardWindow()
{
    if (wizardWindowOps().hide)
        wizardWindowOps().hide();
}

void showWizardWindow()
{
    if (wizardWindowOps().show)
        wizardWindowOps().show();
}

void bindWizardWindow()
{
    wizardWindowOps() = {
        [](const QPixmap& picture) { ui::Main::instance().setBackdrop(picture); },
        [] { ui::Main::instance().hide(); },
        [] { ui::Main::instance().show(); },
    };
}

}  // namespace app
