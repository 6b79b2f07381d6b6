#include "app/wizard_window.h"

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
    // Bound to ui::Main once the wizard window is part of the build:
    //   setBackdrop: ui::Main::instance().setBackdrop(picture)
    //   hide:        ui::Main::instance().hide()
    //   show:        ui::Main::instance().show()
    wizardWindowOps() = {};
}

}  // namespace app
