// The shell's three uses of the wizard window: its backdrop, hiding it at
// start-up and showing it when the welcome window hands over. Each call
// reaches the window through its accessor, so the first one creates it (and
// runs its open handler).
#pragma once

#include <QPixmap>

#include <functional>

namespace app {

void setWizardBackdrop(const QPixmap& picture);
void hideWizardWindow();
void showWizardWindow();

// What the three calls do. bindWizardWindow() points them at the wizard
// window; tests point them at stand-ins.
struct WizardWindowOps {
    std::function<void(const QPixmap&)> setBackdrop;
    std::function<void()> hide;
    std::function<void()> show;
};
WizardWindowOps& wizardWindowOps();

// Binds the three calls to the wizard window, ui::Main. Until then they do
// nothing.
void bindWizardWindow();

}  // namespace app
